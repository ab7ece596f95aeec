// The table part of the statistics file: one row per value, one column for
// the mean patient and one per member.

#include "Statistics.h"

#include "CDS.h"
#include "KalvoErrors.h"
#include "MathLib.h"
#include "Point.h"
#include "PointDataIntf.h"
#include "Regimen.h"
#include "Stage.h"
#include "StatisticsAnalyses.h"
#include "StatisticsMember.h"
#include "StringLib.h"
#include "Variable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <optional>

QString TStatistics::AgeToYearsText(const IXMLAgePtr& Age)
{
    if (!Age || !Age->GetValid())
        return QString();
    if (Age->GetAdult())
        return QStringLiteral("18");
    return DaysToYearsText(Age->GetAge());
}

QString TStatistics::DaysToYearsText(double Days)
{
    if (!std::isfinite(Days) || Days < 0)
        return QString();
    return FloatToStrDot(std::nearbyint(Days * 100 / kDaysPerYear) / 100);
}

namespace {

// Per patient (the mean first, then each member) its data set numbered n in cell n-1.
template <class TSet>
using TSetTable = std::vector<std::array<const TSet*, 9>>;

// The analyses with variable rows are those a group keeps; the first four have landmark rows.
const QStringList& kVariableAnalyses = StatisticsAnalysisNames();
constexpr qsizetype kPointAnalyses = 4;

// Per patient and data set number, the analyses of kVariableAnalyses in that order.
using TAnalysisTable = TAnalysesByMember<kStatisticsAnalyses>;

// The data sets of a table and their analyses; for stages the mean's regimen names.
struct TDataSets {
    TSetTable<TStatisticsDataSet> Sets;
    TAnalysisTable Analyses;
    std::array<QString, 9> MeanRegimens;
};

// The cell text of an age as AgeToYearsText forms it.
QString AgeCell(const TStatisticsAge& age)
{
    if (!age.Valid)
        return QString();
    if (age.Adult)
        return QStringLiteral("18");
    return TStatistics::DaysToYearsText(age.Age());
}

// The cells of a block of rows, one per patient in each row, read patient by
// patient and written row by row. Their texts stand one after another in one
// string, not each in a string of its own: a large group's block then stays
// small enough for the caches while its rows gather the cells of every patient.
class TCellBlock {
public:
    TCellBlock(size_t rows, size_t patients) : FPatients(patients), FCells(rows * patients) {}
    size_t Rows() const { return FPatients ? FCells.size() / FPatients : 0; }
    size_t Patients() const { return FPatients; }
    void Set(size_t row, size_t patient, const QString& text)
    {
        FCells[row * FPatients + patient] = {FText.size(), text.size()};
        FText += text;
    }
    QStringView Cell(size_t row, size_t patient) const
    {
        const TCell& c = FCells[row * FPatients + patient];
        return QStringView(FText).mid(c.At, c.Size);
    }

private:
    struct TCell {
        qsizetype At = 0;
        qsizetype Size = 0;
    };
    size_t FPatients;
    std::vector<TCell> FCells;
    QString FText;
};

class TTableWriter {
public:
    TTableWriter(QIODevice& stream, QChar sep, bool shortDataSet, const TXMLRegimens* regimens)
        : Stream(stream), Sep(sep), Short(shortDataSet), Regimens(regimens)
    {
    }

    // Key, Data, Number, Analysis and Variable of one row.
    QString MakeTableRow(const QString& data, const QString& number, const QString& analysis,
                         const QString& variable) const
    {
        QString key = data;
        for (const QString& part : {number, analysis, variable})
            if (!part.isEmpty())
                key += QLatin1Char('.') + part;
        return QuoteStatisticsField(key) + Sep + data + Sep + number + Sep + analysis + Sep +
               QuoteStatisticsField(variable);
    }

    template <class TCells>
    void Row(const QString& head, const TCells& cells)
    {
        QString line = head;
        for (const QString& c : cells) {
            line += Sep;
            line += c;
        }
        WriteAnsiLine(Stream, line);
    }

    // A row of numbers, a missing one as an empty cell.
    void NumberRow(const QString& head, const std::vector<std::optional<double>>& numbers)
    {
        QString line = head;
        for (const std::optional<double>& v : numbers) {
            line += Sep;
            if (v)
                line += FloatToStrDot(*v);
        }
        WriteAnsiLine(Stream, line);
    }

    // The rows of one block; a block's cells are read patient by patient (each
    // patient's document once), so that a large group is not walked once per row.
    void BlockRows(const TCellBlock& cells, int n, const QString& data, const QString& analysis,
                   const std::vector<QString>& variables)
    {
        for (size_t r = 0; r < cells.Rows(); ++r)
            BlockRow(cells, r, n, data, analysis, variables[r]);
    }
    void BlockRow(const TCellBlock& cells, size_t r, int n, const QString& data, const QString& analysis,
                  const QString& variable)
    {
        QString line = MakeTableRow(data, QString::number(n), analysis, variable);
        for (size_t k = 0; k < cells.Patients(); ++k) {
            line += Sep;
            line += cells.Cell(r, k);
        }
        WriteAnsiLine(Stream, line);
    }

    // The rows of the stages numbered n: each patient's stage is read once for
    // all of them. A cell that cannot be formed stops the table at the row that
    // holds it, after the rows before it, as when the rows are read one by one.
    void StageRows(const TSetTable<TStatisticsStage>& t, int n, const QString& data)
    {
        static const QStringList variables = {QStringLiteral("type"), QStringLiteral("chronological_age"),
                                              QStringLiteral("skeletal_age"), QStringLiteral("dental_age"),
                                              QStringLiteral("heigth")};
        TCellBlock cells(size_t(variables.size()), t.size());
        std::vector<std::exception_ptr> failed(cells.Rows());
        for (size_t k = 0; k < t.size(); ++k) {
            const TStatisticsStage* s = t[k][size_t(n - 1)];
            if (!s)
                continue;
            for (size_t r = 0; r < cells.Rows(); ++r)
                if (!failed[r])
                    try {
                        cells.Set(r, k, StageCell(r, *s));
                    } catch (...) {
                        failed[r] = std::current_exception();
                    }
        }
        for (size_t r = 0; r < cells.Rows(); ++r) {
            if (failed[r])
                std::rethrow_exception(failed[r]);
            BlockRow(cells, r, n, data, QString(), variables[qsizetype(r)]);
        }
    }
    // The cell of row r of the stage rows for the stage s.
    static QString StageCell(size_t r, const TStatisticsStage& s)
    {
        if (r == 0)
            return StatisticsTextCell(s.StageType);
        if (r == 4)
            return StatisticsTextCell(s.Height.value_or(QString()));
        if (!s.HasCDS)
            return QString();
        return AgeCell(r == 1 ? s.ChronologicalAge : r == 2 ? s.SkeletalAge : s.DentalAge);
    }

    // Each patient's analysis kVariableAnalyses[a] of its data set n, null where missing.
    static std::vector<const TStatisticsAnalysis*> Analyses(const TDataSets& t, int n, qsizetype a)
    {
        std::vector<const TStatisticsAnalysis*> sets;
        sets.reserve(t.Analyses.size());
        for (const auto& row : t.Analyses)
            sets.push_back(row[size_t(n - 1)][size_t(a)]);
        return sets;
    }

    // a: the place of the analysis in kVariableAnalyses.
    void PointRows(const TDataSets& t, const QString& data, qsizetype a, bool stageRegimen)
    {
        const QString& analysis = kVariableAnalyses[a];
        for (int n = 1; n <= 9; ++n) {
            if (!t.Sets.front()[size_t(n - 1)] || !t.Analyses.front()[size_t(n - 1)][size_t(a)])
                continue;
            QStringList ids = {QStringLiteral("re1"), QStringLiteral("re2"), QStringLiteral("re3")};
            const QString regimenName = stageRegimen ? t.MeanRegimens[size_t(n - 1)] : QStringLiteral("Complete");
            const IXMLRegimenPtr regimen = Regimens ? Regimens->GetRegimen(regimenName) : nullptr;
            if (const IXMLPointSequencePtr seq = regimen ? regimen->GetPointSequence(analysis) : nullptr)
                for (auto g = seq->GetFirstGroup(); g; g = seq->GetNextGroup(g))
                    for (auto p = g->GetFirst(); p; p = g->GetNext(p))
                        ids << p->GetIdentifier();
            ids.removeDuplicates();
            const std::vector<const TStatisticsAnalysis*> sets = Analyses(t, n, a);
            const std::vector<std::optional<quint32>> keys = StatisticsIdKeys(ids);
            // The coordinates are kept as numbers until their row is written, so
            // that a large group's block stays small.
            std::vector<std::vector<std::optional<double>>> coords(2 * size_t(ids.size()),
                                                                   std::vector<std::optional<double>>(sets.size()));
            for (size_t k = 0; k < sets.size(); ++k) {
                if (!sets[k])
                    continue;
                for (qsizetype i = 0; i < ids.size(); ++i)
                    if (double x, y; keys[size_t(i)] && sets[k]->GetPointCoordinates(*keys[size_t(i)], x, y)) {
                        coords[2 * size_t(i)][k] = x;
                        coords[2 * size_t(i) + 1][k] = y;
                    }
            }
            const QString number = QString::number(n);
            for (qsizetype i = 0; i < ids.size(); ++i) {
                NumberRow(MakeTableRow(data, number, analysis, ids[i] + QStringLiteral(".x")), coords[2 * size_t(i)]);
                NumberRow(MakeTableRow(data, number, analysis, ids[i] + QStringLiteral(".y")),
                          coords[2 * size_t(i) + 1]);
            }
        }
    }

    // a: the place of the analysis in kVariableAnalyses.
    void VariableRows(const TDataSets& t, const QString& data, qsizetype a)
    {
        const QString& analysis = kVariableAnalyses[a];
        for (int n = 1; n <= 9; ++n) {
            const TStatisticsAnalysis* pd = t.Analyses.front()[size_t(n - 1)][size_t(a)];
            if (!pd || !pd->HasVariables)
                continue;
            QStringList ids;
            std::vector<QString> variables;
            for (qsizetype v = 0; v < pd->VariableCount(); ++v) {
                if (!pd->VariableVisible(v))
                    continue;
                ids << pd->VariableId(v);
                variables.push_back(ids.back() + QStringLiteral(".value"));
                if (!Short)
                    variables.push_back(ids.back() + QStringLiteral(".dev"));
            }
            const size_t perVariable = Short ? 1 : 2;
            const std::vector<const TStatisticsAnalysis*> sets = Analyses(t, n, a);
            const std::vector<std::optional<quint32>> keys = StatisticsIdKeys(ids);
            TCellBlock cells(variables.size(), sets.size());
            QString value, deviation;
            for (size_t k = 0; k < sets.size(); ++k) {
                if (!sets[k] || !sets[k]->HasVariables)
                    continue;
                for (qsizetype i = 0; i < ids.size(); ++i)
                    if (keys[size_t(i)] && sets[k]->GetVariable(*keys[size_t(i)], value, deviation)) {
                        cells.Set(perVariable * size_t(i), k, StatisticsTextCell(value));
                        if (!Short)
                            cells.Set(perVariable * size_t(i) + 1, k, StatisticsTextCell(deviation));
                    }
            }
            BlockRows(cells, n, data, analysis, variables);
        }
    }

    QIODevice& Stream;
    QChar Sep;
    bool Short;
    const TXMLRegimens* Regimens;
};

} // namespace

void TStatistics::WriteTable(QIODevice& Stream) const
{
    QString header = QStringLiteral("Key,Data,Number,Analysis,Variable,Mean");
    header.replace(QLatin1Char(','), CommaSeparator);
    for (int i = 0; i < int(Patients.size()); ++i)
        header += CommaSeparator + QString::number(i);
    WriteAnsiLine(Stream, header);
    if (Patients.empty())
        return;

    // The mean's values read as a member's are, so that its column is formed as theirs.
    std::optional<TStatisticsMemberData> mean;
    if (MeanPatient)
        mean.emplace(*MeanPatient, false);
    std::vector<const TStatisticsMemberData*> patients = {mean ? &*mean : nullptr};
    for (const auto& m : Patients)
        patients.push_back(m->Data.get());
    TTableWriter w(Stream, CommaSeparator, ShortDataSet, StoredRegimens);

    // The sex row.
    std::vector<QString> sexes;
    for (const auto* p : patients)
        sexes.push_back(p && p->HasMaindata ? StatisticsTextCell(p->Sex) : QString());
    w.Row(w.MakeTableRow(QStringLiteral("Patient"), QString(), QString(), QStringLiteral("maindata.sex")), sexes);

    // The data set tables by the patients' current numbering.
    TDataSets stageSets, simulationSets;
    TSetTable<TStatisticsStage> stages(patients.size());
    TSetTable<TStatisticsDataSet>& simulations = simulationSets.Sets;
    simulations.resize(patients.size());
    for (size_t k = 0; k < patients.size(); ++k) {
        if (!patients[k])
            continue;
        for (const TStatisticsStage& s : patients[k]->Stages)
            if (const int n = StatisticsDataSetNumber(s.No))
                stages[k][size_t(n - 1)] = &s;
        for (const TStatisticsSimulation& s : patients[k]->Simulations)
            if (const int n = StatisticsDataSetNumber(s.No))
                simulations[k][size_t(n - 1)] = &s;
    }
    stageSets.Sets.resize(patients.size());
    for (size_t k = 0; k < patients.size(); ++k)
        std::copy(stages[k].begin(), stages[k].end(), stageSets.Sets[k].begin());
    for (size_t n = 0; n < 9; ++n)
        if (const TStatisticsStage* s = stages.front()[n])
            stageSets.MeanRegimens[n] = s->RegimenName;

    // Stage data rows, then the blocks of landmark and variable rows; the progress
    // is told after each.
    const int total = 1 + 2 * ((ShortDataSet ? 0 : int(kPointAnalyses)) + int(kVariableAnalyses.size()));
    int done = 0;
    const auto step = [&] {
        if (WriteProgress)
            WriteProgress(++done, total);
    };
    const QString stage = QStringLiteral("Stage");
    for (int n = 1; n <= 9; ++n) {
        if (!stages.front()[size_t(n - 1)])
            continue;
        w.StageRows(stages, n, stage);
    }
    step();
    stageSets.Analyses = AnalysesByMember<kStatisticsAnalyses>(stageSets.Sets);
    if (!ShortDataSet)
        for (qsizetype a = 0; a < kPointAnalyses; ++a) {
            w.PointRows(stageSets, stage, a, true);
            step();
        }
    for (qsizetype a = 0; a < kVariableAnalyses.size(); ++a) {
        w.VariableRows(stageSets, stage, a);
        step();
    }

    const QString simulation = QStringLiteral("Simulation");
    simulationSets.Analyses = AnalysesByMember<kStatisticsAnalyses>(simulationSets.Sets);
    if (!ShortDataSet)
        for (qsizetype a = 0; a < kPointAnalyses; ++a) {
            w.PointRows(simulationSets, simulation, a, false);
            step();
        }
    for (qsizetype a = 0; a < kVariableAnalyses.size(); ++a) {
        w.VariableRows(simulationSets, simulation, a);
        step();
    }
}
