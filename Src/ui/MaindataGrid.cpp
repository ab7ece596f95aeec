// The main-data grid: every committed edit is an undoable step; the sex, the
// birth date and the person number carry the stages' ages with them.

#include "MainForm.h"

#include "CDS.h"
#include "CommandLine.h"
#include "KalvoErrors.h"
#include "KoglMainView.h"
#include "ValueListEditorExt.h"

// These handlers only forward to methods of the form. The check handler writes its answer into ok,
// so MaindataCheckValue decides on a typed value before MaindataValueChanged has to deal with it.
void TKalvoForm::ConnectMaindataGrid()
{
    Maindata->OnCheckValue = [this](QObject*, const QString& key, const QString& value, bool& ok) {
        ok = MaindataCheckValue(key, value);
    };
    Maindata->OnValueChanged = [this](QObject*, const QString& key, const QString& value) {
        MaindataValueChanged(key, value);
    };
    Maindata->OnGetElementDef = [this](QObject*, const IXMLNodePtr& node, IXMLElementDefPtr& def) {
        GetElementDef(node, def);
    };
    Maindata->OnSelectCell = [this](QObject*, int col, int row, bool& can) { MaindataSelectCell(col, row, can); };
    Maindata->OnShowHint = [this](QObject*, const QString& hint) { MaindataShowHint(hint); };
}

namespace {

// The row of the key shows what its node holds now (the grid's own committed row is left alone).
void ShowNodeText(TValueListEditorExt* grid, const QString& key)
{
    const int row = grid->FindRow(key);
    const IXMLNodePtr node = grid->GetNode(row);
    if (node && row != grid->Row() && grid->Values(row) != node->Text())
        grid->SetValues(row, node->Text());
}

} // namespace

// Judges a value and, for the person number, also prepares what MaindataValueChanged needs later:
// the sex as it stood before the number was checked. Keys other than BirthDate and CPR pass
// without a test.
bool TKalvoForm::MaindataCheckValue(const QString& key, const QString& value)
{
    if (key == QLatin1String("BirthDate"))
        return BirthDateFitsTheStages(value);
    if (key != QLatin1String("CPR"))
        return true;
    const IXMLPatientPtr patient = Patient();
    const IXMLMaindataPtr md = patient ? patient->Maindata() : nullptr;
    const IXMLNodePtr sex = md ? md->SexNode() : nullptr;
    // This has to be read before CheckPersonNumber, which can change the sex node. Read
    // afterwards, the old sex would be lost both for the comparison and for the undo record.
    SexBeforePersonNumber = sex ? sex->Text() : QString();
    if (!CheckPersonNumber(md, value))
        return false;
    // The Sex row is refreshed only while the grid shows this patient's main data; with another
    // root node its rows belong to something else.
    if (Maindata && Maindata->RootNode() == md)
        ShowNodeText(Maindata, QStringLiteral("Sex"));
    return true;
}

// Puts back the sex that was in force before the person number being undone was entered. It must
// run while the undo entry is still on the history, because After() supplies the newer number.
// When no record matches both numbers it returns false and leaves the sex alone.
bool TKalvoForm::RestoreSexOfPersonNumber(const QString& restored)
{
    const IXMLPatientPtr patient = Patient();
    const IXMLMaindataPtr md = patient ? patient->Maindata() : nullptr;
    const IXMLNodePtr sex = md ? md->SexNode() : nullptr;
    if (!sex || !PS || !PS->History)
        return false;
    // The entry being undone is still on top: it names the number that goes.
    const QString replaced = PS->History->After();
    // Newest first, so that a pair of numbers entered more than once is matched to its latest
    // record.
    for (auto it = PersonNumberChanges.rbegin(); it != PersonNumberChanges.rend(); ++it) {
        if (it->Before == restored && it->After == replaced) {
            sex->SetText(it->SexBefore);
            // std::next(it).base() is the forward iterator to the matched record itself, so that
            // record and the newer ones go. With four records and a match at index 2, indexes 2
            // and 3 are erased while 0 and 1 stay.
            PersonNumberChanges.erase(std::next(it).base(), PersonNumberChanges.end());
            if (Maindata && Maindata->RootNode() == md)
                ShowNodeText(Maindata, QStringLiteral("Sex"));
            return true;
        }
    }
    return false;
}

void TKalvoForm::MaindataValueChanged(const QString& key, const QString& value)
{
    SetModified();
    const QString before = Maindata ? Maindata->OldText() : QString();
    const IXMLPatientPtr patient = Patient();
    const IXMLMaindataPtr md = patient ? patient->Maindata() : nullptr;
    // Read before RestoreSexOfPersonNumber can run, so during an undo this is not yet the restored
    // sex. That is why sexRestored is a condition of its own below.
    const QString sex = md && md->SexNode() ? md->SexNode()->Text() : QString();
    if (PS && PS->History) {
        try {
            if (key == QLatin1String("CPR") && !PS->History->IsUndoing) {
                // A stack that was emptied since leaves nothing to undo of the older numbers.
                if (!PS->History->CanUndo())
                    PersonNumberChanges.clear();
                PersonNumberChanges.push_back({before, value, SexBeforePersonNumber});
            }
            // A failure here ends as a status warning: the edit stands, and the ages below are
            // still brought up to date.
            PS->History->PushHistoryEntryValueChange(HETMaindataChange, key, before, value);
        } catch (const EKalvoError& e) {
            SetStatusWarning(e.Message());
        }
    }
    const bool undoing = PS && PS->History && PS->History->IsUndoing;
    // Undoing a person number puts back the sex it replaced, whatever the old number says.
    const bool sexRestored = key == QLatin1String("CPR") && undoing && RestoreSexOfPersonNumber(value);
    // A person number touches the ages in three cases: an undo restored the sex, a new number
    // changed the sex, or the main data has no BirthDate child. The comparison with
    // SexBeforePersonNumber is left out during an undo.
    const bool personNumberMoved = key == QLatin1String("CPR") &&
        (sexRestored || (!undoing && sex != SexBeforePersonNumber) || (md && !md->HasChildNode("BirthDate")));
    if (key == QLatin1String("Sex") || key == QLatin1String("BirthDate") || personNumberMoved)
        UpdateStageAges();
    if (key == QLatin1String("LateralRotation"))
        try {
            MainViewTakesLateralRotation(*this);
        } catch (const EKalvoError& e) {
            SetStatusWarning(e.Message());
        }
}

// Sex and ethnic group are read afresh from the nodes, so this must be called after a restored sex
// has been written back.
void TKalvoForm::UpdateStageAges()
{
    const IXMLPatientPtr patient = Patient();
    const IXMLMaindataPtr md = patient ? patient->Maindata() : nullptr;
    const IXMLStagesPtr stages = patient ? patient->Stages() : nullptr;
    if (!md || !stages)
        return;
    const QString sex = md->ChildText(QStringLiteral("Sex"));
    const QString ethnic = md->ChildText(QStringLiteral("EthnicGroup"));
    for (const IXMLStagePtr& stage : stages->ChildrenAs<IXMLStage>()) {
        const IXMLCDSPtr cds = stage->CDS();
        if (!cds)
            continue;
        try {
            cds->Update(md->BirthDateNode(), sex, ethnic, Definitions.SimulationConstants);
        } catch (const EKalvoError& e) {
            // One stage whose stored values cannot be read keeps its ages; the others go on.
            SetStatusWarning(stage->Identifier() + QStringLiteral(": ") + e.Message());
        }
        // The grid is redrawn only if it is showing the current stage, and also when the update of
        // that stage failed.
        if (stage == stages->Current() && SndValueListEditor->RootNode() == stage)
            SndValueListEditor->ForcedUpdate();
    }
}

void TKalvoForm::MaindataSelectCell(int /*ACol*/, int ARow, bool& /*CanSelect*/)
{
    // A row without a definition clears the hint left by the row before.
    const IXMLElementDefPtr def = Maindata->GetElementDef(ARow);
    SetStatusHint(def ? def->Hint() : QString());
    EndFixerMode();
}

void TKalvoForm::MaindataShowHint(const QString& Hint)
{
    SetStatusHint(Hint);
}
