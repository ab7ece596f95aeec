#include "FileBugs.h"

#include "KalvoErrors.h"
#include "MathLib.h"
#include "Picture.h"
#include "Point.h"
#include "Regimen.h"
#include "StringLib.h"

#include <QImageReader>
#include <cmath>

namespace {

const QStringList& ImageSetNames()
{
    static const QStringList names{QStringLiteral("Lateral"), QStringLiteral("Frontal"), QStringLiteral("LowerArch"),
                                   QStringLiteral("UpperArch")};
    return names;
}

const QStringList& PictureNames()
{
    static const QStringList names{QStringLiteral("Xray"), QStringLiteral("Photo"), QStringLiteral("Model")};
    return names;
}

std::vector<IXMLStagePtr> StagesOf(const IXMLPatientPtr& patient)
{
    const IXMLStagesPtr stages = patient->Stages();
    return stages ? stages->ChildrenAs<IXMLStage>() : std::vector<IXMLStagePtr>();
}

// Simulation elements are walked by name: the steps on them touch only their
// children, and must work whatever class the element is bound to.
IXMLNodeList SimulationElements(const IXMLPatientPtr& patient)
{
    const IXMLNodePtr list = patient->ChildNode(QStringLiteral("Simulations"));
    return list ? list->ChildNodesNamed(QStringLiteral("Simulation")) : IXMLNodeList();
}

std::vector<IXMLPointDataPtr> ImageSets(const IXMLStagePtr& stage)
{
    std::vector<IXMLPointDataPtr> sets;
    for (const QString& name : ImageSetNames())
        if (IXMLPointDataPtr set = stage->GetAnalysis(name))
            sets.push_back(std::move(set));
    return sets;
}

IXMLPicturePtr PictureOf(const IXMLPointDataPtr& set, const QString& name)
{
    return set->ChildAs<IXMLPicture>(name);
}

// A number child of a picture that may be missing in old documents: missing
// reads as fallback, present text must be a number.
double OptionalNumber(const IXMLNodePtr& node, const QString& child, double fallback)
{
    const IXMLNodePtr c = node->ChildNode(child);
    return c ? StrToFloatDot(c->Text()) : fallback;
}

QString IntPair(double x, double y)
{
    return QString::number(RoundEven(x)) + QLatin1Char(' ') + QString::number(RoundEven(y));
}

IXMLNodePtr InsertBefore(const IXMLNodePtr& parent, const QString& name, const QString& before)
{
    const IXMLNodePtr anchor = parent->ChildNode(before);
    return parent->InsertChild(name, anchor ? parent->IndexOf(anchor) : -1);
}

// A computed corner that is not a finite number is cleared, never written.
void SetCorner(const IXMLPointPtr& p, double x, double y)
{
    if (std::isfinite(x) && std::isfinite(y))
        p->SetXY(x, y);
    else
        p->Clear();
}

class TUpgrade {
public:
    TUpgrade(const IXMLPatientPtr& patient, const IXMLSimulationConstantsPtr& sc,
             const IXMLPredefinedStructuresPtr& pss, const TXMLRegimens* regimens, const IXMLEnvironmentPtr& environment)
        : Patient(patient), SC(sc), PSS(pss), Regimens(regimens), Environment(environment)
    {
    }

    // What the user should know about the upgrade: pictures whose frame could not be measured.
    QStringList Notes;

    void Run(const QString& v)
    {
        auto atMost = [&](const char* b) { return !PatientVersionBefore(QLatin1String(b), v); };
        auto before = [&](const char* b) { return PatientVersionBefore(v, QLatin1String(b)); };
        if (atMost("2.5")) {
            StepA1();
            StepA2();
            StepA3();
            StepA4();
            StepA5();
        }
        if (atMost("2.6"))
            StepB();
        if (atMost("2.7")) {
            StepC1();
            StepC2();
        }
        if (before("3.0"))
            StepD();
        if (before("3.001"))
            StepE();
        if (before("3.1"))
            StepF();
        if (before("3.2"))
            StepG();
        if (before("3.4"))
            StepH();
        if (before("3.5"))
            StepI();
        if (before("3.6")) {
            StepJ1();
            StepJ2();
        }
    }

private:
    void StepA1()
    {
        const IXMLNodePtr main = Patient->ChildNode(QStringLiteral("MainData"));
        if (main && !main->HasChildNode(QStringLiteral("LateralRotation")))
            main->AddChild(QStringLiteral("LateralRotation"))->SetText(QStringLiteral("0"));
    }

    // The base stage's skull-base landmark used to be derived; it is digitized now.
    void StepA2()
    {
        const std::vector<IXMLStagePtr> stages = StagesOf(Patient);
        if (stages.empty())
            return;
        const IXMLPointDataPtr lateral = stages.front()->Lateral();
        if (!lateral)
            return;
        const IXMLPointsPtr calculated = lateral->CalculatedPoints();
        if (calculated && calculated->GetPoint(QStringLiteral("cbr1"))) {
            const IXMLPointsPtr points = lateral->Points();
            if (!points || !points->GetPoint(QStringLiteral("cbr1"))) {
                const IXMLPointPtr cbr1 = lateral->AddPoint(QStringLiteral("cbr1"));
                // Without "n" the new landmark stays empty (and unset landmarks go in step B).
                const IXMLPointPtr n = lateral->GetPoint(QStringLiteral("n"));
                if (n && n->GetExists())
                    cbr1->SetXY(n->GetX(), n->GetY());
                // The simulations rest on that landmark: they are shown, and the
                // recomputation that follows every load runs them again.
                for (const IXMLNodePtr& s : SimulationElements(Patient))
                    if (auto sim = std::dynamic_pointer_cast<IXMLDataSet>(s))
                        sim->SetVisible(true);
            }
            calculated->DeletePoint(QStringLiteral("cbr1"));
            calculated->Rehash();
        }
        if (const IXMLPointsPtr points = lateral->Points()) {
            bool first = true;
            for (const IXMLNodePtr& p : points->ChildNodesNamed(QStringLiteral("Point"))) {
                if (p->GetAttribute(QStringLiteral("Id")) != QLatin1String("cbr1"))
                    continue;
                if (first)
                    first = false;
                else {
                    points->RemoveChild(p);
                    points->Rehash();
                }
            }
        }
    }

    void StepA3()
    {
        for (const IXMLStagePtr& stage : StagesOf(Patient)) {
            if (stage->HasChildNode(QStringLiteral("ForcedSkeletalAge")))
                continue;
            InsertBefore(stage, QStringLiteral("ForcedSkeletalAge"), QStringLiteral("DateOfTeeth"));
            InsertBefore(stage, QStringLiteral("ForcedDentalAge"), QStringLiteral("DateOfHeight"));
        }
    }

    static void HwRefLateral(const IXMLPointPtr& r1, const IXMLPointPtr& r2)
    {
        const QString hwRef = QStringLiteral("HwRef");
        const QString original = r1->GetAttribute(QStringLiteral("Original"));
        if (!original.isEmpty()) {
            r1->SetAttribute(hwRef, original);
            r1->RemoveAttribute(QStringLiteral("Original"));
        }
        if (!r1->GetAttribute(hwRef).isEmpty() && r2->GetAttribute(hwRef).isEmpty())
            r2->SetAttribute(hwRef, IntPair(r2->GetX(), r2->GetY()));
        if (!r1->GetAttribute(hwRef).isEmpty() && !r2->GetAttribute(hwRef).isEmpty()) {
            int a = 0, b = 0, c = 0, d = 0;
            ParseIntPair(a, b, r1->GetAttribute(hwRef));
            ParseIntPair(c, d, r2->GetAttribute(hwRef));
            r2->SetXY(double(RoundEven(r1->GetX() + a - c)), double(RoundEven(r1->GetY() + b - d)));
        }
    }

    static void HwRefArch(const IXMLPointDataPtr& set, const IXMLPointPtr& r1, const IXMLPointPtr& r2)
    {
        const IXMLPointPtr f1 = set->GetPoint(QStringLiteral("ref1"));
        const IXMLPointPtr f2 = set->GetPoint(QStringLiteral("ref2"));
        // Without both reference landmarks there is nothing to place the model by.
        if (!f1 || !f2)
            return;
        const QString hwRef = QStringLiteral("HwRef");
        auto stamp = [&] {
            r1->SetAttribute(hwRef, IntPair(f1->GetX(), f1->GetY()));
            r2->SetAttribute(hwRef, IntPair(f2->GetX(), f2->GetY()));
        };
        if (!r1->GetAttribute(hwRef).isEmpty() && r2->GetAttribute(hwRef).isEmpty()) {
            stamp();
            r2->SetXY(r1->GetX() + double(RoundEven(f2->GetX())), r1->GetY() + double(RoundEven(f2->GetY())));
        }
        const bool oldOrigin = r1->GetX() == -6000 && r1->GetY() == 2000;
        if (!r1->GetAttribute(hwRef).isEmpty() && !r2->GetAttribute(hwRef).isEmpty()) {
            if (oldOrigin) {
                r1->SetXY(-10000, 6000);
                r2->SetXY(-10000, 6000 + f2->GetY());
            }
        } else {
            if (oldOrigin) {
                r1->SetXY(-10000, 6000);
                r2->SetXY(-10000, -4000);
            }
            stamp();
        }
    }

    void StepA4()
    {
        for (const IXMLStagePtr& stage : StagesOf(Patient))
            for (const QString& name : {QStringLiteral("Lateral"), QStringLiteral("LowerArch"), QStringLiteral("UpperArch")}) {
                const IXMLPointDataPtr set = stage->GetAnalysis(name);
                if (!set)
                    continue;
                const IXMLPointPtr r1 = set->GetPoint(QStringLiteral("re1"));
                const IXMLPointPtr r2 = set->GetPoint(QStringLiteral("re2"));
                if (!r1 || !r2)
                    continue;
                if (name == QLatin1String("Lateral"))
                    HwRefLateral(r1, r2);
                else
                    HwRefArch(set, r1, r2);
            }
    }

    void StepA5()
    {
        static const std::pair<const char*, const char*> frames[] = {{"Frame1", "GeneralData"},
                                                                     {"Frame2", "Orthopaedics"},
                                                                     {"Frame2c", "Surgery"},
                                                                     {"Frame3", "ArchChange"},
                                                                     {"Frame4", "TeethAdjustment"}};
        for (const IXMLNodePtr& sim : SimulationElements(Patient)) {
            for (const auto& [from, to] : frames)
                RenameChildNode(sim, QLatin1String(from), QLatin1String(to));
            if (const IXMLNodePtr arch = sim->ChildNode(QStringLiteral("ArchChange"))) {
                RenameChildNode(arch, QStringLiteral("LoIncSagAdjust"), QStringLiteral("ArchesSagAdjust"));
                RenameChildNode(arch, QStringLiteral("LoArchExpan"), QStringLiteral("ArchesExpansion"));
            }
        }
    }

    // One pass removes every landmark without both coordinates; the result is
    // what restarting the scan after each removal gives, without its cost, and
    // each element is removed itself (a lookup by Id could hit a duplicate).
    static void RemoveUnset(const IXMLPointsPtr& group)
    {
        if (!group)
            return;
        for (const IXMLNodePtr& c : group->ChildNodesNamed(QStringLiteral("Point"))) {
            const auto p = std::dynamic_pointer_cast<IXMLPoint>(c);
            if (p && !p->GetExists())
                group->RemoveChild(c);
        }
    }

    void StepB()
    {
        for (const IXMLStagePtr& stage : StagesOf(Patient)) {
            const std::vector<IXMLPointDataPtr> sets = ImageSets(stage);
            for (const IXMLPointDataPtr& set : sets)
                RemoveUnset(set->Points());
            for (const IXMLPointDataPtr& set : sets)
                RemoveUnset(set->CalculatedPoints());
        }
    }

    void StepC1()
    {
        IXMLPointDataPtr base;
        IXMLPicturePtr p0;
        for (const IXMLStagePtr& stage : StagesOf(Patient)) {
            const IXMLPointDataPtr lateral = stage->Lateral();
            if (!lateral)
                continue;
            if (!base) {
                base = lateral;
                p0 = PictureOf(lateral, QStringLiteral("Xray"));
                if (!p0)
                    return;
                continue;
            }
            const IXMLPicturePtr p = PictureOf(lateral, QStringLiteral("Xray"));
            if (!p)
                continue;
            const IXMLPointPtr baseCbr1 = base->GetPoint(QStringLiteral("cbr1"));
            if (baseCbr1 && baseCbr1->GetExists()) {
                IXMLPointPtr cbr1 = lateral->GetPoint(QStringLiteral("cbr1"));
                if (!cbr1)
                    cbr1 = lateral->AddPoint(QStringLiteral("cbr1"));
                cbr1->SetXY(baseCbr1->GetX(), baseCbr1->GetY());
            }
            const IXMLPointPtr re1 = lateral->GetPoint(QStringLiteral("re1"));
            const IXMLPointPtr re2 = lateral->GetPoint(QStringLiteral("re2"));
            const IXMLTranslationPtr t = p->GetTranslation();
            const IXMLTranslationPtr t0 = p0->GetTranslation();
            // A stage without its corner landmarks or translations has nothing to place.
            if (!re1 || !re2 || !t || !t0)
                continue;
            re1->SetXY(re1->GetX() + (t->GetX() - t0->GetX()) * 100, re1->GetY() - (t->GetY() - t0->GetY()) * 100);
            double dx = 0, dy = 0;
            RotatePoint(0, 10000, 0, 0, OptionalNumber(p, QStringLiteral("Rotation"), 0), dx, dy);
            re2->SetXY(re1->GetX() - dx, re1->GetY() - dy);
        }
    }

    void StepC2()
    {
        for (const IXMLStagePtr& stage : StagesOf(Patient))
            for (const IXMLPointDataPtr& set : ImageSets(stage))
                for (const QString& name : PictureNames())
                    if (const IXMLPicturePtr pic = PictureOf(set, name))
                        pic->SetFilename(CleanPathSeparators(pic->GetFilename()));
    }

    // The picture's image file, found as picture loading finds it; empty when it is found nowhere.
    QString ImageFile(const IXMLPicturePtr& pic) const { return pic->FindFile(Environment); }

    void Corners(const IXMLPointDataPtr& set, const IXMLPicturePtr& pic, const QString& prefix, bool lateral)
    {
        if (!pic)
            return;
        const QString id1 = prefix + QStringLiteral("re1");
        const QString id2 = prefix + QStringLiteral("re2");
        const QString id3 = prefix + QStringLiteral("re3");
        const QString file = ImageFile(pic);
        const QSize size = file.isEmpty() ? QSize() : QImageReader(file).size();
        if (size.isValid() && !size.isEmpty()) {
            // A picture whose corner landmarks are missing is placed at the origin.
            IXMLPointPtr r1 = set->GetPoint(id1);
            if (!r1)
                r1 = set->AddPoint(id1);
            IXMLPointPtr r2 = set->GetPoint(id2);
            if (!r2)
                r2 = set->AddPoint(id2);
            const IXMLPointPtr r3 = set->AddPoint(id3);
            if (lateral) {
                const IXMLTranslationPtr t = pic->GetTranslation();
                const double tx = t ? t->GetX() : 0;
                const double ty = t ? t->GetY() : 0;
                if (!BaseTaken) {
                    T0X = tx;
                    T0Y = ty;
                    R0X = r1->GetX();
                    R0Y = r1->GetY();
                    BaseTaken = true;
                }
                r1->SetXY((tx - T0X) * 100 + R0X, R0Y - (ty - T0Y) * 100);
            }
            // A picture that never stored its resolution takes the one its file states.
            const IXMLNodePtr resolution = pic->ChildNode(QStringLiteral("Resolution"));
            const double dpi = resolution ? StrToFloatDot(resolution->Text()) : TXMLPicture::FileResolution(file).X;
            const double d = (2540 / dpi) * (100 / (OptionalNumber(pic, QStringLiteral("Enlargement"), 0) + 100));
            const double a = DegToRad(OptionalNumber(pic, QStringLiteral("Rotation"), 0));
            const double w = size.width(), h = size.height();
            const double x1 = r1->GetX(), y1 = r1->GetY();
            SetCorner(r2, x1 + h * d * std::sin(a), y1 - h * d * std::cos(a));
            SetCorner(r3, x1 + w * d * std::cos(a), y1 + w * d * std::sin(a));
        } else if (set->GetPointExists(id1) && set->GetPointExists(id2)) {
            NoteUnmeasured(pic, !file.isEmpty(), set->GetPointExists(id3));
            // A frame the document already gives is the picture's own; only a
            // missing fourth corner is guessed, from the left edge turned a quarter.
            if (!set->GetPointExists(id3)) {
                const IXMLPointPtr r1 = set->GetPoint(id1);
                const IXMLPointPtr r2 = set->GetPoint(id2);
                const double x1 = r1->GetX(), y1 = r1->GetY(), x2 = r2->GetX(), y2 = r2->GetY();
                set->AddPoint(id3)->SetXY(x1 - (y2 - y1), y1 + (x2 - x1));
            }
        }
        for (const QString& gone : {QStringLiteral("Translation"), QStringLiteral("Rotation")})
            if (const IXMLNodePtr c = pic->ChildNode(gone))
                pic->RemoveChild(c);
    }

    void NoteUnmeasured(const IXMLPicturePtr& pic, bool exists, bool frameKept)
    {
        const QString name = pic->GetFilename();
        if (name.isEmpty())
            return;
        const QString what = exists ? QStringLiteral("The picture \"%1\" cannot be read")
                                    : QStringLiteral("The picture \"%1\" is not found beside the document or in the "
                                                     "image folder");
        const QString note = what.arg(name) + (frameKept ? QStringLiteral("; its frame stays as the document gives it")
                                                         : QStringLiteral("; its frame is taken as square"));
        // Stages that share one film are told about it once.
        if (!Notes.contains(note))
            Notes << note;
    }

    static void DeleteCalculated(const IXMLPointDataPtr& set)
    {
        if (const IXMLPointsPtr c = set->CalculatedPoints())
            c->DeleteAllPoints();
    }

    void StepD()
    {
        BaseTaken = false;
        for (const IXMLStagePtr& stage : StagesOf(Patient)) {
            for (const QString& name : {QStringLiteral("Lateral"), QStringLiteral("Frontal")})
                if (const IXMLPointDataPtr set = stage->GetAnalysis(name)) {
                    const bool lateral = name == QLatin1String("Lateral");
                    DeleteCalculated(set);
                    Corners(set, PictureOf(set, QStringLiteral("Xray")), QString(), lateral);
                    Corners(set, PictureOf(set, QStringLiteral("Photo")), QStringLiteral("photo."), lateral);
                }
            for (const QString& name : {QStringLiteral("LowerArch"), QStringLiteral("UpperArch")})
                if (const IXMLPointDataPtr set = stage->GetAnalysis(name)) {
                    DeleteCalculated(set);
                    Corners(set, PictureOf(set, QStringLiteral("Model")), QString(), false);
                }
        }
    }

    void StepE()
    {
        for (const IXMLStagePtr& stage : StagesOf(Patient))
            for (const QString& name : {QStringLiteral("Lateral"), QStringLiteral("Frontal")})
                if (const IXMLPointDataPtr set = stage->GetAnalysis(name))
                    if (!set->HasChildNode(QStringLiteral("PhotoPoints")))
                        set->AddChild(QStringLiteral("PhotoPoints"));
    }

    void StepF()
    {
        for (const IXMLStagePtr& stage : StagesOf(Patient)) {
            const IXMLPointDataPtr lateral = stage->Lateral();
            const IXMLPointsPtr photo = lateral ? lateral->PhotoPoints() : nullptr;
            if (!photo || !photo->GetPointExists(QStringLiteral("ft")) ||
                photo->GetPointExists(QStringLiteral("cbr1")) || photo->GetPointExists(QStringLiteral("sa")))
                continue;
            for (const QString& id : {QStringLiteral("cbr1"), QStringLiteral("sa")})
                photo->AddPoint(id)->Assign(lateral->AddPoint(id));
            if (!Regimens)
                continue;
            const IXMLRegimenPtr regimen = Regimens->GetRegimen(stage->RegimenName());
            if (const IXMLPointSequencePtr ps = regimen ? regimen->GetPointSequence(QStringLiteral("photo.Lateral")) : nullptr)
                Patient->SortPhotoPoints(photo, ps);
        }
    }

    void StepG()
    {
        for (const IXMLNodePtr& sim : SimulationElements(Patient))
            RenameChildNode(sim, QStringLiteral("TeethAdjustment"), QStringLiteral("ToothAdjustment"));
    }

    void StepH()
    {
        for (const IXMLStagePtr& stage : StagesOf(Patient))
            for (const IXMLPointDataPtr& set : ImageSets(stage))
                for (const QString& name : {QStringLiteral("Photo"), QStringLiteral("Model")})
                    if (const IXMLNodePtr pic = set->ChildNode(name))
                        if (!pic->HasChildNode(QStringLiteral("Mirror")))
                            InsertBefore(pic, QStringLiteral("Mirror"), QStringLiteral("Resolution"))
                                ->SetText(QStringLiteral("False"));
    }

    void StepI()
    {
        for (const IXMLStagePtr& stage : StagesOf(Patient))
            for (const IXMLPointDataPtr& set : ImageSets(stage))
                for (const QString& name : PictureNames()) {
                    const IXMLNodePtr pic = set->ChildNode(name);
                    if (!pic)
                        continue;
                    RenameChildNode(pic, QStringLiteral("Resolution"), QStringLiteral("ResolutionX"));
                    // A picture that stored no resolution at all gets none invented here.
                    const IXMLNodePtr x = pic->ChildNode(QStringLiteral("ResolutionX"));
                    if (x && !pic->HasChildNode(QStringLiteral("ResolutionY")))
                        InsertBefore(pic, QStringLiteral("ResolutionY"), QStringLiteral("Enlargement"))->SetText(x->Text());
                }
    }

    void StepJ1()
    {
        static const char* const values[] = {"LitHorAdjust", "LitVerAdjust", "LiHorAdjust",  "LiVerAdjust",
                                             "PliHorAdjust", "PliVerAdjust", "LltHorAdjust", "LltVerAdjust",
                                             "SlHorAdjust",  "SlVerAdjust"};
        for (const IXMLNodePtr& sim : SimulationElements(Patient)) {
            if (sim->HasChildNode(QStringLiteral("LipAdjustment")))
                continue;
            const IXMLNodePtr frame = sim->AddChild(QStringLiteral("LipAdjustment"));
            for (const char* v : values)
                frame->AddChild(QLatin1String(v))->SetText(QStringLiteral("0"));
        }
    }

    void StepJ2()
    {
        for (const IXMLNodePtr& sim : SimulationElements(Patient))
            if (!sim->HasChildNode(QStringLiteral("Description")))
                InsertBefore(sim, QStringLiteral("Description"), QStringLiteral("GeneralData"));
    }

    IXMLPatientPtr Patient;
    IXMLSimulationConstantsPtr SC;
    IXMLPredefinedStructuresPtr PSS;
    const TXMLRegimens* Regimens;
    IXMLEnvironmentPtr Environment;
    bool BaseTaken = false;
    double T0X = 0, T0Y = 0, R0X = 0, R0Y = 0;
};

} // namespace

bool PatientVersionBefore(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

QStringList UpgradePatientDocument(const IXMLPatientPtr& patient, const IXMLSimulationConstantsPtr& SimulationConstants,
                                   const IXMLPredefinedStructuresPtr& PSS, const TXMLRegimens* Regimens,
                                   const IXMLEnvironmentPtr& Environment)
{
    if (!patient || !patient->IsBound())
        return {};
    const QString current = QLatin1String(kPatientDocumentVersion);
    const IXMLNodePtr props = patient->ChildNode(QStringLiteral("Properties"));
    const IXMLNodePtr version = props ? props->ChildNode(QStringLiteral("Version")) : nullptr;
    if (version && version->Text() == current)
        return {};

    TXMLDocument* doc = patient->OwnerDocument();
    // The steps change the tree as they go; should one fail, the caller gets the
    // document as it was loaded rather than one half upgraded.
    pugi::xml_document snapshot;
    snapshot.reset(doc->Raw());
    const bool modified = doc->Modified();
    try {
        IXMLNodePtr properties = props;
        if (!properties) {
            const IXMLNodePtr main = patient->ChildNode(QStringLiteral("MainData"));
            properties = patient->InsertChild(QStringLiteral("Properties"), main ? patient->IndexOf(main) : -1);
        }
        IXMLNodePtr v = properties->ChildNode(QStringLiteral("Version"));
        if (!v) {
            v = properties->AddChild(QStringLiteral("Version"));
            v->SetText(QStringLiteral("2.0"));
        }
        TUpgrade upgrade(patient, SimulationConstants, PSS, Regimens, Environment);
        upgrade.Run(v->Text());
        v->SetText(current);
        return upgrade.Notes;
    } catch (...) {
        doc->Clear();
        doc->Raw().reset(snapshot);
        doc->SetModified(modified);
        throw;
    }
}
