// Choosing, adding, deleting and renumbering stages, simulations and analyses.
//
// The data-set list, the eighteen data-set commands and the document's current
// stage or simulation are kept in step here: every stage and simulation has one
// list entry and one command from the moment it is entered until it is deleted,
// its command checked while it is shown.

#include "MainForm.h"

#include "KalvoErrors.h"
#include "KoglJawView.h"
#include "KoglMainView.h"
#include "Prompter.h"
#include "ValueListEditorExt.h"
#include "VariableView.h"

#include <QAction>
#include <QComboBox>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolBar>

namespace {

// Each kind's text serves as the node name given to AddChild, the start of the list entry's text
// and the start of the command's name. For number 3 they give "Stage3" in the list and
// "Stage3Action" as the command, so a changed word breaks all these lookups together.
const QString kStage = QStringLiteral("Stage");
const QString kSimulation = QStringLiteral("Simulation");

const QColor kStageColor(0x00, 0x80, 0x00);
const QColor kSimulationColor(0x80, 0x00, 0x80);
const QColor kItemColor(128, 128, 128);

// The entries of the data-set list: grey, bold white text, one fixed height.
class TDataSetItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The painter is shared by the entries, so the font and pen set here are put back before
        // the next one is drawn.
        painter->save();
        // The entry under the mouse is darker, so the choice can be seen.
        const bool hot = option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
        painter->fillRect(option.rect, hot ? kItemColor.darker(140) : kItemColor);
        QFont font = option.font;
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(Qt::white);
        painter->drawText(option.rect.adjusted(4, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QFont font = option.font;
        font.setBold(true);
        // Only the height replaces the base class's result. paint() centres the text vertically,
        // so the 6 extra pixels leave 3 above and 3 below it.
        return {QStyledItemDelegate::sizeHint(option, index).width(), QFontMetrics(font).height() + 6};
    }
};

// The closed list in the colour of the current data set's kind.
void SetDatasetComboColor(QComboBox* combo, const QColor& color)
{
    // The selector goes by object name, so the style takes effect only while the list is named
    // ActiveDatasetCombo. Only the closed list takes the colour, for example "#008000" for a
    // stage; the opened list stays gray.
    combo->setStyleSheet(QStringLiteral("QComboBox#ActiveDatasetCombo { background-color: %1; color: white; "
                                        "font-weight: bold; border: 1px solid gray; padding: 1px 4px; }"
                                        "QComboBox#ActiveDatasetCombo QAbstractItemView { background-color: gray; "
                                        "border: 1px solid gray; }")
                             .arg(color.name()));
}

// "1" to "9": the numbers that have a data-set command.
bool IsDataSetNumber(const QString& no)
{
    // The length is tested first, so an empty number is refused before its first character is
    // read. "0" and "10" are refused too.
    return no.size() == 1 && no[0] >= QLatin1Char('1') && no[0] <= QLatin1Char('9');
}

// The type of a stage added after a stage of type before.
QString NextStageType(const QString& before)
{
    // The first row that lists the earlier type decides. Repeated adding walks along the rows: MA
    // gives TA, TA gives SA, and SA then stays SA; likewise MS, BS, AS, SS. The table is built
    // once, at the first call.
    static const QList<std::pair<QStringList, QString>> rules {
        {{""}, "MA"},
        {{"MA", "GP", "TP"}, "TA"},
        {{"TA", "RP", "SA"}, "SA"},
        {{"MS"}, "BS"},
        {{"BS", "PS"}, "AS"},
        {{"AS", "SS"}, "SS"},
    };
    for (const auto& [types, next] : rules)
        if (types.contains(before))
            return next;
    // A type that no row lists is followed by TA.
    return QStringLiteral("TA");
}

// The lowest number from 1 to 9 that no entry of the list holds; 0 when all are taken.
template <class TEntry>
int LowestFreeNumber(const std::vector<std::shared_ptr<TEntry>>& entries)
{
    // With entries 1, 2 and 4 the result is 3. Numbers are compared as text, so an entry whose
    // number is not exactly one of these digits occupies none of them.
    for (int n = 1; n <= 9; ++n) {
        const QString no = QString::number(n);
        if (std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e->No() == no; }))
            return n;
    }
    return 0;
}

// The highest number from 1 to 9 that no entry holds while its command is still shown:
// the number an entry just renumbered had; 0 when there is none.
template <class TEntry>
int VacatedNumber(const TKalvoForm& form, const QString& kind, const std::vector<std::shared_ptr<TEntry>>& entries)
{
    // This works only while the commands still show the old numbering, so it has to run before
    // RemoveDataSet and EnterDataSet. With stages 1, 2 and 3 and stage 2 renumbered to 5, commands
    // 1, 2 and 3 are shown but the entries are 1, 3 and 5, which leaves 2. Command 5 is not shown
    // yet and is passed over.
    for (int n = 9; n >= 1; --n) {
        const QString no = QString::number(n);
        const QAction* action = form.DataSetAction(kind, no);
        if (action && action->isVisible()
            && std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e->No() == no; }))
            return n;
    }
    return 0;
}

// The stages or simulations of the patient in document order; none without the patient or the list.
template <class TEntry>
std::vector<std::shared_ptr<TEntry>> EntriesOf(const IXMLPatientPtr& patient)
{
    if (!patient)
        return {};
    IXMLNodePtr list;
    // The list is chosen at compile time from the entry type: anything other than IXMLStage is
    // taken from the simulations.
    if constexpr (std::is_same_v<TEntry, IXMLStage>)
        list = patient->Stages();
    else
        list = patient->Simulations();
    // The caller gets its own vector of shared pointers, so a loop over it may sort the list or
    // change its entries without disturbing the iteration.
    return list ? list->ChildrenAs<TEntry>() : std::vector<std::shared_ptr<TEntry>>();
}

// Enters a data set hidden: its identifier once in the list, its command shown and unchecked.
void EnterDataSet(TKalvoForm& form, const QString& kind, const IXMLDataSetPtr& dataSet)
{
    const QString id = dataSet->Identifier();
    // The search before adding allows a data set to be entered more than once without a second
    // list entry. The commands and the visible flag are reset each time, however: entering a data
    // set that is shown hides it, and MarkCurrent has to follow if it is to be seen.
    if (form.ActiveDatasetCombo->findText(id, Qt::MatchExactly) < 0)
        form.ActiveDatasetCombo->addItem(id);
    QAction* action = form.DataSetAction(kind, dataSet->No());
    form.ShowAction(action, true);
    form.CheckAction(action, false);
    dataSet->SetVisible(false);
}

// Takes the list entry and the command of a data set numbered no away.
void RemoveDataSet(TKalvoForm& form, const QString& kind, const QString& no)
{
    // The number comes as text rather than from the data set, because by now the data set may be
    // deleted or may already carry its new number. The entry is found by kind and number, "Stage"
    // and "2" giving "Stage2", which has to match the Identifier() it was entered with.
    const int index = form.ActiveDatasetCombo->findText(kind + no, Qt::MatchExactly);
    if (index >= 0)
        form.ActiveDatasetCombo->removeItem(index);
    QAction* action = form.DataSetAction(kind, no);
    form.ShowAction(action, false);
    form.CheckAction(action, false);
}

// The data set is shown and the list and its command say that it is the current one.
void MarkCurrent(TKalvoForm& form, const QString& kind, const IXMLDataSetPtr& dataSet)
{
    dataSet->SetVisible(true);
    // The data set must have been entered before, since a missing entry gives index -1 and leaves
    // the list without a choice. Setting the index in code does not emit activated, so this does
    // not run ActiveDatasetComboSelect again.
    form.ActiveDatasetCombo->setCurrentIndex(form.ActiveDatasetCombo->findText(dataSet->Identifier(), Qt::MatchExactly));
    SetDatasetComboColor(form.ActiveDatasetCombo, kind == kStage ? kStageColor : kSimulationColor);
    form.CheckAction(form.DataSetAction(kind, dataSet->No()), true);
}

// The stage grid takes the focus on the data set's "No" row; that this fails is of no consequence.
void FocusNumberRow(TKalvoForm& form, const IXMLDataSetPtr& dataSet)
{
    try {
        form.SndValueListEditor->setFocus();
        form.SndValueListEditor->SelectNode(dataSet->ChildNode(QStringLiteral("No")));
    } catch (const std::exception&) {
    }
}

// The enlargement setting and the picture element of a new analysis of the view; empty for none.
std::pair<QString, QString> DefaultEnlargement(const QString& view)
{
    // The caller tests the two texts for emptiness: a view not listed here gets no enlargement at
    // all. Both arches share one setting and take the Model picture, the other two views the Xray.
    if (view == QLatin1String("Lateral"))
        return {QStringLiteral("Stage.LateralEnlargement"), QStringLiteral("Xray")};
    if (view == QLatin1String("Frontal"))
        return {QStringLiteral("Stage.FrontalEnlargement"), QStringLiteral("Xray")};
    if (view == QLatin1String("UpperArch") || view == QLatin1String("LowerArch"))
        return {QStringLiteral("Stage.ArchEnlargement"), QStringLiteral("Model")};
    return {};
}

} // namespace

void TKalvoForm::ConnectDataSetCommands()
{
    // The combo box is the delegate's parent and so deletes it.
    ActiveDatasetCombo->setItemDelegate(new TDataSetItemDelegate(ActiveDatasetCombo));
    SetDatasetComboColor(ActiveDatasetCombo, kItemColor);
    // The signal activated comes only from a choice by the user, not from setCurrentIndex. With
    // currentIndexChanged instead, each selection made in code would start another one.
    connect(ActiveDatasetCombo, &QComboBox::activated, this, [this] {
        // An exception must not travel out of a slot into Qt's event handling, so it ends here as
        // a message.
        try {
            ActiveDatasetComboSelect();
        } catch (const EKalvoError& e) {
            ShowError(e.Message());
        } catch (const std::exception& e) {
            ShowError(QString::fromLocal8Bit(e.what()));
        }
    });
    // Each number gets four commands, for example Stage3Action, Simulation3Action,
    // ForceStage3Action and ForceSimulation3Action. The handlers do not capture the number; they
    // read it from the data of the action they are given.
    for (int n = 1; n <= 9; ++n) {
        const QString no = QString::number(n);
        SetActionHandler(kStage + no + QStringLiteral("Action"), [this](QAction* a) { StageActionExecute(a); });
        SetActionHandler(kSimulation + no + QStringLiteral("Action"),
                         [this](QAction* a) { SimulationActionExecute(a); });
        SetActionHandler(QStringLiteral("ForceStage") + no + QStringLiteral("Action"),
                         [this](QAction* a) { ForceStageActionExecute(a); });
        SetActionHandler(QStringLiteral("ForceSimulation") + no + QStringLiteral("Action"),
                         [this](QAction* a) { ForceSimulationActionExecute(a); });
    }
    const std::pair<const char*, void (TKalvoForm::*)()> commands[] = {
        {"StageAddAction", &TKalvoForm::StageAddActionExecute},
        {"SimulationAddAction", &TKalvoForm::SimulationAddActionExecute},
        {"AnalysisAddAction", &TKalvoForm::AnalysisAddActionExecute},
        {"StageDeleteAction", &TKalvoForm::StageDeleteActionExecute},
        {"SimulationDeleteAction", &TKalvoForm::SimulationDeleteActionExecute},
        {"AnalysisDeleteAction", &TKalvoForm::AnalysisDeleteActionExecute},
        {"StagePhotoDeleteAction", &TKalvoForm::StagePhotoDeleteActionExecute},
    };
    // The member pointer is copied into each handler, because the table is a local array that no
    // longer exists when a command is run.
    for (const auto& command : commands)
        SetActionHandler(QLatin1String(command.first),
                         [this, method = command.second](QAction*) { (this->*method)(); });
}

QAction* TKalvoForm::DataSetAction(const QString& Kind, const QString& No) const
{
    // Only the numbers that have a command: a damaged number such as "Add" must not
    // reach a command of another name.
    return IsDataSetNumber(No) ? Action(Kind + No + QStringLiteral("Action")) : nullptr;
}

// ---------------------------------------------------------------------------
// The data-set list and the commands

void TKalvoForm::SetDataSets()
{
    // The list and the commands are emptied first, so nothing of an earlier patient remains among
    // the entries made afterwards.
    ClearDataSets();
    AddStageDataSets();
    AddSimulationDataSets();
}

void TKalvoForm::ClearDataSets()
{
    ActiveDatasetCombo->clear();
    const IXMLPatientPtr patient = Patient();
    const bool statistics = PS && PS->IsStatistics;
    EnableAction(QStringLiteral("StageAddAction"), patient && patient->CanAddStage() && !statistics);
    EnableAction(QStringLiteral("SimulationAddAction"), patient && patient->CanAddSimulation() && !statistics);
    // All eighteen commands start hidden and unchecked, and EnterDataSet shows those that have a
    // data set. VacatedNumber depends on this: a command left shown without an entry would be
    // taken for the old number of a renumbered data set.
    for (const QString& kind : {kStage, kSimulation})
        for (int n = 1; n <= 9; ++n) {
            QAction* action = DataSetAction(kind, QString::number(n));
            ShowAction(action, false);
            CheckAction(action, false);
        }
    // The grid lets go of its rows, so that no edit is committed into a data set that is gone.
    SndValueListEditor->SetRootNode(nullptr);
    SndValueListEditor->hide();
    for (QToolBar* bar : {ToolBar1, ToolBar2})
        if (bar)
            bar->update();
}

void TKalvoForm::ClearPatientView()
{
    ResetActionStates();
    // No rows rather than empty values: a pending text could not be committed into the next patient.
    Maindata->SetRootNode(nullptr);
    Maindata->viewport()->update();
    SetAnalysisView(AVLateral);
    // Picture textures belong to the main view's context, so it is made current before Clean can
    // release any of them.
    MainView->MakeCurrentContext();
    if (const IXMLPatientPtr patient = Patient())
        patient->Clean();
    ClearDataSets();
    PS->DetermineInputPictures();
    MainView->ResetWorld();
    JawView->ResetWorld();
    VariableView->Clear();
    VariableView->viewport()->update();
    RepaintMainView();
    RepaintJawView();
}

void TKalvoForm::AddStageDataSets()
{
    const std::vector<IXMLStagePtr> stages = EntriesOf<IXMLStage>(Patient());
    if (stages.empty())
        return;
    // The first stage is entered before it is selected, because MarkCurrent looks for its list
    // entry and its command.
    AddStageDataSet(stages.front(), false);
    SelectStage(stages.front(), true);
    for (const IXMLStagePtr& stage : stages)
        AddStageDataSet(stage, false);
}

void TKalvoForm::AddSimulationDataSets()
{
    for (const IXMLSimulationPtr& simulation : EntriesOf<IXMLSimulation>(Patient()))
        AddSimulationDataSet(simulation);
}

void TKalvoForm::AddStageDataSet(const IXMLStagePtr& Stage, bool CopyFromStage1)
{
    const IXMLPatientPtr patient = Patient();
    if (!Stage || !patient)
        return;
    EnterDataSet(*this, kStage, Stage);
    EnableAction(QStringLiteral("StageAddAction"), patient->CanAddStage());
    // Stage 1 is found by its number, not by its place in the list. When the new stage is itself
    // number 1 there is nothing to copy.
    const IXMLStagePtr first = patient->GetStage(1);
    if (CopyFromStage1 && first && first != Stage) {
        // The texts as they stand: a date of a record that is not complete means nothing.
        const QString rus = first->ChildText(QStringLiteral("RusStages"));
        // Only the date depends on this test; the RusStages text is copied either way. A text with
        // a space in it is copied without its date.
        if (!rus.contains(QLatin1Char(' ')))
            Stage->SetChildText(QStringLiteral("DateOfRusStages"), first->ChildText(QStringLiteral("DateOfRusStages")));
        Stage->SetChildText(QStringLiteral("RusStages"), rus);
        // The same rule with another test: an empty NoOfTeeth is copied, but its date is not.
        const QString teeth = first->ChildText(QStringLiteral("NoOfTeeth"));
        if (!teeth.isEmpty())
            Stage->SetChildText(QStringLiteral("DateOfTeeth"), first->ChildText(QStringLiteral("DateOfTeeth")));
        Stage->SetChildText(QStringLiteral("NoOfTeeth"), teeth);
    }
    // A caller that adds a stage has to give it its number first, since the list entry, the
    // command and this sort all come before the return.
    if (const IXMLStagesPtr stages = patient->Stages())
        stages->Sort();
}

void TKalvoForm::AddSimulationDataSet(const IXMLSimulationPtr& Simulation)
{
    const IXMLPatientPtr patient = Patient();
    if (!Simulation || !patient)
        return;
    // The simulation must already have its number, from which its command is looked up. It is
    // entered hidden; showing it is left to SelectSimulation.
    EnterDataSet(*this, kSimulation, Simulation);
    EnableAction(QStringLiteral("SimulationAddAction"), patient->CanAddSimulation());
    SetModified();
    if (const IXMLSimulationsPtr sims = patient->Simulations())
        sims->Sort();
}

// ---------------------------------------------------------------------------
// Selecting and hiding

void TKalvoForm::SelectStage(const IXMLStagePtr& Stage, bool Refresh)
{
    const IXMLPatientPtr patient = Patient();
    if (!Stage || !patient)
        return;
    // 1-3
    patient->Stages()->SetCurrent(Stage);
    PS->DetermineInputPictures();
    // The regimen is looked up by the name stored in the stage, so the name must be set before the
    // stage is selected. Without regimen definitions there is none.
    PS->Regimen = Definitions.Regimens ? Definitions.Regimens->GetRegimen(Stage->RegimenName()) : nullptr;
    // A stage and a simulation are not current together: selecting one clears the other.
    // DeleteAnalysis relies on this when it decides which of them the grid shows.
    if (const IXMLSimulationsPtr sims = patient->Simulations())
        sims->SetCurrent(nullptr);
    SetStageActionStates();
    // The pictures are determined again because the first call ran while a simulation could still
    // be current.
    PS->DetermineInputPictures();
    // 4
    SndValueListEditor->show();
    if (Refresh) {
        SndValueListEditor->SetRootNode(Stage);
        SndValueListEditor->viewport()->update();
    }
    // 5
    MarkCurrent(*this, kStage, Stage);
    // 6; an open recomputes every variable once by itself.
    if (Refresh) {
        if (!Loading)
            UpdateCurrentVariables();
        RepaintMainView();
        RepaintJawView();
    }
    // 7, 8
    FocusNumberRow(*this, Stage);
    EnableAction(QStringLiteral("AnalysisAddAction"), PS->CanAddAnalysis());
}

// The counterpart of SelectStage, with one difference to remember: it does not recompute the
// variables. The handlers of the commands and of the list call UpdateCurrentVariables themselves
// afterwards.
void TKalvoForm::SelectSimulation(const IXMLSimulationPtr& Simulation, bool Refresh)
{
    const IXMLPatientPtr patient = Patient();
    if (!Simulation || !patient)
        return;
    patient->Simulations()->SetCurrent(Simulation);
    if (const IXMLStagesPtr stages = patient->Stages())
        stages->SetCurrent(nullptr);
    SetSimulationActionStates();
    SndValueListEditor->show();
    if (Refresh) {
        SndValueListEditor->SetRootNode(Simulation);
        SndValueListEditor->viewport()->update();
    }
    MarkCurrent(*this, kSimulation, Simulation);
    PS->DetermineInputPictures();
    // The simulated image is marked for renewal only while its command is checked, and before the
    // repaint below so that the repaint can take it up.
    if (const QAction* image = Action(QStringLiteral("ViewSimulationImageAction")); image && image->isChecked())
        MainView->UpdateSimulationImage = true;
    if (Refresh) {
        RepaintMainView();
        RepaintJawView();
    }
    FocusNumberRow(*this, Simulation);
}

void TKalvoForm::HideStage(const IXMLStagePtr& Stage)
{
    const IXMLPatientPtr patient = Patient();
    if (!Stage || !patient)
        return;
    // The stage is hidden before a replacement is sought; otherwise SelectFirstVisibleDataSet
    // could find this same stage and show it again.
    Stage->SetVisible(false);
    // Hiding a stage that is not current leaves the current data set and the grid's rows as they
    // are.
    if (Stage == patient->Stages()->Current())
        SelectFirstVisibleDataSet();
    CheckAction(DataSetAction(kStage, Stage->No()), false);
    PS->DetermineInputPictures();
    RepaintMainView();
    RepaintJawView();
}

void TKalvoForm::HideSimulation(const IXMLSimulationPtr& Simulation)
{
    const IXMLPatientPtr patient = Patient();
    if (!Simulation || !patient)
        return;
    // As in HideStage, the flag is cleared first so that the search for a replacement passes this
    // simulation over.
    Simulation->SetVisible(false);
    if (Simulation == patient->Simulations()->Current())
        SelectFirstVisibleDataSet();
    CheckAction(DataSetAction(kSimulation, Simulation->No()), false);
    PS->DetermineInputPictures();
    RepaintMainView();
    RepaintJawView();
}

void TKalvoForm::SetDataSetVisible(const IXMLDataSetPtr& DataSet, bool Visible)
{
    if (!DataSet)
        return;
    DataSet->SetVisible(Visible);
    // The kind is read from the start of the identifier, and whatever does not begin with
    // "Simulation" counts as a stage. Only the visible flag and the check mark change here; the
    // current data set and the list's choice do not.
    const QString kind = DataSet->Identifier().startsWith(kSimulation) ? kSimulation : kStage;
    CheckAction(DataSetAction(kind, DataSet->No()), Visible);
}

void TKalvoForm::SelectFirstVisibleDataSet()
{
    const IXMLPatientPtr patient = Patient();
    if (!patient)
        return;
    // Every number a data set can have, not only up to the count: with stages 1 and 3
    // and stage 1 hidden, stage 3 is the one still shown.
    for (int n = 1; n <= 9; ++n)
        if (const IXMLStagePtr stage = patient->GetStage(n); stage && stage->Visible()) {
            SelectStage(stage, true);
            // The return matters: the code after the two loops clears the grid and the current
            // data set, which is meant for the case that nothing is visible.
            return;
        }
    // Simulations are looked at only when no stage is visible. With stage 3 and simulation 1 both
    // shown, stage 3 becomes current.
    for (int n = 1; n <= 9; ++n)
        if (const IXMLSimulationPtr sim = patient->GetSimulation(n); sim && sim->Visible()) {
            SelectSimulation(sim, true);
            return;
        }
    SndValueListEditor->SetRootNode(nullptr);
    SndValueListEditor->hide();
    ActiveDatasetCombo->setCurrentIndex(-1);
    SetDatasetComboColor(ActiveDatasetCombo, kItemColor);
    // Neither a stage nor a simulation stays current, whichever of them was hidden or deleted.
    if (const IXMLStagesPtr stages = patient->Stages())
        stages->SetCurrent(nullptr);
    if (const IXMLSimulationsPtr sims = patient->Simulations())
        sims->SetCurrent(nullptr);
    // This follows the clearing of both lists, so the pictures are determined with no data set
    // current.
    PS->DetermineInputPictures();
    ResetActionStates();
}

void TKalvoForm::UpdateSimulation(const IXMLSimulationPtr& Simulation)
{
    const IXMLPatientPtr patient = Patient();
    if (!Simulation || !patient)
        return;
    // A calculation that fails with EKalvoError is reported and ends here, so callers carry on:
    // DeleteAnalysis goes on to the next simulation, and SimulationAddActionExecute still selects
    // the new one. Other exceptions pass through.
    try {
        patient->UpdateSimulation(Simulation, Definitions.SimulationConstants, Definitions.PredefinedStructures);
    } catch (const EKalvoError& e) {
        ShowError(e.Message());
    }
}

// ---------------------------------------------------------------------------
// The data-set commands and the list's choice

void TKalvoForm::StageActionExecute(QAction* Sender)
{
    const IXMLPatientPtr patient = Patient();
    const IXMLStagePtr stage = patient ? patient->GetStage(Sender->data().toInt()) : nullptr;
    if (!stage)
        return;
    // A checkable action has already changed its state when it is triggered, so isChecked() tells
    // what is wanted. Selecting a stage does not hide the one that was current before; several
    // data sets can be visible while one is current.
    if (Sender->isChecked())
        SelectStage(stage, true);
    else
        HideStage(stage);
    UpdateCurrentVariables();
}

void TKalvoForm::SimulationActionExecute(QAction* Sender)
{
    const IXMLPatientPtr patient = Patient();
    // The simulation commands carry their number plus 10, so 13 means simulation 3. The
    // ForceSimulation commands carry the plain number, and the two must not be mixed up.
    const IXMLSimulationPtr sim = patient ? patient->GetSimulation(Sender->data().toInt() - 10) : nullptr;
    if (!sim)
        return;
    if (Sender->isChecked())
        SelectSimulation(sim, true);
    else
        HideSimulation(sim);
    UpdateCurrentVariables();
}

void TKalvoForm::ForceStageActionExecute(QAction* Sender)
{
    const IXMLPatientPtr patient = Patient();
    // Unlike StageActionExecute this ignores the check mark: the stage becomes current even when
    // it is already shown, and is not hidden.
    if (const IXMLStagePtr stage = patient ? patient->GetStage(Sender->data().toInt()) : nullptr) {
        SelectStage(stage, true);
        UpdateCurrentVariables();
    }
}

void TKalvoForm::ForceSimulationActionExecute(QAction* Sender)
{
    const IXMLPatientPtr patient = Patient();
    if (const IXMLSimulationPtr sim = patient ? patient->GetSimulation(Sender->data().toInt()) : nullptr) {
        SelectSimulation(sim, true);
        UpdateCurrentVariables();
    }
}

void TKalvoForm::ActiveDatasetComboSelect()
{
    const IXMLPatientPtr patient = Patient();
    // The text is taken before the loops, since MarkCurrent sets the list's index during a
    // selection. It is matched against the identifiers, the same texts EnterDataSet put into the
    // list.
    const QString text = ActiveDatasetCombo->currentText();
    for (const IXMLStagePtr& stage : EntriesOf<IXMLStage>(patient))
        if (stage->Identifier() == text)
            SelectStage(stage, true);
    for (const IXMLSimulationPtr& sim : EntriesOf<IXMLSimulation>(patient))
        if (sim->Identifier() == text)
            SelectSimulation(sim, true);
    UpdateCurrentVariables();
    VariableView->viewport()->update();
}

// ---------------------------------------------------------------------------
// Adding

void TKalvoForm::StageAddActionExecute()
{
    const IXMLPatientPtr patient = Patient();
    // The rules are asked here as well: the key works whatever the command's state says.
    if (!patient || !patient->CanAddStage())
        return;
    IXMLStagesPtr stages = patient->Stages();
    // A patient without a list of stages gets one first. If that fails, the number below stays 0
    // and nothing is added.
    if (!stages)
        stages = std::dynamic_pointer_cast<IXMLStages>(Definitions.PatientSchema.InsertNode(patient, QStringLiteral("Stages")));
    const int n = stages ? LowestFreeNumber(stages->ChildrenAs<IXMLStage>()) : 0;
    if (n == 0)
        return;
    const IXMLStagePtr stage = std::dynamic_pointer_cast<IXMLStage>(stages->AddChild(kStage));
    if (!stage)
        return;
    Definitions.PatientSchema.CreateChildTree(stage, nullptr);
    // The number is set before AddStageDataSet, which takes the list entry, the command and the
    // place in the order from the stage as it stands.
    stage->SetNo(QString::number(n));
    AddStageDataSet(stage, true);
    // The stage numbered below the new one, also when the new one fills a gap.
    const IXMLStagePtr before = stages->GetPrevious(stage);
    // If stage 2 is added between stage 1 of type MA and stage 3, the stage before it is 1 and the
    // new type is TA. Stage 3 keeps its type.
    stage->SetStageType(NextStageType(before ? before->StageType() : QString()));
    stage->SetRegimenName(Environment->GetPropertyText(QStringLiteral("Stage.DefaultRegimen")));
    // The stage is selected only after its type and regimen name are set, because SelectStage
    // looks up the regimen by that name and may recompute the variables.
    SelectStage(stage, true);
    SetModified();
    SndValueListEditor->setFocus();
}

void TKalvoForm::SimulationAddActionExecute()
{
    const IXMLPatientPtr patient = Patient();
    if (!patient || !patient->CanAddSimulation())
        return;
    IXMLSimulationsPtr sims = patient->Simulations();
    if (!sims)
        sims = std::dynamic_pointer_cast<IXMLSimulations>(
            Definitions.PatientSchema.InsertNode(patient, QStringLiteral("Simulations")));
    const int n = sims ? LowestFreeNumber(sims->ChildrenAs<IXMLSimulation>()) : 0;
    if (n == 0)
        return;
    const IXMLSimulationPtr sim = std::dynamic_pointer_cast<IXMLSimulation>(sims->AddChild(kSimulation));
    if (!sim)
        return;
    Definitions.PatientSchema.CreateChildTree(sim, nullptr);
    sim->SetNo(QString::number(n));
    // The new simulation refers to the stage that is current at this moment, by its number. This
    // has to precede SelectSimulation, which leaves no stage current.
    if (const IXMLStagePtr current = patient->Stages() ? patient->Stages()->Current() : nullptr)
        if (const IXMLNodePtr ref = sim->GetReference1Node())
            ref->SetText(current->No());
    AddSimulationDataSet(sim);
    SelectSimulation(sim, true);
    SetModified();
    SndValueListEditor->setFocus();
    ApplyTreatmentScenario(sim);
    UpdateSimulation(sim);
    // The second selection follows the scenario and the calculation, so the grid is filled and the
    // pictures are determined again from the simulation as it now stands.
    SelectSimulation(sim, true);
    RepaintMainView();
    RepaintJawView();
    UpdateCurrentVariables();
    VariableView->viewport()->update();
}

void TKalvoForm::AnalysisAddActionExecute()
{
    const IXMLPatientPtr patient = Patient();
    const IXMLStagePtr stage = patient && patient->Stages() ? patient->Stages()->Current() : nullptr;
    if (!stage)
        return;
    // The name of the view is also the name of the analysis's node, so a stage holds at most one
    // analysis per view added by this command.
    const QString name = GetAnalysisViewName();
    if (stage->HasChildNode(name)) {
        ShowError(name + QStringLiteral(" analysis already exists"));
        return;
    }
    // The setting is read first: a setting that is no number adds nothing.
    const auto [setting, pictureName] = DefaultEnlargement(name);
    const double enlargement = setting.isEmpty() ? 0.0 : Environment->GetReal(setting);
    const IXMLNodePtr node = Definitions.PatientSchema.InsertNode(stage, name);
    Definitions.PatientSchema.CreateChildTree(node, nullptr);
    const IXMLPointDataPtr analysis = stage->GetAnalysis(name);
    if (analysis) {
        // The analysis starts with the date of its stage, or with -1 when the stage has no date
        // node.
        if (const IXMLDatePtr date = analysis->Date())
            date->SetDate(stage->Date() ? stage->Date()->GetDate() : -1);
        analysis->SetAttribute(QStringLiteral("Expanded"), QStringLiteral("True"));
        if (const IXMLPicturePtr picture = pictureName.isEmpty() ? nullptr : analysis->GetPicture(pictureName))
            picture->SetEnlargement(enlargement);
        // Only an analysis that is articulator data takes this step; it is initialised from the
        // lateral analysis of the same stage.
        if (const IXMLArticulatorDataPtr art = std::dynamic_pointer_cast<IXMLArticulatorData>(analysis))
            art->Init(stage->Lateral());
    }
    // The stage is already current but is selected again, so that the grid's rows and the command
    // states take account of the new analysis.
    SelectStage(stage, true);
    SndValueListEditor->viewport()->update();
    if (analysis)
        SndValueListEditor->SelectNode(analysis->ChildNode(QStringLiteral("Date")));
    UpdateCurrentVariables();
    RepaintMainView();
    RepaintJawView();
    // A new analysis is a change to the patient that must not be lost on closing.
    SetModified();
}

// ---------------------------------------------------------------------------
// Deleting

void TKalvoForm::StageDeleteActionExecute()
{
    const IXMLPatientPtr patient = Patient();
    // Without a current stage a null pointer is passed on, and DeleteStage returns before asking
    // anything.
    DeleteStage(patient && patient->Stages() ? patient->Stages()->Current() : nullptr);
}

void TKalvoForm::SimulationDeleteActionExecute()
{
    const IXMLPatientPtr patient = Patient();
    DeleteSimulation(patient && patient->Simulations() ? patient->Simulations()->Current() : nullptr);
}

void TKalvoForm::AnalysisDeleteActionExecute()
{
    const IXMLPatientPtr patient = Patient();
    const IXMLStagePtr stage = patient && patient->Stages() ? patient->Stages()->Current() : nullptr;
    if (const IXMLPointDataPtr analysis = stage ? stage->GetAnalysis(GetAnalysisViewName()) : nullptr)
        DeleteAnalysis(stage, analysis);
}

void TKalvoForm::DeleteStage(const IXMLStagePtr& Stage)
{
    const IXMLPatientPtr patient = Patient();
    if (!Stage || !patient || !patient->CanDeleteStage(Stage))
        return;
    // The number is kept because the list entry and the command are removed by it after the stage
    // has left the patient.
    const QString no = Stage->No();
    // No and Cancel both leave everything unchanged.
    if (AskYesNoCancel(QStringLiteral("Do you want to remove stage ") + no) != PBYes)
        return;
    // The grid gives up its rows before the node is removed, so no edit can be committed into a
    // deleted stage.
    if (SndValueListEditor->RootNode() == Stage)
        SndValueListEditor->SetRootNode(nullptr);
    // The pictures' textures belong to the main view's context.
    MainView->MakeCurrentContext();
    Stage->Clean();
    patient->Stages()->RemoveChild(Stage);
    RemoveDataSet(*this, kStage, no);
    SetModified();
    // The replacement is sought after the removal, so the deleted stage, which may still be
    // flagged visible, cannot be found again.
    SelectFirstVisibleDataSet();
    RepaintMainView();
    RepaintJawView();
    ActiveDatasetCombo->update();
}

void TKalvoForm::DeleteSimulation(const IXMLSimulationPtr& Simulation)
{
    const IXMLPatientPtr patient = Patient();
    if (!Simulation || !patient)
        return;
    const QString no = Simulation->No();
    if (AskYesNoCancel(QStringLiteral("Do you want to remove simulation ") + no) != PBYes)
        return;
    if (SndValueListEditor->RootNode() == Simulation)
        SndValueListEditor->SetRootNode(nullptr);
    Simulation->Clean();
    patient->Simulations()->RemoveChild(Simulation);
    RemoveDataSet(*this, kSimulation, no);
    // Asked after the removal, since the deleted simulation no longer counts.
    EnableAction(QStringLiteral("SimulationAddAction"), patient->CanAddSimulation());
    SetModified();
    SelectFirstVisibleDataSet();
    // Its tracing must leave the views also when another data set was current.
    RepaintMainView();
    RepaintJawView();
}

void TKalvoForm::DeleteAnalysis(const IXMLStagePtr& Stage, const IXMLPointDataPtr& Analysis)
{
    const IXMLPatientPtr patient = Patient();
    if (!Stage || !Analysis || !patient)
        return;
    // Both texts are read before the removal; they are needed afterwards to find the simulations
    // concerned.
    const QString name = Analysis->NodeName();
    const QString no = Stage->No();
    if (AskYesNoCancel(QStringLiteral("Do you want to remove ") + name + QStringLiteral(" analysis from stage ") + no)
        != PBYes)
        return;
    // The context is made current before Clean for the sake of the pictures' textures, as in
    // DeleteStage.
    MainView->MakeCurrentContext();
    if (const IXMLPointDataPtr set = Stage->GetAnalysis(name))
        set->Clean();
    Stage->RemoveChild(Stage->ChildNode(name));
    if (name == QLatin1String("Articulator")) {
        // The lateral landmarks that came from the articulator go; the lateral set and
        // the stage are computed again without it.
        if (const IXMLPointDataPtr lateral = Stage->Lateral()) {
            if (const IXMLPointsPtr calculated = lateral->CalculatedPoints())
                calculated->DeleteAllPoints();
            lateral->Update(Definitions.PredefinedStructures, Stage->StageType());
        }
        Stage->Update(Definitions.PredefinedStructures);
    }
    // A simulation refers to its stages by number. If an analysis goes from stage 2, each
    // simulation with 2 as either reference loses its own node of that name and is computed again;
    // one that refers to stages 1 and 3 is not touched.
    for (const IXMLSimulationPtr& sim : EntriesOf<IXMLSimulation>(patient))
        if (sim->GetReference1() == no || sim->GetReference2() == no) {
            if (const IXMLNodePtr own = sim->ChildNode(name))
                sim->RemoveChild(own);
            UpdateSimulation(sim);
        }
    RepaintMainView();
    RepaintJawView();
    // The grid and the commands follow the current data set, whichever kind it is.
    if (const IXMLSimulationPtr sim = patient->Simulations() ? patient->Simulations()->Current() : nullptr) {
        SndValueListEditor->SetRootNode(sim);
        SetSimulationActionStates();
    } else {
        // When neither kind is current the root becomes null and the grid has no rows.
        SndValueListEditor->SetRootNode(patient->Stages() ? patient->Stages()->Current() : nullptr);
        SetStageActionStates();
    }
    UpdateCurrentVariables();
    // A removed analysis is a change to the patient that must not be lost on closing.
    SetModified();
}

void TKalvoForm::StagePhotoDeleteActionExecute()
{
    const IXMLStagePtr stage = PS->CurrentStage();
    // The photo's analysis is the one held by PS, while the question names the view.
    const IXMLPointDataPtr analysis = PS->CurrentAnalysis;
    if (!stage || !analysis)
        return;
    if (AskYesNoCancel(QStringLiteral("Do you want to remove the photo from the ") + GetAnalysisViewName()
                       + QStringLiteral(" analysis of stage ") + stage->No())
        != PBYes)
        return;
    // The main view's context is current before the photo and its texture can be released.
    MainView->MakeCurrentContext();
    PS->DeletePhoto(analysis);
    UpdatePatient();
    SndValueListEditor->ForcedUpdate();
    RepaintMainView();
    RepaintJawView();
    SetModified();
}

// ---------------------------------------------------------------------------
// Renumbering

void TKalvoForm::RenumberStageDataSet()
{
    const IXMLPatientPtr patient = Patient();
    const IXMLStagesPtr stages = patient ? patient->Stages() : nullptr;
    const IXMLStagePtr stage = stages ? stages->Current() : nullptr;
    if (stage) {
        stages->Sort();
        // The current stage is expected to carry its new number already. If no number was vacated,
        // the result is 0 and the list, the commands and the references stay as they are.
        if (const int old = VacatedNumber(*this, kStage, stages->ChildrenAs<IXMLStage>())) {
            const QString oldNo = QString::number(old);
            RemoveDataSet(*this, kStage, oldNo);
            // Entering hides the stage and unchecks its command, so MarkCurrent has to come after
            // it to show the stage under the new number.
            EnterDataSet(*this, kStage, stage);
            MarkCurrent(*this, kStage, stage);
            for (const IXMLSimulationPtr& sim : EntriesOf<IXMLSimulation>(patient)) {
                // The references hold the number as text and would otherwise point to a stage that
                // no longer exists. If stage 2 became 5, each "2" becomes "5". The two references
                // are tested separately, since both may name the same stage.
                if (const IXMLNodePtr ref = sim->GetReference1Node(); ref && ref->Text() == oldNo)
                    ref->SetText(stage->No());
                if (const IXMLNodePtr ref = sim->GetReference2Node(); ref && ref->Text() == oldNo)
                    ref->SetText(stage->No());
            }
        }
    }
    EnableAction(QStringLiteral("AnalysisAddAction"), PS->CanAddAnalysis());
}

void TKalvoForm::RenumberSimulationDataSet()
{
    const IXMLPatientPtr patient = Patient();
    const IXMLSimulationsPtr sims = patient ? patient->Simulations() : nullptr;
    const IXMLSimulationPtr sim = sims ? sims->Current() : nullptr;
    if (!sim)
        return;
    sims->Sort();
    // The same exchange of list entry and command as for a stage, but with no references to
    // rewrite. The old number must be found before RemoveDataSet hides its command.
    if (const int old = VacatedNumber(*this, kSimulation, sims->ChildrenAs<IXMLSimulation>())) {
        RemoveDataSet(*this, kSimulation, QString::number(old));
        EnterDataSet(*this, kSimulation, sim);
        MarkCurrent(*this, kSimulation, sim);
    }
}
