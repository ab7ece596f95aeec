#pragma once
// What a stage and a simulation share: the number "No", a Visible flag kept in
// memory, the five landmark sets addressed by view name, and the clean-up of
// the sets before the data set is removed.

#include "ChildIndex.h"
#include "PointDataIntf.h"
#include "XMLNode.h"

#include <optional>
#include <vector>

struct TSuperimposition;

class IXMLDataSet : public virtual IXMLNode {
public:
    // "DataSet", "Stage" or "Simulation" followed by No().
    virtual QString Identifier() const = 0;
    // The text of "No"; "0" when the element is missing.
    virtual QString No() const = 0;
    // Writes the text of "No", appending the element last when it is missing.
    virtual void SetNo(const QString& value) = 0;
    // The in-memory Visible flag (false for every newly bound data set; never stored).
    virtual bool Visible() const = 0;
    virtual void SetVisible(bool value) = 0;
    // The child "Date", the data set's date; null when missing.
    virtual IXMLDatePtr Date() const = 0;

    // The landmark set of that view; null when missing or not bound to a landmark-set class.
    virtual IXMLPointDataPtr Lateral() const = 0;
    virtual IXMLPointDataPtr Frontal() const = 0;
    virtual IXMLPointDataPtr UpperArch() const = 0;
    virtual IXMLPointDataPtr LowerArch() const = 0;
    virtual IXMLArticulatorDataPtr Articulator() const = 0;
    // Adds the set as a child (one of this data set's children is moved, a set
    // from elsewhere is copied), then keeps the sets last in the order Lateral,
    // Frontal, UpperArch, LowerArch, Articulator. Returns the set now in this data
    // set; throws EXMLError for a null or unbound set.
    virtual IXMLPointDataPtr SetLateral(const IXMLPointDataPtr& value) = 0;
    virtual IXMLPointDataPtr SetFrontal(const IXMLPointDataPtr& value) = 0;
    virtual IXMLPointDataPtr SetUpperArch(const IXMLPointDataPtr& value) = 0;
    virtual IXMLPointDataPtr SetLowerArch(const IXMLPointDataPtr& value) = 0;
    virtual IXMLArticulatorDataPtr SetArticulator(const IXMLArticulatorDataPtr& value) = 0;

    // Removes every variable of each present set's "Variables"; a set without
    // "Variables" is skipped.
    virtual void DeleteAllVariables() = 0;
    // The first child named analysisType as a landmark set; null when missing.
    virtual IXMLPointDataPtr GetAnalysis(const QString& analysisType) const = 0;

    // The three rigid transfers of landmarks between frames: a point is turned about
    // the first frame's base by the angle from that frame's base-to-direction line to
    // the second frame's, then moved by the second base minus the first; the result
    // is written with X and Y together into the target set's derived landmark of
    // that id (created when missing). Missing sets or landmarks change nothing.

    // Res's derived p := Ref's p carried from Ref's line pBase-pDir onto Res's line
    // pBase-pDir. Nothing unless both sets exist, Ref holds p, pBase and pDir, and
    // Res holds pBase and pDir.
    virtual void RelokXY(const IXMLPointDataPtr& res, const IXMLPointDataPtr& ref, const QString& p,
                         const QString& pBase, const QString& pDir) = 0;
    // Within data: each id of resP that data holds, carried from line refBaseP-refDirP
    // onto line resBaseP-resDirP, becomes data's derived landmark of that id. Nothing
    // unless data holds all four line landmarks; missing ids are skipped.
    virtual void RelokMXY(const IXMLPointDataPtr& data, const QStringList& resP, const QString& resBaseP,
                          const QString& resDirP, const QString& refBaseP, const QString& refDirP) = 0;
    // For each i: refData's refP[i], carried from refData's line refBaseP-refDirP onto
    // resData's line resBaseP-resDirP, becomes resData's derived resP[i]; ids refData
    // lacks are skipped. Nothing unless both sets hold their line landmarks and the
    // two lists have the same length.
    virtual void RelokMCrossXY(const IXMLPointDataPtr& resData, const QStringList& resP, const QString& resBaseP,
                               const QString& resDirP, const IXMLPointDataPtr& refData, const QStringList& refP,
                               const QString& refBaseP, const QString& refDirP) = 0;

    // Releases what the data set holds in memory; called right before it is removed.
    // A plain data set or a stage cleans its four image sets (not the articulator).
    virtual void Clean() = 0;
};
using IXMLDataSetPtr = std::shared_ptr<IXMLDataSet>;

class TXMLDataSet : public TXMLNode, public virtual IXMLDataSet {
public:
    QString Identifier() const override { return QStringLiteral("DataSet") + No(); }
    QString No() const override;
    void SetNo(const QString& value) override;
    bool Visible() const override { return FVisible; }
    void SetVisible(bool value) override { FVisible = value; }
    IXMLDatePtr Date() const override;

    IXMLPointDataPtr Lateral() const override { return GetAnalysis(QStringLiteral("Lateral")); }
    IXMLPointDataPtr Frontal() const override { return GetAnalysis(QStringLiteral("Frontal")); }
    IXMLPointDataPtr UpperArch() const override { return GetAnalysis(QStringLiteral("UpperArch")); }
    IXMLPointDataPtr LowerArch() const override { return GetAnalysis(QStringLiteral("LowerArch")); }
    IXMLArticulatorDataPtr Articulator() const override;
    IXMLPointDataPtr SetLateral(const IXMLPointDataPtr& value) override { return SetAnalysis(value); }
    IXMLPointDataPtr SetFrontal(const IXMLPointDataPtr& value) override { return SetAnalysis(value); }
    IXMLPointDataPtr SetUpperArch(const IXMLPointDataPtr& value) override { return SetAnalysis(value); }
    IXMLPointDataPtr SetLowerArch(const IXMLPointDataPtr& value) override { return SetAnalysis(value); }
    IXMLArticulatorDataPtr SetArticulator(const IXMLArticulatorDataPtr& value) override;

    void DeleteAllVariables() override;
    IXMLPointDataPtr GetAnalysis(const QString& analysisType) const override;
    void RelokXY(const IXMLPointDataPtr& res, const IXMLPointDataPtr& ref, const QString& p, const QString& pBase,
                 const QString& pDir) override;
    void RelokMXY(const IXMLPointDataPtr& data, const QStringList& resP, const QString& resBaseP,
                  const QString& resDirP, const QString& refBaseP, const QString& refDirP) override;
    void RelokMCrossXY(const IXMLPointDataPtr& resData, const QStringList& resP, const QString& resBaseP,
                       const QString& resDirP, const IXMLPointDataPtr& refData, const QStringList& refP,
                       const QString& refBaseP, const QString& refDirP) override;
    void Clean() override;

    // The lines of a RelokMXY: from RefBase-RefDir onto ResBase-ResDir.
    struct TRelokLines {
        const QString &ResBase, &ResDir, &RefBase, &RefDir;
    };
    // RelokMXY along first, then along second, with what the two one after another
    // leave in the set; resP holds each id once.
    void RelokMXYTwice(const IXMLPointDataPtr& data, const QStringList& resP, const TRelokLines& first,
                       const TRelokLines& second);

    // The move that RelokMCrossXY carries with, from ref's line refBaseP-refDirP onto
    // res's line resBaseP-resDirP; null when one of the four landmarks is missing.
    static std::optional<TSuperimposition> CrossMove(const IXMLPointData& res, const QString& resBaseP,
                                                     const QString& resDirP, const IXMLPointData& ref,
                                                     const QString& refBaseP, const QString& refDirP);
    // ref's landmark id as the transfers read it (the first element of the id,
    // when that one or another is set); false, with x and y untouched, when ref lacks it.
    static bool CarriedAt(const IXMLPointData& ref, const QString& id, double& x, double& y);
    // Where move carries ref's landmark id, read as the transfers read it; false,
    // with x and y untouched, when ref lacks it.
    static bool CarriedXY(const IXMLPointData& ref, const QString& id, const TSuperimposition& move, double& x,
                          double& y);

    // A landmark that a relocation carries, and where to.
    struct TRelocated {
        const QString* Id;
        double X, Y;
    };
    // Whether every landmark of a planned relocation lands at finite coordinates.
    static bool AllFinite(const std::vector<TRelocated>& landmarks);

protected:
    void RegisterChildNodes() override;
    void ChildListChanged() override;
    void Detached() override;

private:
    IXMLPointDataPtr SetAnalysis(const IXMLPointDataPtr& value);

    bool FVisible = false;
    // The landmark sets by their place in AnalysisNames(): every variable and
    // simulation step asks for them.
    TCachedChild<IXMLPointData> FAnalyses[5];
};

// The names of the five landmark sets, in the order they stand in a data set.
const QStringList& AnalysisNames();
