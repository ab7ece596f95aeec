#pragma once
// A simulation: a data set whose landmark sets are predicted from its reference
// stage's by growth and treatment. Its landmark sets hold every landmark in
// "CalculatedPoints"; they have no digitized groups and no pictures of their own.

#include "Point.h"
#include "SimulationIntf.h"

#include <QStringList>

class TXMLSimulation : public TXMLDataSet, public virtual IXMLSimulation {
public:
    // Kept for the diagnostic log; nothing reads them.
    bool SaveLog = false;
    QStringList SimulationLog;

    QString Identifier() const override { return QStringLiteral("Simulation") + No(); }
    // A simulation holds no pictures or indexes that need releasing.
    void Clean() override {}
    void Simulate(const IXMLStagePtr& Reference1, const IXMLStagePtr& Reference2, const QString& Sex,
                  const QString& Ethnic, const IXMLSimulationConstantsPtr& SC,
                  const IXMLPredefinedStructuresPtr& PSS) override;
    QStringList Warnings() const override { return FWarnings; }

    QString GetSimulationType() const override { return ChildText(QStringLiteral("Type")); }
    QString GetTreatmentScenario() const override { return ChildText(QStringLiteral("TreatmentScenario")); }
    QString GetReference1() const override { return ChildText(QStringLiteral("Reference1")); }
    QString GetReference2() const override { return ChildText(QStringLiteral("Reference2")); }
    IXMLGeneralDataFramePtr GetGeneralData() const override;
    IXMLOrthopaedicsFramePtr GetOrthopaedics() const override;
    IXMLSurgeryFramePtr GetSurgery() const override;
    IXMLArchChangeFramePtr GetArchChange() const override;
    IXMLToothAdjustmentFramePtr GetToothAdjustment() const override;
    IXMLLipAdjustmentFramePtr GetLipAdjustment() const override;
    IXMLNodePtr GetDescription() const override { return ChildNode(QStringLiteral("Description")); }
    IXMLNodePtr GetTreatmentScenarioNode() const override { return ChildNode(QStringLiteral("TreatmentScenario")); }
    IXMLNodePtr GetReference1Node() const override { return ChildNode(QStringLiteral("Reference1")); }
    IXMLNodePtr GetReference2Node() const override { return ChildNode(QStringLiteral("Reference2")); }
    void Update(const IXMLPredefinedStructuresPtr&) override {}
    // Writes the text of the existing "Type"; nothing when it is missing.
    void SetSimulationType(const QString& value) override { SetChildText(QStringLiteral("Type"), value); }

    // --- reference copy and articulator correction ---------------------------

    // Copies every "Point" child of Source with X and Y set into Target under Prefix + Id
    // (added when Target lacks it, or taken back while Target is being rewritten; a
    // dotted prefix reaches a nested group, created when missing); Z is copied (0 when
    // unset) only with a prefix. Null groups copy nothing. With LeaveOutWorking the
    // working landmark that a run also computes in its reference set is not copied.
    void CopyPointElements(const IXMLPointsPtr& Target, const IXMLPointsPtr& Source, const QString& Prefix,
                           bool LeaveOutWorking = false);
    // Builds this simulation's set of Source's view: its "CalculatedPoints" emptied (or
    // the set created with "CalculatedPoints" and "Variables", or during a recomputation
    // that builds the sets whole the earlier pass's set taken back and rewritten in
    // place, reading as such a new one), then filled from Source's
    // "Points", "CalculatedPoints" (derived ones win, working ones left out) and
    // "PhotoPoints" (as "photo."). Nothing for a null Source; groups Source lacks are skipped.
    void CopyReferencePointSet(const IXMLPointDataPtr& Source);
    // Builds this simulation's "Articulator" from Source's: type and pin height copied, the
    // nested groups of Source's "Points" and "CalculatedPoints" copied into nested groups
    // of the same Id. Nothing for a null Source; throws EConvertError for a malformed pin height.
    void CopyReferenceArticulator(const IXMLArticulatorDataPtr& Source);
    // The manual branch of the articulator correction: the user has placed the jaws.
    void ManualArticulatorCorrection() {}
    // Carries the lower jaw and teeth of the "Lateral" set onto the positions derived from
    // the articulator; nothing moves when the set or a frame landmark is missing.
    void AutoArticulatorCorrection();

    // --- diagnostic hooks (the log is not written in this program) -----------
    void OpenLog() {}
    void DumpValue(const QString&, const QString&, double) {}
    void DumpPoint(const QString&, const IXMLPointDataPtr&, const QString&) {}
    void DumpPoints(const QString&, const IXMLPointDataPtr&, const QStringList&) {}
    void CloseLog() {}

protected:
    void RegisterChildNodes() override;
    void AfterConstruction() override { SaveLog = true; }

private:
    // The set of the view named name: the existing child with its "CalculatedPoints"
    // emptied, else the kept one taken back (TakeBackSet), or null when there is none.
    IXMLPointDataPtr ReuseSet(const QString& name);

    // While a recomputation builds the sets whole (TXMLPoints::TRewritePass), a run
    // parks the sets of the pass before in FKeptSets, an element of its own that
    // nothing else looks into, so the run finds none, as after their removal. The
    // copies of the reference take a parked set back in place of a new one and
    // rewrite its landmarks in place; what no copy took back goes with FKeptSets at
    // the end of the run, however it ends.
    void KeepSets();
    void RemoveKeptSets();
    // The parked set of that name moved back last among the children, its
    // "CalculatedPoints" being rewritten; null when none is parked or it holds more
    // than a new one would (it then goes with the rest).
    IXMLPointDataPtr TakeBackSet(const QString& name);
    IXMLNodePtr FKeptSets;
    // CopyPointElements through the interfaces, for groups of another class.
    void CopyPointHandles(const IXMLPointsPtr& Target, const IXMLPointsPtr& Source, const QString& Prefix,
                          bool LeaveOutWorking);
    // X and Y of Source into Target, and Z as well with a prefix.
    static void CopyCoordinates(const IXMLPoint& Source, IXMLPoint& Target, const QString& Prefix);

    QStringList FWarnings;
};
