#pragma once
// Measured cephalometric variables: "Variables" holds one "Variable" per
// evaluated variable (value, norm mean and deviation, interpretation), found
// by Id in constant time through an index kept beside the element.

#include "ChildIndex.h"
#include "XMLNode.h"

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
};

class TXMLVariable : public TXMLNode, public virtual IXMLVariable {
public:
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

protected:
    void RegisterChildNodes() override;
    void ChildListChanged() override;
    // The index is keyed by "Id" alone, so another attribute of a child leaves it right.
    void ChildAttributeChanged(const QString& name) override;
    void Detached() override;

private:
    // Fills the index when it was dropped.
    void EnsureIndex() const;

    mutable TChildIndex HashedVariables; // Id of a child element -> element
    bool FEditing = false;
};
