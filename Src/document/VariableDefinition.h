#pragma once
// Variable definition sets: per analysis view, which cephalometric variables
// exist, how each is computed and what its norm is by sex and age. Every
// definition set is one read-only document of the definition folder.

#include "ChildIndex.h"
#include "DefinitionFiles.h"
#include "XMLNode.h"

#include <QStringList>
#include <string>

class QAction;

// "Calculation": a method and its operands, each kind counted in document order.
class IXMLCalculation : public virtual IXMLNode {
public:
    // The text of "Method"; empty when missing.
    virtual QString GetMethod() const = 0;
    // The number of "Point" children.
    virtual int GetPointCount() const = 0;
    // The text of the index-th "Point" (from 0); empty when there is none.
    virtual QString GetPoint(int index) const = 0;
    // The index-th "Point" element; null when there is none.
    virtual IXMLNodePtr GetPointNode(int index) const = 0;
    // The number of "Constant" children.
    virtual int GetConstantCount() const = 0;
    // The text of the index-th "Constant"; "0" when there is none.
    virtual QString GetConstant(int index) const = 0;
    // The index-th "Constant" element; null when there is none.
    virtual IXMLNodePtr GetConstantNode(int index) const = 0;
    // The number of "Variable" children.
    virtual int GetVariableCount() const = 0;
    // The text of the index-th "Variable"; empty when there is none.
    virtual QString GetVariable(int index) const = 0;
    // The index-th "Variable" element; null when there is none.
    virtual IXMLNodePtr GetVariableNode(int index) const = 0;
};
using IXMLCalculationPtr = std::shared_ptr<IXMLCalculation>;

// "VariableDefinition". A norm of 9999 means there is none.
class IXMLVariableDef : public virtual IXMLNode {
public:
    // The "Calculation" child; null when missing.
    virtual IXMLCalculationPtr GetCalculation() const = 0;
    // The "Id" attribute.
    virtual QString GetIdentifier() const = 0;
    // The text of "Name"; empty when missing.
    virtual QString GetName() const = 0;
    // The text of "Description"; empty when missing.
    virtual QString GetDescription() const = 0;
    // The mean for the sex ("Male" exactly, else female) at age in years: the adult mean when
    // isAdult or age >= 18, from 16 to 18 years the 16-year mean moving straight to the adult
    // one, else the 7-16 means interpolated (m7 below 7). 9999 when the norm
    // element is missing, a neighbour is 9999 or age is NaN. Throws EConvertError for a norm
    // text that is not a number, or a 7-16 text without exactly ten numbers.
    virtual double Mean(const QString& sex, double age, bool isAdult) const = 0;
    // (value - mean) / the standard deviation for the sex; 9999 when the deviation is
    // missing, empty, 0 or 9999, or mean is 9999. Throws EConvertError for a malformed number.
    virtual double Deviation(const QString& sex, double mean, double value) const = 0;
    // The text of "Reference" (sign and partner Id); empty when missing.
    virtual QString Reference() const = 0;
};
using IXMLVariableDefPtr = std::shared_ptr<IXMLVariableDef>;

// "VariableDefinitionGroup": the definitions of one caption.
class IXMLVariableDefGroup : public virtual IXMLNode {
public:
    // The first definition; null when there is none.
    virtual IXMLVariableDefPtr GetFirst() const = 0;
    // The definition after current; null after the last or for a null current.
    virtual IXMLVariableDefPtr GetNext(const IXMLVariableDefPtr& current) const = 0;
};
using IXMLVariableDefGroupPtr = std::shared_ptr<IXMLVariableDefGroup>;

// "VariableDefinitions": the groups of one analysis view.
class IXMLVariableDefs : public virtual IXMLNode {
public:
    // The first group; null when there is none.
    virtual IXMLVariableDefGroupPtr GetFirst() const = 0;
    // The group after current; null after the last or for a null current.
    virtual IXMLVariableDefGroupPtr GetNext(const IXMLVariableDefGroupPtr& current) const = 0;
    // The first definition in document order (groups in order) with this Id; null when none.
    virtual IXMLVariableDefPtr GetVariableDef(const QString& id) const = 0;
};
using IXMLVariableDefsPtr = std::shared_ptr<IXMLVariableDefs>;

// "VariableDefinitionsSet": one set, named by its "Id".
class IXMLVariableDefsSet : public virtual IXMLNode {
public:
    // The last "VariableDefinitions" child whose "Id" is the view name; null when none.
    virtual IXMLVariableDefsPtr GetVariableDefs(const QString& id) const = 0;
    // The menu command that selects the set; null until the main window sets it.
    virtual QAction* GetAction() const = 0;
    virtual void SetAction(QAction* value) = 0;
};
using IXMLVariableDefsSetPtr = std::shared_ptr<IXMLVariableDefsSet>;

class TXMLCalculation : public TXMLNode, public virtual IXMLCalculation {
public:
    QString GetMethod() const override;
    int GetPointCount() const override;
    QString GetPoint(int index) const override;
    IXMLNodePtr GetPointNode(int index) const override;
    int GetConstantCount() const override;
    QString GetConstant(int index) const override;
    IXMLNodePtr GetConstantNode(int index) const override;
    int GetVariableCount() const override;
    QString GetVariable(int index) const override;
    IXMLNodePtr GetVariableNode(int index) const override;
};

class TXMLVariableDef : public TXMLNode, public virtual IXMLVariableDef {
public:
    IXMLCalculationPtr GetCalculation() const override;
    QString GetIdentifier() const override;
    QString GetName() const override;
    QString GetDescription() const override;
    double Mean(const QString& sex, double age, bool isAdult) const override;
    double Deviation(const QString& sex, double mean, double value) const override;
    QString Reference() const override;

    // What Mean and Deviation read of the norms of one sex, all read at once: an
    // evaluation of many sets asks for many ages and values while the definition
    // stands as it is. A part that is no number keeps the error in its place,
    // thrown when that part is needed.
    struct TSexNorms {
        struct TPart {
            bool Present = false; // the element is there (the deviation: with text)
            bool Read = false;    // and its numbers were read; Error holds why not otherwise
            QString Error;
        };
        bool Bound = false;
        TPart AdultMean, AgeMeans, Std;
        double Adult = 0, Deviation = 0;
        double Ages[10] = {};
    };
    TSexNorms SexNorms(bool male) const;
    // Mean and Deviation from the norms so read.
    static double MeanOf(const TSexNorms& norms, double age, bool isAdult);
    // The age from which the adult mean holds.
    static constexpr double kAdultAge = 18;
    static double DeviationOf(const TSexNorms& norms, double mean, double value);

private:
    static double AdultMeanOf(const TSexNorms& norms);

protected:
    void RegisterChildNodes() override;
    void ChildListChanged() override;
    void Detached() override;

private:
    // "Calculation", asked for on every set the definition is evaluated on.
    TCachedChild<IXMLCalculation> FCalculation;
    // The ten numbers of the age-norm row read last, and the stored text they were
    // read from: every variable of every set asks again, and the text rarely changes.
    mutable std::string FAgeNormText;
    mutable double FAgeNorms[10] = {};
    mutable bool FAgeNormsRead = false;
    // FAgeNorms for the row byAge, read again when its text is another. Throws
    // EConvertError for a row without exactly ten numbers.
    const double* AgeNorms(const pugi::xml_node& byAge) const;
    // The number of an adult mean or a deviation text, by sex (female, male), read
    // again only when the stored text is another.
    struct TNormNumber {
        mutable std::string Text;
        mutable double Number = 0;
        mutable bool Read = false;
        double Of(const pugi::xml_node& n) const;
    };
    TNormNumber FAdultMean[2], FDeviation[2];
    // The norm elements (by TNormPart), as Node().child finds them, gathered in one
    // walk of the children: every variable of every set asks for two or three of
    // them. Only an element added or removed through the layer could change which
    // one a name finds, and that reaches ChildListChanged, which forgets them.
    enum TNormPart { kAdultMean, kAgeMean = 2, kStd = 4, kNormParts = 6 };
    pugi::xml_node NormNode(TNormPart part, bool male) const;
    // The part a child so named is; -1 for a child that is none.
    static int NormPartOf(const char* name);
    mutable pugi::xml_node FNormNodes[kNormParts];
    mutable bool FNormNodesKnown = false;
};

class TXMLVariableDefGroup : public TXMLNode, public virtual IXMLVariableDefGroup {
public:
    IXMLVariableDefPtr GetFirst() const override;
    IXMLVariableDefPtr GetNext(const IXMLVariableDefPtr& current) const override;

protected:
    void RegisterChildNodes() override;
};

class TXMLVariableDefs : public TXMLNode, public virtual IXMLVariableDefs {
public:
    IXMLVariableDefGroupPtr GetFirst() const override;
    IXMLVariableDefGroupPtr GetNext(const IXMLVariableDefGroupPtr& current) const override;
    IXMLVariableDefPtr GetVariableDef(const QString& id) const override;

protected:
    void RegisterChildNodes() override;
};

class TXMLVariableDefsSet : public TXMLNode, public virtual IXMLVariableDefsSet {
public:
    IXMLVariableDefsPtr GetVariableDefs(const QString& id) const override;
    QAction* GetAction() const override { return FAction; }
    void SetAction(QAction* value) override { FAction = value; }

protected:
    void RegisterChildNodes() override;

private:
    QAction* FAction = nullptr;
};

// The loader and the list of every loaded set. It owns the set documents: handles
// to their elements become unbound when it is destroyed.
class TXMLVariableDefsSets {
public:
    // Loads every set of the folder, in sorted file-name order, passing over the files
    // whose root is not "VariableDefinitionsSet". Throws EXMLParseError (file and line)
    // for a file that is not well-formed, EFileError for one that cannot be read.
    explicit TXMLVariableDefsSets(const QString& path);
    // The number of loaded sets.
    int GetSize() const { return int(VariableDefsSets.size()); }
    // The first loaded set whose "Id" is id; null when none.
    IXMLVariableDefsSetPtr GetVariableDefsSet(const QString& id) const;

    // The "Id" of each loaded set, in loading order.
    QStringList VariableDefsSetNames;

private:
    TXMLDocumentList FDocuments;
    std::vector<IXMLVariableDefsSetPtr> VariableDefsSets;
};
