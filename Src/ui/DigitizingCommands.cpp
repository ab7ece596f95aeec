// Digitizing along the regimen, the landmark fixers and length measuring.

#include "MainForm.h"

#include "KalvoErrors.h"
#include "KoglJawView.h"
#include "KoglMainView.h"
#include "MathLib.h"
#include "Prompter.h"
#include "StringLib.h"
#include "ValueListEditorExt.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace {

const QString kEndOfSequence = QStringLiteral("End of point sequence");

// The landmark set's group of digitized landmarks that the picture kind holds.
IXMLPointsPtr DigitizedGroup(const IXMLPointDataPtr& set, EImageView view)
{
    if (!set)
        return nullptr;
    // Photo landmarks have a group of their own; the other picture kinds share Points.
    return view == IVPhoto ? set->PhotoPoints() : set->Points();
}

} // namespace

// Gives an empty string when there is no picture to show: no id, an id that is not a plain path
// component, or no such file. exeFolder must end with a separator, as "System/" is joined straight
// on. For id "A" the name is rpd_A.jpg with reference and pd_A.jpg without; neither stands in for
// the other.
QString LandmarkDefinitionPictureFile(const QString& exeFolder, const QString& id, bool reference)
{
    if (id.isEmpty() || !IsPlainPathComponent(id))
        return {};
    const QString file = exeFolder + QStringLiteral("System/PointDefinitions/") +
                         (reference ? QStringLiteral("rpd_") : QStringLiteral("pd_")) + id + QStringLiteral(".jpg");
    return QFileInfo(file).isFile() ? file : QString();
}

QString MeasureLengthText(double x1, double y1, double x2, double y2, double length, double enlargement)
{
    // Coordinates and lengths come in hundredths of a millimetre and are rounded to whole ones
    // first: 1234.6 becomes 1235 and shows as 12.35.
    auto mm = [](double v) { return FloatToStrDot(std::nearbyint(v) / 100.0); };
    // t is the length with the picture's enlargement put back, and at(n) the enlargement in
    // percent that would make t measure n mm. With length 4000 and enlargement 10, t is 4400, so
    // at(30) gives 46.7, at(40) gives 10 and at(50) gives -12.
    const double t = (enlargement / 100.0 + 1.0) * length;
    auto at = [t](int n) { return FloatToStrDot(std::nearbyint((t / (n * 100.0) - 1.0) * 1000.0) / 10.0); };
    return QStringLiteral("Measuring From: (") + mm(x1) + QLatin1Char(',') + mm(y1) + QStringLiteral(") To: (") +
           mm(x2) + QLatin1Char(',') + mm(y2) + QStringLiteral(")    Length = ") + mm(length) +
           QStringLiteral(" mm   XrayEnlargement for 30 | 40 | 50 mm:  ") + at(30) + QStringLiteral("%  | ") + at(40) +
           QStringLiteral("%  | ") + at(50) + QStringLiteral("%");
}

// Ties the timer, the session, the views and the actions to this form. The callbacks hold a bare
// this, so the form must outlive whatever may still call them.
void TKalvoForm::ConnectDigitizingCommands()
{
    // One start of the timer runs one fixer; FixerType and FixerPointName must be set before it
    // fires.
    FixerTimer.setSingleShot(true);
    FixerTimer.setInterval(300);
    connect(&FixerTimer, &QTimer::timeout, this, [this] { Guarded([this] { FixerTimerTimer(); }); });
    PS->OnInputEvent = [this](TPatientSelector*, const IXMLPointPtr&) { Guarded([this] { DigitizerInput(); }); };
    MainView->OnFixer = [this](QObject* sender, double x, double y) {
        Guarded([&] { FixerEvent(sender, x, y); });
    };
    // The casts to the common base let one loop serve both views, so a length measured in either
    // ends in MeasureLength.
    for (TKOGLComponent* view : {static_cast<TKOGLComponent*>(MainView), static_cast<TKOGLComponent*>(JawView)})
        view->OnMeasureLength = [this](QObject* sender, double x1, double y1, double x2, double y2, double length) {
            Guarded([&] { MeasureLength(sender, x1, y1, x2, y2, length); });
        };
    // Unlike the callbacks above, these handlers are not wrapped in Guarded; an exception from one
    // goes on to whoever runs the action.
    SetActionHandler(QStringLiteral("DigitizeStartAction"), [this](QAction*) { DigitizeStartActionExecute(); });
    SetActionHandler(QStringLiteral("DigitizeStopAction"), [this](QAction*) { DigitizeStopActionExecute(); });
    SetActionHandler(QStringLiteral("DigitizeSkipAction"), [this](QAction*) { DigitizeSkipActionExecute(); });
    SetActionHandler(QStringLiteral("DigitizeDeleteAction"), [this](QAction*) { DigitizeDeleteActionExecute(); });
    SetActionHandler(QStringLiteral("DigitizeAcceptReferenceAction"),
                     [this](QAction*) { DigitizeAcceptReferenceActionExecute(); });
    SetActionHandler(QStringLiteral("DigitizeStandardToothAction"),
                     [this](QAction* a) { DigitizeStandardToothActionExecute(a); });
    SetActionHandler(QStringLiteral("DigitizeAutoFocusLandmarkAction"),
                     [this](QAction* a) { DigitizeAutoFocusLandmarkActionExecute(a); });
}

void TKalvoForm::Guarded(const std::function<void()>& work)
{
    // Events of the views and the session: what fails is said on the status line and the program goes on.
    try {
        work();
    } catch (const EKalvoError& e) {
        SetStatusError(e.Message());
    } catch (const std::exception& e) {
        // The text of what() is bytes in the local encoding. An exception of a type not named here
        // passes on to the caller.
        SetStatusError(QString::fromLocal8Bit(e.what()));
    }
}

// ---------------------------------------------------------------------------
// The walk

bool TKalvoForm::CanStartDigitizing()
{
    // Asking has a side effect, as PS determines the input pictures anew. During a walk the answer
    // is no before that happens, so the pictures the walk works on stay put.
    if (PS->State == SDigitize)
        return false;
    PS->DetermineInputPictures();
    return PS->CurrentAnalysis && PictureCanBeDigitized(PS->CurrentPicture) &&
           PS->AnalysisView != AVArticulator && !PS->IsDigitized(PS->CurrentAnalysis, PS->CurrentPicture);
}

void TKalvoForm::ShowLandmarkDefinitionPicture()
{
    // While a stage is being superimposed the reference variant of the picture is asked for. With
    // the setting off or without a current landmark the name stays empty, which clears the view.
    const QString file = StandardDrawingSettings->ShowLandmarkDefinitionImage && PS->Point
        ? LandmarkDefinitionPictureFile(GetExeFolder(), PS->Point->GetIdentifier(), PS->IsOverlay)
        : QString();
    // The view keeps the picture it shows when the file is the same.
    if (file.isEmpty())
        MainView->ClearPointDefinitionImage();
    else
        MainView->SetPointDefinitionImageFileName(file);
}

IXMLRegimenPtr TKalvoForm::CurrentStageRegimen() const
{
    const IXMLStagePtr stage = PS->CurrentStage();
    return Definitions.Regimens->GetRegimen(stage ? stage->RegimenName() : QString());
}

void TKalvoForm::StartInputWalk()
{
    PS->StartInputSequence(CurrentStageRegimen());
}

// Puts the walk into its overlay phase, in which the user shifts and turns the picture over the
// reference stage. DigitizeAcceptReferenceActionExecute is the step that takes over the position
// reached.
void TKalvoForm::BeginSuperimposition()
{
    PS->IsOverlay = true;
    PS->ModeView = MVMainReference;
    EnableAction(QStringLiteral("DigitizeAcceptReferenceAction"), true);
    EnableOverlayActions(true);
    MainView->setCursor(Qt::SizeAllCursor);
}

void TKalvoForm::UpdateSkipAndDelete()
{
    EnableAction(QStringLiteral("DigitizeSkipAction"), PS->CanSkip());
    EnableAction(QStringLiteral("DigitizeDeleteAction"), PS->CanDelete());
}

// Only the window follows here: PS has already set IsOverlay when a later group of the walk calls
// for superimposing.
void TKalvoForm::ShowReferenceOverlay()
{
    SetDataSetVisible(PS->ReferenceStage, true);
    EnableOverlayActions(true);
    ShowAction(QStringLiteral("DigitizeAcceptReferenceAction"), true);
    ShowAction(QStringLiteral("ViewShowReferenceTracingAction"), true);
    MainView->setCursor(Qt::SizeAllCursor);
}

// The action's tick and the flag in PS are changed together; when the tick is already there, both
// are left alone.
void TKalvoForm::CheckReferenceTracing()
{
    QAction* tracing = Action(QStringLiteral("ViewShowReferenceTracingAction"));
    if (!tracing->isChecked()) {
        CheckAction(tracing, true);
        PS->ShowReferenceTracing = true;
    }
}

void TKalvoForm::ShowFixerOverlay(const QString& command)
{
    ShowAction(QStringLiteral("DigitizeAcceptReferenceAction"), true);
    ShowAction(command, true);
    SetSelectView(SVAll);
}

// Leaves only the current and the reference stage on view. The caller makes sure there is a
// patient, as it is used here without a test.
void TKalvoForm::HideForTheWalk()
{
    const IXMLPatientPtr patient = Patient();
    const IXMLStagePtr current = PS->CurrentStage();
    WalkShown.clear();
    if (const IXMLStagesPtr stages = patient->Stages())
        for (const IXMLStagePtr& s : stages->ChildrenAs<IXMLStage>()) {
            // Visibility is noted for the stages that stay too, because the walk itself shows and
            // hides the reference stage.
            WalkShown.emplace_back(s, s->Visible());
            if (s != current && s != PS->ReferenceStage)
                SetDataSetVisible(s, false);
        }
    if (const IXMLSimulationsPtr sims = patient->Simulations())
        for (const IXMLSimulationPtr& s : sims->ChildrenAs<IXMLSimulation>()) {
            WalkShown.emplace_back(s, s->Visible());
            HideSimulation(s);
        }
}

void TKalvoForm::ShowWhatTheWalkHid()
{
    // The list is taken out of the member before any data set changes, so a second call finds it
    // empty and does nothing.
    const std::vector<std::pair<IXMLDataSetPtr, bool>> shown = std::move(WalkShown);
    WalkShown.clear();
    bool changed = false;
    // A data set that is no longer bound is passed over, and one that already has its old
    // visibility is not set again.
    for (const auto& [dataSet, visible] : shown)
        if (dataSet->IsBound() && dataSet->Visible() != visible) {
            SetDataSetVisible(dataSet, visible);
            changed = true;
        }
    // With nothing changed the variables and the jaw view still hold, so the recomputing below is
    // spared.
    if (!changed)
        return;
    PS->DetermineInputPictures();
    // The difference variables take their reference among the data sets shown.
    UpdateAllVariables();
    RepaintJawView();
}

void TKalvoForm::DigitizeStartActionExecute()
{
    QAction* fill = Action(QStringLiteral("ViewShowFillAction"));
    PS->ModeView = MVInput;
    // Noted before the fill is switched off further down; RestoreToothFill goes by this value when
    // the walk ends.
    PS->PreDigitizeShowFill = fill->isChecked();
    if (PS->State != SStage)
        return;
    const IXMLStagePtr current = PS->CurrentStage();
    // Must come before the reference stage is made visible below, or the walk's own change would
    // be recorded as what the user had.
    HideForTheWalk();
    EnableStageActions(false);
    EnableAction(QStringLiteral("DigitizeStartAction"), false);
    // X-rays and models begin at the first landmark on stage 1 and outside the lateral
    // view; photos and later lateral stages begin with the superimposition.
    const bool xrayOrModel = PS->ImageView == IVXray || PS->ImageView == IVModel;
    // An X-ray of lateral stage "1" starts with a landmark, and so does a frontal X-ray of stage
    // "2". A lateral X-ray of stage "2" and a photo of any stage start with the superimposition.
    const bool firstLandmark =
        xrayOrModel && ((current && current->No() == QLatin1String("1")) || PS->AnalysisView != AVLateral);
    if (xrayOrModel && fill->isChecked()) {
        CheckAction(fill, false);
        StandardDrawingSettings->ShowFill = false;
    }
    if (xrayOrModel && !firstLandmark)
        SetDataSetVisible(PS->ReferenceStage, true);
    StartInputWalk();
    if (firstLandmark)
        MainView->setCursor(ScreenCursor(DigitizerCursor));
    else
        BeginSuperimposition();
    ShowAction(QStringLiteral("ViewShowReferenceImageAction"), true);
    ShowAction(QStringLiteral("ViewShowReferenceTracingAction"), true);
    // Photos are superimposed with the contour shadow on; accepting the reference switches it off
    // again.
    if (!xrayOrModel) {
        QAction* contour = Action(QStringLiteral("ShowContourShadowAction"));
        CheckAction(contour, true);
        ViewShowActionExecute(contour);
    }
    SetDigitizingActionStates();
    if (PS->IsOverlay)
        SetSelectView(SVAll);
    SetStatusMessage(PS->PointInfoString());
    RepaintMainView();
    ShowLandmarkDefinitionPicture();
    RepaintMainView();
    PlayDigitizerSound();
    UpdateSkipAndDelete();
    RepaintJawView();
    // The variable grid drops the columns of the data sets the walk hid.
    RefreshVariableView(false);
}

// Runs each time PS reports an input, when PS already stands at the next landmark or at the end.
// The window is brought in line with that state, then the pictures, the variables and the grid
// follow.
void TKalvoForm::DigitizerInput()
{
    // The grids are shown afresh below: a value still being typed there is kept, not
    // dropped; untouched rows are not checked again at every click.
    CommitGridRows(true);
    SetModified();
    if (PS->EndOfSequence) {
        DigitizeEndOfSequence();
    } else {
        if (PS->IsOverlay)
            ShowReferenceOverlay();
        else
            MainView->setCursor(ScreenCursor(DigitizerCursor));
        if (PS->AnalysisView == AVLateral)
            Maindata->ForcedUpdate();
        SetStatusMessage(PS->PointInfoString());
        WarnOfAFilmFacingTheOtherWay();
        UpdateSkipAndDelete();
        ShowLandmarkDefinitionPicture();
    }
    RepaintCurrentSet();
    PlayDigitizerSound();
    // Comes after both branches, so the last landmark of a walk updates the current variables just
    // like the ones before it.
    UpdateCurrentVariables();
    // The new values appear only in rows that are unfolded; otherwise a repaint does.
    const IXMLPointDataPtr set = PS->CurrentAnalysis;
    bool unfolded = false;
    if (set)
        for (const IXMLNodePtr& node : {IXMLNodePtr(set->Points()), IXMLNodePtr(set->PhotoPoints()),
                 IXMLNodePtr(set->CalculatedPoints()), set->ChildNode(QStringLiteral("Variables"))})
            unfolded = unfolded || TValueListEditorExt::Expanded(node);
    if (unfolded)
        SndValueListEditor->SetRootNode(PS->CurrentStage());
    else
        SndValueListEditor->viewport()->update();
}

void TKalvoForm::WarnOfAFilmFacingTheOtherWay()
{
    // A profile film's reference line lies roughly level; turned by more than a right
    // angle, the film shows the face the other way round from what the view expects.
    const double turn = std::remainder(PS->MainReferenceTurn, 360.0);
    const IXMLPicturePtr picture = PS->CurrentPicture;
    if (PS->AnalysisView != AVLateral || !std::isfinite(turn) || std::fabs(turn) <= 90.0 || !picture)
        return;
    const QString row = QStringLiteral("Lateral.") + picture->NodeName() + QStringLiteral(".Mirror");
    SetStatusWarning(QStringLiteral("The first two reference landmarks turned the picture by %1 degrees: the film "
                                    "may face the other way. Stop, set %2 to %3 and start again; or go on with %4")
                         .arg(QString::number(std::fabs(turn), 'f', 0), row,
                              picture->GetMirror() ? QStringLiteral("False") : QStringLiteral("True"),
                              PS->PointInfoString()));
}

// The tick and the drawing setting must agree, so both are put back, and only if the fill differs
// from what it was before the walk.
void TKalvoForm::RestoreToothFill()
{
    QAction* fill = Action(QStringLiteral("ViewShowFillAction"));
    if (PS->PreDigitizeShowFill != fill->isChecked()) {
        CheckAction(fill, PS->PreDigitizeShowFill);
        StandardDrawingSettings->ShowFill = PS->PreDigitizeShowFill;
    }
}

// The common end of a walk, reached by the last landmark, by skipping past the end and by the stop
// command. It returns the form to its stage state, brings back what was hidden and unfolds the
// digitized group in the grid.
void TKalvoForm::DigitizeEndOfSequence()
{
    PS->DetermineInputPictures();
    PS->ModeView = MVNormal;
    // Must precede CanStartDigitizing below, which answers no for as long as the state is
    // SDigitize.
    PS->State = SStage;
    ShowWhatTheWalkHid();
    // The next landmark the line named is gone with the walk: the hint runs out onto nothing.
    SetStatusMessage(QString());
    SetStatusHint(kEndOfSequence);
    RestoreToothFill();
    MainView->setCursor(Qt::ArrowCursor);
    MainView->ClearGuideReferences();
    RepaintMainView();
    SetStageActionStates();
    RepaintJawView();
    // Set after SetStageActionStates, so that these two are off whatever that call decided.
    EnableAction(QStringLiteral("DigitizeSkipAction"), false);
    EnableAction(QStringLiteral("DigitizeDeleteAction"), false);
    const IXMLPatientPtr patient = Patient();
    EnableAction(QStringLiteral("StageAddAction"), patient && patient->CanAddStage());
    EnableAction(QStringLiteral("SimulationAddAction"), patient && patient->CanAddSimulation());
    for (const char* view :
         {"ViewLateralAction", "ViewFrontalAction", "ViewUpperArchAction", "ViewLowerArchAction", "ViewArticulatorAction"})
        EnableAction(QLatin1String(view), true);
    EnableAction(QStringLiteral("DigitizeStartAction"), CanStartDigitizing());
    // The walk recomputed only what each landmark touched; the whole patient now takes
    // what a reopened patient is given, so that a save now and one after reopening agree.
    UpdatePatient();
    MainViewTakesLateralRotation(*this);
    // In expert mode the hint on the status line is the only notice; the other modes get a message
    // to confirm as well.
    if (Environment->GetMode() != MExpert)
        ShowInformation(kEndOfSequence);
    MainView->ClearPointDefinitionImage();
    if (const IXMLPointDataPtr set = PS->CurrentAnalysis) {
        // The set is unfolded before its group, since the group lies inside it, and the group is
        // selected last.
        SndValueListEditor->ExpandNode(set);
        const IXMLNodePtr group = PS->ImageView == IVPhoto ? IXMLNodePtr(set->PhotoPoints()) : IXMLNodePtr(set->Points());
        SndValueListEditor->ExpandNode(group);
        SndValueListEditor->SelectNode(group);
    }
}

// Empties only the group of the current picture kind, so stopping a photo walk leaves the
// landmarks in Points alone. The calculated points go in either case, as they derive from
// digitized ones.
void TKalvoForm::DeleteDigitizedLandmarks()
{
    const IXMLPointDataPtr set = PS->CurrentAnalysis;
    if (!set)
        return;
    if (const IXMLPointsPtr points = DigitizedGroup(set, PS->ImageView)) {
        points->DeleteAllPoints();
        points->Rehash();
    }
    if (const IXMLPointsPtr calculated = set->CalculatedPoints())
        calculated->DeleteAllPoints();
}

// The rotation is held once for the patient, not per stage. Only the lateral walk of stage "1" may
// therefore clear it; stopping the walk of stage "2" leaves it for the others.
void TKalvoForm::ResetLateralRotationOfFirstStage()
{
    const IXMLStagePtr stage = PS->CurrentStage();
    const IXMLMaindataPtr md = Patient() ? Patient()->Maindata() : nullptr;
    if (PS->AnalysisView != AVLateral || !stage || stage->No() != QLatin1String("1") || !md)
        return;
    md->SetLateralRotation(0);
    Maindata->ForcedUpdate();
}

void TKalvoForm::DigitizeStopActionExecute()
{
    // Any answer but yes leaves the walk running with its landmarks untouched.
    if (AskYesNo(QStringLiteral("Stop and delete points?")) != PBYes)
        return;
    SetStatusMessage(QString());
    DeleteDigitizedLandmarks();
    const IXMLPointDataPtr set = PS->CurrentAnalysis;
    if (set) {
        PS->ResetReferencePoints(set, PS->CurrentPicture, PictureOriginOffset(PS->AnalysisView));
        if (const IXMLPointsPtr calculated = set->CalculatedPoints())
            calculated->DeleteAllPoints();
    }
    ResetLateralRotationOfFirstStage();
    MainView->ClearPointDefinitionImage();
    MainView->ClearGuideReferences();
    MainView->ResetWorld();
    // Follows the deletion and the resets, so the variables are worked out from the emptied set.
    UpdateAllVariables();
    EnableOverlayActions(false);
    // DigitizeEndOfSequence does not clear this flag itself, so it has to be off before the common
    // end runs.
    PS->IsOverlay = false;
    DigitizeEndOfSequence();
    SndValueListEditor->SetRootNode(PS->CurrentStage());
}

// Ends a walk without asking and without deleting, for commands that cannot run during one.
// Outside a walk it does nothing, so it can be called at any time.
void TKalvoForm::ForceDigitizeStop()
{
    if (PS->State != SDigitize)
        return;
    // The landmarks entered stay: the save question of the command that follows guards them.
    SetStatusMessage(QString());
    PS->ModeView = MVNormal;
    PS->IsOverlay = false;
    EnableOverlayActions(false);
    StandardDrawingSettings->ClearExcludeStructures();
    RestoreToothFill();
    SndValueListEditor->ForcedUpdate();
    MainView->ClearPointDefinitionImage();
    MainView->ClearGuideReferences();
    MainView->ResetWorld();
    SetStageActionStates();
    PS->State = SStage;
    // The hidden data sets come back only once the state has left SDigitize, as at the regular end
    // of a walk.
    ShowWhatTheWalkHid();
    MainView->setCursor(Qt::ArrowCursor);
    RepaintMainView();
    // Needed even after ShowWhatTheWalkHid, which updates the variables only when some visibility
    // changed.
    UpdateAllVariables();
    RepaintJawView();
}

void TKalvoForm::AutoFocusNextLandmark()
{
    double x = 0, y = 0;
    // PS is asked for a prediction only while the action is ticked, and x and y are used only when
    // it has one.
    if (Action(QStringLiteral("DigitizeAutoFocusLandmarkAction"))->isChecked() && PS->HasPrediction(x, y))
        MainView->BringIntoView(x, y);
}

void TKalvoForm::DigitizeSkipActionExecute()
{
    PS->Skip();
    // Skipping may run past the last group, and then the walk ends just as it does after a last
    // landmark.
    if (PS->EndOfSequence) {
        DigitizeEndOfSequence();
    } else {
        ShowLandmarkDefinitionPicture();
        AutoFocusNextLandmark();
        UpdateSkipAndDelete();
        PlayDigitizerSound();
        SetStatusMessage(PS->PointInfoString());
    }
    RepaintMainView();
}

void TKalvoForm::DigitizeDeleteActionExecute()
{
    PS->Delete();
    ShowLandmarkDefinitionPicture();
    AutoFocusNextLandmark();
    UpdateSkipAndDelete();
    PlayDigitizerSound();
    SetStatusMessage(PS->PointInfoString());
    // Taking a landmark away can change values computed from it, so they are worked out again;
    // skipping needs no such step.
    UpdateCurrentVariables();
    RepaintMainView();
}

// Takes over the shift and turn the user gave the overlay, in the walk as well as for the two
// reference fixers. Afterwards the window either goes on to landmarks, stays in an overlay, or
// returns to the stage state after a fixer.
void TKalvoForm::DigitizeAcceptReferenceActionExecute()
{
    // Read before AcceptReference, so that it belongs to the group being accepted even if PS moves
    // on to another. The same goes for the mode read into fixer below.
    const bool keepLocation =
        PS->Group && PS->Group->GetAttribute(QStringLiteral("KeepLocation")) == QLatin1String("true");
    EnableAction(QStringLiteral("DigitizeAcceptReferenceAction"), false);
    StandardDrawingSettings->ClearExcludeStructures();
    const bool fixer = PS->ModeView == MVReferenceFixer || PS->ModeView == MVMainReferenceFixer;
    if (!PS->AcceptReference(MainView->CurrentTranslationX, MainView->CurrentTranslationY, MainView->CurrentRotation))
        SetStatusWarning(QStringLiteral("The reference stage lacks a landmark of this group; the overlay stays"));
    if (!fixer) {
        if (PS->ImageView == IVPhoto)
            AutoFocusNextLandmark();
        MainView->setCursor(ScreenCursor(DigitizerCursor));
        SetStatusMessage(PS->PointInfoString());
        // The reference stage has done its part and is hidden, unless it is also the stage being
        // digitized.
        if (PS->CurrentStage() != PS->ReferenceStage)
            SetDataSetVisible(PS->ReferenceStage, false);
    } else {
        JawView->EndJawOverlay();
        MainView->setCursor(Qt::ArrowCursor);
        SetStageActionStates();
    }
    EnableOverlayActions(false);
    // IsOverlay still set means that another superimposition follows or that this one was refused.
    // The reference stage hidden just above is then shown again.
    if (PS->IsOverlay) {
        ShowReferenceOverlay();
        SetSelectView(SVAll);
    } else {
        SetSelectView(SVCurrent);
    }
    // Without KeepLocation the next overlay starts unmoved; with it, the position just accepted is
    // its starting point.
    if (!keepLocation) {
        MainView->CurrentTranslationX = 0;
        MainView->CurrentTranslationY = 0;
        MainView->CurrentRotation = 0;
    }
    UpdatePatient();
    QAction* contour = Action(QStringLiteral("ShowContourShadowAction"));
    CheckAction(contour, false);
    ApplySwitch(contour);
    SetImageView(PS->ImageView);
    // Outside a walk, as after a fixer, the reference tracing is ticked again and the overlay
    // actions are enabled once more.
    if (PS->State != SDigitize) {
        CheckReferenceTracing();
        EnableOverlayActions(true);
    }
    RepaintMainView();
    ShowLandmarkDefinitionPicture();
    RepaintMainView();
    RepaintJawView();
    SndValueListEditor->ForcedUpdate();
    // Without the reference stage shown, the variable grid drops its column.
    RefreshVariableView(false);
    SetModified();
}

// The handler flips the tick itself and then reads it back, whereas the auto focus handler takes
// the tick as it finds it.
void TKalvoForm::DigitizeStandardToothActionExecute(QAction* Sender)
{
    CheckAction(Sender, !Sender->isChecked());
    PS->StandardTooth = Sender->isChecked();
    RepaintMainView();
}

void TKalvoForm::DigitizeAutoFocusLandmarkActionExecute(QAction* Sender)
{
    MainView->AutoFocusLandmark = Sender->isChecked();
}

// ---------------------------------------------------------------------------
// Fixers

void TKalvoForm::FixerTimerTimer()
{
    // A fixer finds its landmark's group in the regimen of the stage it corrects.
    PS->Regimen = CurrentStageRegimen();
    // Only the five fixer modes start anything; another value lets the timer run out without
    // effect.
    switch (FixerType) {
    case MVFixer:
        StartPointFixer(FixerPointName);
        break;
    case MVToothFixer:
        StartToothFixer(FixerPointName);
        break;
    case MVGridReferenceFixer:
        StartGridReferenceFixer(FixerPointName);
        break;
    case MVMainReferenceFixer:
        StartMainReferenceFixer(FixerPointName);
        break;
    case MVReferenceFixer:
        StartReferenceFixer(FixerPointName);
        break;
    default:
        break;
    }
    FixerTimer.stop();
}

// Unlike the tooth and grid fixers, this one stays active after a click, so the landmark can be
// set again until EndFixerMode runs.
void TKalvoForm::StartPointFixer(const QString& name)
{
    MainView->setCursor(ScreenCursor(DigitizerCursor));
    PS->ModeView = MVFixer;
    PS->Point = PS->GetPointSequencePoint(name);
    ShowLandmarkDefinitionPicture();
    RepaintMainView();
}

void TKalvoForm::StartToothFixer(const QString& name)
{
    EnableAction(QStringLiteral("DigitizeDeleteAction"), false);
    MainView->setCursor(ScreenCursor(DigitizerCursor));
    // The mode is not set here: FixerEvent takes the click for a tooth only if this call leaves
    // ModeView at MVToothFixer.
    PS->StartToothFixer(name);
}

void TKalvoForm::StartGridReferenceFixer(const QString& name)
{
    EnableAction(QStringLiteral("DigitizeDeleteAction"), false);
    MainView->setCursor(ScreenCursor(DigitizerCursor));
    PS->StartGridReferenceFixer(name);
}

// Whether a reference fixer superimposes here (true), fixes the landmark like a
// point because there is nothing to superimpose on (false, already started), or
// cannot run at all (false).
bool TKalvoForm::BeginReferenceFixer(const QString& name)
{
    const IXMLStagePtr stage = PS->CurrentStage();
    const IXMLStagesPtr stages = Patient() ? Patient()->Stages() : nullptr;
    const bool firstStage = stage && stage->No() == QLatin1String("1");
    // Any stage but "1" is superimposed, and so is a photo of stage "1".
    if (!firstStage || PS->ImageView == IVPhoto) {
        EnableOverlayActions(true);
        EnableAction(QStringLiteral("DigitizeDeleteAction"), false);
        MainView->setCursor(Qt::SizeAllCursor);
        return true;
    }
    // Stage "1" as the patient's only stage has no other to be laid over, so its X-ray landmark is
    // fixed by a click. With two stages, the same X-ray starts nothing.
    if (PS->ImageView == IVXray && stages && stages->ChildrenAs<IXMLStage>().size() == 1) {
        MainView->setCursor(ScreenCursor(DigitizerCursor));
        PS->ModeView = MVFixer;
        PS->Point = PS->GetPointSequencePoint(name);
    }
    return false;
}

void TKalvoForm::StartMainReferenceFixer(const QString& name)
{
    if (!BeginReferenceFixer(name))
        return;
    PS->StartMainReferenceFixer(name);
    ShowFixerOverlay(QStringLiteral("ViewShowReferenceTracingAction"));
    // The group being fixed is left out of the drawing until the reference is accepted or
    // EndFixerMode clears the exclusion.
    if (PS->Group)
        StandardDrawingSettings->ExcludeStructure(PS->Group->GetAttribute(QStringLiteral("Id")));
    RepaintMainView();
}

void TKalvoForm::StartReferenceFixer(const QString& name)
{
    if (!BeginReferenceFixer(name))
        return;
    PS->StartReferenceFixer(name);
    ShowFixerOverlay(QStringLiteral("ViewShowReferenceImageAction"));
    // The overlay starts where the reference stage has the group's first and last landmark.
    const IXMLPointSequenceGroupPtr group = PS->GetPointSequenceGroup(name);
    const IXMLPointDataPtr ref = PS->ReferenceAnalysis, cur = PS->CurrentAnalysis;
    const IXMLPointSequencePointPtr first = group ? group->GetFirst() : nullptr;
    const IXMLPointSequencePointPtr last = group ? group->GetLast() : nullptr;
    if (ref && cur && first && last) {
        const IXMLPointPtr r1 = ref->GetPoint(first->GetIdentifier()), r2 = ref->GetPoint(last->GetIdentifier());
        const IXMLPointPtr c1 = cur->GetPoint(first->GetIdentifier()), c2 = cur->GetPoint(last->GetIdentifier());
        // All four landmarks are needed to work out a position; if one is missing the overlay
        // keeps the shift and turn it had.
        if (r1 && r2 && c1 && c2 && r1->GetExists() && r2->GetExists() && c1->GetExists() && c2->GetExists()) {
            // The turn is the direction from first to last landmark in the reference minus the
            // same direction in the current set: 30 degrees against 10 gives 20.
            double rotation = (std::atan2(r2->GetY() - r1->GetY(), r2->GetX() - r1->GetX()) -
                               std::atan2(c2->GetY() - c1->GetY(), c2->GetX() - c1->GetX())) *
                              180.0 / M_PI;
            // The two angles may lie on either side of the 180 degree jump: -170 against 170 gives
            // -340, which becomes 20. A small negative turn such as -30 stays as it is.
            if (rotation < -45.0)
                rotation += 360.0;
            double tx = 0, ty = 0;
            // The turn has to be known first, as the shift depends on it. The first landmark alone
            // fixes the shift; the last one contributes only the direction.
            RotateThenOffset(r1->GetX(), r1->GetY(), c1->GetX(), c1->GetY(), rotation, tx, ty);
            MainView->CurrentRotation = rotation;
            MainView->CurrentTranslationX = tx;
            MainView->CurrentTranslationY = ty;
        }
    }
    if (PS->ImageView == IVXray) {
        // The prefix is cut off so that the jaw landmarks can be compared by their bare names;
        // with an empty prefix the name stays whole.
        const QString id = name.startsWith(PS->Prefix()) ? name.mid(PS->Prefix().size()) : name;
        EJawOverlay jaw = JONone;
        if (id == QLatin1String("ma1") || id == QLatin1String("ma2"))
            jaw = JOLower;
        else if (id == QLatin1String("mx1") || id == QLatin1String("mx2"))
            jaw = JOUpper;
        // The jaw view starts from the same shift and turn as the main view. Landmarks other than
        // the four named leave it without an overlay.
        if (jaw != JONone)
            JawView->StartJawOverlay(jaw, MainView->CurrentTranslationX, MainView->CurrentTranslationY,
                                     MainView->CurrentRotation);
    }
    RepaintMainView();
}

// Takes the position clicked for the active fixer and then refreshes everything that depends on
// landmarks, simulations and patient included.
void TKalvoForm::FixerEvent(QObject* /*sender*/, double x, double y)
{
    switch (PS->ModeView) {
    case MVFixer: {
        const QString name = FixerPointName;
        if (const IXMLPointPtr p = GetOrAddDigitizedPoint(PS->CurrentAnalysis, name))
            p->SetXY(x, y);
        // A landmark that belongs to the main reference also moves that reference, so it is
        // located again from the new position.
        if (PS->IsFromMainReference(name))
            PS->RelokMainReference(PS->GetPointSequenceGroup(name));
        break;
    }
    case MVToothFixer:
        // With the standard tooth, or without a second point, no landmark is written, yet the
        // fixer still ends.
        if (!PS->StandardTooth && PS->PointT2)
            if (const IXMLPointPtr p = GetOrAddDigitizedPoint(PS->CurrentAnalysis, PS->Prefix() + PS->PointT2->GetIdentifier()))
                p->SetXY(x, y);
        PS->ModeView = MVNormal;
        MainView->setCursor(Qt::ArrowCursor);
        MainView->ClearGuideReferences();
        break;
    case MVGridReferenceFixer:
        PS->RelokGridReference(PS->GetPointSequenceGroup(FixerPointName));
        PS->ModeView = MVNormal;
        MainView->setCursor(Qt::ArrowCursor);
        MainView->ClearGuideReferences();
        break;
    default:
        // In other modes no landmark has changed, so the refresh below is left out. The two
        // reference fixers end through the accept command, not through a click.
        return;
    }
    PS->ReadBackLandmarks();
    SndValueListEditor->ForcedUpdate();
    PlaySound(QStringLiteral("ding"));
    if (const IXMLSimulationsPtr sims = Patient()->Simulations())
        for (const IXMLSimulationPtr& s : sims->ChildrenAs<IXMLSimulation>())
            UpdateSimulation(s);
    RepaintMainView();
    UpdatePatient();
    RepaintJawView();
    UpdateCurrentVariables();
    SetModified();
}

void TKalvoForm::EndFixerMode()
{
    // A fixer still waiting on the timer must not start after the mode has been ended.
    FixerTimer.stop();
    const EModeView mode = PS ? PS->ModeView : MVNormal;
    if (mode != MVFixer && mode != MVToothFixer && mode != MVReferenceFixer && mode != MVMainReferenceFixer &&
        mode != MVGridReferenceFixer)
        return;
    // A tooth or grid fixer that got its click is already back at MVNormal, so only one broken off
    // midway has its points restored.
    if (mode == MVToothFixer || mode == MVGridReferenceFixer)
        PS->RestoreFixerPoints();
    // Undoes what starting a reference fixer set up: the overlay, its shift and turn, the jaw
    // overlay and the structures left out.
    if (mode == MVReferenceFixer || mode == MVMainReferenceFixer) {
        PS->IsOverlay = false;
        EnableAction(QStringLiteral("DigitizeAcceptReferenceAction"), false);
        EnableOverlayActions(false);
        MainView->CurrentTranslationX = 0;
        MainView->CurrentTranslationY = 0;
        MainView->CurrentRotation = 0;
        JawView->EndJawOverlay();
        StandardDrawingSettings->ClearExcludeStructures();
        SetSelectView(SVCurrent);
        CheckReferenceTracing();
    }
    MainView->ClearPointDefinitionImage();
    MainView->ClearGuideReferences();
    MainView->setCursor(Qt::ArrowCursor);
    PS->ModeView = MVNormal;
    SetStageActionStates();
    DelayedRepaint();
}

// ---------------------------------------------------------------------------
// Length measuring

void TKalvoForm::MeasureLength(QObject* /*sender*/, double x1, double y1, double x2, double y2, double length)
{
    MainView->setCursor(ScreenCursor(MeasurementCursor));
    // Without a picture the enlargement counts as 0, and the percentages are then worked out from
    // the measured length itself.
    const double enlargement = PS->CurrentPicture ? PS->CurrentPicture->GetEnlargement() : 0.0;
    SetStatusMessage(MeasureLengthText(x1, y1, x2, y2, length, enlargement));
}
