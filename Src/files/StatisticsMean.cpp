// The mean patient of a statistics group: main data, stages with their dates,
// ages and heights, and the averaged landmarks of each analysis.

#include "Statistics.h"

#include "CDS.h"
#include "KalvoErrors.h"
#include "MathLib.h"
#include "Picture.h"
#include "Point.h"
#include "PointDataIntf.h"
#include "Regimen.h"
#include "SexRule.h"
#include "Stage.h"
#include "XMLKSchema.h"

#include <array>
#include <cmath>

namespace {

const QStringList kAveragedAnalyses = {QStringLiteral("Lateral"), QStringLiteral("Frontal"),
                                       QStringLiteral("LowerArch"), QStringLiteral("UpperArch")};
const QStringList kAllAnalyses = {QStringLiteral("Lateral"), QStringLiteral("Frontal"), QStringLiteral("LowerArch"),
                                  QStringLiteral("UpperArch"), QStringLiteral("Articulator")};

double RoundTo1(double v) { return std::nearbyint(v * 10) / 10; }

// The data set number 1..9 of a stored "No"; 0 for any other whole number.
// Throws EConvertError for a text that is not a whole number.
int DataSetNumber(const QString& no)
{
    bool ok = false;
    const int n = no.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(no));
    return (n >= 1 && n <= 9) ? n : 0;
}

struct TSum {
    double Sum = 0;
    int Count = 0;
    void Add(double v)
    {
        Sum += v;
        ++Count;
    }
};

} // namespace

struct TStatistics::TMeanTables {
    int N = 0;
    // Cell (k, n-1): member k's stage taking part as stage n.
    std::vector<std::array<IXMLStagePtr, 9>> Stages;
    std::vector<QString> Identifiers;
};

void TStatistics::CreateMean(const TXMLKSchemaDoc& PatientSchema)
{
    MeanPatient.reset();
    XMLMeanPatientDoc = std::make_unique<TXMLDocument>();
    RegisterPatientRoot(*XMLMeanPatientDoc);
    PatientSchema.CreateChildTree(XMLMeanPatientDoc->CreateRoot(QStringLiteral("Patient")), nullptr);
    MeanPatient = XMLMeanPatientDoc->Root<IXMLPatient>();
    if (MeanPatient && MeanPatient->Maindata() && !MeanPatient->Maindata()->HasChildNode(QStringLiteral("BirthDate")))
        PatientSchema.InsertNode(MeanPatient->Maindata(), QStringLiteral("BirthDate"));
}

void TStatistics::CalculateMean(const TXMLKSchemaDoc& PatientSchema, const TXMLRegimens* Regimens,
                                const IXMLPredefinedStructuresPtr& PredefinedStructures)
{
    StoredPatientSchema = &PatientSchema;
    StoredRegimens = Regimens;
    StoredPredefinedStructures = PredefinedStructures;
    ClearErrors();
    if (!MeanPatient || Patients.empty())
        return;
    Updating = true;
    struct TUpdating {
        bool& flag;
        ~TUpdating() { flag = false; }
    } updating{Updating};

    // Unloaded members take no part; each is named once.
    std::vector<IXMLPatientPtr> members;
    for (const auto& m : Patients) {
        if (m->Patient)
            members.push_back(m->Patient);
        else
            Errors << QStringLiteral("Warning: %1 takes no part: %2")
                          .arg(m->Filename, m->LoadError.isEmpty() ? QStringLiteral("not loaded") : m->LoadError);
    }
    TMeanTables t;
    t.N = int(members.size());
    if (t.N == 0)
        return;
    for (const auto& p : members)
        t.Identifiers.push_back(p->GetPatientIdentifier());

    // Main data.
    const IXMLMaindataPtr md = MeanPatient->Maindata();
    if (md->IdentifierNode())
        md->IdentifierNode()->SetText(QStringLiteral("A"));
    TSum birth;
    int males = 0;
    for (int k = 0; k < t.N; ++k) {
        const IXMLMaindataPtr mmd = members[size_t(k)]->Maindata();
        IXMLDatePtr date = mmd ? mmd->BirthDateNode() : nullptr;
        if ((!date || date->GetDate() < 0) && mmd && mmd->CPRNode())
            date = mmd->CPRNode();
        if (date && date->GetDate() >= 0)
            birth.Add(date->GetDate());
        else
            Errors << QStringLiteral("Error: %1 did not have a birthdate or CPR").arg(t.Identifiers[size_t(k)]);
        if (mmd && mmd->SexNode() && IsMale(mmd->SexNode()->Text()))
            ++males;
    }
    // Without any member birth date the mean keeps an empty one.
    if (birth.Count > 0 && md->BirthDateNode())
        md->BirthDateNode()->SetDate(birth.Sum / birth.Count);
    md->SetChildText(QStringLiteral("Keywords"), QStringLiteral("Statistics Mean"), true);
    const int females = t.N - males;
    md->SetChildText(QStringLiteral("Sex"), females < males ? QStringLiteral("Male") : QStringLiteral("Female"), true);
    if (males > 0 && males < t.N)
        Errors << QStringLiteral("Warning: Mixed sex group with %1 female(s) and %2 male(s)").arg(females).arg(males);
    const IXMLMaindataPtr first = members.front()->Maindata();
    md->SetChildText(QStringLiteral("EthnicGroup"), first ? first->ChildText(QStringLiteral("EthnicGroup")) : QString(),
                     true);

    // The stage table by the pairing options.
    t.Stages.assign(size_t(t.N), {});
    for (int k = 0; k < t.N; ++k) {
        const IXMLStagesPtr stages = members[size_t(k)]->Stages();
        if (!stages)
            continue;
        for (IXMLStagePtr s = stages->GetFirst(); s; s = stages->GetNext(s)) {
            const QString no = s->No();
            const int n = DataSetNumber(no);
            if (n == 0) {
                Errors << QStringLiteral("Error: (%1) stage %2 is not numbered 1 to 9 and takes no part")
                              .arg(t.Identifiers[size_t(k)], no);
                continue;
            }
            if ((StageMerge || StageOneOnly) && n != 1)
                continue;
            if (StageMerge) {
                if (k < 9)
                    t.Stages[size_t(k)][size_t(k)] = s;
            } else
                t.Stages[size_t(k)][size_t(n - 1)] = s;
        }
    }

    // Stage data.
    for (int n = 1; n <= 9; ++n) {
        int count = 0;
        for (int k = 0; k < t.N; ++k)
            count += t.Stages[size_t(k)][size_t(n - 1)] ? 1 : 0;
        if (count == 0)
            continue;
        if (count < t.N)
            Errors << QStringLiteral("Error: Stage%1 only include %2 of %3 Stage").arg(n).arg(count).arg(t.N);
        const IXMLNodePtr stageNode = MeanPatient->Stages()->AddChild(QStringLiteral("Stage"));
        PatientSchema.CreateChildTree(stageNode, nullptr);
        const IXMLStagePtr mean = std::dynamic_pointer_cast<IXMLStage>(stageNode);
        mean->SetNo(QString::number(n));
        QString type, regimen;
        TSum date, height, chron;
        bool firstSeen = false;
        for (int k = 0; k < t.N; ++k) {
            const IXMLStagePtr s = t.Stages[size_t(k)][size_t(n - 1)];
            if (!s)
                continue;
            if (!firstSeen) {
                type = s->StageType();
                regimen = s->RegimenName();
                firstSeen = true;
            } else if (s->StageType() != type)
                Errors << QStringLiteral("Error: different stagetypes %1 and %2").arg(type, s->StageType());
            const QString who = QStringLiteral("Error: (%1) stage %2 has no ").arg(t.Identifiers[size_t(k)], s->No());
            if (s->Date() && s->Date()->GetDate() >= 0)
                date.Add(s->Date()->GetDate());
            else
                Errors << who + QStringLiteral("Date");
            if (s->RegimenName() != regimen)
                Errors << QStringLiteral("Error: different regimens %1 and %2").arg(regimen, s->RegimenName());
            const IXMLNodePtr h = s->HeightNode();
            if (h && !h->Text().isEmpty())
                height.Add(StrToFloatDot(h->Text()));
            else
                Errors << who + QStringLiteral("Height");
            const IXMLAgePtr age = s->CDS() ? s->CDS()->GetChronologicalAge() : nullptr;
            if (age && age->GetValid() && age->GetAge() >= 0)
                chron.Add(age->GetAge());
            else
                Errors << who + QStringLiteral("ChronologicalAge");
        }
        mean->SetStageType(type);
        mean->SetRegimenName(regimen);
        // The field's mean, or the message why it is missing or partial.
        auto report = [&](const TSum& sum, const QString& field, const QString& severity) {
            if (sum.Count == 0) {
                Errors << QStringLiteral("Error: stage%1 stages have no %2 value").arg(n).arg(field);
                return false;
            }
            if (sum.Count < count)
                Errors << QStringLiteral("%1%2 stage%3 stages have no %4 value")
                              .arg(severity)
                              .arg(count - sum.Count)
                              .arg(n)
                              .arg(field);
            return true;
        };
        if (report(date, QStringLiteral("Date"), QStringLiteral("Error: ")) && mean->Date())
            mean->Date()->SetDate(date.Sum / date.Count);
        if (report(height, QStringLiteral("Height"), QStringLiteral("Warning: ")))
            mean->SetChildText(QStringLiteral("Height"), FloatToStrDot(RoundTo1(height.Sum / height.Count)), true);
        if (report(chron, QStringLiteral("ChronologicalAge"), QStringLiteral("Warning: ")) && mean->CDS() &&
            mean->CDS()->GetChronologicalAge())
            mean->CDS()->GetChronologicalAge()->SetAge(chron.Sum / chron.Count);
    }

    // The analyses of the mean stages, then their landmarks.
    for (const QString& analysis : kAveragedAnalyses) {
        for (int n = 1; n <= 9; ++n) {
            TSum date, enlargement;
            int a = 0;
            for (int k = 0; k < t.N; ++k) {
                const IXMLStagePtr s = t.Stages[size_t(k)][size_t(n - 1)];
                const IXMLPointDataPtr pd = s ? s->GetAnalysis(analysis) : nullptr;
                if (!pd)
                    continue;
                ++a;
                if (pd->Date() && pd->Date()->GetDate() >= 0)
                    date.Add(pd->Date()->GetDate());
                const IXMLPicturePtr pic = analysis == QLatin1String("Lateral") ||
                                                   analysis == QLatin1String("Frontal")
                                               ? pd->Xray()
                                               : pd->Model();
                if (pic && !pic->ChildText(QStringLiteral("Enlargement")).isEmpty())
                    enlargement.Add(pic->GetEnlargement());
            }
            if (a == 0)
                continue;
            const IXMLStagePtr mean = MeanPatient->GetStage(n);
            PatientSchema.CreateChildTree(PatientSchema.InsertNode(mean, analysis), nullptr);
            const IXMLPointDataPtr pd = mean->GetAnalysis(analysis);
            if (date.Count > 0 && pd->Date())
                pd->Date()->SetDate(date.Sum / date.Count);
            const IXMLPicturePtr pic = analysis == QLatin1String("Lateral") || analysis == QLatin1String("Frontal")
                                           ? pd->Xray()
                                           : pd->Model();
            if (enlargement.Count > 0 && pic)
                pic->SetEnlargement(enlargement.Sum / enlargement.Count);
        }
        CalculateMeanStagePoints(t, analysis);
    }

    // The derived landmarks follow the averaged ones.
    const IXMLStagesPtr meanStages = MeanPatient->Stages();
    for (IXMLStagePtr s = meanStages->GetFirst(); s; s = meanStages->GetNext(s))
        for (const QString& analysis : kAllAnalyses)
            if (const IXMLPointDataPtr pd = s->GetAnalysis(analysis))
                pd->Update(PredefinedStructures, s->StageType());
}

void TStatistics::CalculateMeanStagePoints(const TMeanTables& t, const QString& Analysis)
{
    for (int n = 1; n <= 9; ++n) {
        std::vector<IXMLPointDataPtr> sets;
        for (int k = 0; k < t.N; ++k) {
            const IXMLStagePtr s = t.Stages[size_t(k)][size_t(n - 1)];
            if (const IXMLPointDataPtr pd = s ? s->GetAnalysis(Analysis) : nullptr)
                sets.push_back(pd);
        }
        if (sets.empty())
            continue;
        const IXMLStagePtr mean = MeanPatient->GetStage(n);
        const IXMLPointDataPtr target = mean ? mean->GetAnalysis(Analysis) : nullptr;
        if (!target)
            continue;
        QStringList ids = {QStringLiteral("re1"), QStringLiteral("re2"), QStringLiteral("re3")};
        const IXMLRegimenPtr regimen = StoredRegimens ? StoredRegimens->GetRegimen(mean->RegimenName()) : nullptr;
        auto addSequence = [&](const QString& sequenceId, const QString& prefix) {
            const IXMLPointSequencePtr seq = regimen ? regimen->GetPointSequence(sequenceId) : nullptr;
            if (!seq)
                return;
            for (auto g = seq->GetFirstGroup(); g; g = seq->GetNextGroup(g))
                for (auto p = g->GetFirst(); p; p = g->GetNext(p))
                    ids << prefix + p->GetIdentifier();
        };
        addSequence(Analysis, QString());
        if (Analysis == QLatin1String("Lateral"))
            addSequence(QStringLiteral("photo.Lateral"), QStringLiteral("photo."));
        ids.removeDuplicates();
        for (const QString& id : ids) {
            TSum x, y;
            for (const auto& pd : sets)
                if (pd->GetPointExists(id)) {
                    const IXMLPointPtr p = pd->GetPoint(id);
                    x.Add(p->GetX());
                    y.Add(p->GetY());
                }
            if (x.Count == 0)
                continue;
            if (x.Count < int(sets.size()))
                Errors << QStringLiteral("Error: %1 stage%2 stages have no %3 point %4")
                              .arg(int(sets.size()) - x.Count)
                              .arg(n)
                              .arg(Analysis, id);
            const bool photo = id.startsWith(QLatin1String("photo."));
            const IXMLPointsPtr points = photo ? target->PhotoPoints() : target->Points();
            if (!points)
                continue;
            const IXMLPointPtr p = points->AddPoint(photo ? id.mid(6) : id);
            p->SetXY(x.Sum / x.Count, y.Sum / y.Count);
        }
    }
}

void TStatistics::CalculateMeanSimulations(const TMeanTables&) {}

void TStatistics::CalculateMeanSimulationPoints(const TMeanTables&, const QString&) {}
