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
#include "SimulationIntf.h"
#include "StatisticsAnalyses.h"
#include "Simulations.h"
#include "Stage.h"
#include "XMLKSchema.h"

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>

namespace {

const QStringList kAveragedAnalyses = {QStringLiteral("Lateral"), QStringLiteral("Frontal"),
                                       QStringLiteral("LowerArch"), QStringLiteral("UpperArch")};
const QStringList kAllAnalyses = {QStringLiteral("Lateral"), QStringLiteral("Frontal"), QStringLiteral("LowerArch"),
                                  QStringLiteral("UpperArch"), QStringLiteral("Articulator")};

double RoundTo1(double v) { return std::nearbyint(v * 10) / 10; }

struct TSum {
    double Sum = 0;
    int Count = 0;
    void Add(double v)
    {
        Sum += v;
        ++Count;
    }
};

// The mean of each landmark of ids over the sets that hold it; nothing for one
// that none holds. For each landmark that only some hold, in the order of ids,
// one message says how many of the data sets numbered n (word: "stage" or
// "simulation") lack it. Each set is read once for all of the landmarks, so
// that a large group is walked member by member instead of once per landmark.
std::vector<std::optional<std::pair<double, double>>> MeanLandmarks(const std::vector<const IXMLPointData*>& sets,
                                                                    const QStringList& ids, const QString& word,
                                                                    int n, const QString& analysis,
                                                                    QStringList& errors)
{
    std::vector<TSum> x(size_t(ids.size())), y(size_t(ids.size()));
    // The coordinates of the landmark that counts as set: the digitized one, else
    // the calculated one (an empty digitized element does not hide a calculated one).
    for (const auto& pd : sets)
        for (qsizetype i = 0; i < ids.size(); ++i)
            if (double px, py, pz; pd->GetPointCoordinates(ids[i], px, py, pz)) {
                x[size_t(i)].Add(px);
                y[size_t(i)].Add(py);
            }
    std::vector<std::optional<std::pair<double, double>>> means(size_t(ids.size()));
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const TSum& sx = x[size_t(i)];
        if (sx.Count == 0)
            continue;
        if (sx.Count < int(sets.size()))
            errors << QStringLiteral("Error: %1 %2%3 %2s have no %4 point %5")
                          .arg(int(sets.size()) - sx.Count)
                          .arg(word)
                          .arg(n)
                          .arg(analysis, ids[i]);
        means[size_t(i)] = std::make_pair(sx.Sum / sx.Count, y[size_t(i)].Sum / y[size_t(i)].Count);
    }
    return means;
}

// Whether some of the `of` stages numbered n have a value of field; else one
// error says that none has. When only some have, one message of the given
// severity ("Error: " or "Warning: ") says how many lack it.
bool ReportStageValues(QStringList& errors, const TSum& sum, int of, int n, const QString& field,
                       const QString& severity)
{
    if (sum.Count == 0) {
        errors << QStringLiteral("Error: stage%1 stages have no %2 value").arg(n).arg(field);
        return false;
    }
    if (sum.Count < of)
        errors << QStringLiteral("%1%2 stage%3 stages have no %4 value")
                      .arg(severity)
                      .arg(of - sum.Count)
                      .arg(n)
                      .arg(field);
    return true;
}

// Appends the landmark identifiers of the regimen's point sequence, group by group,
// each after prefix; nothing without the regimen or the sequence.
void AddSequenceIds(QStringList& ids, const IXMLRegimenPtr& regimen, const QString& sequenceId,
                    const QString& prefix = QString())
{
    const IXMLPointSequencePtr seq = regimen ? regimen->GetPointSequence(sequenceId) : nullptr;
    if (!seq)
        return;
    for (auto g = seq->GetFirstGroup(); g; g = seq->GetNextGroup(g))
        for (auto p = g->GetFirst(); p; p = g->GetNext(p))
            ids << prefix + p->GetIdentifier();
}

// The picture whose enlargement an analysis carries: the X-ray of a lateral or
// frontal analysis, the model of an arch.
IXMLPicturePtr AnalysisPicture(const IXMLPointData& pd, const QString& analysis)
{
    return analysis == QLatin1String("Lateral") || analysis == QLatin1String("Frontal") ? pd.Xray() : pd.Model();
}

// Per member and data set number, the analyses of kAveragedAnalyses in that order.
using TAnalysisTable = TAnalysesByMember<4>;

// The analyses of kAveragedAnalyses[a] of the data sets numbered n, member by member.
std::vector<const IXMLPointData*> CellAnalyses(const TAnalysisTable& table, int n, qsizetype a)
{
    std::vector<const IXMLPointData*> sets;
    for (const auto& row : table)
        if (const IXMLPointData* pd = row[size_t(n - 1)][size_t(a)])
            sets.push_back(pd);
    return sets;
}

} // namespace

struct TStatistics::TMeanTables {
    int N = 0;
    // Cell (k, n-1): member k's stage taking part as stage n.
    std::vector<std::array<IXMLStagePtr, 9>> Stages;
    std::vector<QString> Identifiers;
    // Cell (k, n-1): member k's simulation numbered n; empty in the merging modes.
    std::vector<std::array<IXMLSimulationPtr, 9>> Simulations;
    // The averaged analyses of those stages and simulations.
    TAnalysisTable StageAnalyses;
    TAnalysisTable SimulationAnalyses;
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
    try {
        FillMean(PatientSchema, PredefinedStructures);
    } catch (...) {
        // A mean left part way would be shown, drawn and saved as if it were whole.
        MeanPatient.reset();
        XMLMeanPatientDoc.reset();
        throw;
    }
}

void TStatistics::FillMean(const TXMLKSchemaDoc& PatientSchema,
                           const IXMLPredefinedStructuresPtr& PredefinedStructures)
{
    // Unloaded members take no part; each is named once.
    std::vector<IXMLPatientPtr> members;
    std::vector<TStatisticsPatient*> loaded;
    for (const auto& m : Patients) {
        if (m->Patient) {
            members.push_back(m->Patient);
            loaded.push_back(m.get());
        }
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
        if (StageMerge) {
            // Member k's first stage becomes stage k+1 in its loaded document; the
            // stage is kept by identity, so a later calculation pairs it again.
            if (k >= 9)
                continue;
            IXMLStagePtr& own = loaded[size_t(k)]->MergeStage;
            if (!own || own->Node().empty()) {
                own.reset();
                for (IXMLStagePtr s = stages->GetFirst(); s; s = stages->GetNext(s))
                    if (StatisticsDataSetNumber(s->No()) == 1)
                        own = s;
            }
            if (!own)
                continue;
            own->SetNo(QString::number(k + 1));
            static const char* const kMergedTypes[] = {nullptr, nullptr, "TP", "TA", "SA"};
            if (k + 1 <= 4 && kMergedTypes[k + 1])
                own->SetStageType(QLatin1String(kMergedTypes[k + 1]));
            t.Stages[size_t(k)][size_t(k)] = own;
            continue;
        }
        for (IXMLStagePtr s = stages->GetFirst(); s; s = stages->GetNext(s)) {
            const QString no = s->No();
            const int n = StatisticsDataSetNumber(no);
            if (n == 0) {
                Errors << QStringLiteral("Error: (%1) stage %2 is not numbered 1 to 9 and takes no part")
                              .arg(t.Identifiers[size_t(k)], no);
                continue;
            }
            if (StageOneOnly && n != 1)
                continue;
            t.Stages[size_t(k)][size_t(n - 1)] = s;
        }
    }

    t.Simulations.assign(size_t(t.N), {});
    if (!StageMerge && !StageOneOnly)
        for (int k = 0; k < t.N; ++k)
            if (const IXMLSimulationsPtr sims = members[size_t(k)]->Simulations())
                for (IXMLSimulationPtr s = sims->GetFirst(); s; s = sims->GetNext(s)) {
                    const int n = StatisticsDataSetNumber(s->No());
                    if (n == 0)
                        Errors << QStringLiteral("Error: (%1) simulation %2 is not numbered 1 to 9 and takes no part")
                                      .arg(t.Identifiers[size_t(k)], s->No());
                    else
                        t.Simulations[size_t(k)][size_t(n - 1)] = s;
                }

    t.StageAnalyses = AnalysesByMember<4>(t.Stages, kAveragedAnalyses);
    t.SimulationAnalyses = AnalysesByMember<4>(t.Simulations, kAveragedAnalyses);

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
        const QString adultText = QStringLiteral("Adult");
        // A member stage's value of a field; false when it lacks one.
        using TReader = std::function<bool(const IXMLStagePtr&, double&)>;
        auto dateOf = [](std::function<IXMLDatePtr(const IXMLStagePtr&)> get) {
            return TReader([get](const IXMLStagePtr& s, double& v) {
                const IXMLDatePtr d = get(s);
                v = d ? d->GetDate() : -1;
                return v >= 0;
            });
        };
        auto numberOf = [](std::function<IXMLNodePtr(const IXMLStagePtr&)> get) {
            return TReader([get](const IXMLStagePtr& s, double& v) {
                const IXMLNodePtr node = get(s);
                if (!node || node->Text().isEmpty())
                    return false;
                v = StrToFloatDot(node->Text());
                return true;
            });
        };
        auto cdsAge = [](const IXMLStagePtr& s, const QString& name) {
            return s->CDS() ? s->CDS()->ChildAs<IXMLAge>(name) : nullptr;
        };
        auto ageOf = [&](const QString& name) {
            return TReader([&, name](const IXMLStagePtr& s, double& v) {
                const IXMLAgePtr age = cdsAge(s, name);
                if (!age || !age->GetValid())
                    return false;
                if (age->GetAdult()) {
                    // An adult counts as its chronological age, else as 18 years.
                    const IXMLAgePtr chron = cdsAge(s, QStringLiteral("ChronologicalAge"));
                    const double c = chron && chron->GetValid() ? chron->GetAge() : -1;
                    v = c >= 0 ? c : kAdultAgeDays;
                    return true;
                }
                v = age->GetAge();
                return v >= 0;
            });
        };
        struct TField {
            QString Name;
            QString Severity;
            TReader Read;
            TSum Sum;
        };
        std::vector<TField> fields = {
            {QStringLiteral("DateOfRusStages"), QStringLiteral("Error: "),
             dateOf([](const IXMLStagePtr& s) { return s->DateOfRusStages(); }), {}},
            {QStringLiteral("RusStages"), QStringLiteral("Error: "),
             [](const IXMLStagePtr& s, double& v) {
                 const IXMLNodePtr node = s->RusStagesNode();
                 v = 0;
                 return node && !node->Text().isEmpty() && node->Text() != QLatin1String("  -   -   -  -   ");
             },
             {}},
            {QStringLiteral("DateOfTeeth"), QStringLiteral("Error: "),
             dateOf([](const IXMLStagePtr& s) { return s->DateOfTeeth(); }), {}},
            {QStringLiteral("NoOfTeeth"), QStringLiteral("Warning: "),
             [](const IXMLStagePtr& s, double& v) {
                 const IXMLNodePtr node = s->NoOfTeethNode();
                 if (!node || node->Text().isEmpty())
                     return false;
                 bool ok = false;
                 v = node->Text().trimmed().toInt(&ok);
                 if (!ok)
                     throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(node->Text()));
                 return true;
             },
             {}},
            {QStringLiteral("DateOfHeight"), QStringLiteral("Error: "),
             dateOf([](const IXMLStagePtr& s) { return s->DateOfHeight(); }), {}},
            {QStringLiteral("Height"), QStringLiteral("Warning: "),
             numberOf([](const IXMLStagePtr& s) { return s->HeightNode(); }), {}},
            {QStringLiteral("ChronologicalAge"), QStringLiteral("Warning: "),
             [&](const IXMLStagePtr& s, double& v) {
                 const IXMLAgePtr age = cdsAge(s, QStringLiteral("ChronologicalAge"));
                 v = age && age->GetValid() ? age->GetAge() : -1;
                 return v >= 0;
             },
             {}},
            {QStringLiteral("DentalAge"), QStringLiteral("Warning: "), ageOf(QStringLiteral("DentalAge")), {}},
            {QStringLiteral("SkeletalAge"), QStringLiteral("Warning: "), ageOf(QStringLiteral("SkeletalAge")), {}},
            {QStringLiteral("MeanHeight"), QStringLiteral("Warning: "),
             numberOf([](const IXMLStagePtr& s) { return s->CDS() ? s->CDS()->GetMeanHeightNode() : nullptr; }), {}},
            {QStringLiteral("PredictedHeight"), QStringLiteral("Warning: "),
             numberOf([](const IXMLStagePtr& s) {
                 return s->CDS() ? s->CDS()->GetPredictedHeightNode() : nullptr;
             }),
             {}},
        };
        TSum date;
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
            for (TField& f : fields) {
                double v = 0;
                if (f.Read(s, v))
                    f.Sum.Add(v);
                else
                    Errors << who + f.Name;
            }
        }
        mean->SetStageType(type);
        mean->SetRegimenName(regimen);
        auto report = [&](const TSum& sum, const QString& field, const QString& severity) {
            return ReportStageValues(Errors, sum, count, n, field, severity);
        };
        // The mean's element of a field, added at its schema place when missing.
        auto element = [&](const IXMLNodePtr& parent, const QString& name) {
            if (!parent)
                return IXMLNodePtr();
            if (!parent->HasChildNode(name))
                PatientSchema.InsertNode(parent, name);
            return parent->ChildNode(name);
        };
        if (report(date, QStringLiteral("Date"), QStringLiteral("Error: ")) && mean->Date())
            mean->Date()->SetDate(date.Sum / date.Count);
        for (const TField& f : fields) {
            if (!report(f.Sum, f.Name, f.Severity))
                continue;
            const double m = f.Sum.Sum / f.Sum.Count;
            const bool inCds = f.Name.endsWith(QLatin1String("Age")) || f.Name.endsWith(QLatin1String("dHeight")) ||
                               f.Name == QLatin1String("MeanHeight");
            const IXMLNodePtr node = element(inCds ? IXMLNodePtr(mean->CDS()) : IXMLNodePtr(mean), f.Name);
            if (!node)
                continue;
            if (f.Name.startsWith(QLatin1String("Date"))) {
                if (const auto d = std::dynamic_pointer_cast<IXMLDate>(node))
                    d->SetDate(m);
            } else if (f.Name == QLatin1String("RusStages") || f.Name == QLatin1String("NoOfTeeth"))
                node->SetText(QString());
            else if (f.Name.endsWith(QLatin1String("Age"))) {
                const auto age = std::dynamic_pointer_cast<IXMLAge>(node);
                if (age && f.Name != QLatin1String("ChronologicalAge") && m >= kAdultAgeDays)
                    age->SetText(adultText);
                else if (age)
                    age->SetAge(m);
            } else
                node->SetText(FloatToStrDot(RoundTo1(m)));
        }
    }

    // The analyses of the mean stages, then their landmarks.
    for (qsizetype a = 0; a < kAveragedAnalyses.size(); ++a) {
        const QString& analysis = kAveragedAnalyses[a];
        for (int n = 1; n <= 9; ++n) {
            TSum date, enlargement;
            int count = 0;
            const QString noDate = QStringLiteral(" has no %1 Date").arg(analysis);
            const QString noEnlargement = QStringLiteral(" has no %1 Enlargement").arg(analysis);
            for (int k = 0; k < t.N; ++k) {
                const IXMLPointData* pd = t.StageAnalyses[size_t(k)][size_t(n - 1)][size_t(a)];
                if (!pd)
                    continue;
                ++count;
                const QString who = QStringLiteral("Error: (%1) stage %2")
                                        .arg(t.Identifiers[size_t(k)], t.Stages[size_t(k)][size_t(n - 1)]->No());
                if (pd->Date() && pd->Date()->GetDate() >= 0)
                    date.Add(pd->Date()->GetDate());
                else
                    Errors << who + noDate;
                const IXMLPicturePtr pic = AnalysisPicture(*pd, analysis);
                if (pic && !pic->ChildText(QStringLiteral("Enlargement")).isEmpty())
                    enlargement.Add(pic->GetEnlargement());
                else
                    Errors << who + noEnlargement;
            }
            if (count == 0)
                continue;
            const bool dated = ReportStageValues(Errors, date, count, n, analysis + QStringLiteral(" Date"),
                                                 QStringLiteral("Error: "));
            const bool enlarged = ReportStageValues(Errors, enlargement, count, n,
                                                    analysis + QStringLiteral(" Enlargement"),
                                                    QStringLiteral("Warning: "));
            const IXMLStagePtr mean = MeanPatient->GetStage(n);
            PatientSchema.CreateChildTree(PatientSchema.InsertNode(mean, analysis), nullptr);
            const IXMLPointDataPtr pd = mean->GetAnalysis(analysis);
            if (dated && pd->Date())
                pd->Date()->SetDate(date.Sum / date.Count);
            const IXMLPicturePtr pic = AnalysisPicture(*pd, analysis);
            if (enlarged && pic)
                pic->SetEnlargement(enlargement.Sum / enlargement.Count);
        }
        CalculateMeanStagePoints(t, a);
    }

    CalculateMeanSimulations(t);
    for (qsizetype a = 0; a < kAveragedAnalyses.size(); ++a)
        CalculateMeanSimulationPoints(t, a);

    // The derived landmarks follow the averaged ones.
    const IXMLStagesPtr meanStages = MeanPatient->Stages();
    for (IXMLStagePtr s = meanStages->GetFirst(); s; s = meanStages->GetNext(s))
        for (const QString& analysis : kAllAnalyses)
            if (const IXMLPointDataPtr pd = s->GetAnalysis(analysis))
                pd->Update(PredefinedStructures, s->StageType());
    if (const IXMLSimulationsPtr sims = MeanPatient->Simulations())
        for (IXMLSimulationPtr sim = sims->GetFirst(); sim; sim = sims->GetNext(sim)) {
            const QString ref = sim->GetReference1();
            if (ref == QLatin1String("None"))
                continue;
            const IXMLStagePtr stage = MeanPatient->GetStage(StatisticsDataSetNumber(ref));
            if (!stage)
                continue;
            for (const QString& analysis : kAllAnalyses)
                if (const IXMLPointDataPtr pd = sim->GetAnalysis(analysis))
                    pd->Update(PredefinedStructures, stage->StageType());
        }
}

void TStatistics::CalculateMeanStagePoints(const TMeanTables& t, qsizetype AnalysisIndex)
{
    const QString& Analysis = kAveragedAnalyses[AnalysisIndex];
    for (int n = 1; n <= 9; ++n) {
        const std::vector<const IXMLPointData*> sets = CellAnalyses(t.StageAnalyses, n, AnalysisIndex);
        if (sets.empty())
            continue;
        const IXMLStagePtr mean = MeanPatient->GetStage(n);
        const IXMLPointDataPtr target = mean ? mean->GetAnalysis(Analysis) : nullptr;
        if (!target)
            continue;
        QStringList ids = {QStringLiteral("re1"), QStringLiteral("re2"), QStringLiteral("re3")};
        const IXMLRegimenPtr regimen = StoredRegimens ? StoredRegimens->GetRegimen(mean->RegimenName()) : nullptr;
        AddSequenceIds(ids, regimen, Analysis);
        if (Analysis == QLatin1String("Lateral"))
            AddSequenceIds(ids, regimen, QStringLiteral("photo.Lateral"), QStringLiteral("photo."));
        ids.removeDuplicates();
        const auto means = MeanLandmarks(sets, ids, QStringLiteral("stage"), n, Analysis, Errors);
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const auto& xy = means[size_t(i)];
            if (!xy)
                continue;
            const QString& id = ids[i];
            const bool photo = id.startsWith(QLatin1String("photo."));
            const IXMLPointsPtr points = photo ? target->PhotoPoints() : target->Points();
            if (!points)
                continue;
            const IXMLPointPtr p = points->AddPoint(photo ? id.mid(6) : id);
            p->SetXY(xy->first, xy->second);
        }
    }
}

namespace {

// The fields a mean simulation takes over, in reading and writing order: the
// frame ("" for the simulation itself), the element, whether it is text, the
// decimals a number keeps, and for text the message of differing values.
struct TSimulationField {
    const char* Frame;
    const char* Element;
    bool Text;
    int Decimals;
    const char* Message;
};

const TSimulationField kSimulationFields[] = {
    {"", "Type", true, 0, "Different simulation types for simulation"},
    {"", "Reference1", true, 0, "Different simulation Reference1s for simulation"},
    {"", "Reference2", true, 0, "Different simulation Reference2s for simulation"},
    {"", "TreatmentScenario", true, 0, "Different simulation TreatmentScenarios for simulation"},
    {"GeneralData", "Period", false, 0, nullptr},
    {"GeneralData", "GrowthType", true, 0, "Different simulation GrowthTypes for simulation"},
    {"GeneralData", "LoSpaceRight", false, 1, nullptr},
    {"GeneralData", "LoSpaceLeft", false, 1, nullptr},
    {"GeneralData", "CompensPrinciple", true, 0, "Different simulation CompensPrincips for simulation"},
    {"Orthopaedics", "MaxSagInhib", false, 1, nullptr},
    {"Orthopaedics", "MaxSagStim", false, 1, nullptr},
    {"Orthopaedics", "InducMaxRot", false, 1, nullptr},
    {"Orthopaedics", "MaxRotCent", true, 0, "Different simulation MaxRotCents for simulation"},
    {"Orthopaedics", "MaxVertInhib", false, 1, nullptr},
    {"Orthopaedics", "MaxTransStim", false, 1, nullptr},
    {"Orthopaedics", "MandSagStim", false, 1, nullptr},
    {"Surgery", "MaxSpaceToClose", false, 1, nullptr},
    {"Surgery", "Autorot", false, 1, nullptr},
    {"Surgery", "MaxSagLeFort", false, 1, nullptr},
    {"Surgery", "MaxRotMolCen", false, 1, nullptr},
    {"Surgery", "MaxRotIncCen", false, 1, nullptr},
    {"Surgery", "MandSagSplit", false, 1, nullptr},
    {"Surgery", "DisMandRotMolCen", false, 1, nullptr},
    {"Surgery", "DisMandRotIncCen", false, 1, nullptr},
    {"Surgery", "DisMaxVertAdjust", false, 1, nullptr},
    {"Surgery", "DisMaxRot", false, 1, nullptr},
    {"Surgery", "MandMaxSagAdjust", false, 1, nullptr},
    {"Surgery", "MandMaxVertAdjust", false, 1, nullptr},
    {"Surgery", "MandMaxRot", false, 1, nullptr},
    {"Surgery", "ChinSagAdjust", false, 1, nullptr},
    {"Surgery", "ChinVertAdjust", false, 1, nullptr},
    {"Surgery", "ChinRot", false, 1, nullptr},
    {"ArchChange", "ArchesSagAdjust", false, 1, nullptr},
    {"ArchChange", "ArchesExpansion", false, 1, nullptr},
    {"ArchChange", "Extractions", true, 0, "Different simulation Extractions for simulation"},
    {"ArchChange", "InducMandRot", false, 1, nullptr},
    {"ToothAdjustment", "OlfAdjust", false, 1, nullptr},
    {"ToothAdjustment", "OlfAdjustCent", true, 0, "Different simulation OlfAdjustCents for simulation"},
    {"ToothAdjustment", "LoIncAdjust", false, 1, nullptr},
    {"ToothAdjustment", "UpIncAdjust", false, 1, nullptr},
    {"ToothAdjustment", "LoMolAdjust", false, 1, nullptr},
    {"ToothAdjustment", "UpMolAdjust", false, 1, nullptr},
};

IXMLNodePtr FieldParent(const IXMLSimulationPtr& sim, const TSimulationField& f)
{
    return *f.Frame ? sim->ChildNode(QLatin1String(f.Frame)) : IXMLNodePtr(sim);
}

// The text of each field of a simulation, in the order of kSimulationFields
// (empty where the frame or the element is missing); each frame is looked up
// once. A group's simulations are read so, one after another, instead of all
// of them once per field.
std::vector<QString> SimulationFieldTexts(const IXMLSimulationPtr& sim)
{
    std::vector<QString> texts;
    texts.reserve(std::size(kSimulationFields));
    const char* frame = nullptr;
    IXMLNodePtr parent;
    for (const TSimulationField& f : kSimulationFields) {
        if (!frame || std::strcmp(frame, f.Frame) != 0) {
            frame = f.Frame;
            parent = FieldParent(sim, f);
        }
        texts.push_back(parent ? parent->ChildText(QLatin1String(f.Element)) : QString());
    }
    return texts;
}

} // namespace

void TStatistics::CalculateMeanSimulations(const TMeanTables& t)
{
    const IXMLSimulationsPtr meanSims = MeanPatient->Simulations();
    if (!meanSims || !StoredPatientSchema)
        return;
    for (int n = 1; n <= 9; ++n) {
        std::vector<std::pair<int, IXMLSimulationPtr>> cells;
        for (int k = 0; k < t.N; ++k)
            if (const IXMLSimulationPtr s = t.Simulations[size_t(k)][size_t(n - 1)])
                cells.emplace_back(k, s);
        if (cells.empty())
            continue;
        if (int(cells.size()) < t.N)
            Errors << QStringLiteral("Error: Simulation%1 only include %2 of %3 Simulation")
                          .arg(n)
                          .arg(cells.size())
                          .arg(t.N);
        const IXMLNodePtr node = meanSims->AddChild(QStringLiteral("Simulation"));
        StoredPatientSchema->CreateChildTree(node, nullptr);
        const IXMLSimulationPtr mean = std::dynamic_pointer_cast<IXMLSimulation>(node);
        mean->SetNo(QString::number(n));
        std::vector<std::vector<QString>> texts;
        texts.reserve(cells.size());
        for (const auto& cell : cells)
            texts.push_back(SimulationFieldTexts(cell.second));
        for (size_t fi = 0; fi < std::size(kSimulationFields); ++fi) {
            const TSimulationField& f = kSimulationFields[fi];
            const QString element = QLatin1String(f.Element);
            QString first, list;
            double sum = 0;
            for (size_t c = 0; c < cells.size(); ++c) {
                const auto& [k, s] = cells[c];
                const QString& text = texts[c][fi];
                if (f.Text) {
                    if (first.isEmpty())
                        first = list = text;
                    else if (!text.isEmpty() && !list.contains(text))
                        list += QLatin1Char(' ') + text;
                } else {
                    // A missing frame or number names the member and the field.
                    try {
                        sum += StrToFloatDot(text);
                    } catch (const EConvertError& e) {
                        throw EConvertError(QStringLiteral("(%1) simulation %2, %3 %4: %5")
                                                .arg(t.Identifiers[size_t(k)], s->No(), QLatin1String(f.Frame),
                                                     element, e.Message()));
                    }
                }
            }
            IXMLNodePtr parent = FieldParent(mean, f);
            if (!parent)
                parent = StoredPatientSchema->InsertNode(mean, QLatin1String(f.Frame));
            if (f.Text) {
                if (element == QLatin1String("Type"))
                    mean->SetSimulationType(first);
                else if (!parent->HasChildNode(element))
                    StoredPatientSchema->InsertNode(parent, element)->SetText(first);
                else
                    parent->SetChildText(element, first);
                if (list != first)
                    Errors << QLatin1String(f.Message) + QString::number(n) + QStringLiteral(": ") + list;
            } else {
                const double m = sum / double(cells.size());
                const double rounded = f.Decimals == 0 ? std::nearbyint(m) : RoundTo1(m);
                if (!parent->HasChildNode(element))
                    StoredPatientSchema->InsertNode(parent, element);
                parent->SetChildText(element, FloatToStrDot(rounded));
            }
        }
    }
}

void TStatistics::CalculateMeanSimulationPoints(const TMeanTables& t, qsizetype AnalysisIndex)
{
    const QString& Analysis = kAveragedAnalyses[AnalysisIndex];
    const IXMLRegimenPtr regimen = StoredRegimens ? StoredRegimens->GetRegimen(QStringLiteral("Complete")) : nullptr;
    for (int n = 1; n <= 9; ++n) {
        const std::vector<const IXMLPointData*> sets = CellAnalyses(t.SimulationAnalyses, n, AnalysisIndex);
        const IXMLSimulationPtr mean = MeanPatient->GetSimulation(n);
        if (sets.empty() || !mean)
            continue;
        StoredPatientSchema->CreateChildTree(StoredPatientSchema->InsertNode(mean, Analysis), nullptr);
        const IXMLPointDataPtr target = mean->GetAnalysis(Analysis);
        const IXMLPointSequencePtr seq = regimen ? regimen->GetPointSequence(Analysis) : nullptr;
        if (!target || !seq || !target->CalculatedPoints())
            continue;
        QStringList ids;
        AddSequenceIds(ids, regimen, Analysis);
        ids.removeDuplicates();
        const auto means = MeanLandmarks(sets, ids, QStringLiteral("simulation"), n, Analysis, Errors);
        for (qsizetype i = 0; i < ids.size(); ++i)
            if (const auto& xy = means[size_t(i)])
                target->CalculatedPoints()->AddPoint(ids[i])->SetXY(xy->first, xy->second);
    }
}
