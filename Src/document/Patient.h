#pragma once
// The root "Patient" of a patient document: its main data, stage and
// simulation lists, the reference-stage and identifier lookups, and the
// clean-up before the document is dropped.

#include "Maindata.h"
#include "RecomputeParts.h"
#include "Simulations.h"
#include "Stages.h"
#include "VariableDefinition.h"

#include <deque>

struct TVariableContext;
struct TVariablePlan;

class IXMLPoints;
using IXMLPointsPtr = std::shared_ptr<IXMLPoints>;
class IXMLPointSequence;
using IXMLPointSequencePtr = std::shared_ptr<IXMLPointSequence>;
class IXMLRegimen;
using IXMLRegimenPtr = std::shared_ptr<IXMLRegimen>;
class TXMLRegimens;

class IXMLPatient : public virtual IXMLNode {
public:
    // Resets the in-memory state and removes every stage (each cleaned first) and
    // every simulation; the current stage and simulation become null. Missing
    // lists are skipped.
    virtual void Clean() = 0;
    // The child "Stages"; null when missing.
    virtual IXMLStagesPtr Stages() const = 0;
    // The child "Simulations"; null when missing.
    virtual IXMLSimulationsPtr Simulations() const = 0;
    // The last stage numbered no; null when none or when "Stages" is missing.
    virtual IXMLStagePtr GetStage(int no) const = 0;
    // The last simulation numbered no; null when none or when "Simulations" is missing.
    virtual IXMLSimulationPtr GetSimulation(int no) const = 0;
    // The child "MainData"; null when missing.
    virtual IXMLMaindataPtr Maindata() const = 0;
    // The attribute attr of the main-data child id; empty when either is missing.
    virtual QString GetValueAttribute(const QString& id, const QString& attr) const = 0;
    // Sets (creating) the attribute attr of the main-data child id; nothing when
    // the child or the main data is missing.
    virtual void SetValueAttribute(const QString& id, const QString& attr, const QString& value) = 0;
    // The first visible stage, else the first visible simulation; null when neither.
    virtual IXMLDataSetPtr GetFirstVisibleDataSet() const = 0;
    // The text of "Identifier" when the main data has one (even empty), else that
    // of "CPR", else "No Identifier".
    virtual QString GetPatientIdentifier() const = 0;
    // The first stage with the landmark set analysis that holds a set "re1" (any
    // articulator set qualifies); null when none.
    virtual IXMLStagePtr GetBaseReferenceStage(const QString& analysis) const = 0;
    // The number of stages with the landmark set analysis (visibility ignored).
    virtual int GetNumberOfAnalyses(const QString& analysis) const = 0;
    // Appends to values the numbers "1".."9" that the current stage may be
    // renumbered to without breaking the order of base reference stages. Nothing
    // without a current stage; throws EConvertError when a stage number involved
    // is not a whole number.
    virtual void AddValidStagesNumbers(QStringList& values) const = 0;
    // The first stage with the landmark set view; null when none.
    virtual IXMLStagePtr GetReferenceStage(const QString& view) const = 0;
    // The in-memory choice of stage 1 as the reference of difference variables.
    virtual bool GetVariableStage1AsReference() const = 0;
    virtual void SetVariableStage1AsReference(bool state) = 0;
    // The visible stages plus the visible simulations that hold the set analysisType.
    virtual int GetNoVisibleAnalyses(const QString& analysisType) const = 0;

    // --- variable evaluation ------------------------------------------------
    // Each landmark set visited is recomputed (its Update) right before its
    // variables. Messages receives, once each, why a variable was left without
    // value or deviation; one such variable never stops the others.

    // Evaluates the views "Lateral", "Frontal", "UpperArch", "LowerArch" and
    // "Articulator" in this order on every stage and simulation; nothing for a null set.
    virtual void UpdateAllVariables(const IXMLVariableDefsSetPtr& VDefSet, const IXMLPredefinedStructuresPtr& PSS,
                                    QStringList& Messages) = 0;
    // Evaluates View on the current stage and the later stages and on every
    // simulation, then on the current simulation once more; every view when the
    // current data set (the current simulation, else the current stage) shows an
    // expanded landmark set with expanded variables. A null set or a view without
    // definitions still recomputes the visited landmark sets.
    virtual void UpdateCurrentVariables(const IXMLVariableDefsSetPtr& VDefSet, const IXMLPredefinedStructuresPtr& PSS,
                                        const QString& View, QStringList& Messages) = 0;
    // Evaluates the definitions of one view (their "Id") on every stage, then every
    // simulation; nothing when VDefs is null.
    virtual void UpdateVariables(const IXMLVariableDefsPtr& VDefs, const IXMLPredefinedStructuresPtr& PSS,
                                 QStringList& Messages) = 0;
    // Removes every variable of every stage, then of every simulation; missing lists and sets are skipped.
    virtual void DeleteAllVariables() = 0;

    // Moves each set landmark of points that the sequence names to the end, in
    // the sequence's order; the others keep their order before them. Nothing
    // when either is null.
    virtual void SortPoints(const IXMLPointsPtr& points, const IXMLPointSequencePtr& ps) = 0;
    // As SortPoints, looking up each entry by the part after its first "."
    // ("photo.n" finds "n"; an entry without "." is looked up whole).
    virtual void SortPhotoPoints(const IXMLPointsPtr& points, const IXMLPointSequencePtr& ps) = 0;

    // --- editing rules ----------------------------------------------------------
    // "The first stage" is the first of "Stages" in document order.

    // Whether some stage has a "Lateral" set.
    virtual bool CanSimulate() const = 0;
    // Whether the stage has a "Lateral" set; false for null.
    virtual bool CanSimulateFromStage(const IXMLStagePtr& stage) const = 0;
    // Whether a stage may be added: fewer than 9 stages, and no stage yet or the
    // first stage's "Lateral" holds a set "re1".
    virtual bool CanAddStage() const = 0;
    // Whether a simulation may be added: the first stage's "Lateral" holds a set
    // "re1" and there are fewer than 9 simulations.
    virtual bool CanAddSimulation() const = 0;
    // Whether the stage may be deleted: not null, stage "1" only when it is the
    // only stage, and no simulation's reference.
    virtual bool CanDeleteStage(const IXMLStagePtr& stage) const = 0;
    // Always true.
    virtual bool CanDeleteSimulation(const IXMLSimulationPtr& simulation) const = 0;
    // Whether a landmark set of a stage may be deleted: not the base reference
    // "Lateral" while another stage has one, not a "Lateral" beside other sets, not
    // the articulator of a simulation's reference stage. False for null and for a
    // set that is not a stage's.
    virtual bool CanDeleteAnalysis(const IXMLPointDataPtr& analysis) const = 0;
    // Whether the set has a "PhotoPoints" group holding at least one landmark; false for null.
    virtual bool CanDeletePhoto(const IXMLPointDataPtr& analysis) const = 0;
    // Whether the set exists and holds a set "re1".
    virtual bool HasValidAnalysisData(const IXMLPointDataPtr& analysis) const = 0;
    // Whether some simulation's "Reference1" or "Reference2" text is the stage's No; false for null.
    virtual bool IsReferenceForSimulation(const IXMLStagePtr& stage) const = 0;

    // --- drawing ----------------------------------------------------------------

    // The regimen of the first visible stage with the set analysisName, else of
    // the first stage with it, else "Standard" (each through GetRegimen, so an
    // unknown name gives "Complete"); null when regimens is null or has neither.
    virtual IXMLRegimenPtr GetDrawingRegimen(const QString& analysisName, const TXMLRegimens* regimens) const = 0;
    // Replaces conditions by the stage's condition words. A surgical stage without
    // "Lateral" reads as one without any lateral landmark. Nothing but clearing for null.
    virtual void DetermineDrawingConditionsFromStage(const IXMLStagePtr& stage, QStringList& conditions) const = 0;
    // Replaces conditions by the simulation's condition words. A surgical
    // simulation without "Lateral" reads as one without any lateral landmark, and
    // a cut whose two landmarks are not both set gives no cut word. Nothing but
    // clearing for null.
    virtual void DetermineDrawingConditionsFromSimulation(const IXMLSimulationPtr& simulation,
                                                          QStringList& conditions) const = 0;

    // --- recomputation ----------------------------------------------------------

    // Recomputes everything derived from the stored input: per stage its sets'
    // calculated landmarks, its cross-view transfers and (unless "Keywords" is
    // exactly "Statistics Mean") its ages and heights; per simulation (unless
    // "Keywords" contains "Statistics Mean") its sets are rebuilt; then every
    // variable is deleted and, with a definition set, evaluated again. VDefSet,
    // SimulationConstants and PSS may be null. A stage or simulation whose
    // recomputation raises an EKalvoError (a stored number or reference that
    // cannot be read) is left where it failed, a failed simulation without
    // landmark sets; Messages receives, once, the place, the step and the cause,
    // and the pass goes on. Messages also receives the runs' warnings and why a
    // variable was left without value. Other errors pass through; nothing is
    // rolled back.
    virtual void UpdateAll(const IXMLVariableDefsSetPtr& VDefSet,
                           const IXMLSimulationConstantsPtr& SimulationConstants,
                           const IXMLPredefinedStructuresPtr& PSS, QStringList& Messages) = 0;
    // UpdateAll without its messages.
    void UpdateAll(const IXMLVariableDefsSetPtr& VDefSet, const IXMLSimulationConstantsPtr& SimulationConstants,
                   const IXMLPredefinedStructuresPtr& PSS)
    {
        QStringList messages;
        UpdateAll(VDefSet, SimulationConstants, PSS, messages);
    }
    // Whether the last UpdateAll ran to its end without a step that failed. Until
    // anything changes, every landmark set then stands as its Update leaves it and
    // every variable as its evaluation gives it, so recomputing sets or variables
    // again would write the same.
    virtual bool LastPassClean() const = 0;
    // The stage that the simulation's "Reference1" names; null for "None", for a
    // number no stage has and for a null simulation. Throws EConvertError for any
    // other text that is not a whole number.
    virtual IXMLStagePtr SimulationReference1(const IXMLSimulationPtr& simulation) const = 0;
    // Whether a recomputation simulates the simulation: its reference 1 exists and
    // has a "Lateral" set, and "Keywords" does not contain "Statistics Mean".
    // Throws as SimulationReference1.
    virtual bool WillSimulate(const IXMLSimulationPtr& simulation) const = 0;
    // Runs every simulation again, first to last (see UpdateSimulation).
    virtual void UpdateAllSimulations(const IXMLSimulationConstantsPtr& SimulationConstants,
                                      const IXMLPredefinedStructuresPtr& PSS) = 0;
    // Runs one simulation again from its reference stages and updates its sets;
    // nothing when WillSimulate is false. The run's warnings stay readable through
    // the simulation's Warnings(). Throws as WillSimulate and what the run throws,
    // the text naming the simulation and the step ("Simulation1, step Reference1:
    // ..."); the sets keep what was done before.
    virtual void UpdateSimulation(const IXMLSimulationPtr& Simulation,
                                  const IXMLSimulationConstantsPtr& SimulationConstants,
                                  const IXMLPredefinedStructuresPtr& PSS) = 0;
};
using IXMLPatientPtr = std::shared_ptr<IXMLPatient>;

class TXMLPatient : public TXMLNode, public virtual IXMLPatient {
public:
    void Clean() override;
    IXMLStagesPtr Stages() const override { return ChildAs<IXMLStages>(QStringLiteral("Stages")); }
    IXMLSimulationsPtr Simulations() const override
    {
        return ChildAs<IXMLSimulations>(QStringLiteral("Simulations"));
    }
    IXMLStagePtr GetStage(int no) const override;
    IXMLSimulationPtr GetSimulation(int no) const override;
    IXMLMaindataPtr Maindata() const override { return ChildAs<IXMLMaindata>(QStringLiteral("MainData")); }
    QString GetValueAttribute(const QString& id, const QString& attr) const override;
    void SetValueAttribute(const QString& id, const QString& attr, const QString& value) override;
    IXMLDataSetPtr GetFirstVisibleDataSet() const override;
    QString GetPatientIdentifier() const override;
    IXMLStagePtr GetBaseReferenceStage(const QString& analysis) const override;
    int GetNumberOfAnalyses(const QString& analysis) const override;
    void AddValidStagesNumbers(QStringList& values) const override;
    IXMLStagePtr GetReferenceStage(const QString& view) const override;
    bool GetVariableStage1AsReference() const override { return FVariableStage1AsReference; }
    void SetVariableStage1AsReference(bool state) override { FVariableStage1AsReference = state; }
    int GetNoVisibleAnalyses(const QString& analysisType) const override;
    void SortPoints(const IXMLPointsPtr& points, const IXMLPointSequencePtr& ps) override;
    void SortPhotoPoints(const IXMLPointsPtr& points, const IXMLPointSequencePtr& ps) override;
    bool CanSimulate() const override;
    bool CanSimulateFromStage(const IXMLStagePtr& stage) const override;
    bool CanAddStage() const override;
    bool CanAddSimulation() const override;
    bool CanDeleteStage(const IXMLStagePtr& stage) const override;
    bool CanDeleteSimulation(const IXMLSimulationPtr&) const override { return true; }
    bool CanDeleteAnalysis(const IXMLPointDataPtr& analysis) const override;
    bool CanDeletePhoto(const IXMLPointDataPtr& analysis) const override;
    bool HasValidAnalysisData(const IXMLPointDataPtr& analysis) const override;
    bool IsReferenceForSimulation(const IXMLStagePtr& stage) const override;
    IXMLRegimenPtr GetDrawingRegimen(const QString& analysisName, const TXMLRegimens* regimens) const override;
    void DetermineDrawingConditionsFromStage(const IXMLStagePtr& stage, QStringList& conditions) const override;
    void DetermineDrawingConditionsFromSimulation(const IXMLSimulationPtr& simulation,
                                                  QStringList& conditions) const override;
    using IXMLPatient::UpdateAll;
    // From the second pass on, leaves out the stages and simulations of parts that
    // the pass before left as it found them, while they and what they read stand.
    void UpdateAll(const IXMLVariableDefsSetPtr& VDefSet, const IXMLSimulationConstantsPtr& SimulationConstants,
                   const IXMLPredefinedStructuresPtr& PSS, QStringList& Messages) override;
    bool LastPassClean() const override { return FLastPassClean; }
    // The next UpdateAll runs every stage and simulation again.
    void ForgetFixedParts() { FFixedParts = TRecomputeMemo(); }
    // How many parts the next UpdateAll may leave out.
    int FixedPartCount() const { return int(FFixedParts.Parts.size()); }
    // How many evaluations of a landmark set's variables ran since the patient was made.
    int VariableSetEvaluations() const { return FVariableSetEvaluations; }
    IXMLStagePtr SimulationReference1(const IXMLSimulationPtr& simulation) const override;
    bool WillSimulate(const IXMLSimulationPtr& simulation) const override;
    void UpdateAllSimulations(const IXMLSimulationConstantsPtr& SimulationConstants,
                              const IXMLPredefinedStructuresPtr& PSS) override;
    void UpdateSimulation(const IXMLSimulationPtr& Simulation, const IXMLSimulationConstantsPtr& SimulationConstants,
                          const IXMLPredefinedStructuresPtr& PSS) override;

    void UpdateAllVariables(const IXMLVariableDefsSetPtr& VDefSet, const IXMLPredefinedStructuresPtr& PSS,
                            QStringList& Messages) override;
    void UpdateCurrentVariables(const IXMLVariableDefsSetPtr& VDefSet, const IXMLPredefinedStructuresPtr& PSS,
                                const QString& View, QStringList& Messages) override;
    void UpdateVariables(const IXMLVariableDefsPtr& VDefs, const IXMLPredefinedStructuresPtr& PSS,
                         QStringList& Messages) override;
    void DeleteAllVariables() override;
    // Recomputes PD (Update with PSS and StageType), then evaluates every definition
    // of VDefs on it, groups and definitions in document order, each three times in
    // a row. Nothing for a null PD; only the recomputation for null VDefs. When the
    // recomputation raises an EKalvoError, Messages receives it (naming PD's stage
    // or simulation and the step) and no variable is evaluated on PD.
    void UpdatePointDataVariables(const IXMLPointDataPtr& PD, const IXMLVariableDefsPtr& VDefs,
                                  const IXMLPredefinedStructuresPtr& PSS, const QString& StageType,
                                  QStringList& Messages);
    // Evaluates VDef once on PD, with the reference and base stages and the ages of
    // PD's stage or simulation. Nothing for a null PD or VDef.
    void UpdatePointDataVariable(const IXMLPointDataPtr& PD, const IXMLVariableDefPtr& VDef, QStringList& Messages);

protected:
    void RegisterChildNodes() override;

private:
    std::vector<IXMLStagePtr> AllStages() const;
    std::vector<IXMLSimulationPtr> AllSimulations() const;
    // Whether a landmark set of ds and its "Variables" are both expanded.
    bool HasExpandedAnalysis(const IXMLDataSetPtr& ds) const;
    // The stage that the simulation's "Reference1" names; null for "None", for a
    // number no stage has and (reported) for a text that is not a number.
    IXMLStagePtr SimulationReferenceStage(const IXMLSimulation& simulation, QStringList& Messages) const;
    // UpdatePointDataVariables on the simulation's set of view, with the stage type
    // of its reference stage; nothing when it has no such set.
    void UpdateSimulationVariables(const IXMLSimulationPtr& simulation, const QString& view,
                                   const IXMLVariableDefsPtr& VDefs, const IXMLPredefinedStructuresPtr& PSS,
                                   QStringList& Messages);
    // What the evaluation of PD reads besides PD.
    TVariableContext VariableContext(const IXMLPointDataPtr& PD, QStringList& Messages) const;
    void SortBySequence(const IXMLPointsPtr& points, const IXMLPointSequencePtr& ps, bool photo);
    // The text of the main data's "Keywords"; empty when either is missing.
    QString Keywords() const;
    // UpdateSimulation; whether the simulation was run.
    bool RunSimulation(const IXMLSimulationPtr& Simulation, const IXMLSimulationConstantsPtr& SimulationConstants,
                       const IXMLPredefinedStructuresPtr& PSS);
    bool FVariableStage1AsReference = false;
    // The parts UpdateAll found at a fixed point, and the parts of the pass that
    // runs now. Looked for from the second pass on: the first after loading mostly
    // creates what it computes.
    TRecomputeMemo FFixedParts;
    int FPassesRun = 0;
    int FVariableSetEvaluations = 0;
    // The steps that failed since the pass now running began, and whether the last pass ended without one.
    int FFailedSteps = 0;
    bool FLastPassClean = false;
    TRecomputeParts* FParts = nullptr;
    // The parts of this pass over the stages and simulations, with the digest of
    // what they all read besides: the rest of the patient and the shipped definitions.
    TRecomputeParts FindParts(const std::vector<IXMLStagePtr>& stages,
                              const std::vector<IXMLSimulationPtr>& simulations, const IXMLNode* pss,
                              const IXMLNode* sc, TRecomputeMemo memo) const;
    // The simulation sets that UpdateAll has just recomputed at the end of their
    // run, by element; its variable pass spares them a second, identical Update.
    std::vector<const void*> FFreshSets;
    // The definitions of one view in document order, each with the number of times
    // in a row it is evaluated on a set.
    struct TDefinitionRun {
        std::shared_ptr<const TVariablePlan> Plan;
        int Passes = 1;
    };
    struct TDefinitionList {
        std::vector<TDefinitionRun> Runs;
        QList<QByteArray> Ids; // the variables the runs write, in their order, in UTF-8 as a document holds them
    };
    const TDefinitionList& DefinitionRuns(const IXMLVariableDefsPtr& VDefs);
    // What DefinitionRuns found for each definition list, while an evaluation runs:
    // the evaluation writes only the patient, so the lists hold for all its sets.
    std::deque<std::pair<const void*, TDefinitionList>> FDefinitionRuns;
    // The plans of each list as the last evaluation found them, held, with their
    // Ids in UTF-8: a list of the very same plans again takes that list of Ids,
    // not one made anew, and its variables' order then stands known
    // (IXMLVariables::ArrangeAs). A plan's Id never changes.
    struct TLastIds {
        const void* List = nullptr;
        std::vector<std::shared_ptr<const TVariablePlan>> Plans;
        QList<QByteArray> Utf8;
    };
    std::vector<TLastIds> FLastIds;
    int FEvaluationDepth = 0;
    class TEvaluationScope;
    // What the evaluation reads of a stage or simulation besides its sets, by its
    // element, while an evaluation runs: nothing it writes changes that.
    struct TDataSetContext;
    const TDataSetContext& DataSetContext(const IXMLNodePtr& dataSet, QStringList& Messages) const;
    mutable std::deque<std::pair<const void*, std::shared_ptr<const TDataSetContext>>> FDataSetContexts;
};

class TXMLDocument;
// Binds the root element "Patient" of doc to TXMLPatient.
void RegisterPatientRoot(TXMLDocument& doc);
