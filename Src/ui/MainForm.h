#pragma once
// The main window: owner of the settings, the definition files, the open
// patient document, the session and the views for the program's run; its
// start-up, its panels, its status line and the road that loads a patient.

#include "CommandLine.h"
#include "StartupFiles.h"
#include "StatusLine.h"

#include "DrawingSettings.h"
#include "Patient.h"
#include "PatientSelector.h"
#include "Picture.h"
#include "Prompter.h"
#include "SaveFile.h"
#include "hash.h"

#include <QCursor>
#include <QMainWindow>
#include <QStringList>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QPainter;
class QSoundEffect;
class QComboBox;
class QUrl;
class THelpWindow;
class THistory;
class QFileDialog;
class QToolBar;
class QSplitter;
class TKalvoPrintDialog;
class TPatientLock;
struct TLockHolder;
class TKalvoPrinterEx;
class TKOGLJawView;
class TKOGLMainView;
class TValueListEditorExt;
class TVariableView;

// The width of the right panel for a screen of that width: 500 pixels on 1920.
int RightPanelWidth(int screenWidth);
// The width of the left panel for content that needs that width and a room that
// leaves the main view its film: the content's, within the room, never below 257.
int LeftPanelWidth(int content, int room);
// The zoom ratio for "View.DefaultZoom" zoom on a screen of that height: zoom x 1200 / height.
double DefaultZoomRatio(double zoom, int screenHeight);
// The definition picture of the landmark in System/PointDefinitions/ of the folder
// ("rpd_" + id while the reference is superimposed, else "pd_" + id, ".jpg"); empty
// for an id that is not a plain file name or a file that does not exist.
QString LandmarkDefinitionPictureFile(const QString& exeFolder, const QString& id, bool reference);
// The status text of a length measured from (x1, y1) to (x2, y2) (0.01 mm) on a
// picture of that enlargement (per cent): millimetres, and the enlargements at which
// objects of 30, 40 and 50 mm would measure as drawn.
QString MeasureLengthText(double x1, double y1, double x2, double y2, double length, double enlargement);
class TKalvoForm;
// The main view takes the main data's lateral rotation while "Lateral" is shown.
void MainViewTakesLateralRotation(TKalvoForm& form);

class TKalvoForm : public QMainWindow {
    Q_OBJECT
public:
    // Runs the whole start-up (FormCreate) with these arguments (the program's path
    // first). A start that fails has shown its message; StartFailed() is then true.
    explicit TKalvoForm(const QStringList& arguments, QWidget* parent = nullptr);
    ~TKalvoForm() override;

    // Whether the start stopped at a step; StartError is the message it showed.
    bool StartFailed() const { return FStartFailed; }
    QString StartError() const { return FStartError; }
    // Whether no patient document was named: the window closes as soon as the loop runs.
    bool NoDocument() const { return FNoDocument; }

    // ---- start-up -------------------------------------------------------------
    void FormCreate();
    void LoadEnvironment();
    void LoadInitializationFiles();
    // "View.DefaultZoom" x 1200 / the screen height. Throws (file, line and key)
    // when the setting cannot be read.
    double GetDefaultZoomRatio() const;
    void CreateViews();
    void ConnectViews();
    void BindRegimenStructures();
    void InitPanelLayout();
    // The one-shot load of every stage's pictures one second after the start.
    void TimerCommandlineParametersTimer();

    // ---- command line ---------------------------------------------------------
    void ParseCommandLine();
    // False when no document was named; else opens or creates it, writes the identity and returns true.
    bool OpenCommandLineFile();

    // ---- patient file ---------------------------------------------------------
    void NewPatientDocument();
    void InsertIdentifierNodes();
    // Reads, upgrades and shows the file; the open patient is replaced only when the
    // file reads and upgrades (and, when asked, recomputes without an unreadable number);
    // otherwise a message names the file (and line), the open patient stays and false is returned.
    bool LoadPatientDocument(const QString& fileName, bool refuseUnreadableNumbers = false);
    void LoadPatientFile(const QString& closingStatus);
    // Where every road into a patient ends: the lateral X-ray view with its commands
    // checked, unmirrored and unrotated at the default zoom, no overlay, the variable
    // grid rebuilt; whatever view, picture kind, zoom or overlay was shown before.
    void ShowPatientFromStart();
    // The read document becomes the open patient under that file name and identifier
    // mask; statistics mode is left first, as a patient read from a file is no mean patient.
    // loaded is the file as it was when the document was read from it.
    void AdoptPatientDocument(std::unique_ptr<TXMLDocument> doc, const QString& fileName, const QString& mask,
                              const TFileFingerprint& loaded = {});
    // The window now holds fileName (empty: none): the lock beside the last file goes,
    // the new one is taken (a message says when another instance has it open, unless
    // holderTold: the user was asked about that instance already), and loaded is what
    // a later save checks the file against.
    void HoldPatientFile(const QString& fileName, const TFileFingerprint& loaded, bool holderTold = false);
    // Asks what a save does with fileName, which someone changed after this patient
    // was read from or last saved to it: replace it (PBYes), save under another
    // name (PBNo) or nothing (PBCancel).
    EPromptButton AskReplacingChangedFile(const QString& fileName);
    void LoadStageImages(bool repaintAfterFirstStage);
    void UpdateCaption();
    void StampDocumentVersion();
    void SetModified();
    // Recomputes the whole patient; whether the pass ran to its end.
    bool UpdatePatient();
    // Sets what the patient's variables read of the window before it is recomputed
    // for showing: "Use Stage1 As DiffRef" as checked, and every data set shown.
    void PrepareRecomputation(const IXMLPatientPtr& patient);
    void RepaintMainView();
    // RepaintMainView after a change of the current stage's landmarks alone: only
    // its tracing is rebuilt when nothing else shown can have changed with it.
    void RepaintCurrentSet();
    void RepaintJawView();
    QString GetAnalysisViewName() const;

    // ---- status line ----------------------------------------------------------
    void SetStatusMessage(const QString& text) { Status->SetStatusMessage(text); }
    void SetStatusError(const QString& text) { Status->SetStatusError(text); }
    // A warning on the status line; during the start it is also kept for the start's box.
    void SetStatusWarning(const QString& text);
    void SetStatusHint(const QString& text) { Status->SetStatusHint(text); }
    void SetStatusHelp(const QString& text) { Status->SetStatusHelp(text); }
    void UpdateStatusBar() { Status->UpdateStatusBar(); }
    // The views' notification: the kind (an ENotification) picks the setter.
    void ViewNotification(const QString& text, int kind);

    // ---- variables (VariableCommands.cpp) -------------------------------------
    // One checkable command "Variable: " + name per definition set in the "Var&iable"
    // menu, the name kept in its data; the designation and difference-reference commands.
    void CreateVariableSetActions();
    // Makes the set of that name current and recomputes; an unknown name keeps the
    // current set and warns on the status line.
    void SelectVariableDefsSet(const QString& Name);
    // Checks "Designation: Definition" for "Definition", else "Designation: Name".
    void CheckDesignationAction(const QString& Designation);
    void VariableSetActionExecute(QAction* Sender);
    void VariableDesignationActionExecute(QAction* Sender);
    void VariableStage1AsReferenceActionExecute();
    // Evaluates every view (or the current one) on the open patient, then refreshes the grid.
    void UpdateAllVariables();
    void UpdateCurrentVariables();
    // One column per visible data set; rebuilt when their number changed, while
    // digitizing or when forced, else only repainted.
    void RefreshVariableView(bool Force);
    QActionGroup* VariableSetGroup = nullptr;
    QAction* VariableDesignationNameAction = nullptr;
    QAction* VariableDesignationDefinitionAction = nullptr;
    QAction* VariableStage1AsReferenceAction = nullptr;

    // ---- command set (CommandTable.cpp) -----------------------------------------
    // A command's work; the command itself comes as the argument.
    using TCommandHandler = std::function<void(QAction*)>;
    // Every command of the window as a named action in ActionTable, the menus and the tool bar.
    void BuildActionTable();
    // The command of that name, or nullptr.
    QAction* Action(const QString& name) const;
    // What the command of that name does when triggered (replaces an earlier handler).
    void SetActionHandler(const QString& name, TCommandHandler handler);
    // The hook, then the command's handler; an error ends as a message, never in the event loop.
    void RunCommand(QAction* action);
    // Runs before every command: ends a landmark fixer unless the command works on the
    // overlay, then commits a value typed but not yet confirmed in either grid.
    void ActionManagerExecute(QAction* action);
    // Commits a value typed but not yet confirmed in either grid, so that what comes
    // next (a command, a landmark clicked, an undo) neither loses nor skips it. With
    // typedOnly, a row whose text is unchanged is not checked again.
    void CommitGridRows(bool typedOnly = false);
    void ShowAction(QAction* action, bool on);
    void EnableAction(QAction* action, bool on);
    void SetActionVisible(QAction* action, bool on);
    void CheckAction(QAction* action, bool on);
    void ShowAction(const QString& name, bool on) { ShowAction(Action(name), on); }
    void EnableAction(const QString& name, bool on) { EnableAction(Action(name), on); }
    void SetActionVisible(const QString& name, bool on) { SetActionVisible(Action(name), on); }
    void CheckAction(const QString& name, bool on) { CheckAction(Action(name), on); }
    void RefreshToolBar();
    // Printing is always possible: a PDF file is offered beside the system's printers.
    bool HasPrinters() const;
    QToolBar* ToolBar1 = nullptr;
    QToolBar* ToolBar2 = nullptr;
    // The tool bar's separator in front of the overlay commands.
    QAction* OverlaySeparator = nullptr;
    QHash<QString, TCommandHandler> CommandHandlers;

    // ---- file commands (FileCommands.cpp) ---------------------------------------
    void ConnectFileCommands();
    // New: a digitizing walk is stopped first, then the unsaved-changes question.
    void FileNewActionExecute();
    // Open: the question, the dialog, then the file replaces the open patient only
    // when it reads, upgrades and recomputes; otherwise one message and nothing changes.
    void FileOpenActionExecute();
    // Save to the patient's file, or Save As without one; false when nothing was saved.
    bool FileSaveActionExecute();
    // The Save As dialog, its replace question and the save; false when cancelled or failed.
    bool FileSaveAsActionExecute();
    // The dialog's folder "Data.AnalyPath", its filter and the proposed name.
    void FileSaveAsActionBeforeExecute(QFileDialog& dialog);
    // How a save with its questions ended: saved, not saved, or the user wants another name.
    enum class ESaveOutcome { Saved, NotSaved, OtherName };
    // Saves to the chosen name, asking first when it exists or another instance holds
    // it; NotSaved (with a message when it failed) or OtherName when it did not save.
    ESaveOutcome FileSaveAsActionAccept(const QString& fileName);
    // Asks about unsaved changes; false when the user cancels or the asked-for save did not happen.
    bool QuerySaveChanges();
    // Writes the open patient to the file atomically; throws EFileError when it cannot
    // (the old file, the file name and Modified then stay as they were).
    void SaveDocument(const QString& fileName);
    // As SaveDocument, but only when allowed says so of the file as found under the
    // folder's lock (see SaveIfAllowed); else saves nothing and returns false. found
    // is the file as the decision left it; wait is told while the lock is awaited.
    // holderTold: the user agreed to replace the file of another instance that holds it.
    bool SaveDocumentIfAllowed(const QString& fileName, const std::function<bool(const TFileFingerprint&)>& allowed,
                               TFileFingerprint& found, const TSaveWait& wait = {}, bool holderTold = false);
    // Recomputes and saves: the file this patient was read from only while nobody
    // changed it, any other name only while it is free and held by no other
    // instance; else the question decides (No opens Save As). A failure is shown,
    // and the status line says the patient is not saved; false then.
    bool SavePatientAs(const QString& fileName);
    // The save of SavePatientAs; saveAs asks about replacing even the file this patient was read from.
    ESaveOutcome SaveWithQuestions(const QString& fileName, bool saveAs);
    // Asks whether a save replaces fileName, which exists (exists) or is held open
    // by holder (when given): Yes or No.
    EPromptButton AskReplacingExistingFile(const QString& fileName, bool exists, const TLockHolder* holder);
    // Closes the window as File > Exit does when the system or the desktop session
    // asks the program to end (SIGTERM, SIGHUP, a session manager's quit). Attended,
    // the closing question decides; unattended, a modified patient is first kept in
    // a recovery copy (WriteRecoveryCopy) and the window closes without a question.
    // Returns whether the window closed; a request while one is being answered is dropped.
    bool QuitRequested(bool attended);
    // Writes the open patient to "<name>.recovered-<date>-<time>.k4xd" beside its
    // file (in the user's folder when it has none or that folder cannot take it)
    // and notes the copy for the next start. Returns the copy's name; empty when
    // it could not be written (the cause is shown).
    QString WriteRecoveryCopy();
    // Shows the recovery copies that an ended run noted, once, and forgets them.
    void ReportRecoveryCopies();
    // The main data's "Identifier", else the person number (empty when blank or for a
    // statistics mean patient).
    QString GetPatientFileIdentifier() const;
    // Runs Stop while digitizing; false when the walk still runs afterwards.
    bool StopDigitizing();
    // Throws EXMLParseError for a file with a document type declaration.
    static void RefuseDocumentType(const QString& fileName);
    // Throws EConvertError when the recomputation of the patient cannot read a stored number.
    // The recomputation is the one that showing the patient runs: it is kept for that.
    void RefuseUnreadableNumbers(const IXMLPatientPtr& patient);

    // ---- command states (CommandStates.cpp) -------------------------------------
    // The four command states: no data set, a stage, a simulation, digitizing.
    void ResetActionStates();
    void SetStageActionStates();
    void SetSimulationActionStates();
    void SetDigitizingActionStates();
    // Shows and enables, or hides and disables, the commands that work on the overlay.
    void EnableOverlayActions(bool on);
    // Enables or disables Stage1 to Stage9 (the digitizing start switches them off).
    void EnableStageActions(bool on);
    // Paints a tool bar's background: grey 240 rising by one per row to white from row 15 on.
    void ToolBarCustomDraw(QPainter& painter, int width, int height);
    // Both tool-bar rows paint their background with ToolBarCustomDraw.
    void InstallToolBarCustomDraw();
    // Save, Save As, Consolidate, Stop, the data-set list and Simulation1..9 as the state wants.
    void SetDataSetActionStates(bool digitizing);
    void SetNumberedActionsEnabled(const QString& kind, bool on);
    void SetViewActionStates(bool lateral, bool others);
    // Whether Add Stage is offered: a patient that may get a stage, outside statistics mode.
    bool CanAddStageNow() const;
    // Skip, Delete and Accept Reference, the walk's own commands.
    void SetWalkActionsEnabled(bool on);
    // What a stage and a simulation state share: a data set shown, no walk, Export,
    // Print, the views, the stage commands and Add Stage offered.
    void SetDataSetShownActionStates();

    // ---- sounds (Sounds.cpp) ----------------------------------------------------
    void InitializeSounds();
    // Plays the sound of that name asynchronously; an unknown name plays nothing.
    void PlaySound(const QString& name);
    // "finish" at the end of the landmark sequence, "whoosh" when the next one may be skipped, else "ding".
    void PlayDigitizerSound();
    // The cached effect of the sound (names without regard to case), made on first use;
    // null when there is no such sound.
    QSoundEffect* SoundEffect(const QString& name);
    // Sound name (upper case) to its QSoundEffect, owned by the window.
    THash SoundTable;

    // ---- digitizing start (DigitizingCommands.cpp) ------------------------------
    // Whether the current stage may be digitized in the current view.
    bool CanStartDigitizing();

    // ---- view commands (ViewCommands.cpp) ---------------------------------------
    void ConnectViewCommands();
    // Shows the analysis view: its picture commands and picture kind, its variable
    // definitions, the digitizing commands of the stage state, the axes (mirrored for
    // "Articulator"), the main view reset and repainted, its variables recomputed.
    void SetAnalysisView(EAnalysisView view);
    // Shows the picture kind: background, picture commands, the contour switches, Start.
    void SetImageView(EImageView view);
    // Which images an overlay shows; the overlay commands of the picture kind follow.
    void SetSelectView(ESelectView view);
    // The overlay images as at the start: the current image, none of the show-image commands checked.
    void ResetSelectView();
    // One cursor on both views, the tool bars, the status line, the menu bar and both
    // grids; Qt::WaitCursor becomes the application's override cursor until another comes.
    void SetCursorAll(const QCursor& cursor);
    // Repaints both views once, a second from now (a newer call starts the second again).
    void DelayedRepaint();
    // The simulated photo's progress text becomes the status message.
    void SimulationImageProgress(QObject* sender, const QString& text);
    // The screen cursor of that number: 1 to 4 the digitizing cursors, 5 the measuring
    // cursor; the arrow for any other number.
    QCursor ScreenCursor(int number) const;
    // Makes the five screen cursors from the cursor pictures; cursor 1 is chosen (step 17).
    void LoadCursors();
    // The settings' view and digitizing switches applied to their commands.
    void LoadViewSwitches();
    // The command's checked state := the setting's Boolean; only a change applies its switch.
    void SyncActionWithSetting(QAction* action, const QString& key);
    // What the switch command does with its checked state (the drawing setting, the
    // session's or the main view's field), without repainting.
    void ApplySwitch(QAction* action);
    void ViewAnalysisActionExecute(EAnalysisView view);
    void ViewNoImagesActionExecute();
    void ViewXrayActionExecute();
    void ViewPhotoActionExecute();
    void ViewModelActionExecute();
    void ViewNoTracingsActionExecute(QAction* Sender);
    void ViewSimulationImageActionExecute(QAction* Sender);
    // The five show-image commands: both, current or reference image of the picture kind.
    void ViewCurrentReferenceImageActionExecute(QAction* Sender);
    void MiscToggleImagesActionExecute();
    void MiscIncreaseAlphaActionExecute();
    void MiscDecreaseAlphaActionExecute();
    void ViewShowReferenceTracingActionExecute(QAction* Sender);
    // The drawing switches: the drawing setting of the command takes its checked state.
    void ViewShowActionExecute(QAction* Sender);
    void OffsetCranialRefActionExecute(QAction* Sender);
    void NSLHorizontalCorrectionActionExecute(QAction* Sender);
    void ViewZoomInActionExecute();
    void ViewZoomOutActionExecute();
    void ViewCenterPictureActionExecute();
    void ViewDigitizerCursorActionExecute(QAction* Sender);
    // The digitizing cursor chosen, 1 to 4, and the measuring cursor's number.
    int DigitizerCursor = 1;
    int MeasurementCursor = 5;
    // One shot, 1000 ms: both views repaint.
    QTimer DelayedRepaintTimer;
    std::vector<QCursor> ScreenCursors;

    // ---- digitizing, fixers and measuring (DigitizingCommands.cpp) --------------
    void ConnectDigitizingCommands();
    // Ends a running landmark fixer, putting its points in their final place.
    void EndFixerMode();
    // The landmark whose grid row was selected ("photo." + id on the photo), the kind of
    // fixer it arms, and the one-shot 300 ms timer that starts that fixer.
    QString FixerPointName;
    EModeView FixerType = MVNormal;
    QTimer FixerTimer;
    void DigitizeStartActionExecute();
    // Asks "Stop and delete points?"; Yes deletes the set's landmarks and ends the walk.
    void DigitizeStopActionExecute();
    void DigitizeSkipActionExecute();
    void DigitizeDeleteActionExecute();
    void DigitizeAcceptReferenceActionExecute();
    void DigitizeStandardToothActionExecute(QAction* Sender);
    void DigitizeAutoFocusLandmarkActionExecute(QAction* Sender);
    // The window's answer to every landmark the session stored, and to the walk's end.
    void DigitizerInput();
    // Ends a walk: the stage state again, with the hint and (outside expert mode) the box.
    void DigitizeEndOfSequence();
    // Ends a walk without a question, keeping every landmark entered and the picture's
    // corners, so that the save question that follows guards them; nothing outside a walk.
    void ForceDigitizeStop();
    // The main view's definition picture for the walk's next landmark (none when the
    // switch is off, the id is not a plain file name or the file is missing).
    void ShowLandmarkDefinitionPicture();
    void FixerTimerTimer();
    void StartPointFixer(const QString& name);
    void StartToothFixer(const QString& name);
    void StartGridReferenceFixer(const QString& name);
    void StartMainReferenceFixer(const QString& name);
    void StartReferenceFixer(const QString& name);
    // The main view's fixer click at world (x, y).
    void FixerEvent(QObject* sender, double x, double y);
    // The views' length read-out on the status line (world units, 0.01 mm).
    void MeasureLength(QObject* sender, double x1, double y1, double x2, double y2, double length);
    // Runs an event's work; what it throws is said on the status line.
    void Guarded(const std::function<void()>& work);
    // The regimen the current stage names ("Complete" for an unknown name).
    IXMLRegimenPtr CurrentStageRegimen() const;
    // The walk along the current stage's regimen.
    void StartInputWalk();
    // The walk begins with the superimposition of the main reference.
    void BeginSuperimposition();
    void UpdateSkipAndDelete();
    // "Show Tooth Fill" as it was before the walk.
    void RestoreToothFill();
    // The status line's warning when the lateral main reference just entered turned
    // the picture by more than a right angle, naming the picture's Mirror row.
    void WarnOfAFilmFacingTheOtherWay();
    // The current set's landmarks of the picture kind and its derived landmarks.
    void DeleteDigitizedLandmarks();
    void ResetLateralRotationOfFirstStage();
    // Centres the main view on the next landmark's expected place, when asked to and known.
    void AutoFocusNextLandmark();
    bool BeginReferenceFixer(const QString& name);
    // The superimposition on screen: the reference stage shown, the overlay commands,
    // Accept Reference and the reference tracing offered, the move cursor.
    void ShowReferenceOverlay();
    // Checks "Show reference tracing" and shows the reference tracing, when it was off.
    void CheckReferenceTracing();
    // A reference fixer's overlay: Accept Reference and the command offered, both images shown.
    void ShowFixerOverlay(const QString& command);
    // The walk hides the data sets it does not work on; its end shows them again as they were.
    void HideForTheWalk();
    void ShowWhatTheWalkHid();

    // ---- undo, help and about (UndoHelpCommands.cpp) ---------------------------
    void ConnectUndoHelpCommands();
    // Commits both grids, then undoes the main-data edit on top of the history.
    void EditUndoActionExecute();
    void GridUndoEvent(QObject* sender);
    // Undo is enabled exactly while the history can undo.
    void HistoryEvent(THistory* history);
    void EditLockAspectRatioActionExecute(QAction* Sender);
    void HelpUsersGuideActionExecute();
    void HelpCephalometricGuideActionExecute();
    // Opens System/Help/<fileName> in the default browser, or, when no browser opens
    // it, in the program's help window; a missing page gives a message.
    void OpenHelpPage(const QString& fileName);
    // The help window, made at its first use; null before.
    THelpWindow* HelpWindow = nullptr;
    void AboutActionExecute();
    void MiscQuickTest1ActionExecute();
    // What opens a help page (QDesktopServices::openUrl); false when it could not.
    std::function<bool(const QUrl&)> OpenUrl;

    // ---- data sets (DataSetCommands.cpp) ----------------------------------------
    // The commands of the data sets, the data-set list's look and its choice.
    void ConnectDataSetCommands();
    // The data-set list above the stage grid: identifiers in the order entered;
    // green while a stage is current, purple while a simulation is, index -1 for none.
    QComboBox* ActiveDatasetCombo = nullptr;
    // The list and the eighteen commands rebuilt from the open patient (first stage current, all hidden).
    void SetDataSets();
    // Empties the list, hides and unchecks the eighteen commands, hides the stage grid.
    void ClearDataSets();
    // Resets the window before another patient is opened: states, grids, views; the patient is cleaned.
    void ClearPatientView();
    // Enters every stage (the first becomes current, all end hidden) / every simulation; nothing without any.
    void AddStageDataSets();
    void AddSimulationDataSets();
    // Enters one data set, hidden: its list entry (once) and its command, then sorts the list by number.
    // CopyFromStage1 takes over stage 1's bone stages and tooth count. Nothing for null.
    void AddStageDataSet(const IXMLStagePtr& Stage, bool CopyFromStage1);
    // As AddStageDataSet; the patient is marked modified (not while a patient is being shown).
    void AddSimulationDataSet(const IXMLSimulationPtr& Simulation);
    // Makes the data set current and shown; Refresh rebinds the stage grid and redraws. Nothing for null.
    void SelectStage(const IXMLStagePtr& Stage, bool Refresh);
    void SelectSimulation(const IXMLSimulationPtr& Simulation, bool Refresh);
    // Stops showing the data set; a current one hands over to the first shown. Nothing for null.
    void HideStage(const IXMLStagePtr& Stage);
    void HideSimulation(const IXMLSimulationPtr& Simulation);
    // Shows or hides the data set with its command checked as it is shown, the current one left as it is.
    void SetDataSetVisible(const IXMLDataSetPtr& DataSet, bool Visible);
    // Selects the shown stage of lowest number, else the shown simulation of lowest
    // number; with none shown nothing is current and the stage grid is hidden.
    void SelectFirstVisibleDataSet();
    // Reruns one simulation; a run that fails is shown, the simulation keeping what was done.
    void UpdateSimulation(const IXMLSimulationPtr& Simulation);
    // The command of a data set: Kind ("Stage" or "Simulation") + No + "Action" for a
    // No of "1" to "9"; null for any other number.
    QAction* DataSetAction(const QString& Kind, const QString& No) const;
    void StageActionExecute(QAction* Sender);
    void SimulationActionExecute(QAction* Sender);
    void ForceStageActionExecute(QAction* Sender);
    void ForceSimulationActionExecute(QAction* Sender);
    // The user chose an entry of the data-set list.
    void ActiveDatasetComboSelect();
    // Add Stage, Add Simulation (nothing when the patient's rules forbid it) and Add
    // Analysis (nothing without a current stage; an existing analysis is an error).
    void StageAddActionExecute();
    void SimulationAddActionExecute();
    void AnalysisAddActionExecute();
    void StageDeleteActionExecute();
    void SimulationDeleteActionExecute();
    void AnalysisDeleteActionExecute();
    // Removes the data set or analysis after the user's Yes. A stage the rules protect
    // is left silently; nothing for null.
    void DeleteStage(const IXMLStagePtr& Stage);
    void DeleteSimulation(const IXMLSimulationPtr& Simulation);
    void DeleteAnalysis(const IXMLStagePtr& Stage, const IXMLPointDataPtr& Analysis);
    // Removes the photo landmarks and photo of the current analysis after the user's Yes.
    void StagePhotoDeleteActionExecute();
    // After the current stage's or simulation's "No" was edited: its list entry and
    // command move to the new number (a stage's references with it).
    void RenumberStageDataSet();
    void RenumberSimulationDataSet();

    // ---- stage and simulation grid (StageGrid.cpp) ------------------------------
    // Gives the stage grid its handlers.
    void ConnectStageGrid();
    // The grid of the current stage or simulation; hidden while none is current.
    TValueListEditorExt* SndValueListEditor = nullptr;
    // A committed edit of the stage grid: the patient follows it (renumbering, regimen,
    // ages, pictures, rescaling, recomputation, the simulation run), then both views
    // repaint and the patient is modified. A rule that fails shows why on the status
    // line; the later rules and the closing step still run.
    void SndValueListEditorValueChanged(const QString& KeyName, const QString& Value);
    // Loads the picture of the analysis and, unless the analysis is digitized on it,
    // takes its resolution from the file (or the settings) and places its corners anew.
    // A file found nowhere, or in a format not read, changes nothing more and warns on
    // the status line.
    void LoadPicture(const IXMLPointDataPtr& Analysis, const IXMLPicturePtr& Picture);
    // Why the picture's file gave no image: its format is not read (any name but a BMP
    // or JPEG one), or it is found nowhere.
    static QString PictureNotLoadedText(const IXMLPicturePtr& Picture);
    // A picture whose file is there but cannot be read: told in a message box the first
    // time that file fails, and kept from being digitized until it reads.
    void ReportUnreadablePicture(const IXMLPicturePtr& Picture, const QString& Message);
    // Whether the picture holds an image, or its file is found and not known to be unreadable.
    bool PictureCanBeDigitized(const IXMLPicturePtr& Picture) const;
    // The rules of a picture's file, scale and filter values of the current stage.
    void ChangePictureValue(const QString& key, const QString& oldText, bool mean);
    // The closing recomputation of every stage edit; recomputed: the whole patient
    // was recomputed last, with nothing changed since.
    void UpdateEditedStage(bool recomputed);
    // Whether the stage, once its set of the current view is recomputed as the
    // variables' recomputation would begin, holds what it held at the digest given.
    bool StandsAsRecomputed(const IXMLStagePtr& stage, std::uint64_t recomputed);
    void ChangeImageFilter(const QString& key);
    // The rule of an edited value of the current simulation.
    void SimulationValueChanged(const QString& key);
    // A picture file newly named for the analysis: loaded, shown, and digitizing offered.
    void ShowNewPicture(const IXMLPointDataPtr& Analysis, const IXMLPicturePtr& Picture);
    // Whether the picture is there and holds an image; false for null.
    static bool PictureHasImage(const IXMLPicturePtr& Picture);
    // Puts the current analysis's landmarks in the order of the current stage's regimen.
    void SortCurrentAnalysisPoints();
    // The patient schema's definition of the node (null when it has none); a stage's
    // "Regimen" offers the loaded regimens as its pick list.
    void GetElementDef(const IXMLNodePtr& Node, IXMLElementDefPtr& ElementDef);
    // The values a pick-list row of the current stage or simulation offers; a stored
    // number that cannot be read leaves the schema's list and warns.
    void SndValueListEditorGetPickList(const QString& KeyName, QStringList& Values);
    // The forced ages must be periods of years and at most 12 months; false refuses.
    void SndValueListEditorCheckValue(const QString& KeyName, const QString& Value, bool& Ok);
    // The picture choice of a "Filename" row.
    void SndValueListEditorEditButtonClick();
    void SndValueListEditorSelectCell(int ACol, int ARow, bool& CanSelect);
    void SndValueListEditorShowHint(const QString& Hint);
    // The fold state of a patient just loaded: stages show their ages and lateral set.
    void SetDefaultExpandedState(const IXMLPatientPtr& Patient);
    // "Expanded" := "True" / "False"; nothing for null.
    static void MarkExpanded(const IXMLNodePtr& Node);
    static void MarkCollapsed(const IXMLNodePtr& Node);
    // The fold state of a simulation's parameter groups by its scenario and type; the
    // grid shows it again when it shows that simulation.
    void ExpandScenarioNodes(const IXMLSimulationPtr& Simulation);
    // Copies the defaults of the simulation's treatment scenario (the last of that Id
    // in the settings) into the values it has, then sets its fold state. Nothing
    // without such a scenario.
    void ApplyTreatmentScenario(const IXMLSimulationPtr& Simulation);
    // The picture dialog of the "Filename" rows; made when first needed.
    QFileDialog* OpenImageDialog = nullptr;

    // ---- main-data grid (MaindataGrid.cpp) ----------------------------------------
    void ConnectMaindataGrid();
    // The main data's check of an edited value ("CPR", and "BirthDate" against the
    // stages' dates); false refuses it.
    bool MaindataCheckValue(const QString& key, const QString& value);
    // Whether the typed birth date lies on or before every date of every stage;
    // false after the message. An empty or unreadable text passes (the grid judges it).
    bool BirthDateFitsTheStages(const QString& typed);
    // Whether a typed date of the current stage (its Date and the DateOf... rows)
    // lies on or after the birth date; false after the message. Other keys pass.
    bool StageDateFitsTheBirth(const QString& key, const QString& typed);
    // A committed main-data edit: the patient is modified, the edit goes on the history,
    // the sex, the birth date and the person number recompute the stages' ages.
    void MaindataValueChanged(const QString& key, const QString& value);
    void MaindataSelectCell(int ACol, int ARow, bool& CanSelect);
    void MaindataShowHint(const QString& Hint);
    // Every stage's ages and heights from the main data; the stage grid shows them.
    void UpdateStageAges();
    // What a person-number edit replaced, so that its undo can put the sex back.
    struct TPersonNumberChange {
        QString Before, After, SexBefore;
    };
    std::vector<TPersonNumberChange> PersonNumberChanges;
    QString SexBeforePersonNumber;
    // While the history undoes a person number: the sex that number replaced comes
    // back; true when it did.
    bool RestoreSexOfPersonNumber(const QString& restored);

    // ---- printing (PrintCommand.cpp) --------------------------------------------
    // Makes the report printer (regimens, logo) and the print dialog of the run and
    // gives "FilePrintAction" its handler.
    void ConnectPrintCommand();
    // The print dialog for the current view; on Print, the chosen sheets one job each
    // in their fixed order. A sheet that fails ends the command with its message; the
    // sheets before it stay printed.
    void FilePrintActionExecute();
    // The enlargement the dialog offers for the view: the first stage's X-ray
    // enlargement in "Lateral" and "Frontal" (0 without that analysis, picture or
    // value), "Stage.ArchEnlargement" in the arch views, 0 otherwise. Throws
    // EConvertError for a value that is no number.
    double PrintEnlargementPreset(const QString& view) const;
    // The base of the PDF files, asked once per command in a file dialog; empty when cancelled.
    QString AskPdfBase();
    std::shared_ptr<TKalvoPrinterEx> KalvoPrinter;
    TKalvoPrintDialog* KalvoPrintDialog = nullptr;

    // ---- settings, structures and login dialogs (ToolDialogs.cpp) ---------------
    void ConnectToolDialogs();
    // The settings dialog on the user's settings: OK writes the file (unless it is
    // read-only) and applies the settings the window holds elsewhere; Cancel reads
    // the file again, dropping every edit made in the dialog.
    void EnvironmentActionExecute();
    // The entries of a settings row's pick list: the loaded regimens for
    // "DefaultRegimen", the variable definition sets for "CephalometricAnalysis";
    // other keys keep what Values holds.
    void EnvironmentGetPickList(QObject* Sender, const QString& KeyName, QStringList& Values);
    // Adds or removes the optional landmark groups of the current stage's set of the
    // current view, then recomputes the patient; nothing without a current stage.
    void DigitizerStructuresActionExecute();
    // Writes the settings document to its file; a read-only file is left alone with
    // a status warning, a failed write is shown with the file's name.
    void SaveEnvironment();
    // The settings of the document applied to the grids, the session and the commands.
    void ApplyEnvironment();
    // The settings read again from their file and handed to everything that holds
    // them; when the file cannot be read the document in memory stays, with a message.
    void ReloadEnvironment();

    // ---- file manager, image folders, consolidation, dump (ManagerCommands.cpp) --
    void ConnectManagerCommands();
    // The patient's folder name: the main data's "Identifier", then a blank and the
    // person number when both are set; else the person number; else empty. The blank
    // person-number template counts as no number. Empty without a patient.
    QString GetPatientFolderName() const;
    // What one consolidation run keeps between its pictures.
    struct TConsolidationRun;
    // The file manager on the open patient; its deletes are the confirmed DeleteStage,
    // DeleteAnalysis and DeleteSimulation.
    void ManagerActionExecute();
    // Whether the existing file may be replaced: true under YesToAll and false under
    // NoToAll without a question, else asks (Yes, No, No to All, Yes to All), an
    // answer "to All" setting its flag.
    static bool ConfirmReplaceFile(const QString& FileName, bool& YesToAll, bool& NoToAll);
    // The setting's folder (native) joined with the patient folder name, ending in "/".
    QString PatientPictureFolder(const QString& key) const;
    // The open patient's file identifier for a folder command; empty in statistics
    // mode, without a patient, and (with the hint on the status line) without identifier.
    QString FolderCommandIdentifier(const QString& missingHint);
    // Makes the folders the dialog names; the first that cannot be made ends the
    // command with "Invalid path: ". Nothing in statistics mode or without a patient;
    // a status hint without identifier; a message for names that are no plain file names.
    void CreateImageFoldersActionExecute();
    // Copies every stage picture into the patient's folders, points the document at
    // the copies and saves it as "Data.AnalyPath"/identifier.k4xd. A picture keeps
    // its name unless its new place holds its bytes; a failure is shown and the
    // document is not saved.
    void ToolsConsolidatePatientActionExecute();
    // Shows why the identifier, the person number or a picture's file name cannot
    // take part in a path, and returns true then.
    bool ConsolidationProblem(const QString& id);
    void ConsolidateAnalysis(const IXMLStagePtr& Stage, const IXMLPointDataPtr& Analysis, TConsolidationRun& Run);
    void ConsolidatePicture(const IXMLPicturePtr& Picture, const QString& Folder, TConsolidationRun& Run);
    // Copies Run.Source to Run.Target through a temporary file, making Folder first;
    // throws EFileError naming the file (the old target then stays whole).
    void CopyPictureFile(const QString& Folder, TConsolidationRun& Run);
    // The question about an existing patient file, then the save; throws EFileError.
    void SaveConsolidatedPatient(const QString& id, TConsolidationRun& Run);
    // The save dialog in "Data.AnalyPath"/Dump (made one level deep), then the main
    // view's pixels as a BMP that prints at life size.
    void ToolsDumpActionExecute();
    // The pixels per metre of a view at that zoom ratio: 5000 / zoom, halves to even.
    static int DumpPixelsPerMetre(double zoomRatio);
    // Writes the control's framebuffer as a BMP with these pixels per metre; false
    // with ErrorText naming the file when it cannot be written.
    static bool DumpViewToBitmap(const QString& FileName, class QOpenGLWidget* Control, QString& ErrorText,
                                 int PixelsPerMetreX, int PixelsPerMetreY);

    // ---- statistics (StatisticsCommands.cpp) ------------------------------------
    // The statistics heading and tree above the main data (hidden outside statistics
    // mode) and the handlers of the group commands.
    void ConnectStatisticsCommands();
    // New group: the closing question, then an empty group whose tree shows "Mean"
    // and "Messages"; only Add Patients of the group commands is enabled.
    void StatisticsNewActionExecute();
    // Opens a statistics file: its members are loaded and averaged at once. Throws
    // EFileError when the file cannot be read (the mode then holds an empty group).
    void StatisticsOpenActionExecute();
    // Writes the group to its file, or asks for one; false when nothing was saved.
    // Throws EFileError when the file cannot be written (the group stays modified).
    bool StatisticsSaveActionExecute();
    // Asks for the group's file and saves to it; false when cancelled.
    bool StatisticsSaveAsActionExecute();
    // Saves the mean patient as a patient document; asks before replacing a file.
    void StatisticsMeanPatientSaveActionExecute();
    // Appends the chosen patient documents (a file chosen twice is two members),
    // loads them and computes the mean again.
    void StatisticsAddPatientsActionExecute();
    // Statistics mode: the heading and tree shown, both grids read-only, no new data
    // sets, no file manager or image folders.
    void EnterStatisticsMode();
    // Ends statistics mode (nothing outside it); the group stays but its commands are
    // disabled, as they would act on a group no longer shown.
    void LeaveStatisticsMode();
    // Asks whether to save a modified group; false on Cancel or when the save did not happen.
    bool QueryStatisticsSaveChanges();
    // Fills the tree from the group: "Mean", each member with its file, "Messages".
    void UpdateStatisticsTreeView();
    // The tree's selection applied to the group (only "Mean" and members stay
    // selected), then the main view repainted.
    void StatisticsTreeViewClick();
    // The group's options from the check commands (Short Data Set only when asked).
    void CopyStatisticsOptions(TStatistics& group, bool withShortDataSet);
    // Loads the group's members not loaded yet; a loading that lasts shows its
    // progress in a window with Cancel. False when cancelled: the group is then
    // as before and the status message too.
    bool LoadStatisticsMembers(TStatistics& group);
    // Computes a new mean patient of the loaded members, then shows it.
    void CalculateStatisticsMean();
    // A new mean of a group not shown yet.
    void AverageStatisticsGroup(TStatistics& group);
    // Makes the group the window's open group in statistics mode, shown without a mean yet.
    void InstallStatisticsGroup(std::unique_ptr<TStatistics> group);
    // Makes the group's mean patient the window's open patient, without a file name.
    void ShowStatisticsMean();
    // The open group (also between statistics modes, until a new one replaces it).
    std::unique_ptr<TStatistics> StatisticsGroup;
    // How long (ms) a loading of members or a save runs before its progress window shows.
    int StatisticsProgressDelay = 400;
    // The memory a loading of members may take, in bytes: 0 for what the machine has free.
    qint64 StatisticsMemoryBudget = 0;
    // Writes the open group's statistics file, its progress shown once it lasts.
    void WriteStatisticsFile(const QString& fileName);
    TPaintPanel* StatisticsHeading = nullptr;
    class QTreeWidget* StatisticsTreeView = nullptr;

    // ---- import and export (ImportExportCommands.cpp) ---------------------------
    // Makes the export and import dialogs and gives the four commands their handlers.
    void ConnectImportExportCommands();
    // The open patient into an archive (".k4xa") or, in expert mode, a
    // 2005-generation document (".kxd"); a patient never saved gets only a warning.
    // The open patient, its file name and its modified state stay as they were.
    void FileExportActionExecute();
    // An archive (".k4xa", ".kxa"), a 2005-generation document (".kxd") or a
    // 2000-generation file (".kio") becomes the open patient; a file that fails is
    // named in a message and the open patient stays.
    void FileImportActionExecute();
    // Another type in the export dialog: the name in its box takes that type's extension.
    void ExportDialogTypeChange(QFileDialog* Sender);
    // The export and import file dialogs, made once at their first use.
    void MakeImportExportDialogs();
    // Another type in the import dialog: its name box is emptied.
    void ImportDialogTypeChange(QFileDialog* Sender);
    // The three import roads; false when nothing was opened (a message said why).
    // The ".kio" patient has no file name and is unmodified; the ".kxd" patient is
    // named F with ".k4xd" and modified, nothing written; an archive's patient is
    // saved at once beside its unpacked document as ".k4xd".
    bool ImportKalvo2000File(const QString& F);
    bool ImportKalvo2005File(const QString& F);
    bool ImportArchive(const QString& F);
    // The folder import dialog and the find-patients dialog, shown modally.
    void ToolsImportDirectoryActionExecute();
    void StatisticsFindPatientsActionExecute();
    QFileDialog* ExportDialog = nullptr;
    QFileDialog* ImportDialog = nullptr;

    // ---- what the window holds ------------------------------------------------
    IXMLPatientPtr Patient() const;
    QString PatientFilename() const;

    QString EnvironmentFilename;
    std::unique_ptr<TXMLDocument> XMLEnvironmentDoc;
    IXMLEnvironmentPtr Environment;
    TDefinitionFiles Definitions;
    IXMLVariableDefsSetPtr VariableDefinitions;
    std::unique_ptr<TXMLDocument> XMLPatientDoc;
    std::unique_ptr<TPatientSelector> PS;
    std::unique_ptr<TDrawingSettings> StandardDrawingSettings;
    THash ActionTable;
    bool Modified = false;
    bool Loading = false;
    bool IsInitializing = true;
    double ZoomRatio = 1.0;
    // Grid date display: "dd-mm-yy", or "mm-dd-yy" for "Main.Language" "EnglishUS".
    QString GridDateFormat = QStringLiteral("dd-mm-yy");
    // The identifier mask the main-data grid gets (">" + a mask).
    QString IdentifierMask;
    // The messages of the last recomputation of the open patient.
    QStringList RecomputeMessages;
    // The patient that RefuseUnreadableNumbers recomputed as showing it does, and the
    // messages of that pass, until it is shown.
    std::weak_ptr<IXMLPatient> CheckedPatient;
    QStringList CheckedMessages;
    // Why pictures of the open patient did not load, one text each.
    QStringList PictureProblems;
    // What the last document upgrade could not do (pictures it could not measure);
    // reported with the picture problems of the load that follows.
    QStringList UpgradeNotes;
    // The picture files found unreadable, as found (ReportUnreadablePicture).
    QSet<QString> UnreadablePictures;
    // Why the last patient document did not open; empty after one that opened.
    QString LoadError;
    // The open patient's file as it was read or last saved, and the lock beside it.
    TFileFingerprint LoadedFile;
    std::unique_ptr<TPatientLock> PatientLock;
    // The user's own folder (the settings' and the action log's); empty when there is none.
    QString UserFolder;
    // Why the program's default settings are in use; empty while the user's own are.
    QString SettingsFallback;
    // The warnings of the start, shown together in one box once the window is up.
    QStringList StartWarnings;
    // Shows StartWarnings in one warning box (on standard error when unattended),
    // once; later warnings go to the status line only.
    void ShowStartWarnings();
    // The folder that the data-folder setting key names, for the command (its menu
    // caption); when there is none, an error box says why and the result is empty.
    QString CommandDataFolder(const QString& key, const QString& command);
    // Whether each data set was shown before the walk hid what it does not work on.
    std::vector<std::pair<IXMLDataSetPtr, bool>> WalkShown;
    TCommandLine CL;

    TStatusLine* Status = nullptr;
    TPaintPanel* StatusBar = nullptr;
    QWidget* LeftPanel = nullptr;
    QWidget* MiddlePanel = nullptr;
    QWidget* BottomPanel = nullptr;
    QWidget* RightPanel = nullptr;
    QSplitter* MainSplitter = nullptr;
    QSplitter* MiddleSplitter = nullptr;
    TKOGLMainView* MainView = nullptr;
    TKOGLJawView* JawView = nullptr;
    TValueListEditorExt* Maindata = nullptr;
    TVariableView* VariableView = nullptr;
    QTimer TimerCommandlineParameters;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A command's hint, sent up by its tool button or menu item as the pointer rests on it, becomes the status hint.
    bool event(QEvent* event) override;

private:
    TPaintPanel* MakeHeading(const QString& caption, QWidget* parent);
    template <class TView>
    TView* MakeView(QWidget* parent, const QString& name);
    void ShowMaindata();
    // Loads the pictures of every stage that are not loaded yet; withStatus shows each
    // step. Returns why pictures are missing, one text each.
    QStringList LoadPictures(bool repaintAfterFirstStage, bool withStatus);
    void WriteIdentity();
    void ReportRecomputeMessages(const QString& fileName);
    QString ArgumentsUser() const;

    QStringList FArguments;
    bool FStartFailed = false;
    bool FNoDocument = false;
    bool FLaidOut = false;
    bool FStartWarningsShown = false;
    QString FStartError;
    // A quit request is being answered; closing it without the question.
    bool FQuitting = false;
    // A quit request closed the window: later ones (a logout sends more than one signal) are that same quit.
    bool FQuitDone = false;
    bool FCloseUnasked = false;
};
