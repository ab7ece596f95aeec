#include "Variable.h"

#include "KalvoErrors.h"
#include "MathLib.h"
#include "NumberText.h"

#include <QHash>
#include <QScopedValueRollback>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

const QString kId = QStringLiteral("Id");
const QString kVisible = QStringLiteral("Visible");

// The children of a variable, in the order AddVariable creates them.
constexpr const char* kParts[] = {"Value", "Mean", "Deviation", "Interpretation"};
// What a taken element still reads as empty (TXMLVariable::FBlank): one bit per
// part above, and one for "Visible".
constexpr std::uint8_t kVisibleBit = 16, kAllBits = 31;

bool IsElementNamed(const pugi::xml_node& n, const char* name)
{
    return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0;
}

// Whether a child holds nothing but its text, as a written one does.
bool HoldsTextOnly(const pugi::xml_node& n)
{
    const pugi::xml_node c = n.first_child();
    return !n.first_attribute() &&
           (!c || (!c.next_sibling() && (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)));
}

bool SameNumber(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The document form of a number and what that text reads back as. A pass writes
// mostly numbers written before, many of them the same in several variables (the
// norms of one age, the values of unchanged landmarks), so the last texts are
// remembered by the number's bits; each entry holds what FloatToStrDot gives.
struct TFormattedNumber {
    std::uint64_t Bits = 0;
    bool Used = false;
    bool Readable = false; // the text reads as a number, ReadsAs
    double ReadsAs = 0;
    std::uint8_t Size = 0;
    char Text[24] = {};
};

const TFormattedNumber& FormattedNumber(double value)
{
    constexpr int kBits = 10;
    thread_local TFormattedNumber table[1 << kBits];
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    TFormattedNumber& e = table[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
    if (e.Used && e.Bits == bits)
        return e;
    const QString text = FloatToStrDot(value);
    // The general form never comes near the size; a longer text is simply not kept.
    static const TFormattedNumber none;
    const qsizetype size = text.size();
    if (size_t(size) >= sizeof e.Text)
        return none;
    e.Used = false;
    // It is ASCII, so its UTF-8 is its code units narrowed, without a copy of its own.
    const QChar* units = text.constData();
    for (qsizetype i = 0; i < size; ++i) {
        if (units[i].unicode() >= 0x80)
            return none;
        e.Text[i] = char(units[i].unicode());
    }
    e.Text[size] = 0;
    e.Size = std::uint8_t(size);
    e.Bits = bits;
    try {
        e.ReadsAs = ReadNumberText(e.Text);
        e.Readable = true;
    } catch (const EConvertError&) {
        e.Readable = false;
    }
    e.Used = true;
    return e;
}

} // namespace

// ---------------------------------------------------------------------------
// TXMLVariable

QString TXMLVariable::GetVarValue() const { return ReadText(0); }
QString TXMLVariable::GetMean() const { return ReadText(1); }
QString TXMLVariable::GetDeviation() const { return ReadText(2); }
QString TXMLVariable::GetInterpretation() const { return ReadText(3); }
double TXMLVariable::GetRealValue() const { return ReadNumber(0, FValue); }
double TXMLVariable::GetRealMean() const { return ReadNumber(1, FMean); }
double TXMLVariable::GetRealDeviation() const { return ReadNumber(2, FDeviation); }

void TXMLVariable::SetVarValue(const QString& value) { WriteQString(0, value); }
void TXMLVariable::SetMean(const QString& value) { WriteQString(1, value); }
void TXMLVariable::SetDeviation(const QString& value) { WriteQString(2, value); }
void TXMLVariable::SetInterpretation(const QString& value) { WriteQString(3, value); }

void TXMLVariable::WriteQString(int part, const QString& value)
{
    // A pass empties many parts (no norm, no letter): that needs no conversion.
    if (value.isEmpty())
        WriteText(part, "");
    else
        WriteText(part, value.toUtf8().constData());
}
void TXMLVariable::SetRealValue(double value) { WriteNumber(0, value, FValue); }
void TXMLVariable::SetRealMean(double value) { WriteNumber(1, value, FMean); }
void TXMLVariable::SetRealDeviation(double value) { WriteNumber(2, value, FDeviation); }

void TXMLVariable::ChildListChanged()
{
    FPartsKnown = false;
    TXMLNode::ChildListChanged();
}

void TXMLVariable::Detached()
{
    FPartsKnown = false;
    FInList = false;
    TXMLNode::Detached();
}

bool TXMLVariable::KnowParts() const
{
    if (FPartsKnown)
        return true;
    if (!IsBound())
        return false;
    pugi::xml_node c = Node().first_child();
    for (int i = 0; i < 4; ++i, c = c.next_sibling()) {
        if (!IsElementNamed(c, kParts[i]))
            return false;
        FParts[i] = c;
    }
    FPartsKnown = true;
    return true;
}

void TXMLVariable::AppendNewParts()
{
    // The element is new and its binding this one, so only the parts it remembers
    // would hear of the children; they are remembered as they are made.
    pugi::xml_node n = Node();
    for (int i = 0; i < 4; ++i)
        if (!(FParts[i] = n.append_child(kParts[i]))) {
            FPartsKnown = false;
            throw EXMLError(QStringLiteral("Cannot add the element \"%1\".").arg(QLatin1String(kParts[i])));
        }
    FPartsKnown = true;
    FNewParts = 0x0F;
    Touch();
}

pugi::xml_node TXMLVariable::Part(int part) const
{
    // Known for nearly every read and write of a pass.
    if (FPartsKnown)
        return FParts[part];
    return KnowParts() ? FParts[part] : Node().child(kParts[part]);
}

QString TXMLVariable::ReadText(int part) const
{
    return FBlank & (1u << part) || !IsBound() ? QString() : FromUtf8(Part(part).text().get());
}

void TXMLVariable::TKeptText::Assign(const char* text, size_t length)
{
    Kept = length < sizeof Chars;
    if (Kept) {
        std::memcpy(Chars, text, length + 1);
        Size = std::uint8_t(length);
    } else {
        Chars[0] = 0;
        Size = 0;
    }
}

double TXMLVariable::ReadNumber(int part, TNumberText& slot) const
{
    if (FBlank & (1u << part))
        return StrToFloatDot(QString());
    const char* text = IsBound() ? Part(part).text().get() : "";
    // Every variable of every pass is read again, mostly with the text unchanged.
    if (slot.Readable && slot.Text == text)
        return slot.Number;
    const double value = ReadNumberText(text);
    if (slot.Text != text) {
        slot.Text = text;
        slot.Written = false;
    }
    slot.Number = value;
    slot.Readable = true;
    return value;
}

bool TXMLVariable::WriteNumber(int part, double value, TNumberText& slot)
{
    RequireBound();
    pugi::xml_node c = Part(part);
    if (!c)
        return false;
    // A recomputation mostly writes the number it wrote last time.
    if (!slot.Written || !SameNumber(slot.From, value)) {
        const TFormattedNumber& f = FormattedNumber(value);
        if (f.Used) {
            slot.Text.Assign(f.Text, f.Size);
            slot.Number = f.ReadsAs;
            slot.Readable = f.Readable;
        } else {
            const QByteArray text = FloatToStrDot(value).toUtf8();
            slot.Text = text.constData();
            slot.Readable = false;
            if (!slot.Text.Kept) {
                slot.Written = false;
                WriteText(part, text.constData());
                return false;
            }
        }
        slot.From = value;
        slot.Written = true;
    }
    FBlank &= std::uint8_t(~(1u << part));
    if (FNewParts & (1u << part)) [[unlikely]] {
        FNewParts &= std::uint8_t(~(1u << part));
        if (!c.first_child() && !*c.value() && slot.Text.Size > 0) {
            // A new variable's part still empty: its text node is made directly,
            // as the text's setter would make it.
            const bool stands = c.append_child(pugi::node_pcdata).set_value(slot.Text.c_str(), slot.Text.Size);
            Touch();
            return stands;
        }
    }
    const bool stands =
        std::strcmp(c.text().get(), slot.Text.c_str()) == 0 || c.text().set(slot.Text.c_str(), slot.Text.Size);
    Touch();
    return stands;
}

double TXMLVariable::WriteReal(TNumberPart part, double value)
{
    TNumberText& slot = part == kValue ? FValue : part == kMean ? FMean : FDeviation;
    if (WriteNumber(part, value, slot) && slot.Readable)
        return slot.Number;
    return ReadNumber(part, slot);
}

void TXMLVariable::WriteText(int part, const char* value)
{
    RequireBound();
    pugi::xml_node c = Part(part);
    if (!c)
        return;
    FBlank &= std::uint8_t(~(1u << part));
    if (std::strcmp(c.text().get(), value) != 0)
        c.text().set(value);
    Touch();
}

bool TXMLVariable::TakeForReuse()
{
    const pugi::xml_node n = Node();
    const pugi::xml_attribute id = n.first_attribute();
    if (!id || std::strcmp(id.name(), "Id") != 0)
        return false;
    if (const pugi::xml_attribute a = id.next_attribute(); a && (std::strcmp(a.name(), "Visible") != 0 || a.next_attribute()))
        return false;
    // Known parts were the first four children; only text set on the element
    // itself can have come beside them unannounced.
    if (!KnowParts() || n.first_child() != FParts[0])
        return false;
    for (int i = 0; i < 4; ++i)
        if (!HoldsTextOnly(FParts[i]) || FParts[i].next_sibling() != (i < 3 ? FParts[i + 1] : pugi::xml_node()))
            return false;
    // The texts read as empty until written; most are written as they stand.
    FBlank = kAllBits;
    Touch();
    return true;
}

void TXMLVariable::FinishReuse()
{
    if (!IsBound())
        return;
    for (int i = 0; i < 4; ++i)
        if (FBlank & (1u << i))
            if (pugi::xml_node c = Part(i); c && *c.text().get())
                c.text().set("");
    if (FBlank & kVisibleBit)
        Node().remove_attribute("Visible");
    FBlank = 0;
}

void TXMLVariable::SetVisible(bool value)
{
    const char* text = value ? "True" : "False";
    if (!IsBound())
        return SetAttribute(kVisible, QLatin1String(text));
    FBlank &= std::uint8_t(~kVisibleBit);
    // Every variable of a pass is given its visibility, most of them the word they
    // have: rewriting it would only tell the parent of a change.
    pugi::xml_attribute a = Node().attribute("Visible");
    if (a && std::strcmp(a.value(), text) == 0) {
        Touch();
        return;
    }
    if (!a)
        a = Node().append_attribute("Visible");
    a.set_value(text);
    Touch();
    if (!FInList)
        NotifyParent(kVisible);
}

bool TXMLVariable::GetVisible() const
{
    return (FBlank & kVisibleBit) || GetAttribute(kVisible) != QLatin1String("False");
}

QString TXMLVariable::GetId() const { return GetAttribute(kId); }

// ---------------------------------------------------------------------------
// TXMLVariables

void TXMLVariables::RegisterChildNodes()
{
    TXMLNode::RegisterChildNodes();
    RegisterChildNode(QStringLiteral("Variable"), MakeNode<TXMLVariable>);
}

void TXMLVariables::ChildListChanged()
{
    // The list's own edits too: an added variable may stand out of order.
    ForgetStanding();
    if (FEditing)
        return;
    HashedVariables.Invalidate();
    if (!FRemoving)
        ++FChanges;
}

void TXMLVariables::ChildAttributeChanged(const QString& name)
{
    if (name == kId)
        ChildListChanged();
}

void TXMLVariables::Detached()
{
    HashedVariables.Invalidate();
    FRecycling = false;
    FKept.clear();
    FAdded.clear();
    FKeptIds.clear();
    FLastPassKnown = false;
    ForgetStanding();
}

void TXMLVariables::EnsureIndex() const
{
    if (HashedVariables.Valid() || !IsBound())
        return;
    // While recycling, what an earlier pass left is not there yet.
    const pugi::xml_node end = FRecycling ? FirstKept() : pugi::xml_node();
    // Built afresh in document order: a removed Id is gone and the later of two equal Ids wins.
    HashedVariables.Reset();
    for (pugi::xml_node c = Node().first_child(); c && c != end; c = c.next_sibling())
        if (c.type() == pugi::node_element && c.attribute("Id"))
            // Another kind of element under an Id still hides an earlier variable.
            HashedVariables.Put(FromUtf8(c.attribute("Id").value()), BindingAs<TXMLVariable>(OwnerDocument(), c));
}

pugi::xml_node TXMLVariables::FirstKept() const
{
    for (; FNextKept < FKept.size(); ++FNextKept) {
        const std::shared_ptr<TXMLNode>& k = FKept[FNextKept];
        // One taken, or removed meanwhile, is passed over.
        if (k && k->IsBound() && k->Node().parent() == Node())
            return k->Node();
    }
    return {};
}

TXMLVariables::TShortId::TShortId(const QString& id)
{
    if (id.size() > qsizetype(std::size(Text)))
        return;
    Size = qint8(id.size());
    std::memcpy(Text, id.utf16(), size_t(Size) * sizeof(char16_t));
}

bool TXMLVariables::TShortId::operator==(const QString& id) const
{
    return id.size() == Size && std::memcmp(Text, id.utf16(), size_t(Size) * sizeof(char16_t)) == 0;
}

bool TXMLVariables::KeptHasId(size_t i, const QString& id) const
{
    // The Ids the last pass added under hold while nothing else changed an Id.
    if (i < FKeptIds.size() && FKeptIds[i].Known() && FChanges == FChangesAtBegin)
        return FKeptIds[i] == id;
    return QAnyStringView::equal(id, QUtf8StringView(FKept[i]->Node().attribute("Id").value()));
}

TXMLVariable* TXMLVariables::TakeKept(const QString& id)
{
    const pugi::xml_node before = FirstKept();
    if (!before)
        return nullptr;
    for (size_t i = FNextKept; i < FKept.size(); ++i) {
        std::shared_ptr<TXMLNode>& k = FKept[i];
        if (!k || !k->IsBound() || k->Node().parent() != Node() || typeid(*k) != typeid(TXMLVariable))
            continue;
        if (!KeptHasId(i, id))
            continue;
        auto v = std::static_pointer_cast<TXMLVariable>(k);
        // One of another shape is left for the end, which removes it.
        if (!v->TakeForReuse())
            return nullptr;
        // It joins the end of what this pass added; the kept ones before it stay kept.
        if (i != FNextKept)
            Node().insert_move_before(v->Node(), before);
        k.reset();
        v->FInList = true;
        FAdded.push_back({std::move(v), TShortId(id), true});
        return static_cast<TXMLVariable*>(FAdded.back().Variable.get());
    }
    return nullptr;
}

bool TXMLVariables::KeepLastPass()
{
    if (!FLastPassKnown || FChanges != FLastPassAt || FAdded.empty() || !FAdded.front().Variable->IsBound())
        return false;
    // Ends that are not the last pass's mean a change the layer did not see.
    const pugi::xml_node n = Node();
    if (FAdded.front().Variable->Node() != n.first_child() || FAdded.back().Variable->Node() != n.last_child())
        return false;
    FKept.reserve(FAdded.size());
    FKeptIds.reserve(FAdded.size());
    for (TAdded& a : FAdded) {
        FKept.push_back(std::move(a.Variable));
        FKeptIds.push_back(a.Id);
    }
    FAdded.clear();
    return true;
}

void TXMLVariables::BeginRecycling()
{
    if (!IsBound())
        return;
    EndRecycling();
    // A pass moves the children it takes again without telling ChildListChanged.
    ForgetStanding();
    FKept.clear();
    FKeptIds.clear();
    if (!KeepLastPass()) {
        for (pugi::xml_node c = Node().first_child(); c; c = c.next_sibling())
            if (c.type() != pugi::node_element) {
                // Text or comments beside variables would not stand where a delete and re-add leaves them.
                DeleteAllVariables();
                return;
            }
        TXMLDocument* doc = OwnerDocument();
        for (pugi::xml_node c = Node().first_child(); c; c = c.next_sibling()) {
            std::shared_ptr<TXMLNode> b = doc->ExistingBinding(c);
            FKept.push_back(b ? std::move(b) : std::dynamic_pointer_cast<TXMLNode>(doc->Bind(c)));
        }
    }
    FAdded.clear();
    FLastPassKnown = false;
    FNextKept = 0;
    FRecycling = true;
    FChangesAtBegin = FChanges;
    HashedVariables.Reset();
}

void TXMLVariables::EndRecycling()
{
    if (!FRecycling)
        return;
    std::vector<std::shared_ptr<TXMLNode>> kept;
    kept.swap(FKept);
    FKeptIds.clear();
    FRecycling = false;
    ForgetStanding();
    // Only AddVariable and DeleteVariable changed the children: what was added and
    // is still there then ends as the children, in the order it was added.
    const bool ownChanges = FChanges == FChangesAtBegin;
    for (TAdded& a : FAdded)
        if (a.Taken) {
            a.Taken = false;
            a.Variable->FinishReuse();
        }
    {
        // The index holds what the pass added, which is all that stays: readers of
        // the list after the pass find it ready.
        const TIndexEditGuard guard(FEditing, HashedVariables);
        for (const std::shared_ptr<TXMLNode>& k : kept)
            if (k && k->IsBound() && k->Node().parent() == Node())
                RemoveChild(k);
    }
    const pugi::xml_node n = Node();
    std::erase_if(FAdded, [&](const TAdded& a) { return !a.Variable->IsBound() || a.Variable->Node().parent() != n; });
    FLastPassKnown = ownChanges;
    FLastPassAt = FChanges;
    if (!FLastPassKnown)
        FAdded.clear();
}

bool TXMLVariables::StandsAs(const QList<QByteArray>& Ids) const
{
    qsizetype at = 0;
    pugi::xml_node c = Node().first_child();
    for (; c; c = c.next_sibling()) {
        const char* id = c.attribute("Id").value();
        qsizetype next = at;
        while (next < Ids.size() && std::strcmp(Ids[next].constData(), id) != 0)
            ++next;
        // An Id that no definition writes, or one out of order.
        if (next == Ids.size())
            break;
        at = next + 1;
    }
    // From there on only variables that no definition writes, which stay last.
    for (; c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            return false;
        const char* id = c.attribute("Id").value();
        if (std::any_of(Ids.begin(), Ids.end(), [&](const QByteArray& known) { return std::strcmp(known.constData(), id) == 0; }))
            return false;
    }
    return true;
}

bool TXMLVariables::StoodAs(const QList<QByteArray>& Ids) const
{
    // Besides, the ends are where they were: a change made past the layer, which
    // it would not tell, is at least not one at the ends.
    const pugi::xml_node n = Node();
    return FStoodKnown && FStoodAs.constData() == Ids.constData() && FStoodAs.size() == Ids.size() &&
           FStoodFirst == n.first_child() && FStoodLast == n.last_child();
}

void TXMLVariables::ArrangeAs(const QList<QByteArray>& Ids)
{
    if (!IsBound() || FRecycling || StoodAs(Ids))
        return;
    // Mostly the list stands so already: one walk beside the Ids tells.
    if (StandsAs(Ids)) {
        FStoodKnown = true;
        FStoodAs = Ids;
        FStoodFirst = Node().first_child();
        FStoodLast = Node().last_child();
        return;
    }
    pugi::xml_node n = Node();
    QHash<QByteArrayView, qsizetype> rank;
    rank.reserve(Ids.size());
    for (qsizetype i = 0; i < Ids.size(); ++i)
        if (!rank.contains(QByteArrayView(Ids[i])))
            rank.insert(QByteArrayView(Ids[i]), i);
    std::vector<std::pair<qsizetype, pugi::xml_node>> children;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            return;
        children.emplace_back(rank.value(QByteArrayView(c.attribute("Id").value()), Ids.size()), c);
    }
    std::vector<std::pair<qsizetype, pugi::xml_node>> arranged = children;
    std::stable_sort(arranged.begin(), arranged.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (arranged == children)
        return;
    for (const auto& [r, c] : arranged)
        n.append_move(c);
    // The index and what the last pass left describe the old order.
    HashedVariables.Invalidate();
    ++FChanges;
    NotifyChanged();
}

IXMLVariablePtr TXMLVariables::GetVariable(const QString& id) const
{
    if (!IsBound())
        return nullptr;
    EnsureIndex();
    return HandleOf<IXMLVariable>(static_cast<TXMLVariable*>(HashedVariables.Find(id)));
}

IXMLVariablePtr TXMLVariables::AddVariable(const QString& id)
{
    RequireBound();
    EnsureIndex();
    // An appended child leaves every other entry right; the index takes it directly.
    TIndexEditGuard guard(FEditing, HashedVariables);
    // A list that kept nothing of an earlier pass, as a patient's first opening
    // has, appends every variable: then nothing is looked for among the kept.
    const bool mayTake = FRecycling && FNextKept < FKept.size();
    TXMLVariable* v = mayTake ? TakeKept(id) : nullptr;
    if (!v) {
        v = AppendChildAs<TXMLVariable>("Variable", "Id", id);
        if (!v)
            throw EXMLError(QStringLiteral("The variable \"%1\" cannot be created.").arg(id));
        v->AppendNewParts();
        v->FInList = true;
        if (FRecycling) {
            if (const pugi::xml_node kept = mayTake ? FirstKept() : pugi::xml_node())
                Node().insert_move_before(v->Node(), kept);
            FAdded.push_back({std::static_pointer_cast<TXMLVariable>(v->shared_from_this()), TShortId(id), false});
        } else
            ++FChanges;
    }
    HashedVariables.Put(id, v);
    return HandleOf<IXMLVariable>(v);
}

void TXMLVariables::ClearVariable(const QString& id)
{
    if (auto v = GetVariable(id)) {
        v->SetVarValue(QString());
        v->SetMean(QString());
        v->SetDeviation(QString());
    }
}

void TXMLVariables::DeleteVariable(const QString& id)
{
    if (auto v = GetVariable(id)) {
        // A removal leaves what the pass added in its order; the end passes over it.
        const QScopedValueRollback<bool> removing(FRemoving, true);
        RemoveChild(v);
    }
}

void TXMLVariables::DeleteAllVariables()
{
    ForgetStanding();
    FRecycling = false;
    FKept.clear();
    FKeptIds.clear();
    FAdded.clear();
    FLastPassKnown = false;
    RemoveAllChildren();
    HashedVariables.Reset();
}

IXMLVariablePtr TXMLVariables::GetFirst() const
{
    return IsBound() ? FirstSiblingAs<IXMLVariable>(OwnerDocument(), Node().first_child()) : nullptr;
}

IXMLVariablePtr TXMLVariables::GetNext(const IXMLNodePtr& current) const
{
    return NextSiblingAs<IXMLVariable>(OwnerDocument(), Node(), current);
}
