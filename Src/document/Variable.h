#pragma once
// Measured cephalometric variables: "Variables" holds one "Variable" per
// evaluated variable (value, norm mean and deviation, interpretation), found
// by Id in constant time through an index kept beside the element.

#include "ChildIndex.h"
#include "XMLNode.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class IXMLVariable;
using IXMLVariablePtr = std::shared_ptr<IXMLVariable>;
class IXMLVariables;
using IXMLVariablesPtr = std::shared_ptr<IXMLVariables>;

class IXMLVariable : public virtual IXMLNode {
public:
    // The text of "Value"; empty when missing.
    virtual QString GetVarValue() const = 0;
    // The text of "Mean"; empty when missing.
    virtual QString GetMean() const = 0;
    // The text of "Deviation"; empty when missing.
    virtual QString GetDeviation() const = 0;
    // "Value" as a number. Throws EConvertError when it is empty or not a number.
    virtual double GetRealValue() const = 0;
    // "Mean" as a number. Throws EConvertError when it is empty or not a number.
    virtual double GetRealMean() const = 0;
    // "Deviation" as a number. Throws EConvertError when it is empty or not a number.
    virtual double GetRealDeviation() const = 0;
    // The text of "Interpretation"; empty when missing.
    virtual QString GetInterpretation() const = 0;
    // Writes the text of "Value"; nothing when the element is missing.
    virtual void SetVarValue(const QString& value) = 0;
    // Writes the text of "Mean"; nothing when the element is missing.
    virtual void SetMean(const QString& value) = 0;
    // Writes the text of "Deviation"; nothing when the element is missing.
    virtual void SetDeviation(const QString& value) = 0;
    // Writes the text of "Interpretation"; nothing when the element is missing.
    virtual void SetInterpretation(const QString& value) = 0;
    // Writes "Value" in the document number form; nothing when the element is missing.
    virtual void SetRealValue(double value) = 0;
    // Writes "Mean" in the document number form; nothing when the element is missing.
    virtual void SetRealMean(double value) = 0;
    // Writes "Deviation" in the document number form; nothing when the element is missing.
    virtual void SetRealDeviation(double value) = 0;
    // Writes the attribute "Visible" as "True" or "False".
    virtual void SetVisible(bool value) = 0;
    // False only when the attribute "Visible" is exactly "False"; a missing one reads as true.
    virtual bool GetVisible() const = 0;
    // The attribute "Id"; empty when missing.
    virtual QString GetId() const = 0;
};

class IXMLVariables : public virtual IXMLNode {
public:
    // The variable indexed under id (the later of equal Ids); null when not indexed.
    virtual IXMLVariablePtr GetVariable(const QString& id) const = 0;
    // Appends a new variable with empty "Value", "Mean", "Deviation" and
    // "Interpretation" and indexes it; an existing one with that Id is not looked for.
    virtual IXMLVariablePtr AddVariable(const QString& id) = 0;
    // Empties "Value", "Mean" and "Deviation" of the variable (interpretation and
    // visibility stay); nothing when not found.
    virtual void ClearVariable(const QString& id) = 0;
    // Removes the variable indexed under id; nothing when not found.
    virtual void DeleteVariable(const QString& id) = 0;
    // Removes every variable and empties the index.
    virtual void DeleteAllVariables() = 0;
    // The first variable; null when there is none.
    virtual IXMLVariablePtr GetFirst() const = 0;
    // The variable after current; null after the last or when current is not a child.
    virtual IXMLVariablePtr GetNext(const IXMLNodePtr& current) const = 0;

    // A recomputation that rebuilds every variable: from BeginRecycling on, the list
    // reads as DeleteAllVariables would leave it (GetVariable finds only what was
    // added since), but AddVariable takes again the element an earlier pass left
    // for that Id instead of allocating and binding another. A taken element reads
    // through this interface as a new one; its texts stay in place until written,
    // so that writing the same text again costs no change.
    // EndRecycling removes what was not taken again, so the children end as a
    // delete and re-add would leave them, in the order of the AddVariable calls.
    // A list that holds anything besides elements is emptied at once instead.
    virtual void BeginRecycling() = 0;
    virtual void EndRecycling() = 0;
    // Moves the variables into the order of Ids (the order a pass that rebuilds every
    // variable adds them in; in UTF-8, as the document holds them), those of other
    // Ids after them as they stood: a later pass that creates a variable then leaves
    // the list as a reopened patient's recomputation does. Nothing moves while
    // recycling, or when the list holds anything besides elements. The same list
    // object given again (its data shared), with no variable added, removed, moved
    // or renamed since it was found in order, is known to stand without a walk.
    virtual void ArrangeAs(const QList<QByteArray>& Ids) = 0;
};

class TXMLVariable : public TXMLNode, public virtual IXMLVariable {
public:
    using TInitialisedMembers = TXMLVariable;
    QString GetVarValue() const override;
    QString GetMean() const override;
    QString GetDeviation() const override;
    double GetRealValue() const override;
    double GetRealMean() const override;
    double GetRealDeviation() const override;
    QString GetInterpretation() const override;
    void SetVarValue(const QString& value) override;
    void SetMean(const QString& value) override;
    void SetDeviation(const QString& value) override;
    void SetInterpretation(const QString& value) override;
    void SetRealValue(double value) override;
    void SetRealMean(double value) override;
    void SetRealDeviation(double value) override;
    void SetVisible(bool value) override;
    bool GetVisible() const override;
    QString GetId() const override;

    // The parts that hold numbers.
    enum TNumberPart { kValue, kMean, kDeviation };
    // SetRealValue, SetRealMean or SetRealDeviation, and then what GetRealValue,
    // GetRealMean or GetRealDeviation gives, throwing as that does. An evaluation
    // reads back every number it writes; the write knows it without finding the
    // part's text again.
    double WriteReal(TNumberPart part, double value);

protected:
    void ChildListChanged() override;
    void Detached() override;

private:
    friend class TXMLVariables;

    // What one number text of the variable ("Value", "Mean" or "Deviation") is
    // known to read as, and which number it was last written from. Both are pure
    // functions of the text, so the text stored is compared with Text on every
    // read and write: a text written any other way is read afresh.
    // A number text kept in place, as every one the layer writes is far shorter:
    // a pass writes thousands. A longer one is not kept and then equals no text.
    // The document form of a number has at most 22 characters.
    struct TKeptText {
        char Chars[24];
        std::uint8_t Size = 0;
        bool Kept = true;
        TKeptText() { Chars[0] = 0; }
        bool operator==(const char* text) const { return Kept && std::strcmp(Chars, text) == 0; }
        void operator=(const char* text) { Assign(text, std::strlen(text)); }
        void Assign(const char* text, size_t length);
        const char* c_str() const { return Chars; }
    };
    struct TNumberText {
        TKeptText Text;         // a text of the part,
        double Number = 0;      // and what it reads as, when Readable
        bool Readable = false;
        double From = 0;        // the number Text was written from, when Written
        bool Written = false;
    };
    // The element of the part (an index into the parts in creation order), as
    // Node().child would find it; empty when missing.
    pugi::xml_node Part(int part) const;
    // Whether the children begin with the four parts in creation order; then
    // they are remembered, until the layer tells of a change of the children.
    bool KnowParts() const;
    // Appends the four empty parts to a variable AddVariable has just made, and
    // remembers them. Throws EXMLError when one cannot be made.
    void AppendNewParts();
    void WriteQString(int part, const QString& value);
    QString ReadText(int part) const;
    double ReadNumber(int part, TNumberText& slot) const;
    // Writes the document form of value; true when the part holds slot's text then.
    bool WriteNumber(int part, double value, TNumberText& slot);
    // Writes a text unless it stands there already; nothing when the element is missing.
    void WriteText(int part, const char* value);
    // Makes a kept element read as a new one of AddVariable, with its texts left in
    // place until written or finished; false when its attributes or children are
    // not those a new one has, so it cannot.
    bool TakeForReuse();
    // Empties what was not written since it was taken.
    void FinishReuse();

    mutable TNumberText FValue, FMean, FDeviation;
    // The parts that read as empty since the element was taken for reuse.
    std::uint8_t FBlank = 0;
    // The parts AddVariable made that have not been written yet: the first write
    // of each, which most are, makes its text without a search.
    std::uint8_t FNewParts = 0;
    // The part elements, when FPartsKnown: every variable is read and written
    // part by part many times a pass, and a scan by name costs a compare per
    // sibling. Only an element added or removed through the layer could make
    // another element the first of a name, and that reaches ChildListChanged.
    mutable pugi::xml_node FParts[4];
    mutable bool FPartsKnown = false;
    // Made or taken by the list it is in, which heeds no attribute but "Id": a
    // pass gives every variable its visibility.
    bool FInList = false;
};

class TXMLVariables : public TXMLNode, public virtual IXMLVariables {
public:
    IXMLVariablePtr GetVariable(const QString& id) const override;
    IXMLVariablePtr AddVariable(const QString& id) override;
    void ClearVariable(const QString& id) override;
    void DeleteVariable(const QString& id) override;
    void DeleteAllVariables() override;
    IXMLVariablePtr GetFirst() const override;
    IXMLVariablePtr GetNext(const IXMLNodePtr& current) const override;
    void BeginRecycling() override;
    void EndRecycling() override;
    void ArrangeAs(const QList<QByteArray>& Ids) override;

protected:
    void RegisterChildNodes() override;
    void ChildListChanged() override;
    // The index is keyed by "Id" alone, so another attribute of a child leaves it right.
    void ChildAttributeChanged(const QString& name) override;
    void Detached() override;

private:
    // An Id kept for the next pass in place, when it is short (as they are), so
    // that comparing it reads no memory of its own; unknown otherwise.
    struct TShortId {
        char16_t Text[11];
        qint8 Size = -1; // -1: unknown
        explicit TShortId(const QString& id);
        bool Known() const { return Size >= 0; }
        bool operator==(const QString& id) const;
    };
    // A variable and the Id it was added under.
    struct TAdded {
        std::shared_ptr<TXMLVariable> Variable;
        TShortId Id;
        bool Taken = false; // a kept one, to be finished when the pass ends
    };
    // Fills the index when it was dropped.
    void EnsureIndex() const;
    // The first child an earlier pass left that is not taken yet; null when none.
    pugi::xml_node FirstKept() const;
    // The kept element of that Id, taken for reuse; null when there is none.
    TXMLVariable* TakeKept(const QString& id);
    // Whether the kept child i has that Id.
    bool KeptHasId(size_t i, const QString& id) const;
    // Fills FKept from what the last pass left when that still describes the
    // children; false when it does not.
    bool KeepLastPass();
    // Whether the list stands as ArrangeAs leaves it: the children's Ids follow
    // Ids, each at most once, and after them only Ids that Ids does not hold.
    bool StandsAs(const QList<QByteArray>& Ids) const;
    // Whether the children were found to stand as these very Ids (the same list,
    // not an equal one) and nothing has added, removed, moved or renamed one since.
    bool StoodAs(const QList<QByteArray>& Ids) const;
    void ForgetStanding() { FStoodKnown = false; FStoodAs = {}; }

    mutable TChildIndex HashedVariables; // Id of a child element -> element
    bool FEditing = false;
    bool FRemoving = false; // DeleteVariable or EndRecycling removes a child
    // While recycling: the children an earlier pass left, in document order (a
    // taken one is cleared), and the first that may be untaken. Every untaken one
    // stands after every element added since BeginRecycling.
    bool FRecycling = false;
    std::vector<std::shared_ptr<TXMLNode>> FKept;
    mutable size_t FNextKept = 0;
    // Counts the changes of the children and of their Ids that the list did not
    // make itself (AddVariable, DeleteVariable, the end of a pass).
    quint64 FChanges = 0;
    quint64 FChangesAtBegin = 0;
    // Every AddVariable of the pass, in call order (the taken ones are finished
    // at the end); when the pass ends, the
    // children in document order with their Ids, which hold while FChanges stays
    // FLastPassAt. A pass then gathers its kept children without a lookup of
    // their bindings, and takes them without reading their Ids.
    std::vector<TAdded> FAdded;
    bool FLastPassKnown = false;
    quint64 FLastPassAt = 0;
    // The Ids of FKept, while FChanges stays FChangesAtBegin; empty when unknown.
    std::vector<TShortId> FKeptIds;
    // The list of Ids that ArrangeAs last found the children to follow, held so that
    // its data is not freed and given to another list, with the first and last child
    // then. Every change of the children or of an Id reaches ChildListChanged (or is
    // the list's own), which forgets it: a click's evaluation, which only writes
    // values, then costs no walk over every variable to tell that nothing moved.
    bool FStoodKnown = false;
    QList<QByteArray> FStoodAs;
    pugi::xml_node FStoodFirst, FStoodLast;
};
