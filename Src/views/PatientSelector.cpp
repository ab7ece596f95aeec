// The session's selection: which stages, landmark sets and pictures belong to
// the current view, and the small queries on them.

#include "PatientSelector.h"

#include "Point.h"
#include "Stages.h"

#include <array>

namespace {

// The position of a name is the EAnalysisView value, so the order here must follow the enum. The
// same text is passed to GetAnalysis to find a landmark set, so a changed spelling would no longer
// match sets stored under the old one.
const std::array<const char*, 5> kViewNames = {"Lateral", "Frontal", "UpperArch", "LowerArch", "Articulator"};
// Indexed by EImageView in the same way; a new picture kind needs its name at the same position.
const std::array<const char*, 4> kImageNames = {"NoImage", "Xray", "Photo", "Model"};

} // namespace

QString AnalysisViewToStr(EAnalysisView view)
{
    // An enum variable can hold a number outside its list, for instance after a cast, and would
    // then index past the array.
    if (view < AVLateral || view > AVArticulator)
        return QString();
    return QLatin1String(kViewNames[size_t(view)]);
}

std::optional<EAnalysisView> StrToAnalysisView(const QString& name)
{
    // The index found is itself the enum value: "UpperArch" matches at 2, which is AVUpperArch.
    for (size_t i = 0; i < kViewNames.size(); ++i)
        if (name == QLatin1String(kViewNames[i]))
            return EAnalysisView(i);
    return std::nullopt;
}

QString ImageViewToStr(EImageView view)
{
    if (view < IVNoImage || view > IVModel)
        return QString();
    return QLatin1String(kImageNames[size_t(view)]);
}

QPoint PictureOriginOffset(EAnalysisView view)
{
    // On a picture 200 wide and 100 high, the lateral origin lies 80 from the left and 50 from the
    // top; in the other views it lies at 100 and 50.
    return view == AVLateral ? QPoint(40, 50) : QPoint(50, 50);
}

TPatientSelector::TPatientSelector(const QString& AHome) : Home(AHome), History(std::make_unique<THistory>()) {}

TPatientSelector::~TPatientSelector() = default;

IXMLStagePtr TPatientSelector::CurrentStage() const
{
    if (!Patient)
        return nullptr;
    const IXMLStagesPtr stages = Patient->Stages();
    return stages ? stages->Current() : nullptr;
}

void TPatientSelector::DetermineInputPictures()
{
    const QString V = AnalysisViewToStr(AnalysisView);
    // All eight results are cleared before the first return, so a closed patient or an early exit
    // leaves nothing of the previous selection behind.
    ReferenceStage.reset();
    BaseReferenceStage.reset();
    CurrentAnalysis.reset();
    ReferenceAnalysis.reset();
    BaseReferenceAnalysis.reset();
    CurrentPicture.reset();
    ReferencePicture.reset();
    BaseReferencePicture.reset();
    if (!Patient)
        return;

    const bool xrayViews = AnalysisView == AVLateral || AnalysisView == AVFrontal;
    const bool archViews = AnalysisView == AVUpperArch || AnalysisView == AVLowerArch;
    // The picture of a set that the view shows for the stages compared.
    auto comparedPicture = [&](const IXMLPointDataPtr& set) -> IXMLPicturePtr {
        // Used for the simulation case below. The articulator view has no picture of its own and
        // gets null.
        if (!set)
            return nullptr;
        if (xrayViews)
            return set->Xray();
        if (archViews)
            return set->Model();
        return nullptr;
    };

    // The last hit of a downward count is the lowest-numbered stage holding the view.
    for (int no = 9; no >= 1; --no)
        if (IXMLStagePtr stage = Patient->GetStage(no))
            if (IXMLPointDataPtr set = stage->GetAnalysis(V)) {
                BaseReferenceStage = stage;
                BaseReferenceAnalysis = set;
            }

    const IXMLStagesPtr stages = Patient->Stages();
    // A current stage takes precedence: the simulation part below is reached only without one.
    // CurrentStage has already found the stage list, so stages is not null in this branch.
    if (const IXMLStagePtr current = CurrentStage()) {
        CurrentAnalysis = current->GetAnalysis(V);
        // The last hit before the current stage wins, which is the nearest earlier visible stage
        // holding the view. With stages 1 to 4, the fourth current and the third hidden, the
        // second is chosen.
        for (IXMLStagePtr s = stages->GetFirst(); s && s != current; s = stages->GetNext(s))
            if (s->Visible() && s->GetAnalysis(V))
                ReferenceStage = s;
        // With no earlier candidate the stage is compared with itself, so ReferenceStage is set
        // from here on, though its set may still be null.
        if (!ReferenceStage)
            ReferenceStage = current;
        ReferenceAnalysis = ReferenceStage->GetAnalysis(V);

        if (xrayViews) {
            const IXMLPicturePtr referenceXray = ReferenceAnalysis ? ReferenceAnalysis->Xray() : nullptr;
            // Every picture kind other than the X-ray takes the photo branch, not just IVPhoto.
            if (ImageView == IVXray) {
                CurrentPicture = CurrentAnalysis ? CurrentAnalysis->Xray() : nullptr;
                ReferencePicture = referenceXray;
            } else {
                CurrentPicture = CurrentAnalysis ? CurrentAnalysis->Photo() : nullptr;
                // The photo is placed over the stage's own X-ray once that X-ray is placed.
                const IXMLPicturePtr ownXray = CurrentAnalysis ? CurrentAnalysis->Xray() : nullptr;
                ReferencePicture = ownXray && CurrentAnalysis->GetPointExists(QStringLiteral("re1"))
                                       ? ownXray
                                       : referenceXray;
            }
            // The base reference stays an X-ray even while photos are shown.
            BaseReferencePicture = BaseReferenceAnalysis ? BaseReferenceAnalysis->Xray() : nullptr;
        } else if (archViews) {
            CurrentPicture = CurrentAnalysis ? CurrentAnalysis->Model() : nullptr;
            ReferencePicture = ReferenceAnalysis ? ReferenceAnalysis->Model() : nullptr;
            BaseReferencePicture = BaseReferenceAnalysis ? BaseReferenceAnalysis->Model() : nullptr;
        }
        return;
    }

    // CurrentAnalysis and CurrentPicture stay null for a simulation; only the two references are
    // filled, and hidden stages count here too.
    const IXMLSimulationsPtr simulations = Patient->Simulations();
    if (!simulations || !simulations->Current() || !stages)
        return;
    BaseReferencePicture = comparedPicture(BaseReferenceAnalysis);
    // Walking from the last stage back, the first stage of the list holding the view wins.
    for (IXMLStagePtr s = stages->GetLast(); s; s = stages->GetPrevious(s))
        if (IXMLPointDataPtr set = s->GetAnalysis(V)) {
            ReferenceStage = s;
            ReferenceAnalysis = set;
            ReferencePicture = comparedPicture(set);
        }
}

QString TPatientSelector::Prefix() const
{
    return ImageView == IVPhoto ? QStringLiteral("photo.") : QString();
}

bool TPatientSelector::IsDigitized(const IXMLPointDataPtr& Analysis, const IXMLPicturePtr& Picture) const
{
    if (!Analysis)
        return false;
    // The three picture corners alone are not yet digitized work.
    const IXMLPointsPtr points = Picture && Picture->IsPhoto() ? Analysis->PhotoPoints() : Analysis->Points();
    return points && points->Count() > 3;
}

bool TPatientSelector::CanAddAnalysis() const
{
    const IXMLStagePtr current = CurrentStage();
    // A stage holds at most one set per view, so an existing one rules out another.
    if (!current || current->GetAnalysis(AnalysisViewToStr(AnalysisView)))
        return false;
    switch (AnalysisView) {
    case AVLateral:
        return true;
    case AVArticulator: {
        const IXMLStagesPtr stages = Patient->Stages();
        // The first stage in the list with an articulator set decides, and the current stage may
        // not come before it. The numbers are compared as text, which agrees with numeric order
        // for single digits: "2" against "3" allows the addition, "4" against "3" refuses it.
        for (IXMLStagePtr s = stages->GetFirst(); s; s = stages->GetNext(s))
            if (s->Articulator())
                return QString::compare(s->No(), current->No(), Qt::CaseSensitive) <= 0;
        return true;
    }
    default:
        // The frontal and arch views depend on the lateral set of the same stage, which the
        // patient has to accept as valid first.
        return Patient->HasValidAnalysisData(current->Lateral());
    }
}

void TPatientSelector::DeletePhoto(const IXMLPointDataPtr& Analysis)
{
    if (!Analysis)
        return;
    // Only the photo's own landmarks go; those in Points, which belong to the other picture kinds,
    // are left alone.
    if (const IXMLPointsPtr photo = Analysis->PhotoPoints()) {
        photo->DeleteAllPoints();
        photo->Rehash();
    }
    if (const IXMLPicturePtr picture = Analysis->Photo())
        picture->Clean();
}

QString TPatientSelector::CurrentStageType() const
{
    const IXMLStagePtr stage = CurrentStage();
    return stage ? stage->StageType() : QString();
}

void TPatientSelector::Warn(const QString& text)
{
    // Calling an empty std::function throws, so an unassigned event has to be passed over.
    if (OnWarning)
        OnWarning(this, text);
}
