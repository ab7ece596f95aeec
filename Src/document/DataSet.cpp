/*
 * Finds a data set's landmark sets among its child nodes and relocates landmarks from one line to
 * another. Lookups by analysis name go through handles kept in FAnalyses, which ChildListChanged
 * and Detached drop so that they are looked up afresh. Each relocation takes the same path: a base
 * and a direction landmark give a frame on the reference side and one on the result side, the two
 * frames give a single move, and the landmarks read through CarriedPoint are mapped by it and
 * stored with SetCalculatedXY. When a set or a line landmark is missing, that relocation writes
 * nothing.
 */
#include "DataSet.h"

#include "Date.h"
#include "KalvoErrors.h"
#include "MathLib.h"
#include "Point.h"
#include "Variable.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A frame: the base landmark and the direction landmark of a line, read once.
struct TFrame {
    // Base x and y, then direction x and y: ReadFrame fills the frame by position, so the order of
    // these fields must not change.
    double bx, by, dx, dy;
};

// The landmark of id that a carry reads, when GetPointExists holds for it; null
// otherwise. GetPoint hands back the first element of the id, set or not, and
// when that one is set it is also the first set one, so a single lookup answers
// both questions for nearly every landmark carried.
IXMLPointPtr CarriedPoint(const IXMLPointData& source, const QString& id)
{
    IXMLPointPtr p = source.GetPoint(id);
    if (p && p->GetExists())
        return p;
    return source.GetPointExists(id) ? p : nullptr;
}

bool ReadFrame(const IXMLPointData& set, const QString& base, const QString& dir, TFrame& f)
{
    // The direction is looked up only once the base is found, and f is written only when both are
    // there, so a failed read leaves the caller's frame as it was.
    const IXMLPointPtr b = CarriedPoint(set, base);
    const IXMLPointPtr d = b ? CarriedPoint(set, dir) : nullptr;
    if (!b || !d)
        return false;
    f = {b->GetX(), b->GetY(), d->GetX(), d->GetY()};
    return true;
}

// The move from frame `from` onto frame `to`.
TSuperimposition Move(const TFrame& from, const TFrame& to)
{
    return TSuperimposition(from.bx, from.by, from.dx, from.dy, to.bx, to.by, to.dx, to.dy);
}

// Carries the landmark p by the move and writes it as target's derived landmark resultId.
void Carry(const IXMLPoint& p, const TSuperimposition& move, IXMLPointData& target, const QString& resultId)
{
    double x = 0, y = 0;
    move.Map(p.GetX(), p.GetY(), x, y);
    // A result that is not a number is not rounded into the document: the set empties it.
    target.SetCalculatedXY(resultId, x, y);
}

} // namespace

const QStringList& AnalysisNames()
{
    // The order carries meaning: GetAnalysis uses a name's position as its index into FAnalyses,
    // SetAnalysis skips the first name and lines up the others in this order, and Clean takes the
    // first four.
    static const QStringList names{QStringLiteral("Lateral"), QStringLiteral("Frontal"),
                                   QStringLiteral("UpperArch"), QStringLiteral("LowerArch"),
                                   QStringLiteral("Articulator")};
    return names;
}

void TXMLDataSet::RegisterChildNodes()
{
    TXMLNode::RegisterChildNodes();
    RegisterChildNode("Lateral", "Lateral");
    RegisterChildNode("Frontal", "Frontal");
    RegisterChildNode("UpperArch", "UpperArch");
    RegisterChildNode("LowerArch", "LowerArch");
    RegisterChildNode("Articulator", "Articulator");
    RegisterChildNode("Date", MakeNode<TXMLDate>);
}

QString TXMLDataSet::No() const
{
    // The "0" stands in only for a missing child; a child that is there gives its own text, even
    // an empty one.
    return HasChildNode(QStringLiteral("No")) ? ChildText(QStringLiteral("No")) : QStringLiteral("0");
}

void TXMLDataSet::SetNo(const QString& value)
{
    SetChildText(QStringLiteral("No"), value, true);
}

IXMLDatePtr TXMLDataSet::Date() const
{
    return ChildAs<IXMLDate>(QStringLiteral("Date"));
}

IXMLPointDataPtr TXMLDataSet::GetAnalysis(const QString& analysisType) const
{
    const QStringList& names = AnalysisNames();
    // This checks the array against the number 5, not against the list itself, so a name added to
    // AnalysisNames needs both the array and this number raised, or the loop below would index
    // past the end.
    static_assert(sizeof(FAnalyses) / sizeof(FAnalyses[0]) == 5, "one kept set for each name");
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names[i] == analysisType)
            return FAnalyses[i].Get(*this, names[i]);
    // A name outside the list has no kept handle and is looked up among the children on every
    // call.
    return ChildAs<IXMLPointData>(analysisType);
}

void TXMLDataSet::ChildListChanged()
{
    // A kept handle also remembers that a set was absent. Without this, a set added after a failed
    // lookup would go on being reported as missing.
    for (auto& set : FAnalyses)
        set.Forget();
    TXMLNode::ChildListChanged();
}

void TXMLDataSet::Detached()
{
    for (auto& set : FAnalyses)
        set.Forget();
    TXMLNode::Detached();
}

IXMLArticulatorDataPtr TXMLDataSet::Articulator() const
{
    return ChildAs<IXMLArticulatorData>(QStringLiteral("Articulator"));
}

IXMLArticulatorDataPtr TXMLDataSet::SetArticulator(const IXMLArticulatorDataPtr& value)
{
    // The cast gives null when the node that SetAnalysis returns does not implement the
    // articulator interface.
    return std::dynamic_pointer_cast<IXMLArticulatorData>(SetAnalysis(value));
}

IXMLPointDataPtr TXMLDataSet::SetAnalysis(const IXMLPointDataPtr& value)
{
    RequireBound();
    if (!value || !value->IsBound())
        throw EXMLError(QStringLiteral("Cannot add a landmark set that is not part of a document."));
    IXMLNodePtr added;
    // A set that is already a child here is moved to the end and handed back itself. One from
    // elsewhere is copied, so the caller gets a handle to the copy and value stays where it was.
    const int own = IndexOf(value);
    if (own >= 0) {
        MoveChild(own, ChildCount() - 1);
        added = value;
    } else {
        added = AppendCopy(value);
    }
    // The sets stand last, in view order; the lateral set keeps its place.
    for (const QString& name : AnalysisNames().mid(1)) {
        // Each set found goes to the very end in turn, which leaves them in list order. With
        // Lateral, Articulator, Date and a newly added Frontal, Frontal moves last, then
        // Articulator, giving Lateral, Date, Frontal, Articulator.
        const IXMLNodePtr set = ChildNode(name);
        if (set)
            MoveChild(IndexOf(set), ChildCount() - 1);
    }
    return std::dynamic_pointer_cast<IXMLPointData>(added);
}

void TXMLDataSet::DeleteAllVariables()
{
    for (const QString& name : AnalysisNames())
        if (const IXMLPointDataPtr set = GetAnalysis(name))
            if (const IXMLVariablesPtr variables = set->GetVariables())
                variables->DeleteAllVariables();
}

void TXMLDataSet::RelokXY(const IXMLPointDataPtr& res, const IXMLPointDataPtr& ref, const QString& p,
                          const QString& pBase, const QString& pDir)
{
    TFrame from{}, to{};
    if (!res || !ref)
        return;
    // Everything is read before the one write, so a missing landmark on either side leaves res
    // unchanged.
    const IXMLPointPtr source = CarriedPoint(*ref, p);
    if (!source || !ReadFrame(*ref, pBase, pDir, from) || !ReadFrame(*res, pBase, pDir, to))
        return;
    Carry(*source, Move(from, to), *res, p);
}

void TXMLDataSet::RelokMXY(const IXMLPointDataPtr& data, const QStringList& resP, const QString& resBaseP,
                           const QString& resDirP, const QString& refBaseP, const QString& refDirP)
{
    TFrame from{}, to{};
    if (!data || !ReadFrame(*data, refBaseP, refDirP, from) || !ReadFrame(*data, resBaseP, resDirP, to))
        return;
    // The move is fixed before the loop, so writing an id that is itself a line landmark does not
    // shift the ids carried after it.
    const TSuperimposition move = Move(from, to);
    for (const QString& id : resP)
        if (const IXMLPointPtr p = CarriedPoint(*data, id))
            Carry(*p, move, *data, id);
}

namespace {

using TRelocated = TXMLDataSet::TRelocated;

// Where the carry puts the landmarks of ids that data holds, in their order.
std::vector<TRelocated> Relocated(const IXMLPointData& data, const QStringList& ids, const TSuperimposition& move)
{
    // Each entry points at its id inside ids instead of copying it, so the list must outlive the
    // result.
    std::vector<TRelocated> out;
    out.reserve(size_t(ids.size()));
    for (const QString& id : ids)
        if (double x = 0, y = 0; TXMLDataSet::CarriedXY(data, id, move, x, y))
            out.push_back({&id, x, y});
    return out;
}

void Write(IXMLPointData& data, const std::vector<TRelocated>& landmarks)
{
    for (const TRelocated& r : landmarks)
        data.SetCalculatedXY(*r.Id, r.X, r.Y);
}

// The line landmark id as the second relocation finds it, after the first wrote
// its landmarks (first) into the derived ones, which then are what id reads.
bool ReadAfter(const IXMLPointData& data, const std::vector<TRelocated>& first, const QString& id, double& x,
               double& y)
{
    // An id that the first relocation did not carry is not in this list and is read from the set,
    // where it still has its old place.
    for (const TRelocated& r : first)
        if (*r.Id == id) {
            x = r.X;
            y = r.Y;
            return true;
        }
    return TXMLDataSet::CarriedAt(data, id, x, y);
}

} // namespace

void TXMLDataSet::RelokMXYTwice(const IXMLPointDataPtr& data, const QStringList& resP, const TRelokLines& first,
                                const TRelokLines& second)
{
    // The step-by-step way, taken whenever the second relocation cannot be worked out in memory.
    // If the first line is incomplete, the first call does nothing and the second still runs on
    // its own line.
    const auto plain = [&] {
        RelokMXY(data, resP, first.ResBase, first.ResDir, first.RefBase, first.RefDir);
        RelokMXY(data, resP, second.ResBase, second.ResDir, second.RefBase, second.RefDir);
    };
    const auto firstMove =
        data ? CrossMove(*data, first.ResBase, first.ResDir, *data, first.RefBase, first.RefDir) : std::nullopt;
    if (!firstMove)
        return plain();
    // The second reads back what the first wrote only while no digitized landmark
    // of an id comes before the derived one.
    if (const IXMLPointsPtr digitized = data->Points())
        for (const QString& id : resP)
            if (digitized->GetHasPoint(id))
                return plain();
    const std::vector<TRelocated> once = Relocated(*data, resP, *firstMove);
    // The set empties a landmark whose result is not finite, so the second relocation would not
    // read back the value held here.
    if (!AllFinite(once))
        return plain();
    TFrame from2{}, to2{};
    const bool lines = ReadAfter(*data, once, second.RefBase, from2.bx, from2.by) &&
                       ReadAfter(*data, once, second.RefDir, from2.dx, from2.dy) &&
                       ReadAfter(*data, once, second.ResBase, to2.bx, to2.by) &&
                       ReadAfter(*data, once, second.ResDir, to2.dx, to2.dy);
    // With the second line incomplete only the first relocation takes effect, just as the second
    // RelokMXY would return without writing.
    if (!lines)
        return Write(*data, once);
    const TSuperimposition move = Move(from2, to2);
    // The first results are kept apart, as they are still needed if the second move gives a value
    // that is not finite.
    std::vector<TRelocated> twice = once;
    for (TRelocated& r : twice)
        move.Map(r.X, r.Y, r.X, r.Y);
    if (!AllFinite(twice)) {
        // The first results must be in the set before this call, since RelokMXY reads its lines
        // and landmarks from there.
        Write(*data, once);
        return RelokMXY(data, resP, second.ResBase, second.ResDir, second.RefBase, second.RefDir);
    }
    Write(*data, twice);
}

std::optional<TSuperimposition> TXMLDataSet::CrossMove(const IXMLPointData& res, const QString& resBaseP,
                                                       const QString& resDirP, const IXMLPointData& ref,
                                                       const QString& refBaseP, const QString& refDirP)
{
    TFrame from{}, to{};
    if (!ReadFrame(ref, refBaseP, refDirP, from) || !ReadFrame(res, resBaseP, resDirP, to))
        return std::nullopt;
    // The move runs from the reference line onto the result line, although the result set comes
    // first among the parameters.
    return Move(from, to);
}

bool TXMLDataSet::AllFinite(const std::vector<TRelocated>& landmarks)
{
    return std::all_of(landmarks.begin(), landmarks.end(),
                       [](const TRelocated& r) { return std::isfinite(r.X) && std::isfinite(r.Y); });
}

bool TXMLDataSet::CarriedAt(const IXMLPointData& ref, const QString& id, double& x, double& y)
{
    const IXMLPointPtr p = CarriedPoint(ref, id);
    // On failure x and y keep what they held, so callers use them only after a true result.
    if (!p)
        return false;
    x = p->GetX();
    y = p->GetY();
    return true;
}

bool TXMLDataSet::CarriedXY(const IXMLPointData& ref, const QString& id, const TSuperimposition& move, double& x,
                            double& y)
{
    double px = 0, py = 0;
    if (!CarriedAt(ref, id, px, py))
        return false;
    move.Map(px, py, x, y);
    return true;
}

void TXMLDataSet::RelokMCrossXY(const IXMLPointDataPtr& resData, const QStringList& resP, const QString& resBaseP,
                                const QString& resDirP, const IXMLPointDataPtr& refData, const QStringList& refP,
                                const QString& refBaseP, const QString& refDirP)
{
    if (!resData || !refData || resP.size() != refP.size())
        return;
    const auto move = CrossMove(*resData, resBaseP, resDirP, *refData, refBaseP, refDirP);
    if (!move)
        return;
    // The lists are paired by position: with resP A, B and refP C, D, the carried C is stored as A
    // and D as B. A reference landmark that is not there skips its own pair only, and that result
    // landmark stays as it is.
    for (qsizetype i = 0; i < resP.size(); ++i)
        if (double x, y; CarriedXY(*refData, refP[i], *move, x, y))
            resData->SetCalculatedXY(resP[i], x, y);
}

void TXMLDataSet::Clean()
{
    // The first four names only, so the Articulator set is left as it is, whereas
    // DeleteAllVariables goes through that one too.
    for (const QString& name : AnalysisNames().mid(0, 4))
        if (const IXMLPointDataPtr set = GetAnalysis(name))
            set->Clean();
}
