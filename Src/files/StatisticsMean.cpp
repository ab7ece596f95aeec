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
#include "SimulationIntf.h"
#include "StatisticsAnalyses.h"
#include "StatisticsMember.h"
#include "Simulations.h"
#include "Stage.h"
#include "XMLKSchema.h"

#include <array>
#include <cmath>
#include <functional>
#include <optional>

namespace {

// The member's analyses, as its compact form holds them; the first four are averaged.
const QStringList& kAllAnalyses = StatisticsAnalysisNames();
// An analysis is passed below by its place in this list, so the length 4 must agree with the 4 in
// TAnalysisTable and in the AnalysesByMember calls: loops run to the size of this list and use the
// index directly on the table cells.
const QStringList kAveragedAnalyses = StatisticsAnalysisNames().first(4);

double RoundTo1(double v) { return std::nearbyint(v * 10) / 10; }

// A running sum that counts only the values really present, so a missing value lowers the divisor
// instead of counting as zero: 10, 12 and one missing give 22 / 2 = 11. Count may be 0, so it has
// to be checked before dividing.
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
std::vector<std::optional<std::pair<double, double>>> MeanLandmarks(
    const std::vector<const TStatisticsAnalysis*>& sets, const QStringList& ids, const QString& word, int n,
    const QString& analysis, QStringList& errors)
{
    // Cell i of x, y, keys and the returned means all belong to ids[i]; callers rely on this to
    // match a mean to its identifier.
    std::vector<TSum> x(size_t(ids.size())), y(size_t(ids.size()));
    // The keys are resolved once for the whole group. An identifier without a key is skipped for
    // every set, so its count stays 0 and it ends as a landmark without a mean.
    const std::vector<std::optional<quint32>> keys = StatisticsIdKeys(ids);
    // The coordinates of the landmark that counts as set: the digitized one, else
    // the calculated one (an empty digitized element does not hide a calculated one).
    for (const auto& pd : sets)
        for (qsizetype i = 0; i < ids.size(); ++i)
            if (double px, py; keys[size_t(i)] && pd->GetPointCoordinates(*keys[size_t(i)], px, py)) {
                // Both coordinates are added together or not at all, so the counts of x and y stay
                // equal and testing that of x is enough further down.
                x[size_t(i)].Add(px);
                y[size_t(i)].Add(py);
            }
    std::vector<std::optional<std::pair<double, double>>> means(size_t(ids.size()));
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const TSum& sx = x[size_t(i)];
        if (sx.Count == 0)
            continue;
        // The number reported is relative to the sets passed in, which already exclude members
        // without the analysis: with 5 sets of which 3 hold the point, the message says 2 lack it.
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
    // A true result guarantees a count above 0, which is what lets the callers divide by it
    // without a test of their own. With 5 stages numbered 1 and 3 heights the text reads "Warning:
    // 2 stage1 stages have no Height value".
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

// Per member and data set number, the analyses of kAveragedAnalyses in that order.
using TAnalysisTable = TAnalysesByMember<4>;

// The analyses of kAveragedAnalyses[a] of the data sets numbered n, member by member.
std::vector<const TStatisticsAnalysis*> CellAnalyses(const TAnalysisTable& table, int n, qsizetype a)
{
    // Null cells are dropped, so the size of the result is the number of members that have this
    // analysis, not the size of the group. The link back to the member index k is lost here. n
    // must be 1 to 9, as it is turned into column n-1.
    std::vector<const TStatisticsAnalysis*> sets;
    for (const auto& row : table)
        if (const TStatisticsAnalysis* pd = row[size_t(n - 1)][size_t(a)])
            sets.push_back(pd);
    return sets;
}

} // namespace

// The working tables of one calculation, filled by FillMean and then only read by the methods that
// average landmarks and simulations. Row k means the same loaded member in each table. The cells
// point into the members' own data, so the members' stage and simulation lists must not grow,
// shrink or be replaced while the tables are in use.
struct TStatistics::TMeanTables {
    int N = 0;
    // Cell (k, n-1): member k's stage taking part as stage n.
    std::vector<std::array<const TStatisticsStage*, 9>> Stages;
    // Member k's identifier for the messages; k counts loaded members only, so it is not an index
    // into Patients.
    std::vector<QString> Identifiers;
    // Cell (k, n-1): member k's simulation numbered n; empty in the merging modes.
    std::vector<std::array<const TStatisticsSimulation*, 9>> Simulations;
    // The averaged analyses of those stages and simulations.
    TAnalysisTable StageAnalyses;
    TAnalysisTable SimulationAnalyses;
};

// Builds an empty mean patient from the schema, replacing any earlier one. CalculateMean does
// nothing without it, and FillMean appends its Stage and Simulation elements without clearing
// older ones, so each calculation needs a fresh document from here.
void TStatistics::CreateMean(const TXMLKSchemaDoc& PatientSchema)
{
    MeanPatient.reset();
    XMLMeanPatientDoc = std::make_unique<TXMLDocument>();
    RegisterPatientRoot(*XMLMeanPatientDoc);
    PatientSchema.CreateChildTree(XMLMeanPatientDoc->CreateRoot(QStringLiteral("Patient")), nullptr);
    MeanPatient = XMLMeanPatientDoc->Root<IXMLPatient>();
    // FillMean sets the mean birth date only on a node that already exists, so the element is
    // added here when the schema tree did not bring it along.
    if (MeanPatient && MeanPatient->Maindata() && !MeanPatient->Maindata()->HasChildNode(QStringLiteral("BirthDate")))
        PatientSchema.InsertNode(MeanPatient->Maindata(), QStringLiteral("BirthDate"));
}

void TStatistics::CalculateMean(const TXMLKSchemaDoc& PatientSchema, const TXMLRegimens* Regimens,
                                const IXMLPredefinedStructuresPtr& PredefinedStructures)
{
    // The arguments are kept for the landmark and simulation methods, which read them from the
    // object. The schema and the regimens are held as plain pointers, so the caller must keep both
    // alive for as long as they are used. They are stored before the early return and so are set
    // even when nothing is calculated.
    StoredPatientSchema = &PatientSchema;
    StoredRegimens = Regimens;
    StoredPredefinedStructures = PredefinedStructures;
    ClearErrors();
    if (!MeanPatient || Patients.empty())
        return;
    // The flag is cleared by a destructor so that it also falls when the calculation throws. The
    // guard lives to the end of the method, so Updating is still true while the drawn members are
    // refreshed.
    Updating = true;
    struct TUpdating {
        bool& flag;
        ~TUpdating() { flag = false; }
    } updating{Updating};
    // A merged calculation renumbers the members' first stages, which their drawn documents follow.
    const auto renumbered = [this] {
        // Only the merging mode writes new numbers into member stages; in the other modes the
        // members' documents still agree with their data and are kept.
        if (!StageMerge)
            return;
        for (auto& m : Patients) {
            m->Patient.reset();
            m->XMLPatientDoc.reset();
        }
        UpdateDrawnMembers();
    };
    // An exception leaves no mean behind, so a later call returns early until CreateMean has run
    // again.
    try {
        FillMean(PatientSchema, PredefinedStructures);
    } catch (...) {
        // A mean left part way would be shown, drawn and saved as if it were whole.
        MeanPatient.reset();
        XMLMeanPatientDoc.reset();
        // Some members may already have been renumbered before the exception, so their documents
        // have to be dropped on this path as well.
        renumbered();
        throw;
    }
    renumbered();
}

void TStatistics::FillMean(const TXMLKSchemaDoc& PatientSchema,
                           const IXMLPredefinedStructuresPtr& PredefinedStructures)
{
    // Unloaded members take no part; each is named once.
    std::vector<TStatisticsMemberData*> members;
    // The collected pointers are borrowed from Patients, which keeps owning the data. An unloaded
    // member is left out of N too, so it does not count as lacking a stage later on.
    for (const auto& m : Patients) {
        if (m->Data)
            members.push_back(m->Data.get());
        else
            Errors << QStringLiteral("Warning: %1 takes no part: %2")
                          .arg(m->Filename, m->LoadError.isEmpty() ? QStringLiteral("not loaded") : m->LoadError);
    }
    TMeanTables t;
    t.N = int(members.size());
    // With no loaded member the mean stays as CreateMean left it; past this point N is at least 1,
    // which members.front() below depends on.
    if (t.N == 0)
        return;
    for (const auto* p : members)
        t.Identifiers.push_back(p->Identifier);

    // Main data.
    const IXMLMaindataPtr md = MeanPatient->Maindata();
    if (md->IdentifierNode())
        md->IdentifierNode()->SetText(QStringLiteral("A"));
    TSum birth;
    int males = 0;
    for (int k = 0; k < t.N; ++k) {
        const TStatisticsMemberData& m = *members[size_t(k)];
        // A negative number stands for a missing birth date. Such a member is reported and left
        // out of the divisor, but still takes part in everything else.
        if (m.BirthDate >= 0)
            birth.Add(m.BirthDate);
        else
            Errors << QStringLiteral("Error: %1 did not have a birthdate or CPR").arg(t.Identifiers[size_t(k)]);
        if (m.Male)
            ++males;
    }
    // Without any member birth date the mean keeps an empty one.
    if (birth.Count > 0 && md->BirthDateNode())
        md->BirthDateNode()->SetDate(birth.Sum / birth.Count);
    md->SetChildText(QStringLiteral("Keywords"), QStringLiteral("Statistics Mean"), true);
    const int females = t.N - males;
    // A tie gives "Female": with 3 of each, 3 < 3 is false. The warning about a mixed group
    // follows in that case too.
    md->SetChildText(QStringLiteral("Sex"), females < males ? QStringLiteral("Male") : QStringLiteral("Female"), true);
    if (males > 0 && males < t.N)
        Errors << QStringLiteral("Warning: Mixed sex group with %1 female(s) and %2 male(s)").arg(females).arg(males);
    // The ethnic group is taken from the first loaded member and is not compared with the others.
    md->SetChildText(QStringLiteral("EthnicGroup"), members.front()->EthnicGroup, true);

    // The stage table by the pairing options.
    t.Stages.assign(size_t(t.N), {});
    for (int k = 0; k < t.N; ++k) {
        std::vector<TStatisticsStage>& stages = members[size_t(k)]->Stages;
        if (StageMerge) {
            // Member k's first stage becomes stage k+1 in the member; the stage is
            // kept by its place, so a later calculation pairs it again.
            if (k >= 9)
                continue;
            int& own = members[size_t(k)]->MergeStage;
            // The search by number is done only once per member, because the stage found loses its
            // number 1 just below: the third member's stage becomes "3" and could not be found
            // that way again. If several stages are numbered 1, the last one is taken.
            if (own < 0)
                for (size_t i = 0; i < stages.size(); ++i)
                    if (StatisticsDataSetNumber(stages[i].No) == 1)
                        own = int(i);
            if (own < 0)
                continue;
            TStatisticsStage& merged = stages[size_t(own)];
            // This changes the member's own data, not a copy, which is why CalculateMean refreshes
            // the drawn members afterwards.
            merged.No = QString::number(k + 1);
            static const char* const kMergedTypes[] = {nullptr, nullptr, "TP", "TA", "SA"};
            // Members 2, 3 and 4 get the types TP, TA and SA; the first member and those from the
            // fifth on keep the type they have. A stage without a type element stops the whole
            // calculation.
            if (k + 1 <= 4 && kMergedTypes[k + 1]) {
                if (!merged.HasType)
                    throw EXMLError(QStringLiteral("Stage %1 has no \"%2\" element.").arg(merged.No, "Type"));
                merged.StageType = QLatin1String(kMergedTypes[k + 1]);
            }
            // The merging mode fills only the diagonal, so each mean stage rests on a single
            // member. With 4 members the count for stage 1 is 1, and the message further down says
            // that it includes 1 of 4.
            t.Stages[size_t(k)][size_t(k)] = &merged;
            continue;
        }
        for (const TStatisticsStage& s : stages) {
            const QString& no = s.No;
            const int n = StatisticsDataSetNumber(no);
            // Zero marks a number that has no column; it must be turned away before n - 1 is used
            // as an index. As this comes before the test for stage one only, such stages are
            // reported in that mode too.
            if (n == 0) {
                Errors << QStringLiteral("Error: (%1) stage %2 is not numbered 1 to 9 and takes no part")
                              .arg(t.Identifiers[size_t(k)], no);
                continue;
            }
            if (StageOneOnly && n != 1)
                continue;
            // If a member has two stages with the same number, the later one in its list replaces
            // the earlier one.
            t.Stages[size_t(k)][size_t(n - 1)] = &s;
        }
    }

    // The rows are created in the merging modes as well, with null cells, so that later lookups by
    // member and number stay valid and simply find no simulation.
    t.Simulations.assign(size_t(t.N), {});
    if (!StageMerge && !StageOneOnly)
        for (int k = 0; k < t.N; ++k)
            for (const TStatisticsSimulation& s : members[size_t(k)]->Simulations) {
                const int n = StatisticsDataSetNumber(s.No);
                if (n == 0)
                    Errors << QStringLiteral("Error: (%1) simulation %2 is not numbered 1 to 9 and takes no part")
                                  .arg(t.Identifiers[size_t(k)], s.No);
                else
                    t.Simulations[size_t(k)][size_t(n - 1)] = &s;
            }

    // These lookups read the two tables above and must come after both are complete; a null stage
    // or simulation leaves all four of its analyses null.
    t.StageAnalyses = AnalysesByMember<4>(t.Stages);
    t.SimulationAnalyses = AnalysesByMember<4>(t.Simulations);

    // Stage data.
    for (int n = 1; n <= 9; ++n) {
        int count = 0;
        for (int k = 0; k < t.N; ++k)
            count += t.Stages[size_t(k)][size_t(n - 1)] ? 1 : 0;
        // A number that no member has gets no mean stage, so the mean can have gaps: members with
        // stages 1 and 3 only give a mean with stages 1 and 3.
        if (count == 0)
            continue;
        if (count < t.N)
            Errors << QStringLiteral("Error: Stage%1 only include %2 of %3 Stage").arg(n).arg(count).arg(t.N);
        const IXMLNodePtr stageNode = MeanPatient->Stages()->AddChild(QStringLiteral("Stage"));
        PatientSchema.CreateChildTree(stageNode, nullptr);
        const IXMLStagePtr mean = std::dynamic_pointer_cast<IXMLStage>(stageNode);
        // The number must be set here, since the analyses and landmarks find this stage again
        // through GetStage(n).
        mean->SetNo(QString::number(n));
        QString type, regimen;
        const QString adultText = QStringLiteral("Adult");
        // A member stage's value of a field; false when it lacks one.
        using TReader = std::function<bool(const TStatisticsStage&, double&)>;
        // Makes a reader for one date member of the stage; a negative date counts as missing.
        auto dateOf = [](double TStatisticsStage::*date) {
            return TReader([date](const TStatisticsStage& s, double& v) {
                v = s.*date;
                return v >= 0;
            });
        };
        using TText = std::optional<QString> TStatisticsStage::*;
        // Makes a reader for one text member that holds a number; an absent or empty text counts
        // as missing and not as 0.
        auto numberOf = [](TText text) {
            return TReader([text](const TStatisticsStage& s, double& v) {
                const std::optional<QString>& t = s.*text;
                if (!t || t->isEmpty())
                    return false;
                v = StrToFloatDot(*t);
                return true;
            });
        };
        auto ageOf = [](TStatisticsAge TStatisticsStage::*age) {
            // An age that is not valid, or a negative one that is not marked adult, counts as
            // missing. An adult always yields a value, so it never lowers the count.
            return TReader([age](const TStatisticsStage& s, double& v) {
                const TStatisticsAge& a = s.*age;
                if (!a.Valid)
                    return false;
                if (a.Adult) {
                    // An adult counts as its chronological age, else as 18 years.
                    const double c = s.ChronologicalAge.Valid ? s.ChronologicalAge.Age() : -1;
                    v = c >= 0 ? c : kAdultAgeDays;
                    return true;
                }
                v = a.Age();
                return v >= 0;
            });
        };
        // One averaged field of the stage. Name serves both as the element to write and as the key
        // by which the writing loop picks the parent and the format, so a new field must fit those
        // name tests. Severity applies to the summary message only.
        struct TField {
            QString Name;
            QString Severity;
            TReader Read;
            TSum Sum;
        };
        std::vector<TField> fields = {
            {QStringLiteral("DateOfRusStages"), QStringLiteral("Error: "), dateOf(&TStatisticsStage::DateOfRusStages),
             {}},
            {QStringLiteral("RusStages"), QStringLiteral("Error: "),
             [](const TStatisticsStage& s, double& v) {
                 // Only the presence of a value matters here: the sum stays 0 and the count drives
                 // the messages. The text of blanks and dashes counts as no value.
                 v = 0;
                 return s.RusStages && !s.RusStages->isEmpty() && *s.RusStages != QLatin1String("  -   -   -  -   ");
             },
             {}},
            {QStringLiteral("DateOfTeeth"), QStringLiteral("Error: "), dateOf(&TStatisticsStage::DateOfTeeth), {}},
            {QStringLiteral("NoOfTeeth"), QStringLiteral("Warning: "),
             [](const TStatisticsStage& s, double& v) {
                 if (!s.NoOfTeeth || s.NoOfTeeth->isEmpty())
                     return false;
                 bool ok = false;
                 v = s.NoOfTeeth->trimmed().toInt(&ok);
                 // Text that is present but not an integer is not treated as missing; it ends the
                 // calculation, and CalculateMean then discards the mean.
                 if (!ok)
                     throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(*s.NoOfTeeth));
                 return true;
             },
             {}},
            {QStringLiteral("DateOfHeight"), QStringLiteral("Error: "), dateOf(&TStatisticsStage::DateOfHeight), {}},
            {QStringLiteral("Height"), QStringLiteral("Warning: "), numberOf(&TStatisticsStage::Height), {}},
            {QStringLiteral("ChronologicalAge"), QStringLiteral("Warning: "),
             [](const TStatisticsStage& s, double& v) {
                 v = s.ChronologicalAge.Valid ? s.ChronologicalAge.Age() : -1;
                 return v >= 0;
             },
             {}},
            {QStringLiteral("DentalAge"), QStringLiteral("Warning: "), ageOf(&TStatisticsStage::DentalAge), {}},
            {QStringLiteral("SkeletalAge"), QStringLiteral("Warning: "), ageOf(&TStatisticsStage::SkeletalAge), {}},
            {QStringLiteral("MeanHeight"), QStringLiteral("Warning: "), numberOf(&TStatisticsStage::MeanHeight), {}},
            {QStringLiteral("PredictedHeight"), QStringLiteral("Warning: "),
             numberOf(&TStatisticsStage::PredictedHeight), {}},
        };
        TSum date;
        bool firstSeen = false;
        for (int k = 0; k < t.N; ++k) {
            const TStatisticsStage* s = t.Stages[size_t(k)][size_t(n - 1)];
            if (!s)
                continue;
            // The first member that has this stage sets the type and the regimen of the mean;
            // later members are compared with it and reported, but do not change it. A flag is
            // used because the first type may itself be empty.
            if (!firstSeen) {
                type = s->StageType;
                regimen = s->RegimenName;
                firstSeen = true;
            } else if (s->StageType != type)
                Errors << QStringLiteral("Error: different stagetypes %1 and %2").arg(type, s->StageType);
            const QString who = QStringLiteral("Error: (%1) stage %2 has no ").arg(t.Identifiers[size_t(k)], s->No);
            if (s->Date >= 0)
                date.Add(s->Date);
            else
                Errors << who + QStringLiteral("Date");
            if (s->RegimenName != regimen)
                Errors << QStringLiteral("Error: different regimens %1 and %2").arg(regimen, s->RegimenName);
            // A missing value gives two kinds of message: one here that names the member, and one
            // summary per field after the loop with the number of members concerned.
            for (TField& f : fields) {
                double v = 0;
                if (f.Read(*s, v))
                    f.Sum.Add(v);
                else
                    Errors << who + f.Name;
            }
        }
        // Both values are read back later: the regimen name selects the landmark sequence for the
        // stage, and the type is passed to Update for the derived landmarks.
        mean->SetStageType(type);
        mean->SetRegimenName(regimen);
        auto report = [&](const TSum& sum, const QString& field, const QString& severity) {
            return ReportStageValues(Errors, sum, count, n, field, severity);
        };
        // The mean's element of a field, added at its schema place when missing.
        auto element = [&](const IXMLNodePtr& parent, const QString& name) {
            // A missing parent is passed on as a null node, and the writing loop then leaves the
            // field out.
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
            // The name decides the parent. "Age" catches the three ages and "dHeight" catches
            // PredictedHeight, while Height and DateOfHeight match neither and stay directly under
            // the stage. MeanHeight ends in "nHeight" and therefore needs its own test.
            const bool inCds = f.Name.endsWith(QLatin1String("Age")) || f.Name.endsWith(QLatin1String("dHeight")) ||
                               f.Name == QLatin1String("MeanHeight");
            const IXMLNodePtr node = element(inCds ? IXMLNodePtr(mean->CDS()) : IXMLNodePtr(mean), f.Name);
            if (!node)
                continue;
            // The date test comes first; what falls through to the last branch is Height,
            // MeanHeight and PredictedHeight, written with one decimal.
            if (f.Name.startsWith(QLatin1String("Date"))) {
                if (const auto d = std::dynamic_pointer_cast<IXMLDate>(node))
                    d->SetDate(m);
            } else if (f.Name == QLatin1String("RusStages") || f.Name == QLatin1String("NoOfTeeth"))
                node->SetText(QString());
            else if (f.Name.endsWith(QLatin1String("Age"))) {
                const auto age = std::dynamic_pointer_cast<IXMLAge>(node);
                // Two adults without a chronological age each count as kAdultAgeDays, so their
                // mean reaches the limit and is written as "Adult". If one of them has a lower
                // chronological age, the mean falls below it and is written as an age. The
                // chronological age itself is always written as an age.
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
                const TStatisticsAnalysis* pd = t.StageAnalyses[size_t(k)][size_t(n - 1)][size_t(a)];
                if (!pd)
                    continue;
                ++count;
                // The stage pointer needs no test here, because an analysis can only be in the
                // table if the stage in the same cell was there to look it up.
                const QString who = QStringLiteral("Error: (%1) stage %2")
                                        .arg(t.Identifiers[size_t(k)], t.Stages[size_t(k)][size_t(n - 1)]->No);
                if (pd->Date >= 0)
                    date.Add(pd->Date);
                else
                    Errors << who + noDate;
                // The enlargement counts only together with a picture; without one the member is
                // reported as having none, whatever the text holds.
                if (pd->HasPicture && !pd->Enlargement.isEmpty())
                    enlargement.Add(StrToFloatDot(pd->Enlargement));
                else
                    Errors << who + noEnlargement;
            }
            if (count == 0)
                continue;
            // The count covers only the members that have this analysis, so one without it is not
            // reported as lacking its date or enlargement.
            const bool dated = ReportStageValues(Errors, date, count, n, analysis + QStringLiteral(" Date"),
                                                 QStringLiteral("Error: "));
            const bool enlarged = ReportStageValues(Errors, enlargement, count, n,
                                                    analysis + QStringLiteral(" Enlargement"),
                                                    QStringLiteral("Warning: "));
            const IXMLStagePtr mean = MeanPatient->GetStage(n);
            // The mean stage is sure to exist, since an analysis in the table means that some
            // member has stage n. The analysis element has to be inserted and filled from the
            // schema before GetAnalysis can give its date and picture.
            PatientSchema.CreateChildTree(PatientSchema.InsertNode(mean, analysis), nullptr);
            const IXMLPointDataPtr pd = mean->GetAnalysis(analysis);
            if (dated && pd->Date())
                pd->Date()->SetDate(date.Sum / date.Count);
            const IXMLPicturePtr pic = StatisticsAnalysisPicture(*pd, analysis);
            if (enlarged && pic)
                pic->SetEnlargement(enlargement.Sum / enlargement.Count);
        }
        // The landmarks go into the analysis elements just created, so this must follow the loop
        // over the stage numbers.
        CalculateMeanStagePoints(t, a);
    }

    // The mean simulations must exist before their landmarks are averaged, because
    // CalculateMeanSimulationPoints skips each number that GetSimulation does not find.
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
            // The stage type for a simulation comes from the mean stage that its first reference
            // names. With "None", or when the mean has no such stage, the simulation keeps its
            // averaged landmarks without this update.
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
        const std::vector<const TStatisticsAnalysis*> sets = CellAnalyses(t.StageAnalyses, n, AnalysisIndex);
        if (sets.empty())
            continue;
        const IXMLStagePtr mean = MeanPatient->GetStage(n);
        const IXMLPointDataPtr target = mean ? mean->GetAnalysis(Analysis) : nullptr;
        if (!target)
            continue;
        // These three are averaged whether or not the regimen lists them, so they are still
        // handled when the regimen is unknown and adds nothing.
        QStringList ids = {QStringLiteral("re1"), QStringLiteral("re2"), QStringLiteral("re3")};
        const IXMLRegimenPtr regimen = StoredRegimens ? StoredRegimens->GetRegimen(mean->RegimenName()) : nullptr;
        AddSequenceIds(ids, regimen, Analysis);
        // The prefix keeps photo landmarks apart from those of the same name in the ordinary
        // sequence, both in this list and in the lookup of the members' points.
        if (Analysis == QLatin1String("Lateral"))
            AddSequenceIds(ids, regimen, QStringLiteral("photo.Lateral"), QStringLiteral("photo."));
        // A repeated identifier would be summed and reported twice; the first occurrence keeps its
        // place, which also fixes the order of the messages.
        ids.removeDuplicates();
        const auto means = MeanLandmarks(sets, ids, QStringLiteral("stage"), n, Analysis, Errors);
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const auto& xy = means[size_t(i)];
            if (!xy)
                continue;
            const QString& id = ids[i];
            // The prefix chooses the target list and is then cut off by its 6 characters:
            // "photo.re1" is stored as "re1" among the photo points.
            const bool photo = id.startsWith(QLatin1String("photo."));
            const IXMLPointsPtr points = photo ? target->PhotoPoints() : target->Points();
            if (!points)
                continue;
            const IXMLPointPtr p = points->AddPoint(photo ? id.mid(6) : id);
            p->SetXY(xy->first, xy->second);
        }
    }
}

void TStatistics::CalculateMeanSimulations(const TMeanTables& t)
{
    const IXMLSimulationsPtr meanSims = MeanPatient->Simulations();
    if (!meanSims || !StoredPatientSchema)
        return;
    for (int n = 1; n <= 9; ++n) {
        // The member index is kept beside each simulation so that a conversion error can name the
        // member.
        std::vector<std::pair<int, const TStatisticsSimulation*>> cells;
        for (int k = 0; k < t.N; ++k)
            if (const TStatisticsSimulation* s = t.Simulations[size_t(k)][size_t(n - 1)])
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
        // The field list and the Fields of a member's simulation are read with the same index, so
        // both must keep the same order.
        const std::vector<TSimulationField>& simulationFields = StatisticsSimulationFields();
        for (size_t fi = 0; fi < simulationFields.size(); ++fi) {
            const TSimulationField& f = simulationFields[fi];
            const QString element = QLatin1String(f.Element);
            QString first, list;
            double sum = 0;
            for (size_t c = 0; c < cells.size(); ++c) {
                const auto& [k, s] = cells[c];
                const QString& text = s->Fields[fi];
                if (f.Text) {
                    // The mean takes the first text that is not empty, while list gathers the
                    // differing ones: "", "X", "Y", "X" gives first "X" and list "X Y".
                    if (first.isEmpty())
                        first = list = text;
                    else if (!text.isEmpty() && !list.contains(text))
                        list += QLatin1Char(' ') + text;
                } else {
                    // A missing frame or number names the member and the field.
                    try {
                        // Unlike the stage fields, a number that cannot be read is not skipped but
                        // ends the calculation, so the division below can use the number of all
                        // cells.
                        sum += StrToFloatDot(text);
                    } catch (const EConvertError& e) {
                        throw EConvertError(QStringLiteral("(%1) simulation %2, %3 %4: %5")
                                                .arg(t.Identifiers[size_t(k)], s->No, QLatin1String(f.Frame),
                                                     element, e.Message()));
                    }
                }
            }
            // The frame element may be absent from the tree made by the schema, in which case it
            // is inserted before the field is written into it.
            IXMLNodePtr parent = SimulationFieldParent(mean, f);
            if (!parent)
                parent = StoredPatientSchema->InsertNode(mean, QLatin1String(f.Frame));
            if (f.Text) {
                if (element == QLatin1String("Type"))
                    mean->SetSimulationType(first);
                else if (!parent->HasChildNode(element))
                    StoredPatientSchema->InsertNode(parent, element)->SetText(first);
                else
                    parent->SetChildText(element, first);
                // The two differ only when members disagree; the message then lists the texts
                // found, while the mean keeps the first.
                if (list != first)
                    Errors << QLatin1String(f.Message) + QString::number(n) + QStringLiteral(": ") + list;
            } else {
                const double m = sum / double(cells.size());
                // Fields without decimals are rounded to whole numbers, with halves going to the
                // even one: a mean of 3.5 gives 4 and one of 2.5 gives 2. Any other setting gives
                // one decimal.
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
    // All simulations take their landmarks from the regimen named "Complete", not from the regimen
    // of a stage as CalculateMeanStagePoints does.
    const IXMLRegimenPtr regimen = StoredRegimens ? StoredRegimens->GetRegimen(QStringLiteral("Complete")) : nullptr;
    for (int n = 1; n <= 9; ++n) {
        const std::vector<const TStatisticsAnalysis*> sets = CellAnalyses(t.SimulationAnalyses, n, AnalysisIndex);
        const IXMLSimulationPtr mean = MeanPatient->GetSimulation(n);
        if (sets.empty() || !mean)
            continue;
        // The element is made before the sequence is looked up, so without the regimen the mean
        // simulation still gets this analysis, only without averaged landmarks.
        StoredPatientSchema->CreateChildTree(StoredPatientSchema->InsertNode(mean, Analysis), nullptr);
        const IXMLPointDataPtr target = mean->GetAnalysis(Analysis);
        const IXMLPointSequencePtr seq = regimen ? regimen->GetPointSequence(Analysis) : nullptr;
        if (!target || !seq || !target->CalculatedPoints())
            continue;
        QStringList ids;
        AddSequenceIds(ids, regimen, Analysis);
        ids.removeDuplicates();
        // The averages are stored among the calculated points, whereas those of a stage go to its
        // ordinary or photo points. A landmark without a mean is not added at all.
        const auto means = MeanLandmarks(sets, ids, QStringLiteral("simulation"), n, Analysis, Errors);
        for (qsizetype i = 0; i < ids.size(); ++i)
            if (const auto& xy = means[size_t(i)])
                target->CalculatedPoints()->AddPoint(ids[i])->SetXY(xy->first, xy->second);
    }
}
