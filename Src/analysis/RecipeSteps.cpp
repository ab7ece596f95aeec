#include "RecipeSteps.h"

#include "Point.h"

#include <QStringList>

#include <map>
#include <vector>

QString RewriteId(const char* id, TIdRewrite rewrite)
{
    if (!id)
        return {};
    QString s = QString::fromLatin1(id);
    for (const auto& [from, to] : rewrite)
        s.replace(QLatin1String(from), to);
    return s;
}

double ReadZ(const IXMLPointData& set, const QString& id)
{
    const auto p = set.GetPoint(id);
    return p ? p->GetZ() : 0;
}

bool ParentIs(const IXMLPointData& set, const char* name)
{
    const auto parent = set.ParentNode();
    return parent && parent->NodeName() == QLatin1String(name);
}

namespace {

// The upper incisor to molar span decides how far the cut starts from the molar.
double MolarSpanMove(const IXMLPointData& set, const QString& incisor, const QString& molar)
{
    return set.GetLength(incisor, molar) >= 2600 ? -1850 : -1200;
}

// A step's ids with the rewrites applied, the operands split.
struct TStepIds {
    QString Result;
    QString Operands[4];
};

TStepIds StepIds(const TRecipeStep& s, TIdRewrite rewrite)
{
    TStepIds ids;
    ids.Result = RewriteId(s.Result, rewrite);
    const QStringList ops = RewriteId(s.Operands, rewrite).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < ops.size() && i < 4; ++i)
        ids.Operands[i] = ops[i];
    return ids;
}

// The tables are constant and a recipe runs them with a handful of rewrites, so
// each table's ids are made once per rewrite and kept for the rest of the run.
const std::vector<TStepIds>& TableIds(const TRecipeStep* steps, std::size_t count, TIdRewrite rewrite)
{
    thread_local std::map<std::pair<const TRecipeStep*, QString>, std::vector<TStepIds>> tables;
    QString key;
    for (const auto& [from, to] : rewrite)
        key += QLatin1String(from) + QChar(0) + to + QChar(0);
    auto& ids = tables[{steps, key}];
    if (ids.size() != count) {
        ids.clear();
        for (std::size_t i = 0; i < count; ++i)
            ids.push_back(StepIds(steps[i], rewrite));
    }
    return ids;
}

void RunStep(IXMLPointData& set, const TRecipeStep& s, const TStepIds& ids, const IXMLPredefinedStructuresPtr& PSS)
{
    const QString& r = ids.Result;
    const QString &a = ids.Operands[0], &b = ids.Operands[1], &c = ids.Operands[2], &d = ids.Operands[3];
    switch (s.Op) {
    case TRecipeOp::Assign: return set.AssignPoint(r, a);
    case TRecipeOp::Assign3D: return set.Assign3DPoint(r, a);
    case TRecipeOp::AssignFArt: return set.AssignFArtPoint(r, a);
    case TRecipeOp::Mean: return set.CalculateMean(r, a, b);
    case TRecipeOp::PropMean: return set.CalculatePropMean(r, a, b, s.N1);
    case TRecipeOp::Trans: return set.CalculateTrans(r, a, b, s.N1, s.N2);
    case TRecipeOp::Projection: return set.CalculateProjection(r, a, b, c);
    case TRecipeOp::VertProjection: return set.CalculateVertProjection(r, a, b, c);
    case TRecipeOp::HoriProjection: return set.CalculateHoriProjection(r, a, b, c);
    case TRecipeOp::Intersection: return set.CalculateIntersection(r, a, b, c, d);
    case TRecipeOp::InverseProjection1: return set.CalculateInverseProjection1(r, a, b, s.N1);
    case TRecipeOp::InverseProjection2: return set.CalculateInverseProjection2(r, a, b, s.N1);
    case TRecipeOp::ToothCoord: return set.CalculateToothCoord(r, a, b, c, d, PSS);
    case TRecipeOp::Grow: return set.Grow(r.split(QLatin1Char(' '), Qt::SkipEmptyParts), a, s.N1);
    case TRecipeOp::GrowMolarSpan: return set.Grow({r}, a, MolarSpanMove(set, a, b));
    }
}

} // namespace

void RunSteps(IXMLPointData& set, const TRecipeStep* steps, std::size_t count,
              const IXMLPredefinedStructuresPtr& PSS, TIdRewrite rewrite)
{
    const std::vector<TStepIds>& ids = TableIds(steps, count, rewrite);
    for (std::size_t i = 0; i < count; ++i)
        RunStep(set, steps[i], ids[i], PSS);
}
