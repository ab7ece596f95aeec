// What an edit in the stage grid makes the patient do, and the grid's questions
// to the window: pick lists, checks, the picture choice, the row selection that
// arms a landmark fixer, the fold state and the treatment scenarios.

#include "MainForm.h"

#include "CDS.h"
#include "KalvoErrors.h"
#include "KoglMainView.h"
#include "MathLib.h"
#include "Prompter.h"
#include "StringLib.h"
#include "SubtreeDigest.h"
#include "ValueListEditorExt.h"

#include <QAction>
#include <QFileDialog>

#include <array>

namespace {

// Turns edits, selections and questions of the stage grid into changes of the patient and answers
// for the grid. ConnectStageGrid hooks the grid's events to the window's methods. A committed
// value goes to SndValueListEditorValueChanged, which works by session state: a stage edit
// recomputes ages, rescales pictures and ends in UpdateEditedStage, while a simulation edit goes
// to SimulationValueChanged. The remaining methods check typed values, fill pick lists, load
// pictures, arm a landmark fixer after a delay and keep the fold state as an "Expanded" attribute
// on the document's nodes.
const QString kStatisticsMeanKeywords = QStringLiteral("Statistics Mean");
const QStringList kPictureNames = {QStringLiteral("Xray"), QStringLiteral("Photo"), QStringLiteral("Model")};
const QStringList kResultAnalyses = {QStringLiteral("Lateral"), QStringLiteral("Frontal"), QStringLiteral("UpperArch"),
                                     QStringLiteral("LowerArch"), QStringLiteral("Articulator")};

// A type that offers its own list of values in place of the schema type's.
class TPickListType : public IXMLTypeDef {
public:
    TPickListType(IXMLTypeDefPtr base, QStringList values) : FBase(std::move(base)), FValues(std::move(values)) {}
    QString Name() const override { return FBase ? FBase->Name() : QString(); }
    bool IsBuiltin() const override { return FBase && FBase->IsBuiltin(); }
    // Whatever the base is, the type presents itself as simple and without child elements, so the
    // grid is offered a list of values and no structure. The base may be null: the forwarding
    // methods then answer with an empty or false value.
    bool IsComplex() const override { return false; }
    QString BaseTypeName() const override { return FBase ? FBase->BaseTypeName() : QString(); }
    IXMLTypeDefPtr BaseType() const override { return FBase ? FBase->BaseType() : nullptr; }
    EContentModel ContentModel() const override { return EContentModel::cmEmpty; }
    std::vector<IXMLElementDefPtr> ElementDefs() const override { return {}; }
    int ElementDefCount() const override { return 0; }
    IXMLElementDefPtr ElementDef(int) const override { return nullptr; }
    IXMLElementDefPtr FindElementDef(const QString&) const override { return nullptr; }
    int IndexOfElementDef(const QString&) const override { return -1; }
    QStringList Enumerations() const override { return FValues; }
    QStringList Patterns() const override { return FBase ? FBase->Patterns() : QStringList(); }
    QString Pattern() const override { return FBase ? FBase->Pattern() : QString(); }
    bool HasFacet(const QString& facet) const override { return FBase && FBase->HasFacet(facet); }
    QString Facet(const QString& facet) const override { return FBase ? FBase->Facet(facet) : QString(); }

private:
    IXMLTypeDefPtr FBase;
    QStringList FValues;
};

// The schema's definition with the pick-list type; everything else as the schema says.
class TPickListElementDef : public IXMLElementDef {
public:
    // FBase is declared before FType and so is initialized first. FType's initializer therefore
    // reads FBase; base has been moved from by then. Swapping the two members would dereference a
    // null pointer. Unlike in TPickListType, base must not be null here.
    TPickListElementDef(IXMLElementDefPtr base, const QStringList& values)
        : FBase(std::move(base)), FType(std::make_shared<TPickListType>(FBase->DataType(), values))
    {
    }
    QString Name() const override { return FBase->Name(); }
    IXMLTypeDefPtr DataType() const override { return FType; }
    int MinOccurs() const override { return FBase->MinOccurs(); }
    int MaxOccurs() const override { return FBase->MaxOccurs(); }
    bool HasDefault() const override { return FBase->HasDefault(); }
    QString Default() const override { return FBase->Default(); }
    bool HasAttribute(const QString& name) const override { return FBase->HasAttribute(name); }
    QString Attribute(const QString& name) const override { return FBase->Attribute(name); }
    std::vector<TXMLAppInfo> AppInfo() const override { return FBase->AppInfo(); }
    QString Hint() const override { return FBase->Hint(); }

private:
    IXMLElementDefPtr FBase;
    IXMLTypeDefPtr FType;
};

// The whole Keywords text must equal the marker: "Statistics Mean 2" does not count. A missing
// patient, main data or keywords node makes the answer false, so such a patient is treated as a
// real person.
bool IsMeanPatient(const IXMLPatientPtr& patient)
{
    const IXMLMaindataPtr md = patient ? patient->Maindata() : nullptr;
    const IXMLNodePtr keywords = md ? md->KeywordsNode() : nullptr;
    return keywords && keywords->Text() == kStatisticsMeanKeywords;
}

// Null at any step gives null, so callers test just the result and not the patient or its stage
// list.
IXMLStagePtr CurrentStageOf(const IXMLPatientPtr& patient)
{
    const IXMLStagesPtr stages = patient ? patient->Stages() : nullptr;
    return stages ? stages->Current() : nullptr;
}

IXMLSimulationPtr CurrentSimulationOf(const IXMLPatientPtr& patient)
{
    const IXMLSimulationsPtr sims = patient ? patient->Simulations() : nullptr;
    return sims ? sims->Current() : nullptr;
}

// The numbers of the stages, in document order.
QStringList StageNumbers(const IXMLPatientPtr& patient)
{
    QStringList out;
    if (const IXMLStagesPtr stages = patient ? patient->Stages() : nullptr)
        for (const IXMLStagePtr& s : stages->ChildrenAs<IXMLStage>())
            out << s->No();
    return out;
}

// Compares whole keys, case-sensitively: "Date" matches, "Lateral.Date" does not.
bool KeyIsOneOf(const QString& key, std::initializer_list<const char*> keys)
{
    for (const char* k : keys)
        if (key == QLatin1String(k))
            return true;
    return false;
}

void ShowGridError(const QString& text)
{
    Prompter().ShowMessage(MKError, text, {}, QStringLiteral("Error"));
}

// The stage's dates, which none may lie before the birth: ages counted from them would be negative.
const char* const kStageDates[] = {"Date", "DateOfRusStages", "DateOfTeeth", "DateOfHeight"};

// Just "Date" is given as a plain word; the other keys stand in the message as they are, as in
// "The DateOfTeeth ... lies before the birth date".
QString StageDateName(const QString& key)
{
    return key == QLatin1String("Date") ? QStringLiteral("date") : key;
}

} // namespace

// The counterpart of StageDateFitsTheBirth, for an edit of the birth date: the typed text is
// converted to the stored form and held against the four dates of each stage. True means there is
// no objection, which includes the cases this check leaves to others.
bool TKalvoForm::BirthDateFitsTheStages(const QString& typed)
{
    QString birth;
    const IXMLPatientPtr patient = Patient();
    // An unreadable date is the grid's to refuse; a mean patient's dates are no person's.
    if (!patient || IsMeanPatient(patient) || !Maindata->DateToStored(typed, birth) || birth.isEmpty())
        return true;
    if (const IXMLStagesPtr stages = patient->Stages())
        for (const IXMLStagePtr& stage : stages->ChildrenAs<IXMLStage>())
            for (const char* key : kStageDates) {
                // Both dates are in stored form and are compared as text, which relies on that
                // form sorting in date order. A typed or displayed date must be converted before
                // it is compared here.
                const QString date = stage->ChildText(QLatin1String(key));
                // An empty stage date is skipped and one equal to the birth date passes. The first
                // offending date ends the search, so the user gets one message and not one per
                // stage.
                if (!date.isEmpty() && date < birth) {
                    ShowGridError(QStringLiteral("The birth date %1 lies after the %2 %3 of stage %4: not taken")
                                      .arg(typed, StageDateName(QLatin1String(key)), Maindata->StoredToDate(date),
                                           stage->No()));
                    return false;
                }
            }
    return true;
}

bool TKalvoForm::StageDateFitsTheBirth(const QString& key, const QString& typed)
{
    // The same keys as in kStageDates: a date added there has to be added here too, or it would be
    // checked when the birth date changes but not when it is typed itself.
    if (!KeyIsOneOf(key, {"Date", "DateOfRusStages", "DateOfTeeth", "DateOfHeight"}))
        return true;
    const IXMLPatientPtr patient = Patient();
    const IXMLMaindataPtr md = patient ? patient->Maindata() : nullptr;
    const QString birth = md && md->BirthDateNode() ? md->BirthDateNode()->Text() : QString();
    QString date;
    // The order of the conditions matters: DateToStored fills date, and the two tests after it
    // read it. A date that cannot be converted passes here, as it is not this check's to refuse.
    if (birth.isEmpty() || IsMeanPatient(patient) || !SndValueListEditor->DateToStored(typed, date) ||
        date.isEmpty() || date >= birth)
        return true;
    ShowGridError(QStringLiteral("The %1 %2 lies before the birth date %3: not taken")
                      .arg(StageDateName(key), typed, SndValueListEditor->StoredToDate(birth)));
    return false;
}

void TKalvoForm::ConnectStageGrid()
{
    // The callbacks only forward to the window's methods. Answers travel back through the
    // reference arguments (def, values, ok, can), so a method that leaves its argument alone keeps
    // what the grid put there. The callbacks capture this and must not be called once the window
    // is gone.
    TValueListEditorExt* grid = SndValueListEditor;
    grid->OnGetElementDef = [this](QObject*, const IXMLNodePtr& node, IXMLElementDefPtr& def) {
        GetElementDef(node, def);
    };
    grid->OnValueChanged = [this](QObject*, const QString& key, const QString& value) {
        SndValueListEditorValueChanged(key, value);
    };
    grid->OnGetPickList = [this](QObject*, const QString& key, QStringList& values) {
        SndValueListEditorGetPickList(key, values);
    };
    grid->OnCheckValue = [this](QObject*, const QString& key, const QString& value, bool& ok) {
        SndValueListEditorCheckValue(key, value, ok);
    };
    grid->OnEditButtonClick = [this](QObject*) { SndValueListEditorEditButtonClick(); };
    grid->OnSelectCell = [this](QObject*, int col, int row, bool& can) { SndValueListEditorSelectCell(col, row, can); };
    grid->OnShowHint = [this](QObject*, const QString& hint) { SndValueListEditorShowHint(hint); };
}

// ---------------------------------------------------------------------------
// Committed values

void TKalvoForm::SndValueListEditorValueChanged(const QString& KeyName, const QString& Value)
{
    // Each rule is guarded on its own: a stored value that cannot be read stops
    // only that rule, never the closing step that marks the patient modified.
    auto guarded = [this](const std::function<void()>& rule) {
        // Catches EKalvoError only. An exception of another type would leave the method before the
        // repaints and SetModified at its end.
        try {
            rule();
        } catch (const EKalvoError& e) {
            SetStatusWarning(e.Message());
        }
    };
    // Read before the rules run, because several of them refresh the grid. The history entry needs
    // the text from before the edit, and ChangePictureValue takes the old scale from it.
    const QString oldText = SndValueListEditor->OldText();
    const IXMLPatientPtr patient = Patient();
    // A stage or simulation value is no undoable step; the history lets go of the
    // main-data edits before it, so that Undo never reverts one of those in its place.
    if (patient && PS->History) {
        // A state other than SSimulation takes the stage branch here, even one for which no rule
        // below runs.
        if (PS->State == SSimulation)
            PS->History->PushHistoryEntrySimulationValueChange(HETMaindataChange, CurrentSimulationOf(patient),
                                                               KeyName, oldText, Value);
        else
            PS->History->PushHistoryEntryStageValueChange(HETMaindataChange, CurrentStageOf(patient), KeyName,
                                                          oldText, Value);
    }
    // The rules are separate tests and not a chain, because one key can concern several of them.
    // "Date" runs the date rule, then the skeletal and the dental age; "RusStages" runs the
    // skeletal age, then the height. Their order counts, since a later rule reads what an earlier
    // one wrote.
    if (patient && (PS->State == SStage || PS->State == SDigitize)) {
        const QString key = KeyName;
        const bool mean = IsMeanPatient(patient);
        const IXMLMaindataPtr md = patient->Maindata();
        const QString sex = md ? md->ChildText(QStringLiteral("Sex")) : QString();
        const QString ethnic = md ? md->ChildText(QStringLiteral("EthnicGroup")) : QString();
        const IXMLSimulationConstantsPtr sc = Definitions.SimulationConstants;
        // Looks the current stage up anew for each rule instead of holding on to one found before
        // the first rule ran.
        auto stage = [&] { return CurrentStageOf(patient); };
        // Set by the rules whose whole recomputation is the last thing they change.
        bool recomputed = false;

        if (key == QLatin1String("No"))
            guarded([&] { RenumberStageDataSet(); });
        if (key == QLatin1String("Regimen"))
            guarded([&] {
                // PS->Regimen is replaced only when there is a current stage.
                // SortCurrentAnalysisPoints does not depend on it: it finds the regimen again by
                // the stage's regimen name.
                if (const IXMLStagePtr s = stage())
                    PS->Regimen = Definitions.Regimens->GetRegimen(s->RegimenName());
                SortCurrentAnalysisPoints();
            });
        if (key == QLatin1String("Date"))
            guarded([&] {
                const IXMLStagePtr s = stage();
                if (!s)
                    return;
                // A mean patient gets no ages computed from dates, because its dates belong to no
                // person. The same condition guards the skeletal age, dental age and height rules
                // below.
                if (!mean && s->CDS())
                    s->CDS()->CalculateChronologicalAge(md ? md->BirthDateNode() : nullptr, s->Date());
                SndValueListEditor->ForcedUpdate();
                // Without a date, or with one for which GetDate gives -1, there is nothing to hand
                // on to the other dates.
                if (!s->Date() || s->Date()->GetDate() == -1)
                    return;
                // Only empty dates take over the stage's date; one already entered stays. With
                // DateOfHeight empty and DateOfTeeth filled in, just DateOfHeight is set. This
                // stands before the age rules, so that they compute from the completed dates.
                for (const char* name : {"DateOfHeight", "DateOfRusStages", "DateOfTeeth"}) {
                    const IXMLNodePtr date = s->ChildNode(QLatin1String(name));
                    if (date && date->Text().isEmpty()) {
                        date->SetText(s->Date()->Text());
                        SndValueListEditor->ForcedUpdate();
                    }
                }
            });
        if (KeyIsOneOf(key, {"RusStages", "DateOfRusStages", "Date", "ForcedSkeletalAge"}))
            guarded([&] {
                const IXMLStagePtr s = stage();
                if (!s)
                    return;
                if (!mean && s->CDS()) {
                    s->CDS()->CalculateSkeletalAge(s->Date(), s->DateOfRusStages(), s->RusStagesNode(),
                                                   s->ForcedSkeletalAge(), sex, ethnic, sc);
                    SndValueListEditor->ForcedUpdate();
                }
                // Runs for a mean patient too, for whom just the age is left out. The result is
                // not kept in recomputed, because the dental age or height rule may still change
                // the stage after this, and UpdateEditedStage must then not take the recomputation
                // for the last word.
                UpdatePatient();
            });
        if (KeyIsOneOf(key, {"NoOfTeeth", "DateOfTeeth", "Date", "ForcedDentalAge"}))
            guarded([&] {
                const IXMLStagePtr s = stage();
                if (!s || mean || !s->CDS())
                    return;
                s->CDS()->CalculateDentalAge(s->Date(), s->DateOfTeeth(), s->NoOfTeethNode(), s->ForcedDentalAge(),
                                             sex, ethnic, sc);
                SndValueListEditor->ForcedUpdate();
            });
        // Comes after the skeletal age rule, with which it shares "RusStages" and
        // "ForcedSkeletalAge", so both sets of results follow from the same edit.
        if (KeyIsOneOf(key, {"Height", "RusStages", "DateOfHeight", "ForcedSkeletalAge"}))
            guarded([&] {
                const IXMLStagePtr s = stage();
                if (!s || mean || !s->CDS())
                    return;
                s->CDS()->CalculateMeanAndPredictedHeight(s->Date(), s->DateOfRusStages(), s->RusStagesNode(),
                                                          s->ForcedSkeletalAge(), s->HeightNode(), sex, ethnic, sc);
                SndValueListEditor->ForcedUpdate();
            });
        // This rule and the next are called for each stage key and sort out for themselves whether
        // it names a picture value or a filter. A key that is neither leaves them without effect.
        guarded([&] { ChangePictureValue(key, oldText, mean); });
        guarded([&] { ChangeImageFilter(key); });
        if (key.endsWith(QLatin1String(".X")) || key.endsWith(QLatin1String(".Y")) ||
            key.endsWith(QLatin1String(".Z")))
            guarded([&] {
                // The ending of the key is just a first sieve; what decides is that the value's
                // parent node is a "Point". Other nodes with an X, Y or Z value are left to
                // UpdateEditedStage.
                const IXMLNodePtr node = SndValueListEditor->GetNode(SndValueListEditor->FindRow(key));
                const IXMLNodePtr parent = node ? node->ParentNode() : nullptr;
                if (!parent || parent->NodeName() != QLatin1String("Point"))
                    return;
                // The point updates itself first, so that the whole recomputation on the next line
                // starts from its new state.
                if (const auto point = std::dynamic_pointer_cast<IXMLPoint>(parent))
                    point->Update();
                recomputed = UpdatePatient();
            });
        // The grid's rewrite and refill below only show what the recomputation left.
        if (key == QLatin1String("Articulator.ArticulatorType"))
            guarded([&] { recomputed = UpdatePatient(); });
        if (key == QLatin1String("Articulator.PinHeight"))
            guarded([&] {
                recomputed = UpdatePatient();
                SndValueListEditor->ForcedUpdate();
            });
        if (KeyIsOneOf(key, {"Articulator.MidlineShift", "Articulator.HorizRotIncCen", "Articulator.RightMaxVertAdjust",
                             "Articulator.LeftMaxVertAdjust", "Articulator.VerticalShift",
                             "Articulator.VertRotIncCen"}))
            guarded([&] {
                recomputed = UpdatePatient();
                SndValueListEditor->ForcedUpdate();
                RefreshVariableView(true);
            });
        // Runs last and for each stage key, because it works on what the other rules left.
        // recomputed can be true only after a landmark coordinate or one of the Articulator keys
        // above; in the other cases the variables are recomputed in full.
        guarded([&] { UpdateEditedStage(recomputed); });
    } else if (patient && PS->State == SSimulation) {
        guarded([&] { SimulationValueChanged(KeyName); });
    }
    // Reached in each session state, also when a rule has failed with an EKalvoError: the typed
    // value is in the document, so it must be shown and must count as a change to save.
    RepaintMainView();
    RepaintJawView();
    SetModified();
}

void TKalvoForm::UpdateEditedStage(bool recomputed)
{
    // Brings the stage's sets up to date after an edit, then picks the cheaper of two endings: a
    // mere refresh of the variable view when nothing has moved since the last whole recomputation,
    // or else a recomputation of the variables.
    const IXMLPatientPtr patient = Patient();
    const IXMLStagePtr s = CurrentStageOf(patient);
    // Right after a whole recomputation that ended without a failed step, every set
    // stands as its Update leaves it and every variable as its evaluation gives it.
    const bool settled = recomputed && s && patient->LastPassClean();
    // Has to be taken before the updates below, as it records what the recomputation left. The 0
    // is never compared: StandsAsRecomputed is asked only when settled is true.
    const std::uint64_t before = settled ? SubtreeDigest(s->Node(), true) : 0;
    if (s) {
        // The lateral landmarks are updated before the stage as a whole, whose Update may read
        // them.
        if (const IXMLPointDataPtr lateral = s->Lateral())
            if (const IXMLPointsPtr points = lateral->Points())
                points->Update();
        s->Update(Definitions.PredefinedStructures);
    }
    // When the stage holds again what that recomputation left, recomputing the
    // variables would write every value as it stands: only the grid is refreshed.
    if (settled && StandsAsRecomputed(s, before))
        RefreshVariableView(false);
    else
        UpdateCurrentVariables();
}

// This question changes the stage: it runs Update on the set of the shown view before it compares
// digests. It is therefore asked only where UpdateCurrentVariables would follow otherwise. False
// means that something differs or that the Update failed, and leads to the full recomputation.
bool TKalvoForm::StandsAsRecomputed(const IXMLStagePtr& stage, std::uint64_t recomputed)
{
    // The transfers write landmarks that the set's own Update may take back; the
    // variables' recomputation begins with that Update, which a second run repeats
    // to the letter, so it is run here to see.
    if (const IXMLPointDataPtr set = stage->GetAnalysis(GetAnalysisViewName())) {
        try {
            set->Update(Definitions.PredefinedStructures, stage->StageType());
        } catch (const EKalvoError&) {
            // The variables' recomputation meets it again and reports it.
            return false;
        }
    }
    // The digest must be taken with the same second argument as the one in UpdateEditedStage, or
    // the two could not be compared.
    return SubtreeDigest(stage->Node(), true) == recomputed;
}

void TKalvoForm::ChangePictureValue(const QString& key, const QString& oldText, bool mean)
{
    // Splits the key into view, picture kind and value. "Lateral.Xray.Enlargement" gives A
    // "Lateral", R "Xray.Enlargement", kind "Xray" and value "Enlargement". A key without a dot
    // leaves A empty and R the whole key.
    const qsizetype dot = key.indexOf(QLatin1Char('.'));
    const QString A = dot < 0 ? QString() : key.left(dot);
    const QString R = dot < 0 ? key : key.mid(dot + 1);
    const QString kind = R.section(QLatin1Char('.'), 0, 0);
    const QString value = R.section(QLatin1Char('.'), 1);
    // Exactly one dot may be left after the view. "No" has none and is no picture kind; a key such
    // as "Lateral.Xray.Filters.Name" leaves two in R and is handled by ChangeImageFilter instead.
    if (!kPictureNames.contains(kind) || R.count(QLatin1Char('.')) != 1)
        return;
    const IXMLStagePtr stage = CurrentStageOf(Patient());
    const IXMLPointDataPtr analysis = stage ? stage->GetAnalysis(A) : nullptr;
    const IXMLPicturePtr picture = analysis ? analysis->GetPicture(kind) : nullptr;
    if (!picture)
        return;
    // A new file name leads to loading only while the picture is not loaded. No rescaling follows,
    // since the scale itself was not edited.
    if (value == QLatin1String("Filename")) {
        if (picture->IsLoaded())
            return;
        ShowNewPicture(analysis, picture);
        return;
    }
    const bool enlargement = value == QLatin1String("Enlargement");
    const bool resolutionX = value == QLatin1String("ResolutionX");
    const bool resolutionY = value == QLatin1String("ResolutionY");
    if (!enlargement && !resolutionX && !resolutionY)
        return;
    const bool photo = kind == QLatin1String("Photo");
    const bool xray = kind == QLatin1String("Xray");
    // A photo's enlargement is kept with its landmarks even before the image is there;
    // a mean patient has no images, so its X-ray scale is taken as it is.
    const bool runs = (photo && enlargement) || PictureHasImage(picture) || (xray && mean);
    // By the condition above, a photo's enlargement goes on without an image while its resolution
    // needs one, a mean patient's X-ray goes on for all three values, and a model needs its image
    // for each of them.
    if (!runs)
        return;
    double old = 0;
    try {
        // The picture already holds the new value by now, so the scale to convert from can come
        // only from the grid's old text.
        old = StrToFloatDot(oldText);
    } catch (const EConvertError&) {
        // The edit stays; with no old scale to start from, nothing is rescaled.
        SetStatusWarning(QStringLiteral("The old value %1 of %2 is not a number; the landmarks are not rescaled")
                             .arg(QLatin1Char('"') + oldText + QLatin1Char('"'), key));
        return;
    }
    if (enlargement) {
        if (photo)
            PS->ChangePhotoEnlargement(stage, analysis, picture, old);
        else
            PS->ChangeEnlargement(stage, analysis, picture, old);
    } else {
        // from is the resolution before the change; the new one is read from the picture. The
        // picture must therefore have its new resolution before changeX or changeY is called.
        auto changeX = [&](double from) {
            photo ? PS->ChangePhotoResolutionX(stage, analysis, picture, from)
                  : PS->ChangeResolutionX(stage, analysis, picture, from);
        };
        auto changeY = [&](double from) {
            photo ? PS->ChangePhotoResolutionY(stage, analysis, picture, from)
                  : PS->ChangeResolutionY(stage, analysis, picture, from);
        };
        // The edited axis is rescaled first. With the aspect ratio locked, the other axis follows
        // below by the same factor.
        if (resolutionX)
            changeX(old);
        else
            changeY(old);
        const QAction* lock = Action(QStringLiteral("EditLockAspectRatioAction"));
        // Without an old scale there is no ratio to keep.
        if (lock && lock->isChecked() && old != 0) {
            if (resolutionX) {
                // Kept before SetResolutionY overwrites it, as changeY needs the old value to know
                // how far the landmarks move.
                const double oldY = picture->GetResolutionY();
                // The other axis changes by the same ratio. With ResolutionX edited from 2 to 3
                // and ResolutionY at 4, the new ResolutionY is 4 * 3 / 2 = 6, and changeY(4) then
                // rescales from 4 to 6. Division by zero is kept out by the test old != 0.
                picture->SetResolutionY(RoundToDecimals(oldY * picture->GetResolutionX() / old, 10));
                changeY(oldY);
            } else {
                const double oldX = picture->GetResolutionX();
                picture->SetResolutionX(RoundToDecimals(oldX * picture->GetResolutionY() / old, 10));
                changeX(oldX);
            }
            // The second resolution was written to the document behind the grid, which would
            // otherwise still show the old number.
            SndValueListEditor->ForcedUpdate();
        }
    }
    // A model's enlargement moves nothing a simulation reads; every other rescale moves
    // landmarks the simulations start from (a photo's the ones its warp is pinned to),
    // and what is saved must be what a reopen computes.
    if (!(enlargement && kind == QLatin1String("Model")))
        UpdatePatient();
    // The edited picture may belong to a view other than the shown one; then there is nothing to
    // redraw here.
    if (A == GetAnalysisViewName())
        RepaintMainView();
}

void TKalvoForm::ChangeImageFilter(const QString& key)
{
    // Takes the view from the front of the key, as in "Lateral.Photo.Filters.Name". A key without
    // a dot becomes A as a whole and matches none of the prefixes built below.
    const QString A = key.section(QLatin1Char('.'), 0, 0);
    const IXMLStagePtr stage = CurrentStageOf(Patient());
    const IXMLPointDataPtr analysis = stage ? stage->GetAnalysis(A) : nullptr;
    for (const QString& kind : kPictureNames) {
        if (!key.startsWith(A + QLatin1Char('.') + kind + QStringLiteral(".Filters.")))
            continue;
        SetStatusMessage(QStringLiteral("Updating Image"));
        // The main view's context is made current before the bitmap is rebuilt, as LoadPicture
        // does before it loads one.
        MainView->MakeCurrentContext();
        if (const IXMLPicturePtr picture = analysis ? analysis->GetPicture(kind) : nullptr)
            picture->UpdateBitmap();
        SetStatusMessage(QString());
        if (A == GetAnalysisViewName())
            RepaintMainView();
        // A key can begin with the prefix of one picture kind at most, so the search ends here.
        return;
    }
}

void TKalvoForm::SimulationValueChanged(const QString& key)
{
    const IXMLPatientPtr patient = Patient();
    const IXMLSimulationPtr sim = CurrentSimulationOf(patient);
    // Without a current simulation there is nothing to recompute; the caller still repaints and
    // marks the patient modified.
    if (!sim)
        return;
    const QAction* imageAction = Action(QStringLiteral("ViewSimulationImageAction"));
    const bool image = imageAction && imageAction->isChecked();
    // Does nothing unless the simulation image is switched on. It raises a flag in the main view,
    // which the caller repaints at its end; redraw concerns the grid's own viewport and not the
    // image.
    auto simulationImage = [&](bool redraw) {
        if (!image)
            return;
        if (redraw)
            SndValueListEditor->viewport()->update();
        MainView->UpdateSimulationImage = true;
    };
    // In each branch below, the simulation is computed before UpdateCurrentVariables, because the
    // variables are read from its result.
    auto run = [&] { UpdateSimulation(sim); };
    if (key == QLatin1String("No")) {
        RenumberSimulationDataSet();
        run();
        UpdateCurrentVariables();
    } else if (key == QLatin1String("Type")) {
        const QString type = sim->GetSimulationType();
        // A new type brings its own starting scenario: "Ortho" and "Growth" get "Standard",
        // "Surgical" gets "Ortho+Surgical", and another type keeps what it had. This must come
        // before ApplyTreatmentScenario, which looks the scenario up by the name written here.
        if (const IXMLNodePtr scenario = sim->GetTreatmentScenarioNode()) {
            if (type == QLatin1String("Ortho") || type == QLatin1String("Growth"))
                scenario->SetText(QStringLiteral("Standard"));
            else if (type == QLatin1String("Surgical"))
                scenario->SetText(QStringLiteral("Ortho+Surgical"));
        }
        ApplyTreatmentScenario(sim);
        run();
        UpdateCurrentVariables();
        simulationImage(true);
    } else if (key == QLatin1String("TreatmentScenario")) {
        // The scenario's values are copied into the simulation first, so that the run after it
        // already computes with them.
        ApplyTreatmentScenario(sim);
        run();
        UpdateCurrentVariables();
        simulationImage(false);
    } else if (key == QLatin1String("Reference1")) {
        // The result sets of the five views go before the run, so that nothing computed from the
        // former reference stage is left in them.
        for (const QString& name : kResultAnalyses)
            if (const IXMLNodePtr set = sim->ChildNode(name))
                sim->RemoveChild(set);
        run();
        UpdateCurrentVariables();
        // The grid may still hold rows of the sets removed above, so it is given its root anew
        // rather than just refreshed.
        SndValueListEditor->SetRootNode(sim);
        simulationImage(true);
    } else {
        // Gives the pin height as text, "0" when the simulation has no Articulator node. Comparing
        // texts is enough, as all that matters is whether the run wrote something else.
        auto pin = [&] {
            const IXMLNodePtr artic = sim->ChildNode(QStringLiteral("Articulator"));
            return artic ? artic->ChildText(QStringLiteral("PinHeight")) : QStringLiteral("0");
        };
        // Read after the user's edit and before the run, so an edit of PinHeight itself does not
        // count as a change. If it reads "0" here and "2" after the run, the grid is refreshed to
        // show the 2.
        const QString oldPin = pin();
        run();
        UpdateCurrentVariables();
        simulationImage(true);
        if (pin() != oldPin)
            SndValueListEditor->ForcedUpdate();
    }
}

// ---------------------------------------------------------------------------
// Pictures

void TKalvoForm::ShowNewPicture(const IXMLPointDataPtr& Analysis, const IXMLPicturePtr& Picture)
{
    // Loading comes first, because it can write resolutions that the grid then has to show and
    // sets what the zoom and the digitizing action depend on. A load that fails reports it itself,
    // and the steps below still run.
    LoadPicture(Analysis, Picture);
    SndValueListEditor->ForcedUpdate();
    ZoomRatio = GetDefaultZoomRatio();
    EnableAction(QStringLiteral("DigitizeStartAction"), CanStartDigitizing());
    PS->DetermineInputPictures();
    RepaintMainView();
}

QString TKalvoForm::PictureNotLoadedText(const IXMLPicturePtr& Picture)
{
    // Judged by the file name alone: a name that is neither BMP nor JPEG is told about the
    // formats, whether or not the file exists.
    const QString name = Picture->GetFilename();
    if (!TXMLPicture::IsBmp(name) && !TXMLPicture::IsJpg(name))
        return QStringLiteral("The picture \"%1\" is in a format that Kalvo5 does not read: pictures are read "
                              "as BMP (.bmp) or JPEG (.jpg, .jpeg) files")
            .arg(name);
    return QStringLiteral("The picture \"%1\" is not found").arg(name);
}

void TKalvoForm::ReportUnreadablePicture(const IXMLPicturePtr& Picture, const QString& Message)
{
    // A file that cannot be found has no path to remember and is not reported here. Otherwise the
    // path is the key, so two pictures that name the same file give one message.
    const QString file = Picture ? Picture->FindFile(Environment) : QString();
    if (file.isEmpty() || UnreadablePictures.contains(file))
        return;
    // Entered before the box is shown, so that a repeated load attempt while it is open stays
    // silent. The entry also makes PictureCanBeDigitized answer false, until LoadPicture reads the
    // file and removes it.
    UnreadablePictures.insert(file);
    ShowError(QStringLiteral("The picture \"%1\" cannot be read, and it cannot be digitized:\n%2")
                  .arg(Picture->GetFilename(), Message));
}

bool TKalvoForm::PictureCanBeDigitized(const IXMLPicturePtr& Picture) const
{
    if (!Picture)
        return false;
    // An image already in memory is enough. Without one, the file must be found and must not be
    // among those that failed to be read, so a picture not yet loaded can still qualify.
    if (Picture->HasImage())
        return true;
    const QString file = Picture->FindFile(Environment);
    return !file.isEmpty() && !UnreadablePictures.contains(file);
}

bool TKalvoForm::PictureHasImage(const IXMLPicturePtr& Picture)
{
    return Picture && Picture->HasImage();
}

void TKalvoForm::LoadPicture(const IXMLPointDataPtr& Analysis, const IXMLPicturePtr& Picture)
{
    if (!Analysis || !Picture)
        return;
    SetStatusMessage(QStringLiteral("Loading image"));
    MainView->MakeCurrentContext();
    QPoint size;
    try {
        // Loading has three outcomes: an EKalvoError for a file that cannot be read, a null size
        // when no picture was loaded, and a real size. Only the last goes on to set resolutions
        // and reference points.
        size = Picture->LoadEx(Environment, GetExeFolder());
    } catch (const EKalvoError& e) {
        // The "Loading image" message is cleared before the warning is set, so that the warning is
        // what remains on the status line.
        SetStatusMessage(QString());
        SetStatusWarning(e.Message());
        ReportUnreadablePicture(Picture, e.Message());
        return;
    }
    // Read now: it is no longer one to report (the folder search only when one is listed).
    if (!UnreadablePictures.isEmpty())
        UnreadablePictures.remove(Picture->FindFile(Environment));
    SetStatusMessage(QString());
    if (size.isNull()) {
        // Corners placed for a picture that is not there would spoil the calibration.
        SetStatusWarning(PictureNotLoadedText(Picture));
        return;
    }
    // Only a picture without digitized landmarks gets its resolutions and corners set afresh.
    // Doing so for a digitized one would pull the scale from under landmarks already placed.
    if (!PS->IsDigitized(Analysis, Picture)) {
        const TResolution resolution = Picture->FindResolution();
        Picture->SetResolutionX(resolution.X);
        Picture->SetResolutionY(resolution.Y);
        if (Picture->IsXray()) {
            // For an X-ray, a configured resolution replaces the one found in the picture.
            // ResolutionX decides for both axes: at 0 the found pair stays, otherwise both values
            // come from the settings.
            const double x = SettingReal(Environment, QStringLiteral("Stage.ResolutionX"));
            if (x != 0) {
                Picture->SetResolutionX(x);
                Picture->SetResolutionY(SettingReal(Environment, QStringLiteral("Stage.ResolutionY")));
            }
        }
        const std::optional<EAnalysisView> view = StrToAnalysisView(Analysis->NodeName());
        // Called after the resolutions are set, so the reference points are placed with the new
        // scale in force. An analysis whose name is no known view takes the offset of AVFrontal.
        PS->ResetReferencePoints(Analysis, Picture, PictureOriginOffset(view.value_or(AVFrontal)));
        // A film placed anew is shown whole, where its corners were just put.
        if (Analysis == PS->CurrentAnalysis && PS->State != SDigitize) {
            PS->DetermineInputPictures();
            MainView->ResetWorld();
            MainViewTakesLateralRotation(*this);
        }
    }
    // Only the analysis on show switches the image view, to match what was just loaded. A model
    // picture leaves the image view as it is and is just repainted.
    if (Analysis == PS->CurrentAnalysis) {
        if (Picture->IsPhoto() && PS->ImageView != IVPhoto)
            SetImageView(IVPhoto);
        else if (Picture->IsXray() && PS->ImageView != IVXray)
            SetImageView(IVXray);
        RepaintMainView();
    }
    SetStatusMessage(QString());
}

void TKalvoForm::SortCurrentAnalysisPoints()
{
    const IXMLPatientPtr patient = Patient();
    const IXMLStagePtr stage = CurrentStageOf(patient);
    const IXMLRegimenPtr regimen = stage ? Definitions.Regimens->GetRegimen(stage->RegimenName()) : nullptr;
    const IXMLPointDataPtr analysis = PS->CurrentAnalysis;
    // A regimen was found only through a stage, and the stage only through the patient, so patient
    // needs no test of its own before the sort below.
    if (!regimen || !analysis)
        return;
    const IXMLPointsPtr points = analysis->Points();
    patient->SortPoints(points, regimen->GetPointSequence(analysis->NodeName()));
    // Sorting moves nodes that an unfolded group shows as rows, so the grid is rebuilt from the
    // stage. A folded group shows none of them and needs no rebuild.
    if (points && points->GetAttribute(QStringLiteral("Expanded")) == QLatin1String("True"))
        SndValueListEditor->SetRootNode(stage);
}

// ---------------------------------------------------------------------------
// The grid's questions

void TKalvoForm::GetElementDef(const IXMLNodePtr& Node, IXMLElementDefPtr& ElementDef)
{
    ElementDef = Definitions.PatientSchema.DetermineNodeElementDef(Node);
    // The schema lets a stage name any regimen, so that documents naming regimens of
    // other installations stay valid; the grid offers those loaded here.
    if (ElementDef && Node && Node->NodeName() == QLatin1String("Regimen")) {
        // Only a Regimen directly under a Stage gets the list of loaded regimens. The wrapper is
        // made only when the schema has a definition, because TPickListElementDef reads its base
        // without a null test.
        const IXMLNodePtr parent = Node->ParentNode();
        if (parent && parent->NodeName() == QLatin1String("Stage"))
            ElementDef = std::make_shared<TPickListElementDef>(ElementDef, Definitions.Regimens->RegimenNames);
    }
}

namespace {
// Declared ahead of its definition further down; both stand in the file's unnamed namespace and so
// name the same function.
void FillPickList(const TKalvoForm& form, const QString& KeyName, QStringList& Values);
}

void TKalvoForm::SndValueListEditorGetPickList(const QString& KeyName, QStringList& Values)
{
    // A damaged stored number must not keep the row from opening: the schema's list stays.
    const QStringList schemaValues = Values;
    try {
        FillPickList(*this, KeyName, Values);
    } catch (const EKalvoError& e) {
        // FillPickList may have cleared or half filled the list before it threw, so the copy taken
        // at the start is put back whole.
        Values = schemaValues;
        SetStatusWarning(e.Message());
    }
}

namespace {

// The pick lists by session state (see SndValueListEditorGetPickList).
void FillPickList(const TKalvoForm& form, const QString& KeyName, QStringList& Values)
{
    const IXMLPatientPtr patient = form.Patient();
    const TPatientSelector* PS = form.PS.get();
    const TDefinitionFiles& Definitions = form.Definitions;
    if (!patient)
        return;
    // Only the states SStage and SSimulation have lists of their own. In another state, and for a
    // key not named below, Values keeps the schema's list it came with.
    if (PS->State == SStage) {
        const IXMLStagePtr stage = CurrentStageOf(patient);
        if (KeyName == QLatin1String("No")) {
            Values.clear();
            patient->AddValidStagesNumbers(Values);
        } else if (KeyName == QLatin1String("Regimen")) {
            Values = Definitions.Regimens->RegimenNames;
        } else if (KeyName == QLatin1String("Type") && stage) {
            // Stage 1 is offered just "MA" and "MS"; the other stages get the schema's list
            // without these two.
            if (stage->No() == QLatin1String("1")) {
                Values = {QStringLiteral("MA"), QStringLiteral("MS")};
            } else {
                Values.removeAll(QStringLiteral("MA"));
                Values.removeAll(QStringLiteral("MS"));
            }
        }
        return;
    }
    if (PS->State != SSimulation)
        return;
    const IXMLSimulationPtr sim = CurrentSimulationOf(patient);
    if (!sim)
        return;
    const QStringList stageNumbers = StageNumbers(patient);
    if (KeyName == QLatin1String("No")) {
        Values.clear();
        for (int n = 1; n <= 9; ++n) {
            const QString no = QString::number(n);
            // Offers the numbers from 1 to 9 that are free, and the simulation's own. With
            // simulations 1 and 2 present and 2 being edited, the list is 2 to 9.
            const IXMLSimulationPtr holder = patient->GetSimulation(n);
            if (!holder || holder == sim)
                Values << no;
        }
    } else if (KeyName == QLatin1String("Reference1")) {
        // Offers the stages that exist, except the one chosen as the other reference, so that the
        // two cannot name the same stage. With stages 1, 2 and 3 and Reference2 at 3, the list is
        // 1 and 2. Reference2 below works the same way but starts with "None".
        Values.clear();
        for (int n = 1; n <= 9; ++n)
            if (stageNumbers.contains(QString::number(n)) && QString::number(n) != sim->GetReference2())
                Values << QString::number(n);
    } else if (KeyName == QLatin1String("Reference2")) {
        Values = {QStringLiteral("None")};
        for (int n = 1; n <= 9; ++n)
            if (stageNumbers.contains(QString::number(n)) && QString::number(n) != sim->GetReference1())
                Values << QString::number(n);
    } else if (KeyName == QLatin1String("TreatmentScenario")) {
        // These names have to agree with the Ids ApplyTreatmentScenario looks for in the settings
        // and with the starting scenarios SimulationValueChanged writes for a new type. A name
        // without a matching Id copies no values.
        const QString type = sim->GetSimulationType();
        if (type == QLatin1String("Ortho"))
            Values = {QStringLiteral("Standard"), QStringLiteral("Activator"), QStringLiteral("MultiBand"),
                      QStringLiteral("Individual")};
        else if (type == QLatin1String("Growth"))
            Values = {QStringLiteral("Standard")};
        else if (type == QLatin1String("Surgical"))
            Values = {QStringLiteral("Ortho+Surgical"), QStringLiteral("Surgical")};
    }
}

} // namespace

void TKalvoForm::SndValueListEditorCheckValue(const QString& KeyName, const QString& Value, bool& Ok)
{
    // Ok is only ever set to false here; a value without objection leaves it as the grid passed
    // it. The refused date has had its message from StageDateFitsTheBirth already.
    if ((PS->State == SStage || PS->State == SDigitize) && !StageDateFitsTheBirth(KeyName, Value)) {
        Ok = false;
        return;
    }
    if ((KeyName != QLatin1String("ForcedSkeletalAge") && KeyName != QLatin1String("ForcedDentalAge")) ||
        Value.isEmpty() || Value == QLatin1String("Adult"))
        return;
    const QString format = QStringLiteral("Invalid period (format: ##:##)");
    try {
        TXMLAge reader;
        // Called only for the exception it throws on a text it cannot read; the number of days is
        // not used.
        reader.PeriodToDays(Value);
    } catch (const EConvertError&) {
        ShowGridError(format);
        Ok = false;
        return;
    }
    // PeriodToDays has accepted the text, so this looks just at the months after the colon:
    // "10:12" passes and "10:13" is refused. A value without a colon has no months part to check.
    if (Value.contains(QLatin1Char(':')) && Value.section(QLatin1Char(':'), 1, 1).toInt() > 12) {
        ShowGridError(QStringLiteral("Invalid period, max 12 months (format: ##:##)"));
        Ok = false;
    }
}

void TKalvoForm::SndValueListEditorEditButtonClick()
{
    // The button belongs to a value inside a picture, so the picture is the row's parent node and
    // the analysis the parent of that. The test against kPictureNames below sorts out other rows
    // with the same depth.
    const IXMLNodePtr node = SndValueListEditor->GetNode(SndValueListEditor->Row());
    const IXMLNodePtr pictureNode = node ? node->ParentNode() : nullptr;
    const IXMLNodePtr analysisNode = pictureNode ? pictureNode->ParentNode() : nullptr;
    if (!pictureNode || !analysisNode)
        return;
    const QString P = pictureNode->NodeName();
    const QString A = analysisNode->NodeName();
    if (!kPictureNames.contains(P))
        return;
    const IXMLStagePtr stage = CurrentStageOf(Patient());
    if (PS->State == SStage && stage) {
        // Made at the first use and kept for later ones, with the window as its owner. The folder
        // and the selection are set again below at each opening, because they depend on the kind
        // of picture.
        if (!OpenImageDialog) {
            OpenImageDialog = new QFileDialog(this);
            OpenImageDialog->setObjectName(QStringLiteral("OpenImageDialog"));
            OpenImageDialog->setOption(QFileDialog::DontUseNativeDialog);
            OpenImageDialog->setFileMode(QFileDialog::ExistingFile);
            OpenImageDialog->setAcceptMode(QFileDialog::AcceptOpen);
            OpenImageDialog->setNameFilter(
                QStringLiteral("Image File (*.jpg *.bmp);;JPEG Image File (*.jpg);;Bitmap Image File (*.bmp)"));
            // "X.JPG" from a camera is as much a picture as "x.jpg".
            OpenImageDialog->setFilter(OpenImageDialog->filter() & ~QDir::CaseSensitive);
            OpenImageDialog->setSizeGripEnabled(true);
        }
        // Each kind of picture has its own folder setting: "Data.XrayPath", "Data.PhotoPath" or
        // "Data.ModelPath".
        OpenImageDialog->setDirectory(DataFolder(Environment, QStringLiteral("Data.") + P + QStringLiteral("Path")));
        OpenImageDialog->selectFile(QString());
        const IXMLPointDataPtr analysis = stage->GetAnalysis(A);
        const IXMLPicturePtr picture = analysis ? analysis->GetPicture(P) : nullptr;
        if (OpenImageDialog->exec() == QDialog::Accepted && !OpenImageDialog->selectedFiles().isEmpty() && picture) {
            const QString file = OpenImageDialog->selectedFiles().constFirst();
            // The picture gets its name before ShowNewPicture loads it, and the grid's row is
            // written to match the document.
            picture->SetFilename(file);
            SndValueListEditor->SetValues(SndValueListEditor->Row(), file);
            ShowNewPicture(analysis, picture);
            SetModified();
        }
    }
    if (A != GetAnalysisViewName())
        SetStatusHint(P + QStringLiteral(" file selected for view different than current view"));
}

void TKalvoForm::SndValueListEditorSelectCell(int /*ACol*/, int ARow, bool& /*CanSelect*/)
{
    const IXMLElementDefPtr def = SndValueListEditor->GetElementDef(ARow);
    const QString help = def ? def->Hint() : QString();
    // A row without a help text takes away the previous row's help, never a hint
    // that stands for something else: the end of a walk selects its landmark group
    // right after showing "End of point sequence".
    if (!help.isEmpty() || !Status->FHelp.isEmpty())
        SetStatusHelp(help);
    // Landmark fixers are armed only while a stage is shown; in the other states a selection
    // changes just the help text.
    if (PS->State != SStage)
        return;
    // Whatever the previous row had armed or started is undone first, even when the new row turns
    // out to be no landmark. Otherwise a pending timer could still start the fixer of a row no
    // longer selected.
    EndFixerMode();
    MainView->setCursor(Qt::ArrowCursor);
    FixerTimer.stop();
    PS->ModeView = MVNormal;
    const IXMLNodePtr node = SndValueListEditor->GetNode(ARow);
    const IXMLNodePtr group = node ? node->ParentNode() : nullptr;
    const IXMLNodePtr analysis = group ? group->ParentNode() : nullptr;
    const IXMLStagePtr stage = CurrentStageOf(Patient());
    // The row must lie in a group directly under the analysis of the shown view, such as a point
    // in "Points" of "Lateral". A landmark of another view cannot be picked on the picture on
    // screen.
    if (!analysis || !stage || analysis != stage->GetAnalysis(GetAnalysisViewName()))
        return;
    // Only notes the landmark and the kind of fixer and starts the timer. Selecting another row
    // before it fires stops it above, so moving quickly through the rows does not start a fixer
    // for each one passed.
    auto arm = [this](const QString& id, EModeView kind) {
        FixerPointName = id;
        FixerType = kind;
        FixerTimer.start();
    };
    if ((PS->ImageView == IVXray || PS->ImageView == IVModel) && group->NodeName() == QLatin1String("Points")) {
        const QString id = node->GetAttribute(QStringLiteral("Id"));
        if (KeyIsOneOf(id, {"re1", "re2", "re3", "photo"}))
            return;
        // The first group that claims the landmark decides the kind of fixer; a landmark of none
        // of them arms nothing.
        if (PS->IsFromNormalGroup(id))
            arm(id, MVFixer);
        else if (PS->IsFromTooth(id))
            arm(id, MVToothFixer);
        else if (PS->IsFromMainReference(id))
            arm(id, MVMainReferenceFixer);
        else if (PS->IsFromReference(id))
            arm(id, MVReferenceFixer);
        else if (PS->IsFromGridReference(id))
            arm(id, MVGridReferenceFixer);
    } else if (PS->ImageView == IVPhoto && group->NodeName() == QLatin1String("PhotoPoints")) {
        // Landmarks of a photo are known by their Id with "photo." in front, so an Id "re1" is
        // tested as "photo.re1". Only the normal and main reference groups have fixers here.
        const QString id = QStringLiteral("photo.") + node->GetAttribute(QStringLiteral("Id"));
        if (KeyIsOneOf(id, {"photo.re1", "photo.re2", "photo.re3"}))
            return;
        if (PS->IsFromNormalGroup(id))
            arm(id, MVFixer);
        else if (PS->IsFromMainReference(id))
            arm(id, MVMainReferenceFixer);
    }
}

void TKalvoForm::SndValueListEditorShowHint(const QString& Hint)
{
    SetStatusHint(Hint);
}

// ---------------------------------------------------------------------------
// Fold state and treatment scenarios

void TKalvoForm::MarkExpanded(const IXMLNodePtr& Node)
{
    // Null is allowed, so callers can hand over the result of ChildNode without looking whether
    // the child is there. MarkCollapsed does the same.
    if (Node)
        Node->SetAttribute(QStringLiteral("Expanded"), QStringLiteral("True"));
}

void TKalvoForm::MarkCollapsed(const IXMLNodePtr& Node)
{
    if (Node)
        Node->SetAttribute(QStringLiteral("Expanded"), QStringLiteral("False"));
}

void TKalvoForm::SetDefaultExpandedState(const IXMLPatientPtr& Patient)
{
    if (!Patient)
        return;
    const QStringList views = {QStringLiteral("Lateral"), QStringLiteral("Frontal"), QStringLiteral("LowerArch"),
                               QStringLiteral("UpperArch")};
    const QStringList groups = {QStringLiteral("Points"), QStringLiteral("PhotoPoints"),
                                QStringLiteral("CalculatedPoints"), QStringLiteral("Variables")};
    // Folds the analysis and its landmark and variable groups. The analysis itself must not be
    // null, as its children are looked up; groups it lacks are passed over.
    auto foldGroups = [&](const IXMLNodePtr& analysis) {
        MarkCollapsed(analysis);
        for (const QString& g : groups)
            MarkCollapsed(analysis->ChildNode(g));
    };
    if (const IXMLStagesPtr stages = Patient->Stages()) {
        for (const IXMLStagePtr& stage : stages->ChildrenAs<IXMLStage>()) {
            MarkExpanded(stage->CDS());
            for (const QString& v : views) {
                const IXMLNodePtr analysis = stage->ChildNode(v);
                if (!analysis)
                    continue;
                foldGroups(analysis);
                MarkExpanded(analysis->ChildNode(QStringLiteral("Xray")));
                MarkExpanded(analysis->ChildNode(QStringLiteral("Model")));
                MarkCollapsed(analysis->ChildNode(QStringLiteral("Photo")));
            }
            // Stands after the loop, which folds each view it finds: Lateral is thereby the one of
            // the four that ends up open. Moved before the loop, it would be undone.
            MarkExpanded(stage->ChildNode(QStringLiteral("Lateral")));
        }
    }
    if (const IXMLSimulationsPtr sims = Patient->Simulations()) {
        for (const IXMLSimulationPtr& sim : sims->ChildrenAs<IXMLSimulation>()) {
            for (const QString& v : views)
                if (const IXMLNodePtr analysis = sim->ChildNode(v))
                    foldGroups(analysis);
            // A simulation's result sets are all folded; which of its input groups stand open
            // depends on its scenario and type.
            ExpandScenarioNodes(sim);
        }
    }
}

void TKalvoForm::ExpandScenarioNodes(const IXMLSimulationPtr& Simulation)
{
    if (!Simulation)
        return;
    // Unfolded groups by layout, in the order GeneralData, Orthopaedics, Surgery,
    // ArchChange, ToothAdjustment, LipAdjustment; the extraction lists stay folded.
    using TLayout = std::array<bool, 6>;
    constexpr TLayout kDefault{true, true, false, true, true, false};
    constexpr TLayout kSurgical{true, false, true, false, false, true};
    constexpr TLayout kOrthoSurgical{true, false, true, true, true, false};
    constexpr TLayout kGrowth{true, false, false, false, false, false};
    const QString scenario = Simulation->GetTreatmentScenario();
    // A scenario without a layout of its own gets kDefault. "Standard" in an "Ortho" simulation
    // thus opens GeneralData, Orthopaedics, ArchChange and ToothAdjustment, and folds Surgery and
    // LipAdjustment.
    TLayout layout = scenario == QLatin1String("Surgical") ? kSurgical : kDefault;
    if (scenario == QLatin1String("Ortho+Surgical"))
        layout = kOrthoSurgical;
    // Tested last, so the type "Growth" wins over whatever the scenario chose and leaves only
    // GeneralData open.
    if (Simulation->GetSimulationType() == QLatin1String("Growth"))
        layout = kGrowth;
    // Must keep the order and the length of TLayout, because the loop below pairs the two by
    // index. A new group needs an entry here and in each of the four layouts.
    static const char* const kGroups[] = {"GeneralData",   "Orthopaedics",    "Surgery",
                                          "ArchChange",    "ToothAdjustment", "LipAdjustment"};
    for (size_t i = 0; i < layout.size(); ++i) {
        const IXMLNodePtr group = Simulation->ChildNode(QLatin1String(kGroups[i]));
        layout[i] ? MarkExpanded(group) : MarkCollapsed(group);
    }
    if (const IXMLNodePtr arch = Simulation->ChildNode(QStringLiteral("ArchChange"))) {
        MarkCollapsed(arch->ChildNode(QStringLiteral("LowerExtractions")));
        MarkCollapsed(arch->ChildNode(QStringLiteral("UpperExtractions")));
    }
    // Only the grid that shows this simulation follows; another data set's rows stay.
    if (SndValueListEditor->RootNode() == Simulation ||
        (PS->State == SSimulation && CurrentSimulationOf(Patient()) == Simulation)) {
        // The grid is given its root again so that it reads the new "Expanded" attributes.
        SndValueListEditor->SetRootNode(Simulation);
        SndValueListEditor->ForcedUpdate();
    }
}

// Copies the settings' values for the simulation's scenario into the simulation. It computes
// nothing itself: SimulationValueChanged runs the simulation afterwards. Without settings or a
// scenario of that name, both the values and the fold state stay as they are.
void TKalvoForm::ApplyTreatmentScenario(const IXMLSimulationPtr& Simulation)
{
    if (!Simulation || !Environment)
        return;
    const QString name = Simulation->GetTreatmentScenario();
    const IXMLNodePtr settings = Environment->ChildNode(QStringLiteral("Simulation"));
    const IXMLNodePtr scenarios = settings ? settings->ChildNode(QStringLiteral("TreatmentScenarios")) : nullptr;
    if (!scenarios)
        return;
    IXMLNodePtr scenario;
    // The loop does not stop at a match, so of several scenarios with the same Id the last one
    // counts.
    for (const IXMLNodePtr& s : scenarios->ChildNodes())
        if (s->GetAttribute(QStringLiteral("Id")) == name)
            scenario = s;
    if (!scenario)
        return;
    for (const IXMLNodePtr& group : scenario->ChildNodes()) {
        // Groups and values are matched by node name. What the simulation does not have is passed
        // over, and values the scenario does not mention keep what the user entered.
        const IXMLNodePtr target = Simulation->ChildNode(group->NodeName());
        if (!target)
            continue;
        for (const IXMLNodePtr& value : group->ChildNodes()) {
            const IXMLNodePtr into = target->ChildNode(value->NodeName());
            // Only plain values are copied: a list of teeth keeps its elements.
            if (into && value->ChildCount() == 0 && into->ChildCount() == 0)
                into->SetText(value->Text());
        }
    }
    // The fold state follows the new scenario, and the grid, if it shows this simulation, is
    // rebuilt with the values just copied. It therefore has to come after the copying.
    ExpandScenarioNodes(Simulation);
}
