#include "Point.h"

#include "NodeWalk.h"

#include "KalvoErrors.h"
#include "MathLib.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

const QString kId = QStringLiteral("Id");
const QString kPoint = QStringLiteral("Point");
const QString kPoints = QStringLiteral("Points");
const QString kPhoto = QStringLiteral("photo");

bool IsNamed(const pugi::xml_node& n, const char* name)
{
    return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0;
}

bool HasWholeText(double value) { return TXMLPoint::HasWholeText(value); }

bool WholeText(double value, QString& text)
{
    if (!HasWholeText(value))
        return false;
    text = QString::number(RoundEven(value));
    return true;
}

// The text as the program writes coordinates, an optional "-" and digits only,
// read without a detour through QString; false for anything else (signs,
// spaces, out of range), which the general reader then decides on. written is
// set when the text is exactly what WriteWhole makes of the value (no leading
// zero, no "-0").
bool ReadPlainWhole(const char* text, qlonglong& value, bool& written)
{
    const char* end = text + std::strlen(text);
    if (text == end || (*text != '-' && (*text < '0' || *text > '9')))
        return false;
    const auto [ptr, ec] = std::from_chars(text, end, value, 10);
    if (ec != std::errc() || ptr != end)
        return false;
    const char* digits = text + (*text == '-' ? 1 : 0);
    written = *digits != '0' || (digits + 1 == end && digits == text);
    return true;
}

// The position of the first "." of an id; -1 when it has none. A plain scan:
// most ids are a few letters, and most lookups that reach here miss.
qsizetype FirstDot(QStringView id)
{
    const QChar* d = id.data();
    for (qsizetype i = 0, n = id.size(); i < n; ++i)
        if (d[i] == QLatin1Char('.'))
            return i;
    return -1;
}

// Writes a whole number as a coordinate's text; at most 20 characters. The
// same text as std::to_chars, two digits at a time with the length known
// first: every coordinate of a pass is written this way, most with four to six digits.
char* WriteWhole(char* out, qint64 whole)
{
    static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324"
                                     "25262728293031323334353637383940414243444546474849"
                                     "50515253545556575859606162636465666768697071727374"
                                     "75767778798081828384858687888990919293949596979899";
    quint64 u = quint64(whole);
    if (whole < 0) {
        *out++ = '-';
        u = 0 - u;
    }
    if (u >= 100000000u)
        return std::to_chars(out, out + 20, u).ptr;
    quint32 v = quint32(u);
    const int n = v < 10u         ? 1
                  : v < 100u      ? 2
                  : v < 1000u     ? 3
                  : v < 10000u    ? 4
                  : v < 100000u   ? 5
                  : v < 1000000u  ? 6
                  : v < 10000000u ? 7
                                  : 8;
    char* p = out + n;
    while (v >= 100u) {
        const quint32 r = v % 100u;
        v /= 100u;
        p -= 2;
        std::memcpy(p, kPairs + 2 * r, 2);
    }
    if (v >= 10u)
        std::memcpy(p - 2, kPairs + 2 * v, 2);
    else
        p[-1] = char('0' + v);
    return out + n;
}

// Writes text as the coordinate element's text, as xml_text::set writes it. A
// recomputation writes mostly what is there already: the same text is left as it
// stands (set would only copy it over itself), and where the old text is known
// to differs, it is not compared. A coordinate element holds its text alone, or
// nothing yet, so its text node is reached without a search.
void WriteCoordinateText(pugi::xml_node c, const char* text, size_t length, bool differs)
{
    pugi::xml_node t = c.first_child();
    if (*c.value()) {
        // Text kept in the element itself: only set knows where it goes.
    } else if (!t) {
        c.append_child(pugi::node_pcdata).set_value(text, length);
        return;
    } else if (t.type() == pugi::node_pcdata) {
        if (differs || std::strcmp(t.value(), text) != 0)
            t.set_value(text, length);
        return;
    }
    pugi::xml_text x = c.text();
    if (differs || std::strcmp(x.get(), text) != 0)
        x.set(text);
}

} // namespace

// ---------------------------------------------------------------------------
// TXMLPoint

pugi::xml_node TXMLPoint::CoordinateNode(const char* name) const
{
    const int slot = name[0] - 'X';
    Q_ASSERT(slot >= 0 && slot < 3 && name[1] == '\0');
    if (!(FKnown & NodeLookedBit(slot)))
        LookUpCoordinateNodes();
    return FCoordinates[slot];
}

void TXMLPoint::LookUpCoordinateNodes() const
{
    if (!IsBound())
        return;
    // One walk finds all three, each the first child of its name as child(name)
    // would find it, by its one letter: a landmark has few children, and most
    // are asked for their X, Y and Z one after another.
    bool found[3] = {};
    int missing = 0;
    for (int i = 0; i < 3; ++i) {
        found[i] = FKnown & NodeLookedBit(i);
        missing += found[i] ? 0 : 1;
    }
    for (pugi::xml_node c = Node().first_child(); c && missing > 0; c = c.next_sibling()) {
        const char* n = c.name();
        const int slot = n[0] - 'X';
        if (slot < 0 || slot > 2 || n[1] != '\0' || found[slot])
            continue;
        FCoordinates[slot] = c;
        found[slot] = true;
        --missing;
    }
    FKnown |= kNodesLooked;
}

void TXMLPoint::ForgetCoordinateNodes()
{
    FKnown = 0;
    for (pugi::xml_node& c : FCoordinates)
        c = pugi::xml_node();
}

void TXMLPoint::ChildListChanged()
{
    ForgetCoordinateNodes();
    TXMLNode::ChildListChanged();
}

void TXMLPoint::Detached()
{
    ForgetCoordinateNodes();
    TXMLNode::Detached();
}

double TXMLPoint::ReadCoordinate(const char* name, double& value, bool& valid) const
{
    if (valid)
        return value;
    pugi::xml_node c = CoordinateNode(name);
    if (!c)
        return 0;
    // Only whole decimal numbers count; "12.5", letters and empty text are "not set".
    const char* text = c.text().get();
    qlonglong v = 0;
    bool written = false;
    if (ReadPlainWhole(text, v, written)) {
        // A text read as the writer would write it is known, so that writing
        // the same number back, as a recomputation mostly does, leaves it at once.
        if (written)
            KnowText(name[0] - 'X', v);
    } else {
        bool ok = false;
        v = FromUtf8(text).toLongLong(&ok, 10);
        if (!ok)
            return 0;
    }
    value = double(v);
    valid = true;
    return value;
}

void TXMLPoint::ClearCoordinate(const char* name, bool& valid)
{
    valid = false;
    ForgetTexts();
    SetChildText(QString::fromLatin1(name), QString());
}

void TXMLPoint::WriteCoordinate(const char* name, double value, double& cache, bool& valid)
{
    if (!HasWholeText(value)) {
        RequireBound();
        ClearCoordinate(name, valid);
        return;
    }
    // Every derived landmark is written this way: the text goes straight to the element.
    const qint64 whole = RoundEven(value);
    const int slot = name[0] - 'X';
    const bool known = FKnown & TextKnownBit(slot);
    if (known && whole == FTexts[slot]) {
        Touch();
    } else {
        char text[24];
        char* end = WriteWhole(text, whole);
        *end = '\0';
        if (pugi::xml_node c = CoordinateNode(name)) {
            // A known text holds another number, so it differs.
            WriteCoordinateText(c, text, size_t(end - text), known);
            Touch();
        } else {
            SetChildTextUtf8(name, text, true);
        }
        KnowText(slot, whole);
    }
    // The cache keeps the unrounded value, so later steps of one computation
    // work on what the earlier ones produced rather than on the stored text.
    cache = value;
    valid = true;
}

void TXMLPoint::AppendCoordinateNode(const char* name, const char* text, size_t length)
{
    pugi::xml_node c = Node().append_child(name);
    // The new element has no text yet, so its text node is made directly.
    if (!c || (text && !c.append_child(pugi::node_pcdata).set_value(text, length))) {
        ForgetCoordinateNodes();
        throw EXMLError(QStringLiteral("Cannot add the element \"%1\".").arg(QString::fromLatin1(name)));
    }
    // The landmark is new and gets each coordinate once, so the element just
    // made is the one CoordinateNode would find.
    const int slot = name[0] - 'X';
    FCoordinates[slot] = c;
    FKnown = quint8((FKnown | NodeLookedBit(slot)) & ~TextKnownBit(slot));
}

void TXMLPoint::AppendCoordinate(const char* name, double value, double& cache, bool& valid)
{
    char text[24];
    const qint64 whole = RoundEven(value);
    char* end = WriteWhole(text, whole);
    *end = '\0';
    AppendCoordinateNode(name, text, size_t(end - text));
    KnowText(name[0] - 'X', whole);
    cache = value;
    valid = true;
}

bool TXMLPoint::GetExists() const
{
    TXMLPoint::GetX();
    TXMLPoint::GetY();
    return BX && BY;
}

bool TXMLPoint::GetExists3D() const
{
    TXMLPoint::GetX();
    TXMLPoint::GetY();
    TXMLPoint::GetZ();
    return BX && BY && BZ;
}

void TXMLPoint::Assign(const IXMLPointPtr& p)
{
    if (!p)
        return;
    const double x = p->GetX();
    const double y = p->GetY();
    const bool hasZ = p->HasChildNode(QStringLiteral("Z"));
    const double z = hasZ ? p->GetZ() : 0;
    SetX(x);
    SetY(y);
    if (hasZ)
        SetZ(z);
}

void TXMLPoint::SetXY(double x, double y)
{
    // Written directly rather than through the virtual setters: most writes of a pass come this way.
    WriteCoordinate("X", x, FX, BX);
    WriteCoordinate("Y", y, FY, BY);
}

void TXMLPoint::Clear()
{
    BX = BY = BZ = false;
    if (!IsBound())
        return;
    for (const char* name : {"X", "Y", "Z"})
        SetChildText(QString::fromLatin1(name), QString());
}

void TXMLPoint::Update()
{
    BX = BY = BZ = false;
    ForgetTexts();
}

void TXMLPoint::ScaleCoordinate(const char* name, double factor, double& cache, bool& valid)
{
    pugi::xml_node c = Node().child(name);
    if (!c)
        return;
    const QString text = FromUtf8(c.text().get());
    if (text.isEmpty())
        return;
    const double scaled = StrToFloatDot(text) * factor;
    QString out;
    if (!WholeText(scaled, out)) {
        ClearCoordinate(name, valid);
        return;
    }
    // The cache follows the text; whether it counts as read is left as it was.
    cache = double(RoundEven(scaled));
    SetChildText(QString::fromLatin1(name), out);
}

void TXMLPoint::ScalePoint(double scale)
{
    ScaleCoordinate("X", scale, FX, BX);
    ScaleCoordinate("Y", scale, FY, BY);
    ScaleCoordinate("Z", scale, FZ, BZ);
}

void TXMLPoint::ScalePointXY(double scaleX, double scaleY)
{
    ScaleCoordinate("X", scaleX, FX, BX);
    ScaleCoordinate("Y", scaleY, FY, BY);
}

// ---------------------------------------------------------------------------
// TXMLPoints

namespace {
// One clock for every document, which may be used on several threads at once
// (each document on one): a stamp read from it is compared with stamps of any
// document that moved between threads. Relaxed is enough, as a document's own
// stamps and reads happen on one thread at a time, where the clock's order holds.
std::atomic<quint64> gIndexClock{1};
} // namespace

quint64 TXMLPoints::IndexClock() { return gIndexClock.load(std::memory_order_relaxed); }

void TXMLPoints::IndexChanged()
{
    // The groups that hold this one find through it, so their stamp moves as well.
    const quint64 now = gIndexClock.fetch_add(1, std::memory_order_relaxed) + 1;
    FStamp = now;
    TXMLDocument* doc = OwnerDocument();
    if (!doc)
        return;
    for (pugi::xml_node n = Node().parent(); n; n = n.parent()) {
        TXMLNode* b = doc->ExistingBindingOf(n);
        auto* g = b && typeid(*b) == typeid(TXMLPoints) ? static_cast<TXMLPoints*>(b) : nullptr;
        if (!g)
            return;
        g->FStamp = now;
    }
}

void TXMLPoints::RegisterChildNodes()
{
    TXMLNode::RegisterChildNodes();
    RegisterChildNode(kPoint, MakeNode<TXMLPoint>);
    RegisterChildNode(kPoints, MakeNode<TXMLPoints>);
}

void TXMLPoints::ChildListChanged()
{
    IndexChanged();
    if (FEditing)
        return;
    HashedPoints.Invalidate();
    FGroups.Invalidate();
}

void TXMLPoints::ChildAttributeChanged(const QString& name)
{
    if (name == kId)
        ChildListChanged();
}

void TXMLPoints::Detached()
{
    EndRewrite();
    FWritten.clear();
    IndexChanged();
    HashedPoints.Invalidate();
    FGroups.Invalidate();
}

void TXMLPoints::Clean()
{
    IndexChanged();
    HashedPoints.Invalidate();
    FGroups.Invalidate();
}

void TXMLPoints::EnsureIndex() const
{
    if (HashedPoints.Valid() || !IsBound())
        return;
    // Built afresh rather than updated, so an Id that left the group never
    // names a stale element; walking in document order lets the later of two
    // equal Ids win. Outside a rewrite the walk meets every landmark, and the
    // group appends new ones only at its end, so the index lists them in order.
    HashedPoints.Reset(0, !FRewriting);
    FGroups.Reset();
    // While rewriting, what an earlier pass left is not there yet.
    for (pugi::xml_node c = Node().first_child(); c && c != FNextKept; c = c.next_sibling()) {
        if (c == FKeptPhoto)
            continue;
        if (IsNamed(c, "Point")) {
            if (auto* p = BindingAs<TXMLPoint>(OwnerDocument(), c))
                HashedPoints.PutUtf8(c.attribute("Id").value(), p);
        } else if (IsNamed(c, "Points") && c.attribute("Id")) {
            if (auto* g = BindingAs<TXMLPoints>(OwnerDocument(), c))
                FGroups.PutUtf8(c.attribute("Id").value(), g);
        }
    }
}

void TXMLPoints::Rehash()
{
    IndexChanged();
    HashedPoints.Invalidate();
    EnsureIndex();
    for (const auto& g : ChildrenAs<TXMLPoints>())
        g->Rehash();
}

TXMLPoints* TXMLPoints::NestedGroup(QStringView name)
{
    EnsureIndex();
    if (auto* nested = static_cast<TXMLPoints*>(FGroups.Find(name)))
        return nested;
    return AddNestedGroup(name.toString()).get();
}

TXMLPoint* TXMLPoints::FindPoint(QStringView id) const
{
    if (!TXMLNode::IsBound())
        return nullptr;
    if (!HashedPoints.Valid())
        EnsureIndex();
    if (auto* p = static_cast<TXMLPoint*>(HashedPoints.Find(id)))
        return p;
    // Most groups nest none, and most lookups that miss (a derived landmark not
    // made yet) end here without looking for a dot.
    if (FGroups.Count() == 0)
        return nullptr;
    const qsizetype dot = FirstDot(id);
    if (dot < 0)
        return nullptr;
    const auto* nested = static_cast<const TXMLPoints*>(FGroups.Find(id.left(dot)));
    return nested ? nested->FindPoint(id.mid(dot + 1)) : nullptr;
}

IXMLPointPtr TXMLPoints::GetPoint(const QString& id) const
{
    return HandleOf<IXMLPoint>(FindPoint(id));
}

bool TXMLPoints::GetPointExists(const QString& id) const
{
    auto p = GetPoint(id);
    return p && p->GetExists();
}

bool TXMLPoints::GetPointExists3D(const QString& id) const
{
    auto p = GetPoint(id);
    return p && p->GetExists3D();
}

bool TXMLPoints::GetHasPoint(const QString& id) const
{
    return GetPoint(id) != nullptr;
}

void TXMLPoints::ClearPoint(const QString& id)
{
    if (auto p = GetPoint(id))
        p->Clear();
}

void TXMLPoints::ClearAllPoints()
{
    const IXMLNodeList children = ChildNodes();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (auto p = std::dynamic_pointer_cast<IXMLPoint>(*it))
            p->Clear();
        else if (auto g = std::dynamic_pointer_cast<IXMLPoints>(*it))
            g->ClearAllPoints();
    }
}

void TXMLPoints::DeleteAllPoints()
{
    const IXMLNodeList children = ChildNodes();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (std::dynamic_pointer_cast<IXMLPoint>(*it))
            RemoveChild(*it);
        else if (auto g = std::dynamic_pointer_cast<IXMLPoints>(*it))
            g->DeleteAllPoints();
    }
}

QStringList TXMLPoints::GetHashKeys() const
{
    EnsureIndex();
    return HashedPoints.Keys();
}

void TXMLPoints::Update()
{
    if (!IsBound())
        return;
    // Only landmarks that have a binding can hold cached values.
    for (pugi::xml_node c = Node().first_child(); c; c = c.next_sibling()) {
        auto b = OwnerDocument()->ExistingBinding(c);
        if (auto p = std::dynamic_pointer_cast<IXMLPoint>(b))
            p->Update();
        else if (auto g = std::dynamic_pointer_cast<IXMLPoints>(b))
            g->Update();
    }
}

int TXMLPoints::Count() const
{
    EnsureIndex();
    return HashedPoints.Count();
}

std::shared_ptr<TXMLPoints> TXMLPoints::AddNestedGroup(const QString& group)
{
    // A new group leaves every other entry of both indexes right (they hold
    // bindings, not positions), so they take it directly instead of being rebuilt.
    EnsureIndex();
    FEditing = true;
    try {
        IXMLNodePtr g = group == kPhoto ? InsertChild(kPoints, 0) : AddChild(kPoints);
        g->SetAttribute(kId, group);
        auto nested = std::dynamic_pointer_cast<TXMLPoints>(g);
        if (!nested)
            throw EXMLError(QStringLiteral("The landmark group \"%1\" cannot be created.").arg(group));
        FEditing = false;
        FGroups.Put(group, nested.get());
        IndexChanged();
        return nested;
    } catch (...) {
        FEditing = false;
        IndexChanged();
        HashedPoints.Invalidate();
        FGroups.Invalidate();
        throw;
    }
}

IXMLPointPtr TXMLPoints::AddPoint(const QString& id)
{
    return HandleOf<IXMLPoint>(AddPointNode(id));
}

TXMLPoint* TXMLPoints::AddPointNode(QStringView id)
{
    RequireBound();
    // The parts of a dotted Id are looked up in place: most new derived
    // landmarks are made this way, and texts of their own would cost more.
    if (const qsizetype dot = FirstDot(id); dot >= 0)
        return NestedGroup(id.left(dot))->AddPointNode(id.mid(dot + 1));

    if (TXMLPoint* p = FindPoint(id); p && p->GetExists())
        return p;
    EnsureIndex();
    // Appending keeps every other entry right, so the index takes the new
    // landmark directly instead of being rebuilt.
    TIndexEditGuard guard(FEditing, HashedPoints);
    TXMLPoint* p = AppendPointElement(id);
    p->AppendCoordinateNode("X", nullptr, 0);
    p->AppendCoordinateNode("Y", nullptr, 0);
    HashedPoints.Put(id, p);
    return p;
}

TXMLPoint* TXMLPoints::AppendPointElement(QStringView id)
{
    // The Id is written as part of the making, before anyone sees the landmark;
    // the append moves the stamps (through ChildListChanged).
    TXMLPoint* p = AppendChildAs<TXMLPoint>("Point", "Id", id);
    if (!p)
        throw EXMLError(QStringLiteral("The landmark \"%1\" cannot be created.").arg(id));
    return p;
}

TXMLPoint* TXMLPoints::AddMissingPoint(const QString& id, double x, double y, const double* z)
{
    if (!HasWholeText(x) || !HasWholeText(y) || (z && !HasWholeText(*z)))
        return nullptr;
    RequireBound();
    const qsizetype dot = FirstDot(id);
    if (dot < 0)
        return AppendMissingPoint(id, x, y, z);
    const QStringView rest = QStringView(id).mid(dot + 1);
    if (FirstDot(rest) >= 0)
        return nullptr;
    return NestedGroup(QStringView(id).left(dot))->AppendMissingPoint(rest, x, y, z);
}

TXMLPoint* TXMLPoints::AppendMissingPoint(QStringView id, double x, double y, const double* z)
{
    RequireBound();
    EnsureIndex();
    // The index takes the new landmark directly, as under a TIndexEditGuard,
    // whose two counts of exceptions in flight would cost more here than the rest
    // of the bookkeeping: every new derived landmark of a pass is made this way.
    FEditing = true;
    try {
        // What the setters would leave, written straight to the element: nobody
        // else looks at it before it is complete.
        TXMLPoint* p = AppendPointElement(id);
        p->AppendCoordinate("X", x, p->FX, p->BX);
        p->AppendCoordinate("Y", y, p->FY, p->BY);
        if (z)
            p->AppendCoordinate("Z", *z, p->FZ, p->BZ);
        FEditing = false;
        HashedPoints.Put(id, p);
        return p;
    } catch (...) {
        FEditing = false;
        HashedPoints.Invalidate();
        throw;
    }
}

namespace {

// Writes the UTF-8 text that an attribute set to value would hold as the
// fragment's attribute text, escaped, and cut at a NUL as the attribute's setter
// cuts it; at most 6 characters for each of value's.
char* WriteAttributeText(char* out, QStringView value)
{
    // Ids are mostly plain ASCII, written without a conversion.
    const QChar* d = value.data();
    const qsizetype n = value.size();
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t c = d[i].unicode();
        if (c >= 0x80 || c == 0 || c == '&' || c == '<' || c == '"')
            break;
        *out++ = char(c);
    }
    if (i == n)
        return out;
    const TUtf8 utf8(value.mid(i));
    for (const char* p = utf8.c_str(); *p; ++p) {
        const char* escaped = *p == '&' ? "&amp;" : *p == '<' ? "&lt;" : *p == '"' ? "&quot;" : nullptr;
        if (!escaped)
            *out++ = *p;
        else
            for (; *escaped; ++escaped)
                *out++ = *escaped;
    }
    return out;
}

template <size_t N>
char* WriteLiteral(char* out, const char (&text)[N])
{
    std::memcpy(out, text, N - 1);
    return out + N - 1;
}

} // namespace

TXMLPoints::TPointRun::TPointRun(TXMLPoints& group, bool batched, size_t expected)
    : FGroup(group), FBatched(batched), FExceptions(std::uncaught_exceptions())
{
    if (!batched)
        return;
    FKept.reserve(expected);
    FIds.Room(expected * 8);
    FXml.Room(expected * 64);
}

TXMLPoints::TPointRun::~TPointRun()
{
    if (std::uncaught_exceptions() > FExceptions)
        return;
    try {
        Flush();
    } catch (...) {
        // A destructor cannot report it; the callers that need to know flush themselves.
    }
}

bool TXMLPoints::TPointRun::Add(QStringView id, double x, double y, const double* z)
{
    if (!FBatched || !HasWholeText(x) || !HasWholeText(y) || (z && !HasWholeText(*z))) {
        Flush();
        TXMLPoint* p = FGroup.AddMissingPoint(id.toString(), x, y, z);
        if (p && FMade)
            FMade->push_back(p);
        return p != nullptr;
    }
    return Keep(id, x, y, z, false);
}

bool TXMLPoints::TPointRun::AddEmptied(QStringView id, double z)
{
    Q_ASSERT(FBatched);
    return HasWholeText(z) && Keep(id, 0, 0, &z, true);
}

bool TXMLPoints::TPointRun::Keep(QStringView id, double x, double y, const double* z, bool emptied)
{
    FGroup.RequireBound();
    TXMLPoints* target = &FGroup;
    qsizetype offset = 0;
    if (const qsizetype dot = FirstDot(id); dot >= 0) {
        const QStringView head = id.left(dot);
        if (FirstDot(id.mid(dot + 1)) >= 0) {
            Flush();
            return false;
        }
        // A run of dotted ids mostly stays in one nested group: the articulator's jaws.
        if (FTarget && FTarget != &FGroup && TChildIndex::SameKey(head, QStringView(FHead.data(), qsizetype(FHead.size()))))
            target = FTarget;
        else {
            FGroup.EnsureIndex();
            target = static_cast<TXMLPoints*>(FGroup.FGroups.Find(head));
            // What is kept so far is made first, as one by one it would stand before the new group.
            if (!target) {
                Flush();
                target = FGroup.NestedGroup(head);
            }
            FHead.assign(head.utf16(), head.utf16() + head.size());
        }
        offset = dot + 1;
    }
    if (target != FTarget) {
        Flush();
        FTarget = target;
    }
    const QStringView key = id.mid(offset);
    // The longest a landmark's text can be: the markup, three numbers, the id escaped.
    char* out = FXml.Room(64 + 3 * 20 + 6 * size_t(key.size()));
    out = WriteLiteral(out, "<Point Id=\"");
    out = WriteAttributeText(out, key);
    // An emptied landmark's X and Y are not numbers to round.
    const qint64 wx = emptied ? 0 : RoundEven(x), wy = emptied ? 0 : RoundEven(y), wz = z ? RoundEven(*z) : 0;
    if (emptied) {
        out = WriteLiteral(out, "\"><X/><Y/>");
    } else {
        out = WriteLiteral(out, "\"><X>");
        out = WriteWhole(out, wx);
        out = WriteLiteral(out, "</X><Y>");
        out = WriteWhole(out, wy);
        out = WriteLiteral(out, "</Y>");
    }
    if (z) {
        out = WriteLiteral(out, "<Z>");
        out = WriteWhole(out, wz);
        out = WriteLiteral(out, "</Z>");
    }
    out = WriteLiteral(out, "</Point>");
    FXml.Used(out);
    FKept.push_back({FIds.Size(), size_t(key.size()), x, y, z ? *z : 0, wx, wy, wz, z != nullptr, emptied});
    FIds.Append(key.utf16(), size_t(key.size()));
    return true;
}

void TXMLPoints::TPointRun::Flush()
{
    if (FKept.empty())
        return;
    try {
        FTarget->AppendMissingRun(std::string_view(FXml.Data(), FXml.Size()), FKept, FIds.Data(), FMade);
    } catch (...) {
        Discard();
        throw;
    }
    Discard();
}

void TXMLPoints::TPointRun::Discard()
{
    FKept.clear();
    FIds.Clear();
    FXml.Clear();
}

void TXMLPoints::AppendMissingRun(std::string_view xml, const std::vector<TPointRun::TKept>& kept,
                                  const char16_t* ids, std::vector<TXMLPoint*>* made)
{
    RequireBound();
    EnsureIndex();
    std::vector<TXMLPoint*> bound;
    {
        TIndexEditGuard guard(FEditing, HashedPoints);
        if (AppendChildrenAs<TXMLPoint>(xml, "Point", kept.size(), bound)) {
            for (size_t i = 0; i < kept.size(); ++i) {
                const TPointRun::TKept& k = kept[i];
                TXMLPoint* p = bound[i];
                if (!p)
                    throw EXMLError(QStringLiteral("The landmark \"%1\" cannot be created.")
                                        .arg(QStringView(ids + k.at, qsizetype(k.size))));
                // As AppendCoordinate leaves each coordinate of a new landmark.
                pugi::xml_node c = p->Node().first_child();
                for (int slot = 0; slot < (k.hasZ ? 3 : 2); ++slot, c = c.next_sibling()) {
                    p->FCoordinates[slot] = c;
                    p->FKnown |= TXMLPoint::NodeLookedBit(slot);
                }
                if (!k.emptied) {
                    p->FX = k.x;
                    p->FY = k.y;
                    p->BX = p->BY = true;
                    // The run wrote each text as WriteWhole writes the rounded number, so
                    // a later write of the same number leaves it without reading it.
                    p->KnowText(0, k.wx);
                    p->KnowText(1, k.wy);
                }
                if (k.hasZ) {
                    p->FZ = k.z;
                    p->BZ = true;
                    p->KnowText(2, k.wz);
                }
                HashedPoints.Put(QStringView(ids + k.at, qsizetype(k.size)), p);
            }
            if (made)
                made->insert(made->end(), bound.begin(), bound.end());
            return;
        }
    }
    // Nothing was made: each one the usual way, which says why when it fails too.
    for (const TPointRun::TKept& k : kept) {
        const QStringView id(ids + k.at, qsizetype(k.size));
        TXMLPoint* p = nullptr;
        if (k.emptied) {
            p = AddPointNode(id);
            p->TXMLPoint::SetZ(k.z);
        } else {
            p = AppendMissingPoint(id, k.x, k.y, k.hasZ ? &k.z : nullptr);
        }
        if (made)
            made->push_back(p);
    }
}

IXMLPointPtr TXMLPoints::Add3DPoint(const QString& id)
{
    IXMLPointPtr p = AddPoint(id);
    // A landmark that already has a Z keeps it; a second, empty one would only be clutter.
    if (!p->HasChildNode(QStringLiteral("Z")))
        p->AddChild(QStringLiteral("Z"));
    return p;
}

void TXMLPoints::DeletePoint(const QString& id)
{
    IXMLPointPtr p = GetPoint(id);
    if (!p)
        return;
    // The holding group (this one or a nested one) drops its index through the removal.
    if (auto holder = p->ParentNode())
        holder->RemoveChild(p);
}

void TXMLPoints::ScalePoints(double scale, bool iterative)
{
    for (const auto& c : ChildNodes()) {
        if (auto p = std::dynamic_pointer_cast<IXMLPoint>(c))
            p->ScalePoint(scale);
        else if (auto g = std::dynamic_pointer_cast<IXMLPoints>(c); g && iterative)
            g->ScalePoints(scale, true);
    }
}

void TXMLPoints::ScalePointsXY(double scaleX, double scaleY, bool iterative)
{
    for (const auto& c : ChildNodes()) {
        if (auto p = std::dynamic_pointer_cast<IXMLPoint>(c))
            p->ScalePointXY(scaleX, scaleY);
        else if (auto g = std::dynamic_pointer_cast<IXMLPoints>(c); g && iterative)
            g->ScalePointsXY(scaleX, scaleY, true);
    }
}

IXMLPointPtr TXMLPoints::GetFirst() const
{
    return IsBound() ? FirstSiblingAs<IXMLPoint>(OwnerDocument(), Node().first_child()) : nullptr;
}

IXMLPointPtr TXMLPoints::GetNext(const IXMLNodePtr& current) const
{
    return NextSiblingAs<IXMLPoint>(OwnerDocument(), Node(), current);
}

// ---------------------------------------------------------------------------
// Rewriting in place

namespace {

// How far past the last element taken back a rewrite looks for the next one: far
// enough to pass over the landmarks an edit removed, near enough that a landmark
// the pass creates anew costs a few comparisons.
constexpr int kKeptLookAhead = 8;

thread_local int gRewritePasses = 0;
thread_local std::vector<std::weak_ptr<TXMLNode>> gRewriting;

// Whether the UTF-8 text equals id; ids are mostly ASCII, compared without a conversion.
bool SameId(const char* text, const QString& id)
{
    const QChar* d = id.constData();
    const qsizetype n = id.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i].unicode();
        if (c >= 0x80)
            return QString::fromUtf8(text) == id;
        if (text[i] != char(c))
            return false;
    }
    return text[n] == '\0';
}

// Whether n has exactly one attribute, "Id", equal to id.
bool HasOnlyId(const pugi::xml_node& n, const QString& id)
{
    const pugi::xml_attribute a = n.first_attribute();
    return a && !a.next_attribute() && std::strcmp(a.name(), "Id") == 0 && SameId(a.value(), id);
}

// The number of coordinates of a landmark element that holds "X", "Y" and perhaps
// "Z", in this order, as plain texts; 0 when it holds anything else.
int CoordinateCount(const pugi::xml_node& n)
{
    int count = 0;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling(), ++count) {
        const char* name = c.name();
        if (count == 3 || c.type() != pugi::node_element || name[0] != "XYZ"[count] || name[1] != '\0' ||
            !IsPlainText(c))
            return 0;
    }
    return count >= 2 ? count : 0;
}

bool IsPhotoGroup(const pugi::xml_node& n)
{
    return IsNamed(n, "Points") && std::strcmp(n.attribute("Id").value(), "photo") == 0;
}

} // namespace

TXMLPoints::TRewritePass::TRewritePass() { ++gRewritePasses; }

TXMLPoints::TRewritePass::~TRewritePass()
{
    EndRewrites();
    --gRewritePasses;
}

bool TXMLPoints::TRewritePass::Active() { return gRewritePasses > 0; }

void TXMLPoints::BeginRewrite()
{
    RequireBound();
    if (FRewriting)
        throw EXMLError(QStringLiteral("The landmark group is being rewritten already."));
    FRewriting = true;
    FNextKept = Node().first_child();
    if (IsPhotoGroup(FNextKept)) {
        FKeptPhoto = FNextKept;
        FNextKept = FNextKept.next_sibling();
    }
    FKeptPoints.swap(FWritten);
    FWritten.clear();
    FWritten.reserve(FKeptPoints.size());
    FKeptPointAt = 0;
    // Nothing stands before the earlier elements yet, which the index says without a walk.
    HashedPoints.Reset();
    FGroups.Reset();
    Touch();
    gRewriting.push_back(weak_from_this());
}

void TXMLPoints::EndRewrites()
{
    std::vector<std::weak_ptr<TXMLNode>> groups;
    groups.swap(gRewriting);
    // Nested groups were begun after the groups holding them: ended first, with what they hold.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it)
        if (const std::shared_ptr<TXMLNode> b = it->lock())
            static_cast<TXMLPoints*>(b.get())->EndRewrite();
}

void TXMLPoints::EndRewrite()
{
    if (!FRewriting)
        return;
    if (IsBound()) {
        RemoveKept(pugi::xml_node());
        if (FKeptPhoto) {
            TIndexEditGuard guard(FEditing, HashedPoints);
            RemoveChild(OwnerDocument()->Bind(FKeptPhoto));
        }
    }
    FRewriting = false;
    FNextKept = FKeptPhoto = pugi::xml_node();
    // Those not taken back have left the document; their bindings may go now.
    FKeptPoints.clear();
    FKeptPointAt = 0;
}

void TXMLPoints::RemoveKept(pugi::xml_node end)
{
    // None of them is in the index, so it stays right, unless one was added there
    // behind the rewrite's back: then it is built again.
    TIndexEditGuard guard(FEditing, HashedPoints);
    bool indexed = false;
    while (FNextKept && FNextKept != end) {
        const pugi::xml_node gone = FNextKept;
        FNextKept = FNextKept.next_sibling();
        if (gone.type() != pugi::node_element) {
            Node().remove_child(gone);
            continue;
        }
        if (const std::shared_ptr<TXMLNode> b = OwnerDocument()->ExistingBinding(gone); b && !indexed) {
            const QString id = FromUtf8(gone.attribute("Id").value());
            const void* point = dynamic_cast<TXMLPoint*>(b.get());
            const void* group = dynamic_cast<TXMLPoints*>(b.get());
            indexed = (point && HashedPoints.Find(id) == point) || (group && FGroups.Find(id) == group);
        }
        RemoveChild(OwnerDocument()->Bind(gone));
    }
    if (indexed) {
        HashedPoints.Invalidate();
        FGroups.Invalidate();
    }
}

void TXMLPoints::PlaceBeforeKept(pugi::xml_node created)
{
    if (FNextKept && created != FNextKept)
        Node().insert_move_before(created, FNextKept);
}

pugi::xml_node TXMLPoints::FindKept(const char* name, const QString& id, int* count) const
{
    int looked = 0;
    for (pugi::xml_node n = FNextKept; n && looked < kKeptLookAhead; n = n.next_sibling(), ++looked) {
        if (!HasOnlyId(n, id) || !IsNamed(n, name))
            continue;
        if (!count)
            return n;
        if ((*count = CoordinateCount(n)) > 0)
            return n;
    }
    return {};
}

TXMLPoint* TXMLPoints::KeptPointBinding(pugi::xml_node n)
{
    const size_t end = std::min(FKeptPoints.size(), FKeptPointAt + size_t(kKeptLookAhead));
    for (size_t i = FKeptPointAt; i < end; ++i)
        if (FKeptPoints[i]->TXMLNode::Node() == n) {
            FKeptPointAt = i + 1;
            return FKeptPoints[i].get();
        }
    return nullptr;
}

void TXMLPoints::Written(TXMLPoint* p)
{
    // Only the layer's own class: the next rewrite takes these back without a check.
    if (typeid(*p) == typeid(TXMLPoint))
        FWritten.emplace_back(p->shared_from_this(), p);
}

TXMLPoint* TXMLPoints::RewritePoint(const QString& id, double x, double y, const double* z)
{
    if (!FRewriting)
        return AddMissingPoint(id, x, y, z);
    const qsizetype dot = FirstDot(id);
    if (dot >= 0)
        return RewritePoint(QStringView(id).left(dot), id.mid(dot + 1), x, y, z);
    if (!HasWholeText(x) || !HasWholeText(y) || (z && !HasWholeText(*z)))
        return nullptr;
    RequireBound();
    return RewriteDirectPoint(id, x, y, z);
}

TXMLPoint* TXMLPoints::RewritePoint(QStringView group, const QString& rest, double x, double y, const double* z)
{
    if (!FRewriting)
        return AddMissingPoint(group.toString() + QLatin1Char('.') + rest, x, y, z);
    if (!HasWholeText(x) || !HasWholeText(y) || (z && !HasWholeText(*z)))
        return nullptr;
    RequireBound();
    if (FirstDot(rest) >= 0)
        return nullptr;
    EnsureIndex();
    auto* nested = static_cast<TXMLPoints*>(FGroups.Find(group));
    if (!nested)
        nested = TakeBackGroup(group);
    if (!nested) {
        const QString name = group.toString();
        nested = AddNestedGroup(name).get();
        if (name != kPhoto)
            PlaceBeforeKept(nested->Node());
    }
    return nested->FRewriting ? nested->RewriteDirectPoint(rest, x, y, z) : nested->AppendMissingPoint(rest, x, y, z);
}

TXMLPoint* TXMLPoints::RewriteDirectPoint(const QString& id, double x, double y, const double* z)
{
    int count = 0;
    if (const pugi::xml_node n = FindKept("Point", id, &count))
        if (TXMLPoint* p = TakeBackPoint(n, count, id, x, y, z))
            return p;
    TXMLPoint* p = AppendMissingPoint(id, x, y, z);
    PlaceBeforeKept(p->Node());
    Written(p);
    return p;
}

TXMLPoint* TXMLPoints::TakeBackPoint(pugi::xml_node n, int count, const QString& id, double x, double y,
                                     const double* z)
{
    TXMLDocument* doc = OwnerDocument();
    // Mostly the binding the last rewrite wrote at this place, which spares the lookup.
    TXMLPoint* p = KeptPointBinding(n);
    std::shared_ptr<TXMLNode> b;
    if (!p) {
        b = doc->ExistingBinding(n);
        // One bound to another class would not read as a landmark; it goes with the rest.
        if (b && typeid(*b) != typeid(TXMLPoint))
            return nullptr;
    }
    EnsureIndex();
    if (n != FNextKept)
        RemoveKept(n);
    FNextKept = n.next_sibling();
    if (!p)
        p = b ? static_cast<TXMLPoint*>(b.get()) : BindingAs<TXMLPoint>(doc, n);
    if (!p)
        throw EXMLError(QStringLiteral("The landmark \"%1\" cannot be taken back.").arg(id));
    // What it read before may not be what it holds now, so its values are read
    // anew. What it knows of its texts stays: every write through the layer keeps
    // that right, and most coordinates are written again as they stand.
    p->BX = p->BY = p->BZ = false;
    if (!z && count == 3)
        p->RemoveChild(p->ChildNode(QStringLiteral("Z")));
    p->WriteCoordinate("X", x, p->FX, p->BX);
    p->WriteCoordinate("Y", y, p->FY, p->BY);
    if (z)
        p->WriteCoordinate("Z", *z, p->FZ, p->BZ);
    HashedPoints.Put(id, p);
    Written(p);
    return p;
}

TXMLPoints* TXMLPoints::TakeBackGroup(QStringView group)
{
    const QString name = group.toString();
    pugi::xml_node n;
    if (name == kPhoto) {
        n = FKeptPhoto;
        if (!n || !HasOnlyId(n, name))
            return nullptr;
    } else if (!(n = FindKept("Points", name, nullptr))) {
        return nullptr;
    }
    TXMLDocument* doc = OwnerDocument();
    std::shared_ptr<TXMLNode> b = doc->ExistingBinding(n);
    if (b && typeid(*b) != typeid(TXMLPoints))
        return nullptr;
    EnsureIndex();
    if (n == FKeptPhoto) {
        FKeptPhoto = pugi::xml_node();
    } else {
        RemoveKept(n);
        FNextKept = n.next_sibling();
    }
    auto* nested = b ? static_cast<TXMLPoints*>(b.get()) : BindingAs<TXMLPoints>(doc, n);
    if (!nested)
        throw EXMLError(QStringLiteral("The landmark group \"%1\" cannot be taken back.").arg(name));
    nested->BeginRewrite();
    FGroups.Put(name, nested);
    return nested;
}
