/*
 * Reads definitions of measured variables from XML: how each is calculated, and the norms by sex
 * and age from which a mean and a standardised deviation are worked out. Sets hold lists, lists
 * hold groups and groups hold definitions, and a lookup by Id walks down those levels. For the
 * norms, SexNorms gathers the parts of one sex into a plain structure, and MeanOf and DeviationOf
 * then calculate from that structure alone. The nodes and numbers behind it are kept in the
 * definition between calls: kept nodes are dropped when the children change, kept numbers when
 * their text differs.
 */
#include "VariableDefinition.h"

#include "KalvoErrors.h"
#include "MathLib.h"
#include "NodeWalk.h"
#include "NumberText.h"
#include "SexRule.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Stands for "no norm" both as a result and as a number stored in a definition, so it must be
// tested with == before any arithmetic; otherwise 9999 would enter a mean or a deviation as a
// measurement.
constexpr double kNoNorm = 9999;

// The element of the index-th child so named; empty when there is none. Read
// without binding the children: a definition is read far more often than edited.
pugi::xml_node NthElement(const IXMLNode& parent, const char* name, int index)
{
    // A negative index would never count down to zero, so it is turned away here along with an
    // unbound parent.
    if (index < 0 || !parent.IsBound())
        return {};
    // The index counts only children of this name: for 2, two matches are passed over and the
    // third is returned, whatever other elements stand between them.
    for (pugi::xml_node c = parent.Node().child(name); c; c = c.next_sibling(name))
        if (index-- == 0)
            return c;
    return {};
}

// Binds the element found, for callers that need a node object rather than its text; null when
// there is no such child.
IXMLNodePtr NthNamed(const IXMLNode& parent, const char* name, int index)
{
    const pugi::xml_node n = NthElement(parent, name, index);
    return n ? parent.OwnerDocument()->Bind(n) : nullptr;
}

// The fallback is for a missing element only. One that is there but empty gives an empty text.
QString NthText(const IXMLNode& parent, const char* name, int index, const QString& absent)
{
    const pugi::xml_node n = NthElement(parent, name, index);
    return n ? FromUtf8(n.text().get()) : absent;
}

// Blanks as QString::trimmed takes them off an ASCII text.
bool IsAsciiBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The ten numbers of an age-norm row straight from its UTF-8, when the row is
// written plainly: numbers as the program writes them, one blank between two,
// blanks around. False for any other row, which the general reading then
// decides on, with its error: both give a plain row the same numbers.
bool ReadPlainRow(const char* text, double (&numbers)[10])
{
    const char* begin = text;
    const char* end = text + std::strlen(text);
    while (begin < end && IsAsciiBlank(*begin))
        ++begin;
    while (end > begin && IsAsciiBlank(end[-1]))
        --end;
    for (int count = 0;; ++begin) {
        // Exactly one blank is stepped over per number, so a second blank in a row leaves an empty
        // piece to be read as a number.
        const char* stop = std::find(begin, end, ' ');
        // The count is tested before the number is stored, so an eleventh piece is refused instead
        // of being written past the array. A refused row may leave some of the numbers already
        // overwritten.
        if (count == 10 || !ReadPlainDecimal(begin, stop, numbers[count++]))
            return false;
        if (stop == end)
            return count == 10;
        begin = stop;
    }
}

int CountNamed(const IXMLNode& parent, const char* name)
{
    if (!parent.IsBound())
        return 0;
    int count = 0;
    for (pugi::xml_node c = parent.Node().child(name); c; c = c.next_sibling(name))
        ++count;
    return count;
}

} // namespace

// ---------------------------------------------------------------------------
// TXMLCalculation

QString TXMLCalculation::GetMethod() const { return ChildText(QStringLiteral("Method")); }
int TXMLCalculation::GetPointCount() const { return CountNamed(*this, "Point"); }
QString TXMLCalculation::GetPoint(int index) const { return NthText(*this, "Point", index, QString()); }
IXMLNodePtr TXMLCalculation::GetPointNode(int index) const { return NthNamed(*this, "Point", index); }
int TXMLCalculation::GetConstantCount() const { return CountNamed(*this, "Constant"); }
// A constant that is not there reads as "0", whereas a missing point or variable reads as empty.
QString TXMLCalculation::GetConstant(int index) const
{
    return NthText(*this, "Constant", index, QStringLiteral("0"));
}
IXMLNodePtr TXMLCalculation::GetConstantNode(int index) const { return NthNamed(*this, "Constant", index); }
int TXMLCalculation::GetVariableCount() const { return CountNamed(*this, "Variable"); }
QString TXMLCalculation::GetVariable(int index) const { return NthText(*this, "Variable", index, QString()); }
IXMLNodePtr TXMLCalculation::GetVariableNode(int index) const { return NthNamed(*this, "Variable", index); }

// ---------------------------------------------------------------------------
// TXMLVariableDef

void TXMLVariableDef::RegisterChildNodes()
{
    TXMLNode::RegisterChildNodes();
    RegisterChildNode(QStringLiteral("Calculation"), MakeNode<TXMLCalculation>);
}

IXMLCalculationPtr TXMLVariableDef::GetCalculation() const
{
    static const QString name = QStringLiteral("Calculation");
    return FCalculation.Get(*this, name);
}

// The kept nodes may no longer be the first of their name, or may be gone, once the children
// change. The kept numbers can stay, because they are compared with the stored text at each use.
void TXMLVariableDef::ChildListChanged()
{
    FCalculation.Forget();
    FNormNodesKnown = false;
    TXMLNode::ChildListChanged();
}

void TXMLVariableDef::Detached()
{
    FCalculation.Forget();
    FNormNodesKnown = false;
    TXMLNode::Detached();
}

QString TXMLVariableDef::GetIdentifier() const { return GetAttribute(QStringLiteral("Id")); }
QString TXMLVariableDef::GetName() const { return ChildText(QStringLiteral("Name")); }
QString TXMLVariableDef::GetDescription() const { return ChildText(QStringLiteral("Description")); }
QString TXMLVariableDef::Reference() const { return ChildText(QStringLiteral("Reference")); }

// Converts the text only when it differs from the one last read. Read is cleared first and set
// last, so a conversion that throws leaves nothing that a later call would take for a valid
// number.
double TXMLVariableDef::TNormNumber::Of(const pugi::xml_node& n) const
{
    const char* stored = n.text().get();
    if (!Read || Text != stored) {
        Read = false;
        Number = ReadNumberText(stored);
        Text = stored;
        Read = true;
    }
    return Number;
}

int TXMLVariableDef::NormPartOf(const char* name)
{
    // Female before male, as the parts are numbered. The other children of a
    // definition (its name, description, calculation) begin with other letters.
    static constexpr const char* kNames[kNormParts] = {"MeanFemaleAdult", "MeanMaleAdult", "MeanFemale7_16",
                                                       "MeanMale7_16",    "StdFemale",     "StdMale"};
    // The first letter narrows the search: 'M' compares the four mean names, 'S' the two deviation
    // names, and any other letter starts at kNormParts, so the loop does not run and the result is
    // -1.
    const int first = name[0] == 'M' ? kAdultMean : name[0] == 'S' ? kStd : kNormParts;
    const int last = name[0] == 'M' ? kStd : kNormParts;
    for (int i = first; i < last; ++i)
        if (std::strcmp(name, kNames[i]) == 0)
            return i;
    return -1;
}

// Finds all the norm elements in one walk over the children and remembers them, including the
// missing ones as empty nodes. The first element of a name wins. The male element stands directly
// after the female one, hence the added 1.
pugi::xml_node TXMLVariableDef::NormNode(TNormPart part, bool male) const
{
    if (!FNormNodesKnown) {
        for (pugi::xml_node& n : FNormNodes)
            n = pugi::xml_node();
        for (pugi::xml_node c = Node().first_child(); c; c = c.next_sibling())
            if (const int i = NormPartOf(c.name()); i >= 0 && !FNormNodes[i])
                FNormNodes[i] = c;
        FNormNodesKnown = true;
    }
    return FNormNodes[part + (male ? 1 : 0)];
}

// One row is kept for both sexes, so asking for the other sex may overwrite the numbers behind the
// pointer returned; SexNorms copies them at once for that reason.
const double* TXMLVariableDef::AgeNorms(const pugi::xml_node& byAge) const
{
    const char* stored = byAge.text().get();
    if (FAgeNormsRead && FAgeNormText == stored)
        return FAgeNorms;
    // Cleared before anything is written, since both readings fill FAgeNorms piece by piece and
    // may stop midway.
    FAgeNormsRead = false;
    if (!ReadPlainRow(stored, FAgeNorms)) {
        const QString text = FromUtf8(stored).trimmed();
        const QStringList parts = text.split(QLatin1Char(' '));
        if (parts.size() != 10)
            throw EConvertError(QStringLiteral("The norm \"%1\" of \"%2\" does not hold ten numbers: '%3'")
                                    .arg(FromUtf8(byAge.name()), GetIdentifier(), text));
        for (int i = 0; i < 10; ++i)
            FAgeNorms[i] = StrToFloatDot(parts[i]);
    }
    FAgeNormText = stored;
    FAgeNormsRead = true;
    return FAgeNorms;
}

namespace {

// Reads one norm part, keeping the error it gives instead of throwing it.
template <class Read>
void ReadNormPart(TXMLVariableDef::TSexNorms::TPart& part, Read read)
{
    // Set before reading, so that a part with a bad text stays distinct from a missing one: the
    // first raises its error when needed, the second gives kNoNorm.
    part.Present = true;
    try {
        read();
        part.Read = true;
    } catch (const EConvertError& e) {
        part.Error = e.Message();
    }
}

// Throws the error of a part that was not read.
void RequireRead(const TXMLVariableDef::TSexNorms::TPart& part)
{
    if (!part.Read)
        throw EConvertError(part.Error);
}

} // namespace

// Collects every part of one sex without throwing EConvertError for a bad number. The error is
// raised later, and only by a calculation that uses that part, so a bad deviation does not stop a
// mean from being given.
TXMLVariableDef::TSexNorms TXMLVariableDef::SexNorms(bool male) const
{
    TSexNorms n;
    n.Bound = IsBound();
    if (!n.Bound)
        return n;
    if (const pugi::xml_node adult = NormNode(kAdultMean, male))
        ReadNormPart(n.AdultMean, [&] { n.Adult = FAdultMean[male].Of(adult); });
    if (const pugi::xml_node byAge = NormNode(kAgeMean, male))
        ReadNormPart(n.AgeMeans, [&] { std::copy_n(AgeNorms(byAge), 10, n.Ages); });
    // An empty deviation element counts as missing, as the text of a missing node is empty too.
    // The two means are read whenever their element exists.
    if (const pugi::xml_node sd = NormNode(kStd, male); *sd.text().get())
        ReadNormPart(n.Std, [&] { n.Deviation = FDeviation[male].Of(sd); });
    return n;
}

double TXMLVariableDef::AdultMeanOf(const TSexNorms& norms)
{
    if (!norms.AdultMean.Present)
        return kNoNorm;
    RequireRead(norms.AdultMean);
    return norms.Adult;
}

double TXMLVariableDef::MeanOf(const TSexNorms& norms, double age, bool isAdult)
{
    if (!norms.Bound)
        return kNoNorm;
    // Age norms are not consulted for an adult, so an error in that row goes unnoticed here.
    if (isAdult || age >= kAdultAge)
        return AdultMeanOf(norms);
    if (age > 16) {
        // The samples end at 16 years while faces go on growing: from the 16-year mean
        // the norm runs straight to the adult one, so that no month steps between them.
        const double adult = AdultMeanOf(norms);
        // Without an adult mean there is no norm above 16, even when the row has a 16-year value;
        // without the row, the adult mean is used alone.
        if (adult == kNoNorm || !norms.AgeMeans.Present)
            return adult;
        RequireRead(norms.AgeMeans);
        const double m16 = norms.Ages[9];
        if (m16 == kNoNorm)
            return adult;
        // With a 16-year mean of 80 and an adult mean of 84, an age halfway between 16 and
        // kAdultAge gives 82.
        return m16 + (age - 16) / (kAdultAge - 16) * (adult - m16);
    }
    // A NaN age fails every comparison above and arrives here; it must not reach the conversion to
    // int below, which is undefined for it.
    if (!norms.AgeMeans.Present || std::isnan(age))
        return kNoNorm;
    RequireRead(norms.AgeMeans);
    const double* m = norms.Ages;
    // Below the first sample the 7-year mean is used unchanged.
    if (age < 7)
        return m[0];
    const double t = std::floor(age);
    if (t >= 16)
        return m[9];
    // The row holds the ages 7 to 16 at indexes 0 to 9. Age 9.25 gives i = 2 and fraction 0.25, so
    // means of 80 and 82 give 80.5. As t is at most 15 here, i + 1 stays within the row.
    const int i = int(t) - 7;
    const double fraction = age - t;
    // A whole year needs only its own entry, so a missing norm for the next year does not matter.
    if (fraction == 0)
        return m[i];
    // Interpolating towards a missing norm would give a number that is none.
    if (m[i] == kNoNorm || m[i + 1] == kNoNorm)
        return kNoNorm;
    return m[i] + fraction * (m[i + 1] - m[i]);
}

// Gives the distance from the mean in standard deviations: value 86, mean 82 and deviation 2 give
// 2. A missing mean returns before the deviation part is required, so its error is not raised
// then.
double TXMLVariableDef::DeviationOf(const TSexNorms& norms, double mean, double value)
{
    if (!norms.Bound || !norms.Std.Present || mean == kNoNorm)
        return kNoNorm;
    RequireRead(norms.Std);
    const double sd = norms.Deviation;
    // A deviation of zero is treated as no norm, which also keeps the division below defined.
    if (sd == kNoNorm || sd == 0)
        return kNoNorm;
    return (value - mean) / sd;
}

// Gathers the norms anew on each call, as Deviation does. Code that needs both results can call
// SexNorms once and pass it to MeanOf and DeviationOf.
double TXMLVariableDef::Mean(const QString& sex, double age, bool isAdult) const
{
    return MeanOf(SexNorms(IsMale(sex)), age, isAdult);
}

double TXMLVariableDef::Deviation(const QString& sex, double mean, double value) const
{
    return DeviationOf(SexNorms(IsMale(sex)), mean, value);
}

// ---------------------------------------------------------------------------
// Groups, views and sets

void TXMLVariableDefGroup::RegisterChildNodes()
{
    TXMLNode::RegisterChildNodes();
    RegisterChildNode(QStringLiteral("VariableDefinition"), MakeNode<TXMLVariableDef>);
}

IXMLVariableDefPtr TXMLVariableDefGroup::GetFirst() const { return FirstChildOf<IXMLVariableDef>(*this); }

IXMLVariableDefPtr TXMLVariableDefGroup::GetNext(const IXMLVariableDefPtr& current) const
{
    return NextSiblingOf<IXMLVariableDef>(current.get());
}

void TXMLVariableDefs::RegisterChildNodes()
{
    TXMLNode::RegisterChildNodes();
    RegisterChildNode(QStringLiteral("VariableDefinitionGroup"), MakeNode<TXMLVariableDefGroup>);
}

IXMLVariableDefGroupPtr TXMLVariableDefs::GetFirst() const { return FirstChildOf<IXMLVariableDefGroup>(*this); }

IXMLVariableDefGroupPtr TXMLVariableDefs::GetNext(const IXMLVariableDefGroupPtr& current) const
{
    return NextSiblingOf<IXMLVariableDefGroup>(current.get());
}

// Searches the groups in document order and returns the first match, or null. The attribute is
// tested for separately because a definition without one would otherwise match an empty id.
IXMLVariableDefPtr TXMLVariableDefs::GetVariableDef(const QString& id) const
{
    for (auto group = GetFirst(); group; group = GetNext(group))
        for (auto def = group->GetFirst(); def; def = group->GetNext(def))
            if (def->HasAttribute(QStringLiteral("Id")) && def->GetIdentifier() == id)
                return def;
    return nullptr;
}

void TXMLVariableDefsSet::RegisterChildNodes()
{
    TXMLNode::RegisterChildNodes();
    RegisterChildNode(QStringLiteral("VariableDefinitions"), MakeNode<TXMLVariableDefs>);
}

IXMLVariableDefsPtr TXMLVariableDefsSet::GetVariableDefs(const QString& id) const
{
    // The cast gives null when nothing was found or when the child is of another type.
    return std::dynamic_pointer_cast<IXMLVariableDefs>(LastChildWithAttribute(*this, QStringLiteral("Id"), id));
}

// ---------------------------------------------------------------------------
// TXMLVariableDefsSets

TXMLVariableDefsSets::TXMLVariableDefsSets(const QString& path)
    : FDocuments(LoadDefinitionFiles(path, QStringLiteral("VariableDefinitionsSet"), MakeNode<TXMLVariableDefsSet>))
{
    // The two lists are filled in step, so that an index means the same set in both. The Ids are
    // read once here; a later change of the attribute is not seen by GetVariableDefsSet.
    for (const auto& doc : FDocuments) {
        auto set = doc->Root<IXMLVariableDefsSet>();
        VariableDefsSets.push_back(set);
        VariableDefsSetNames << set->GetAttribute(QStringLiteral("Id"));
    }
}

// When two files carry the same Id, the one loaded first is returned; null when none matches.
IXMLVariableDefsSetPtr TXMLVariableDefsSets::GetVariableDefsSet(const QString& id) const
{
    for (size_t i = 0; i < VariableDefsSets.size(); ++i)
        if (VariableDefsSetNames[qsizetype(i)] == id)
            return VariableDefsSets[i];
    return nullptr;
}
