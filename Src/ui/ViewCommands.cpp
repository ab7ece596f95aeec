// The view, picture, overlay and zoom commands of the main window, the screen
// cursors and the settings' view switches.

#include "MainForm.h"

#include "KalvoErrors.h"
#include "KoglJawView.h"
#include "KoglMainView.h"
#include "ValueListEditorExt.h"
#include "VariableView.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QPixmap>
#include <QToolBar>

namespace {

// SetImageView uses white when no picture kind is shown and this grey for X-ray, photo and model,
// in the main view and the jaw view alike.
constexpr TColor32 kWhiteBackground = 0xFFFFFFFFu;
constexpr TColor32 kPictureBackground = 0xFFBFBFBFu;
// The alpha commands move in steps of 10 and stop at these limits: from 195 an increase gives 205,
// cut to 200, and from 55 a decrease gives 45, raised to 50. Each command checks only the limit it
// moves towards.
constexpr int kMaxAlpha = 200;
constexpr int kMinAlpha = 50;
constexpr int kAlphaStep = 10;

// The drawing switches whose command name is also their drawing setting's key.
const char* const kDrawingSwitches[] = {
    "ViewShowIdsAction", "ViewShowGuideLinesAction", "ViewShowSymmetryLinesAction", "ViewShowFillAction",
    "ViewShowArchTeethMirrorsAction", "ViewShowArchPerimeterAction", "ViewShowCurvesAction",
    "ViewShowCurveHatchesAction", "ViewShowCurveDefinitionLinesAction", "ViewShowInputSimulationGridAction",
    "ViewShowOutputSimulationGridAction", "ShowContourShadowAction", "ViewLandmarkDefinitionImageAction",
    "ViewColorizedOverlayImagesAction", "ShowRightSideAction", "ShowLeftSideAction", "ShowSurgicalCutlinesAction",
    "ShowNonArticCorrectedTracingAction", "ShowArticCorrectedTracingAction", "ShowOriginalArticulatorAction",
    // only their checked state matters (the statistics read it)
    "StageOneOnlyAction", "ShortDataSetAction", "StageMergeAction"};

// The settings' switches and their commands, in the order they are applied.
struct TViewSwitch {
    // Object name of the command. ApplySwitch goes by this name too, so a command without a branch
    // of its own there must be named like its drawing setting.
    const char* Action;
    const char* Key;
};
// LoadViewSwitches walks this table once and hands each pair to SyncActionWithSetting, which skips
// a command that does not exist.
const TViewSwitch kViewSwitches[] = {
    {"ViewShowArchTeethMirrorsAction", "View.ShowXRayTeethMirrors"},
    {"ViewShowFillAction", "View.ShowToothFill"},
    {"ViewShowArchPerimeterAction", "View.ShowArchPerimeter"},
    {"ViewShowCurvesAction", "View.ShowCurves"},
    {"ViewShowCurveHatchesAction", "View.ShowLandmarkHatches"},
    {"ViewLandmarkDefinitionImageAction", "View.ShowLandmarkDefinitionPicture"},
    {"NSLHorizontalCorrectionAction", "View.NSLHorizontalCorrection"},
    {"OffsetCranialRefAction", "View.OffsetCranialReference"},
    {"DigitizeStandardToothAction", "Digitize.StandardToothLength"},
    {"DigitizeAutoFocusLandmarkAction", "Digitize.AutoFocusLandmark"},
};

// The cursor pictures and where each one points.
struct TCursorPicture {
    // File name in the cursor resource, without folder and ".png"; LoadCursors builds the path
    // from it.
    const char* Name;
    // The pointing pixel, counted from the top left corner of the picture.
    int HotX, HotY;
};
// The position in this table plus one is the cursor number: 1 to 4 are the digitizer cursors
// offered by the ViewDigitizerCursor commands, 5 is the MeasurementCursor set in LoadCursors.
// Reordering or inserting entries shifts these numbers.
const TCursorPicture kCursorPictures[] = {
    {"digitizer", 15, 15}, {"digitizer2", 15, 15}, {"digitizer3", 15, 15}, {"digitizer4", 15, 15},
    {"measurement", 2, 2}};

// The three show-image commands of a picture kind: both images, the current one, the reference one.
struct TShowImageCommands {
    const char* All;
    const char* Current;
    const char* Reference;
};
// The X-ray and photo sets share the same reference command. Its meaning is the same for both, so
// ConnectViewCommands connects it once, and unchecking it for one kind unchecks it for the other.
constexpr TShowImageCommands kXrayShowImage {"ViewShowXrayAndXrayImageAction", "ViewShowXrayCurrentImageAction",
    "ViewShowReferenceImageAction"};
constexpr TShowImageCommands kPhotoShowImage {"ViewShowPhotoAndXrayImageAction", "ViewShowPhotoCurrentImageAction",
    "ViewShowReferenceImageAction"};

// The show-image commands of the picture kind; null for kinds without an overlay.
const TShowImageCommands* ShowImageCommands(EImageView view)
{
    // The result points to a constant, so callers do not own it. They must test for null, which is
    // what IVNoImage and IVModel give.
    if (view == IVXray)
        return &kXrayShowImage;
    if (view == IVPhoto)
        return &kPhotoShowImage;
    return nullptr;
}

} // namespace

// Applies the patient's stored rotation to the main view, in the lateral analysis only. Without a
// patient, main data or a rotation node the view keeps the rotation it has, and nothing is
// repainted.
void MainViewTakesLateralRotation(TKalvoForm& form)
{
    const IXMLPatientPtr patient = form.Patient();
    const IXMLMaindataPtr md = patient ? patient->Maindata() : nullptr;
    if (!md || form.PS->AnalysisView != AVLateral || !md->LateralRotationNode())
        return;
    form.MainView->Rotation = md->LateralRotation();
    form.RepaintMainView();
}

void TKalvoForm::ConnectViewCommands()
{
    // Starting a running timer restarts it, so a burst of DelayedRepaint calls ends in a single
    // repaint of both views, one second after the last call.
    DelayedRepaintTimer.setSingleShot(true);
    DelayedRepaintTimer.setInterval(1000);
    connect(&DelayedRepaintTimer, &QTimer::timeout, this, [this] {
        RepaintMainView();
        RepaintJawView();
    });
    const std::pair<const char*, EAnalysisView> views[] = {{"ViewLateralAction", AVLateral},
        {"ViewFrontalAction", AVFrontal}, {"ViewUpperArchAction", AVUpperArch}, {"ViewLowerArchAction", AVLowerArch},
        {"ViewArticulatorAction", AVArticulator}};
    // The view is copied into v because C++17 does not let a lambda capture a structured binding
    // directly.
    for (const auto& [name, view] : views)
        SetActionHandler(QLatin1String(name), [this, v = view](QAction*) { ViewAnalysisActionExecute(v); });
    SetActionHandler(QStringLiteral("ViewNoImagesAction"), [this](QAction*) { ViewNoImagesActionExecute(); });
    SetActionHandler(QStringLiteral("ViewXrayAction"), [this](QAction*) { ViewXrayActionExecute(); });
    SetActionHandler(QStringLiteral("ViewPhotoAction"), [this](QAction*) { ViewPhotoActionExecute(); });
    SetActionHandler(QStringLiteral("ViewModelAction"), [this](QAction*) { ViewModelActionExecute(); });
    SetActionHandler(QStringLiteral("ViewNoTracingsAction"), [this](QAction* a) { ViewNoTracingsActionExecute(a); });
    SetActionHandler(QStringLiteral("ViewSimulationImageAction"),
                     [this](QAction* a) { ViewSimulationImageActionExecute(a); });
    // Five names for six table entries, as the reference command belongs to both sets. The handler
    // finds out from the current picture kind which set applies.
    for (const char* name : {kXrayShowImage.All, kXrayShowImage.Current, kXrayShowImage.Reference, kPhotoShowImage.All,
             kPhotoShowImage.Current})
        SetActionHandler(QLatin1String(name), [this](QAction* a) { ViewCurrentReferenceImageActionExecute(a); });
    SetActionHandler(QStringLiteral("MiscToggleImagesAction"), [this](QAction*) { MiscToggleImagesActionExecute(); });
    SetActionHandler(QStringLiteral("MiscIncreaseAlphaAction"), [this](QAction*) { MiscIncreaseAlphaActionExecute(); });
    SetActionHandler(QStringLiteral("MiscDecreaseAlphaAction"), [this](QAction*) { MiscDecreaseAlphaActionExecute(); });
    SetActionHandler(QStringLiteral("ViewShowReferenceTracingAction"),
                     [this](QAction* a) { ViewShowReferenceTracingActionExecute(a); });
    // One handler serves every switch in the list; ApplySwitch tells them apart by object name.
    for (const char* name : kDrawingSwitches)
        SetActionHandler(QLatin1String(name), [this](QAction* a) { ViewShowActionExecute(a); });
    SetActionHandler(QStringLiteral("OffsetCranialRefAction"), [this](QAction* a) { OffsetCranialRefActionExecute(a); });
    SetActionHandler(QStringLiteral("NSLHorizontalCorrectionAction"),
                     [this](QAction* a) { NSLHorizontalCorrectionActionExecute(a); });
    SetActionHandler(QStringLiteral("ViewZoomInAction"), [this](QAction*) { ViewZoomInActionExecute(); });
    SetActionHandler(QStringLiteral("ViewZoomOutAction"), [this](QAction*) { ViewZoomOutActionExecute(); });
    SetActionHandler(QStringLiteral("ViewCenterPictureAction"), [this](QAction*) { ViewCenterPictureActionExecute(); });
    // The handler reads the cursor number from the action's data, not from its name, so each of
    // these actions must carry its number there.
    for (int i = 1; i <= 4; ++i)
        SetActionHandler(QStringLiteral("ViewDigitizerCursor%1Action").arg(i),
                         [this](QAction* a) { ViewDigitizerCursorActionExecute(a); });
    // The callback holds a bare pointer to the form, so it may run only while the form exists.
    MainView->OnSimulationImageProgress = [this](QObject* sender, const QString& text) {
        SimulationImageProgress(sender, text);
    };
}

// ---------------------------------------------------------------------------
// Analysis view, picture kind and overlay images

void TKalvoForm::SetAnalysisView(EAnalysisView view)
{
    // The state is set first because the steps below depend on it: MainViewTakesLateralRotation,
    // for one, reads PS->AnalysisView and not the parameter.
    PS->AnalysisView = view;
    // This text is also the key for the variable definitions and for the stage's analysis, besides
    // being the caption in the value list editor.
    const QString name = AnalysisViewToStr(view);
    // The picture commands are hidden together, then those that suit the view come back. The
    // articulator has no case that shows one, so it ends with none.
    for (const char* picture : {"ViewModelAction", "ViewXrayAction", "ViewPhotoAction"})
        SetActionVisible(QLatin1String(picture), false);
    // Each analysis view starts with its own default picture kind. A photo chosen in the lateral
    // view is therefore back to X-ray after a switch to another view and back.
    switch (view) {
    case AVLateral:
    case AVFrontal:
        SetActionVisible(QStringLiteral("ViewXrayAction"), true);
        SetActionVisible(QStringLiteral("ViewPhotoAction"), true);
        SetImageView(IVXray);
        break;
    case AVUpperArch:
    case AVLowerArch:
        SetActionVisible(QStringLiteral("ViewModelAction"), true);
        SetImageView(IVModel);
        break;
    case AVArticulator:
        SetImageView(IVNoImage);
        break;
    }
    // A view without definitions passes null, which leaves the grid with its heading row only.
    if (VariableView)
        VariableView->SetVariableDefs(VariableDefinitions ? VariableDefinitions->GetVariableDefs(name) : nullptr);
    const IXMLPatientPtr patient = Patient();
    // This must come after SetImageView, which enables the digitizing command by
    // CanStartDigitizing alone. Outside the stage state the command is switched off again here.
    if (PS->State == SStage) {
        EnableAction(QStringLiteral("DigitizeStartAction"), CanStartDigitizing());
        EnableAction(QStringLiteral("AnalysisAddAction"), PS->CanAddAnalysis());
        EnableAction(QStringLiteral("AnalysisDeleteAction"), patient && patient->CanDeleteAnalysis(PS->CurrentAnalysis));
        EnableAction(QStringLiteral("StagePhotoDeleteAction"), patient && patient->CanDeletePhoto(PS->CurrentAnalysis));
    } else {
        EnableAction(QStringLiteral("DigitizeStartAction"), false);
    }
    QAction* simulationImage = Action(QStringLiteral("ViewSimulationImageAction"));
    SetActionVisible(simulationImage, true);
    // The view's flag is taken from the command's check mark, so the two agree after each change
    // of analysis view.
    MainView->ViewSimulationImage = simulationImage->isChecked();
    SndValueListEditor->SetActiveCaption(name);
    try {
        // A hidden editor gets neither the focus nor a selection. Selecting also needs a current
        // stage that holds an analysis of this name; otherwise the selection stays as it was.
        if (SndValueListEditor->isVisible()) {
            SndValueListEditor->setFocus();
            const IXMLStagePtr stage = PS->CurrentStage();
            if (PS->State == SStage && stage)
                if (const IXMLPointDataPtr analysis = stage->GetAnalysis(name))
                    SndValueListEditor->SelectNode(analysis);
        }
    } catch (const EKalvoError&) {
        // The row is only a convenience; the view switch goes on without it.
    }
    SndValueListEditor->viewport()->update();
    PS->DetermineInputPictures();
    // The signs are written on each switch, so the -1 of the articulator does not linger when
    // another view follows it.
    const double sign = view == AVArticulator ? -1.0 : 1.0;
    MainView->SignX = sign;
    MainView->SignY = sign;
    MainView->ResetWorld();
    // The articulator has no picture to place: the view starts on its whole drawing.
    if (view == AVArticulator)
        MainView->CenterOnDrawing();
    // The stored rotation is applied after ResetWorld and the signs, once the view has been set up
    // for the new analysis.
    MainViewTakesLateralRotation(*this);
    RepaintMainView();
    // An open has just computed every variable.
    if (!Loading)
        UpdateCurrentVariables();
}

// Makes one picture kind current: background, check marks, contour flags and the digitizing
// command follow from it. It does not repaint, which is left to the callers. Calling it with the
// kind already shown is useful too, as it derives the contour flags again after a drawing switch
// has changed.
void TKalvoForm::SetImageView(EImageView view)
{
    PS->ImageView = view;
    const TColor32 background = view == IVNoImage ? kWhiteBackground : kPictureBackground;
    MainView->SetBackgroundColor(background);
    JawView->SetBackgroundColor(background);
    const std::pair<const char*, EImageView> commands[] = {{"ViewNoImagesAction", IVNoImage},
        {"ViewXrayAction", IVXray}, {"ViewPhotoAction", IVPhoto}, {"ViewModelAction", IVModel}};
    // The four commands act as a radio group kept by hand: each is unchecked, then the one for the
    // new kind is checked.
    for (const auto& [name, kind] : commands)
        CheckAction(QLatin1String(name), false);
    for (const auto& [name, kind] : commands)
        if (kind == view)
            CheckAction(QLatin1String(name), true);
    // The alternative facial contour is the contour of the other picture kind.
    TDrawingSettings& ds = *StandardDrawingSettings;
    // The contour of the shown kind is drawn normally and the other one only as a shadow, if
    // ShowContourShadow is on. With an X-ray and that setting on, ShowXrayContour and
    // ShowPhotoContourShadow are true and the other two false. Without a picture, or with a model,
    // the four flags keep their last values.
    if (view == IVXray) {
        ds.ShowXrayContour = true;
        ds.ShowXrayContourShadow = false;
        ds.ShowPhotoContour = false;
        ds.ShowPhotoContourShadow = ds.ShowContourShadow;
    } else if (view == IVPhoto) {
        ds.ShowPhotoContour = true;
        ds.ShowPhotoContourShadow = false;
        ds.ShowXrayContour = false;
        ds.ShowXrayContourShadow = ds.ShowContourShadow;
    }
    EnableAction(QStringLiteral("DigitizeStartAction"), CanStartDigitizing());
}

// Chooses between both images, the current one and the reference. The choice is stored even for a
// kind without show-image commands; only the check marks are skipped then. Repainting is up to the
// caller.
void TKalvoForm::SetSelectView(ESelectView view)
{
    PS->SelectView = view;
    const TShowImageCommands* commands = ShowImageCommands(PS->ImageView);
    if (!commands)
        return;
    for (const char* name : {commands->All, commands->Current, commands->Reference})
        CheckAction(QLatin1String(name), false);
    // A value other than SVAll and SVCurrent counts as the reference.
    const char* chosen = view == SVAll ? commands->All : view == SVCurrent ? commands->Current : commands->Reference;
    CheckAction(QLatin1String(chosen), true);
}

// Unlike SetSelectView this clears the commands of both picture kinds and checks none, not even
// the one for the current image, although SVCurrent is stored.
void TKalvoForm::ResetSelectView()
{
    PS->SelectView = SVCurrent;
    for (const TShowImageCommands* commands : {&kXrayShowImage, &kPhotoShowImage})
        for (const char* name : {commands->All, commands->Current, commands->Reference})
            CheckAction(QLatin1String(name), false);
}

void TKalvoForm::ViewAnalysisActionExecute(EAnalysisView view)
{
    SetAnalysisView(view);
    // The name is put together from the view's text, so AnalysisViewToStr must return the middle
    // part of the names in ConnectViewCommands, such as "UpperArch" for ViewUpperArchAction.
    CheckAction(QStringLiteral("View%1Action").arg(AnalysisViewToStr(view)), true);
}

// The chosen overlay image in PS->SelectView and the overlay commands are left as they are.
void TKalvoForm::ViewNoImagesActionExecute()
{
    SetImageView(IVNoImage);
    RepaintMainView();
    RepaintJawView();
}

void TKalvoForm::ViewXrayActionExecute()
{
    SetImageView(IVXray);
    // The picture kind is set before the input pictures are determined, and IsOverlay is asked
    // only after both. An overlay starts with both images shown, a single picture with the current
    // one.
    PS->DetermineInputPictures();
    if (PS->IsOverlay) {
        EnableOverlayActions(true);
        SetSelectView(SVAll);
    } else {
        EnableOverlayActions(false);
        SetSelectView(SVCurrent);
    }
    RepaintMainView();
    RepaintJawView();
}

void TKalvoForm::ViewPhotoActionExecute()
{
    SetImageView(IVPhoto);
    PS->DetermineInputPictures();
    // Photos get their overlay commands whether or not IsOverlay is set, and start with the
    // current image alone.
    EnableOverlayActions(true);
    SetSelectView(SVCurrent);
    RepaintMainView();
    RepaintJawView();
}

void TKalvoForm::ViewModelActionExecute()
{
    SetImageView(IVModel);
    PS->DetermineInputPictures();
    // Models have no show-image commands, so this only stores SVCurrent and touches no check mark.
    SetSelectView(SVCurrent);
    if (!PS->IsOverlay)
        EnableOverlayActions(false);
    RepaintMainView();
    RepaintJawView();
}

void TKalvoForm::ViewNoTracingsActionExecute(QAction* Sender)
{
    // A checked command means tracings are hidden, so the sense is reversed here.
    PS->TracingView = Sender->isChecked() ? TVNoTracing : TVTracing;
    RepaintMainView();
}

void TKalvoForm::ViewSimulationImageActionExecute(QAction* Sender)
{
    // Once the simulated photo is switched off it stays off until the program checks the command again.
    if (MainView->ViewSimulationImage)
        CheckAction(Sender, false);
    // If the simulated photo was showing, the mark has just been cleared and this reads false.
    // Otherwise the view takes over the state the command came with.
    MainView->ViewSimulationImage = Sender->isChecked();
    RepaintMainView();
}

void TKalvoForm::ViewCurrentReferenceImageActionExecute(QAction* Sender)
{
    const TShowImageCommands* commands = ShowImageCommands(PS->ImageView);
    // The sender is compared with the set of the shown kind only. A photo command arriving while
    // an X-ray is shown matches nothing, and the view is merely repainted.
    if (commands) {
        const QString name = Sender->objectName();
        if (name == QLatin1String(commands->All))
            SetSelectView(SVAll);
        else if (name == QLatin1String(commands->Current))
            SetSelectView(SVCurrent);
        else if (name == QLatin1String(commands->Reference))
            SetSelectView(SVReference);
    }
    RepaintMainView();
}

void TKalvoForm::MiscToggleImagesActionExecute()
{
    if (const TShowImageCommands* commands = ShowImageCommands(PS->ImageView)) {
        const QAction* current = Action(QLatin1String(commands->Current));
        // From the current image this goes to the reference; from the reference, or from both
        // images together, it goes to the current one.
        SetSelectView(current && current->isChecked() ? SVReference : SVCurrent);
    }
    RepaintMainView();
}

void TKalvoForm::MiscIncreaseAlphaActionExecute()
{
    MainView->SetMasterAlpha(std::min(MainView->MasterAlpha() + kAlphaStep, kMaxAlpha));
}

void TKalvoForm::MiscDecreaseAlphaActionExecute()
{
    MainView->SetMasterAlpha(std::max(MainView->MasterAlpha() - kAlphaStep, kMinAlpha));
}

void TKalvoForm::ViewShowReferenceTracingActionExecute(QAction* Sender)
{
    // The handler flips the check mark itself and reads it back, so the new setting is the
    // opposite of the state the command arrives with.
    CheckAction(Sender, !Sender->isChecked());
    PS->ShowReferenceTracing = Sender->isChecked();
    RepaintMainView();
}

// ---------------------------------------------------------------------------
// Drawing switches

void TKalvoForm::ApplySwitch(QAction* action)
{
    // Copies a command's check mark to the place that holds the switch. Four names have a field of
    // their own; the rest go to ChangeSetting with the name as key. The mark must already have its
    // new value, and the caller repaints.
    const QString name = action->objectName();
    const bool on = action->isChecked();
    if (name == QLatin1String("NSLHorizontalCorrectionAction"))
        PS->NSLHorizontalCorrection = on;
    else if (name == QLatin1String("OffsetCranialRefAction"))
        StandardDrawingSettings->ShowOffsetCranialRef = on;
    else if (name == QLatin1String("DigitizeStandardToothAction"))
        PS->StandardTooth = on;
    else if (name == QLatin1String("DigitizeAutoFocusLandmarkAction"))
        MainView->AutoFocusLandmark = on;
    else {
        // The tooth fill is held in two places, so this field is written along with the drawing
        // setting.
        if (name == QLatin1String("ViewShowFillAction"))
            PS->PreDigitizeShowFill = on;
        StandardDrawingSettings->ChangeSetting(name, on);
    }
}

void TKalvoForm::ViewShowActionExecute(QAction* Sender)
{
    ApplySwitch(Sender);
    // The kind stays the same, but the call works out the shadow flags again. Without it a change
    // of ShowContourShadow would not reach them until the next change of picture kind.
    SetImageView(PS->ImageView);
    RepaintMainView();
    RepaintJawView();
}

void TKalvoForm::OffsetCranialRefActionExecute(QAction* Sender)
{
    ViewShowActionExecute(Sender);
}

void TKalvoForm::NSLHorizontalCorrectionActionExecute(QAction* Sender)
{
    ViewShowActionExecute(Sender);
}

void TKalvoForm::LoadViewSwitches()
{
    for (const TViewSwitch& s : kViewSwitches)
        SyncActionWithSetting(Action(QLatin1String(s.Action)), QLatin1String(s.Key));
    // A text other than "Right" or "Left", an empty one included, keeps the present orientation.
    const QString face = Environment->GetPropertyText(QStringLiteral("View.FaceOrientation"));
    if (face == QLatin1String("Right"))
        PS->FaceOrientation = FORight;
    else if (face == QLatin1String("Left"))
        PS->FaceOrientation = FOLeft;
}

void TKalvoForm::SyncActionWithSetting(QAction* action, const QString& key)
{
    if (!action)
        return;
    const bool on = Environment->GetBoolean(key);
    // With the mark already as set, nothing is applied. This relies on the mark and the value
    // behind it agreeing beforehand.
    if (action->isChecked() == on)
        return;
    // The mark goes first because ApplySwitch reads the new value from it.
    CheckAction(action, on);
    ApplySwitch(action);
    const QString name = action->objectName();
    // The view switches change what both views draw; the others only a field.
    if (name.startsWith(QLatin1String("View"))) {
        SetImageView(PS->ImageView);
        RepaintMainView();
        RepaintJawView();
    }
}

// ---------------------------------------------------------------------------
// Zoom, position and cursors

void TKalvoForm::ViewZoomInActionExecute()
{
    MainView->ZoomIn();
}

void TKalvoForm::ViewZoomOutActionExecute()
{
    MainView->ZoomOut();
}

void TKalvoForm::ViewCenterPictureActionExecute()
{
    // Without a picture the origin is no place to look at: the drawing is.
    if (PS->AnalysisView == AVArticulator)
        MainView->CenterOnDrawing();
    else
        MainView->CenterAt(0, 0);
}

void TKalvoForm::ViewDigitizerCursorActionExecute(QAction* Sender)
{
    const int number = Sender->data().toInt();
    // The visible cursor is exchanged only if it is the digitizer cursor, so a measurement cursor
    // in use stays. The test needs the old number and so must come before DigitizerCursor is
    // overwritten.
    if (MainView->cursor() == ScreenCursor(DigitizerCursor))
        MainView->setCursor(ScreenCursor(number));
    DigitizerCursor = number;
    for (int i = 1; i <= 4; ++i)
        CheckAction(QStringLiteral("ViewDigitizerCursor%1Action").arg(i), false);
    CheckAction(Sender, true);
}

QCursor TKalvoForm::ScreenCursor(int number) const
{
    // Numbers start at 1: with the five cursors loaded, 5 gives index 4 and 6 gives the arrow.
    // Before LoadCursors has run the list is empty and each number gives the arrow.
    if (number < 1 || number > int(ScreenCursors.size()))
        return QCursor(Qt::ArrowCursor);
    return ScreenCursors[size_t(number - 1)];
}

void TKalvoForm::LoadCursors()
{
    // Registers the cursor resource explicitly, which Qt requires when it is linked in from a
    // static library. It has to happen before the first ":/cursors" path is opened.
    Q_INIT_RESOURCE(cursors);
    CheckAction(QStringLiteral("ViewDigitizerCursor1Action"), true);
    DigitizerCursor = 1;
    MeasurementCursor = 5;
    // Emptied first so that a second call does not append and the numbers still start at the first
    // picture.
    ScreenCursors.clear();
    for (const TCursorPicture& c : kCursorPictures) {
        const QPixmap picture(QStringLiteral(":/cursors/%1.png").arg(QLatin1String(c.Name)));
        // A picture that fails to load is replaced by a cross instead of being skipped, which
        // keeps the numbers of the later cursors right.
        ScreenCursors.push_back(picture.isNull() ? QCursor(Qt::CrossCursor) : QCursor(picture, c.HotX, c.HotY));
    }
}

void TKalvoForm::SetCursorAll(const QCursor& cursor)
{
    // The wait cursor goes on Qt's override stack, which covers the whole application and leaves
    // the widgets' own cursors alone.
    if (cursor.shape() == Qt::WaitCursor) {
        QApplication::setOverrideCursor(cursor);
        return;
    }
    // Each wait cursor added one entry to the stack, so the loop removes them down to the last. A
    // single restore would leave the hourglass up after nested waits.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    // Entries may be null and are skipped. The list type is spelled out so that the different
    // widget pointers convert to QWidget*.
    for (QWidget* w : std::initializer_list<QWidget*> {MainView, JawView, ToolBar1, ToolBar2, StatusBar, menuBar(),
             Maindata, SndValueListEditor})
        if (w)
            w->setCursor(cursor);
}

void TKalvoForm::DelayedRepaint()
{
    // Calls at 0, 400 and 900 ms lead to one repaint at about 1900 ms.
    DelayedRepaintTimer.start();
}

void TKalvoForm::SimulationImageProgress(QObject* /*sender*/, const QString& text)
{
    SetStatusMessage(text);
}
