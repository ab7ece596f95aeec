// Which commands are enabled, shown and checked in each state of the session,
// and the tool bar's background.

#include "MainForm.h"

#include "Simulations.h"
#include "Stages.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QToolBar>

namespace {

// The order matters: index 0 is the lateral view, which some methods treat apart from indexes 1 to
// 4, and kViews must list the views in the same order.
const char* const kViewCommands[] = {"ViewLateralAction", "ViewFrontalAction", "ViewUpperArchAction",
    "ViewLowerArchAction", "ViewArticulatorAction"};

// The analysis view each of kViewCommands shows.
const EAnalysisView kViews[] = {AVLateral, AVFrontal, AVUpperArch, AVLowerArch, AVArticulator};

// The least number of rows painted, however low the bar is; what lies beyond its edge is clipped.
constexpr int kGradientRows = 38;

// Paints a tool bar's background through the window and lets its buttons paint themselves.
class TToolBarBackground : public QObject {
public:
    // The form is also the parent, so it deletes the filter and the reference stays valid for the
    // filter's life.
    explicit TToolBarBackground(TKalvoForm& form) : QObject(&form), FForm(form) {}

    // Returning true keeps the paint event from the bar, whose own painting would cover the
    // gradient. The buttons are widgets with paint events of their own and are not affected. All
    // other events pass on.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* bar = qobject_cast<QToolBar*>(watched);
        if (!bar || event->type() != QEvent::Paint)
            return false;
        QPainter painter(bar);
        FForm.ToolBarCustomDraw(painter, bar->width(), bar->height());
        return true;
    }

private:
    TKalvoForm& FForm;
};

} // namespace

// The names are built from kind and number: "Stage" and 3 give "Stage3Action". A kind without such
// actions for 1 to 9 does not fit here.
void TKalvoForm::SetNumberedActionsEnabled(const QString& kind, bool on)
{
    for (int i = 1; i <= 9; ++i)
        EnableAction(QStringLiteral("%1%2Action").arg(kind).arg(i), on);
}

void TKalvoForm::SetViewActionStates(bool lateral, bool others)
{
    EnableAction(kViewCommands[0], lateral);
    for (int i = 1; i < 5; ++i)
        EnableAction(kViewCommands[i], others);
}

// Splits the commands by whether a digitizing walk is under way: saving, consolidating and
// changing to another data set are off during it, and only then can it be stopped. The numbered
// stage commands are left out on purpose, as the walk uses them itself.
void TKalvoForm::SetDataSetActionStates(bool digitizing)
{
    for (const char* name : {"FileSaveAction", "FileSaveAsAction", "ToolsConsolidatePatientAction"})
        EnableAction(name, !digitizing);
    EnableAction("DigitizeStopAction", digitizing);
    if (ActiveDatasetCombo)
        ActiveDatasetCombo->setEnabled(!digitizing);
    SetNumberedActionsEnabled(QStringLiteral("Simulation"), !digitizing);
}

bool TKalvoForm::CanAddStageNow() const
{
    const IXMLPatientPtr patient = Patient();
    return patient && !PS->IsStatistics && patient->CanAddStage();
}

void TKalvoForm::SetWalkActionsEnabled(bool on)
{
    for (const char* name : {"DigitizeSkipAction", "DigitizeDeleteAction", "DigitizeAcceptReferenceAction"})
        EnableAction(name, on);
}

// The common ground of the stage and simulation states. It leaves the delete, analysis, simulation
// and DigitizeStartAction commands untouched, so a caller has to set those itself or they keep the
// previous state's values.
void TKalvoForm::SetDataSetShownActionStates()
{
    SetDataSetActionStates(false);
    // These belong to a walk, so they must go off when a data set is shown after one.
    SetWalkActionsEnabled(false);
    // The checked stage's tool button follows its command's check.
    SetNumberedActionsEnabled(QStringLiteral("Stage"), true);
    EnableAction("FileExportAction", true);
    EnableAction("FilePrintAction", HasPrinters());
    SetViewActionStates(true, true);
    EnableAction("StageAddAction", CanAddStageNow());
}

// The state without a shown data set. It does not build on SetDataSetShownActionStates, which
// would switch export, printing and all the views on.
void TKalvoForm::ResetActionStates()
{
    PS->State = SData;
    SetDataSetActionStates(false);
    SetWalkActionsEnabled(false);
    SetNumberedActionsEnabled(QStringLiteral("Stage"), true);
    EnableAction("FileExportAction", false);
    EnableAction("FilePrintAction", false);
    // Lateral keeps its state: it is the view a patient without data sets is shown in.
    for (int i = 1; i < 5; ++i)
        EnableAction(kViewCommands[i], false);
    // Adding a stage still depends on the patient, while the commands below need a data set and go
    // off outright.
    EnableAction("StageAddAction", CanAddStageNow());
    for (const char* name : {"StageDeleteAction", "AnalysisAddAction", "AnalysisDeleteAction",
             "StagePhotoDeleteAction", "SimulationAddAction", "SimulationDeleteAction", "DigitizeStartAction"})
        EnableAction(name, false);
    UpdateStatusBar();
    update();
}

void TKalvoForm::SetStageActionStates()
{
    const IXMLPatientPtr patient = Patient();
    const IXMLStagePtr stage = PS->CurrentStage();
    // Null when there is no current stage or the stage has no analysis for the view; the two
    // analysis commands below pass it on to the patient as it is.
    const IXMLPointDataPtr analysis = stage ? stage->GetAnalysis(AnalysisViewToStr(PS->AnalysisView)) : nullptr;
    SetDataSetShownActionStates();
    EnableAction("StageDeleteAction", patient && patient->CanDeleteStage(stage));
    EnableAction("AnalysisAddAction", PS->CanAddAnalysis());
    EnableAction("AnalysisDeleteAction", patient && patient->CanDeleteAnalysis(analysis));
    EnableAction("StagePhotoDeleteAction", patient && patient->CanDeletePhoto(analysis));
    EnableAction("SimulationAddAction", patient && !PS->IsStatistics && patient->CanSimulate());
    EnableAction("SimulationDeleteAction", false);
    // The articulator view rules digitizing out, whatever CanStartDigitizing says.
    EnableAction("DigitizeStartAction", PS->AnalysisView != AVArticulator && CanStartDigitizing());
    // Set last, so the queries above still run under the earlier state.
    PS->State = SStage;
}

// Shows a simulation's commands: what changes a stage or its analyses is off, and so is
// digitizing. Adding asks CanAddSimulation here, where the stage state asks CanSimulate.
void TKalvoForm::SetSimulationActionStates()
{
    const IXMLPatientPtr patient = Patient();
    const IXMLSimulationsPtr sims = patient ? patient->Simulations() : nullptr;
    const IXMLSimulationPtr simulation = sims ? sims->Current() : nullptr;
    SetDataSetShownActionStates();
    for (const char* name :
        {"StageDeleteAction", "AnalysisAddAction", "AnalysisDeleteAction", "StagePhotoDeleteAction"})
        EnableAction(name, false);
    EnableAction("SimulationAddAction", patient && !PS->IsStatistics && patient->CanAddSimulation());
    EnableAction("SimulationDeleteAction", patient && simulation && patient->CanDeleteSimulation(simulation));
    EnableAction("DigitizeStartAction", false);
    PS->State = SSimulation;
}

void TKalvoForm::SetDigitizingActionStates()
{
    PS->State = SDigitize;
    // Skip, Delete, Accept Reference and the stage commands are the walk's own.
    SetDataSetActionStates(true);
    // Only the view being digitized stays on, so the walk cannot lose its picture: with AVFrontal
    // that is ViewFrontalAction alone, and with AVArticulator none of the five.
    for (int i = 0; i < 5; ++i)
        EnableAction(kViewCommands[i], kViews[i] != AVArticulator && kViews[i] == PS->AnalysisView);
    // Commands that add or delete data sets would change the data under the walk.
    for (const char* name : {"StageAddAction", "StageDeleteAction", "AnalysisAddAction", "AnalysisDeleteAction",
             "StagePhotoDeleteAction", "SimulationAddAction", "SimulationDeleteAction"})
        EnableAction(name, false);
}

void TKalvoForm::EnableOverlayActions(bool on)
{
    for (const char* name : {"MiscIncreaseAlphaAction", "MiscDecreaseAlphaAction", "ViewShowReferenceImageAction",
             "MiscToggleImagesAction", "ViewShowReferenceTracingAction"})
        ShowAction(name, on);
    const char* const xray[] = {"ViewShowXrayAndXrayImageAction", "ViewShowXrayCurrentImageAction"};
    const char* const photo[] = {"ViewShowPhotoAndXrayImageAction", "ViewShowPhotoCurrentImageAction"};
    // Without an X-ray or photo picture shown, the four variants keep what they were.
    if (!on || PS->ImageView == IVXray || PS->ImageView == IVPhoto) {
        // At most one pair is shown: on with IVPhoto hides the X-ray pair and shows the photo
        // pair. Switching off hides both, whatever the view.
        const bool showXray = on && PS->ImageView == IVXray;
        const bool showPhoto = on && PS->ImageView == IVPhoto;
        for (const char* name : xray)
            ShowAction(name, showXray);
        for (const char* name : photo)
            ShowAction(name, showPhoto);
    }
    if (OverlaySeparator)
        OverlaySeparator->setVisible(on);
}

void TKalvoForm::EnableStageActions(bool on)
{
    SetNumberedActionsEnabled(QStringLiteral("Stage"), on);
}

void TKalvoForm::ToolBarCustomDraw(QPainter& painter, int width, int height)
{
    // Grey 240 rising by one per row to white, white from row 15 on.
    for (int row = 0; row < std::max(height, kGradientRows); ++row) {
        // Row 10 gets 250; the cap holds from row 15 on, because QColor takes no component above
        // 255.
        const int level = std::min(240 + row, 255);
        painter.setPen(QColor(level, level, level));
        // Both ends of the line are drawn, hence width - 1.
        painter.drawLine(0, row, width - 1, row);
    }
}

void TKalvoForm::InstallToolBarCustomDraw()
{
    // One filter serves both bars, since it takes the bar to paint from the watched object.
    auto* background = new TToolBarBackground(*this);
    for (QToolBar* bar : {ToolBar1, ToolBar2})
        if (bar)
            bar->installEventFilter(background);
}
