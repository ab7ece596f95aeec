#include "RecipeSteps.h"

#include "Point.h"

#include <QStringList>

#include <cstring>
#include <memory>
#include <unordered_map>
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
    // Asked of every set a click recomputes: the name is read in place, the parent not bound.
    const pugi::xml_node parent = set.IsBound() ? set.Node().parent() : pugi::xml_node();
    return parent.type() == pugi::node_element && std::strcmp(parent.name(), name) == 0;
}

namespace {

// Whether a kept rewrite is the one asked for; the replaced texts are compared as
// texts, since equal literals of two units need not share an address.
bool SameRewrite(const std::vector<std::pair<const char*, QString>>& kept, TIdRewrite rewrite)
{
    if (kept.size() != rewrite.size())
        return false;
    auto k = kept.begin();
    for (const auto& [from, to] : rewrite) {
        if (std::strcmp(k->first, from) != 0 || k->second != to)
            return false;
        ++k;
    }
    return true;
}

// What make() gives for a constant key under a rewrite, made once per thread.
// A recipe runs a table or an id under a handful of rewrites, so a short list
// per key, searched without building a text, is all it takes.
template <class T, class Make>
const T& KeptFor(const void* key, TIdRewrite rewrite, Make make)
{
    struct TKept {
        std::vector<std::pair<const char*, QString>> Rewrite;
        T Value;
    };
    thread_local std::unordered_map<const void*, std::vector<std::unique_ptr<TKept>>> kept;
    auto& list = kept[key];
    for (const auto& k : list)
        if (SameRewrite(k->Rewrite, rewrite))
            return k->Value;
    auto k = std::make_unique<TKept>();
    k->Rewrite.assign(rewrite.begin(), rewrite.end());
    k->Value = make();
    list.push_back(std::move(k));
    return list.back()->Value;
}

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
    return KeptFor<std::vector<TStepIds>>(steps, rewrite, [&] {
        std::vector<TStepIds> ids;
        for (std::size_t i = 0; i < count; ++i)
            ids.push_back(StepIds(steps[i], rewrite));
        return ids;
    });
}

// The Grow step's results, split once like the operands.
const QStringList& GrowResults(const TRecipeStep& s, const QString& result)
{
    return KeptFor<QStringList>(&s, {{"", result}},
                                [&] { return result.split(QLatin1Char(' '), Qt::SkipEmptyParts); });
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
    case TRecipeOp::Grow: return set.Grow(GrowResults(s, r), a, s.N1);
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

const QString& LiteralId(const char* id)
{
    return KeptFor<QString>(id, {}, [&] { return RewriteId(id, {}); });
}

const QStringList& LiteralIds(const char* ids)
{
    return KeptFor<QStringList>(
        ids, {}, [&] { return QString::fromLatin1(ids).split(QLatin1Char(' '), Qt::SkipEmptyParts); });
}

const QString& RewrittenId(const char* id, TIdRewrite rewrite)
{
    return KeptFor<QString>(id, rewrite, [&] { return RewriteId(id, rewrite); });
}

const QStringList& PrefixedIds(const char* prefix, const char* ids)
{
    return KeptFor<QStringList>(ids, {{prefix, QString()}}, [&] {
        QStringList out;
        for (const QString& id : LiteralIds(ids))
            out << QLatin1String(prefix) + id;
        return out;
    });
}
