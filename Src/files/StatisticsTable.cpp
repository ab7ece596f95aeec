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
#include "StringLib.h"
#include "Variable.h"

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
using TDataSetTable = std::vector<std::array<IXMLDataSetPtr, 9>>;

const QStringList kVariableAnalyses = {QStringLiteral("Lateral"), QStringLiteral("Frontal"),
                                       QStringLiteral("LowerArch"), QStringLiteral("UpperArch"),
                                       QStringLiteral("Articulator")};
// The analyses with landmark rows: the first four of those with variable rows.
constexpr qsizetype kPointAnalyses = 4;

// Per patient and data set number, the analyses of kVariableAnalyses in that order.
using TAnalysisTable = TAnalysesByMember<5>;

// The data sets of a table and their analyses.
struct TDataSets {
    TDataSetTable Sets;
    TAnalysisTable Analyses;
};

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
    void StageRows(const TDataSetTable& t, int n, const QString& data)
    {
        static const QStringList variables = {QStringLiteral("type"), QStringLiteral("chronological_age"),
                                              QStringLiteral("skeletal_age"), QStringLiteral("dental_age"),
                                              QStringLiteral("heigth")};
        TCellBlock cells(size_t(variables.size()), t.size());
        std::vector<std::exception_ptr> failed(cells.Rows());
        for (size_t k = 0; k < t.size(); ++k) {
            const IXMLDataSetPtr& ds = t[k][size_t(n - 1)];
            if (!ds)
                continue;
            const IXMLStagePtr s = std::dynamic_pointer_cast<IXMLStage>(ds);
            for (size_t r = 0; r < cells.Rows(); ++r)
                if (!failed[r])
                    try {
                        cells.Set(r, k, StageCell(r, *ds, s));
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
    // The cell of row r of the stage rows for the stage ds (s: the same as a stage).
    static QString StageCell(size_t r, const IXMLDataSet& ds, const IXMLStagePtr& s)
    {
        if (r == 0)
            return StatisticsTextCell(s->StageType());
        if (r == 4)
            return StatisticsTextCell(ds.ChildText(QStringLiteral("Height")));
        const IXMLCDSPtr cds = s ? s->CDS() : nullptr;
        if (!cds)
            return QString();
        if (r == 1)
            return TStatistics::AgeToYearsText(cds->GetChronologicalAge());
        return TStatistics::AgeToYearsText(
            cds->ChildAs<IXMLAge>(r == 2 ? QStringLiteral("SkeletalAge") : QStringLiteral("DentalAge")));
    }

    // Each patient's analysis kVariableAnalyses[a] of its data set n, null where missing.
    static std::vector<const IXMLPointData*> Analyses(const TDataSets& t, int n, qsizetype a)
    {
        std::vector<const IXMLPointData*> sets;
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
            const IXMLDataSetPtr mean = t.Sets.front()[size_t(n - 1)];
            if (!mean || !t.Analyses.front()[size_t(n - 1)][size_t(a)])
                continue;
            QStringList ids = {QStringLiteral("re1"), QStringLiteral("re2"), QStringLiteral("re3")};
            const auto stage = std::dynamic_pointer_cast<IXMLStage>(mean);
            const QString regimenName = stageRegimen && stage ? stage->RegimenName() : QStringLiteral("Complete");
            const IXMLRegimenPtr regimen = Regimens ? Regimens->GetRegimen(regimenName) : nullptr;
            if (const IXMLPointSequencePtr seq = regimen ? regimen->GetPointSequence(analysis) : nullptr)
                for (auto g = seq->GetFirstGroup(); g; g = seq->GetNextGroup(g))
                    for (auto p = g->GetFirst(); p; p = g->GetNext(p))
                        ids << p->GetIdentifier();
            ids.removeDuplicates();
            const std::vector<const IXMLPointData*> sets = Analyses(t, n, a);
            // The coordinates are kept as numbers until their row is written, so
            // that a large group's block stays small.
            std::vector<std::vector<std::optional<double>>> coords(2 * size_t(ids.size()),
                                                                   std::vector<std::optional<double>>(sets.size()));
            for (size_t k = 0; k < sets.size(); ++k) {
                if (!sets[k])
                    continue;
                for (qsizetype i = 0; i < ids.size(); ++i)
                    if (double x, y, z; sets[k]->GetPointCoordinates(ids[i], x, y, z)) {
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
            const IXMLPointData* pd = t.Analyses.front()[size_t(n - 1)][size_t(a)];
            const IXMLVariablesPtr vars = pd ? pd->GetVariables() : nullptr;
            if (!vars)
                continue;
            QStringList ids;
            std::vector<QString> variables;
            for (IXMLVariablePtr v = vars->GetFirst(); v; v = vars->GetNext(v)) {
                if (!v->GetVisible())
                    continue;
                ids << v->GetId();
                variables.push_back(ids.back() + QStringLiteral(".value"));
                if (!Short)
                    variables.push_back(ids.back() + QStringLiteral(".dev"));
            }
            const size_t perVariable = Short ? 1 : 2;
            const std::vector<const IXMLPointData*> sets = Analyses(t, n, a);
            TCellBlock cells(variables.size(), sets.size());
            for (size_t k = 0; k < sets.size(); ++k) {
                const IXMLVariablesPtr list = sets[k] ? sets[k]->GetVariables() : nullptr;
                if (!list)
                    continue;
                for (qsizetype i = 0; i < ids.size(); ++i)
                    if (const IXMLVariablePtr var = list->GetVariable(ids[i])) {
                        cells.Set(perVariable * size_t(i), k, StatisticsTextCell(var->GetVarValue()));
                        if (!Short)
                            cells.Set(perVariable * size_t(i) + 1, k, StatisticsTextCell(var->GetDeviation()));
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

    std::vector<IXMLPatientPtr> patients = {MeanPatient};
    for (const auto& m : Patients)
        patients.push_back(m->Patient);
    TTableWriter w(Stream, CommaSeparator, ShortDataSet, StoredRegimens);

    // The sex row.
    std::vector<QString> sexes;
    for (const auto& p : patients) {
        const IXMLMaindataPtr md = p ? p->Maindata() : nullptr;
        sexes.push_back(md ? StatisticsTextCell(md->ChildText(QStringLiteral("Sex"))) : QString());
    }
    w.Row(w.MakeTableRow(QStringLiteral("Patient"), QString(), QString(), QStringLiteral("maindata.sex")), sexes);

    // The data set tables by the patients' current numbering.
    TDataSets stageSets, simulationSets;
    TDataSetTable& stages = stageSets.Sets;
    TDataSetTable& simulations = simulationSets.Sets;
    stages.resize(patients.size());
    simulations.resize(patients.size());
    for (size_t k = 0; k < patients.size(); ++k) {
        if (!patients[k])
            continue;
        if (const IXMLStagesPtr list = patients[k]->Stages())
            for (IXMLStagePtr s = list->GetFirst(); s; s = list->GetNext(s))
                if (const int n = StatisticsDataSetNumber(s->No()))
                    stages[k][size_t(n - 1)] = s;
        if (const IXMLSimulationsPtr list = patients[k]->Simulations())
            for (IXMLSimulationPtr s = list->GetFirst(); s; s = list->GetNext(s))
                if (const int n = StatisticsDataSetNumber(s->No()))
                    simulations[k][size_t(n - 1)] = s;
    }

    // Stage data rows.
    const QString stage = QStringLiteral("Stage");
    for (int n = 1; n <= 9; ++n) {
        if (!stages.front()[size_t(n - 1)])
            continue;
        w.StageRows(stages, n, stage);
    }
    stageSets.Analyses = AnalysesByMember<5>(stages, kVariableAnalyses);
    if (!ShortDataSet)
        for (qsizetype a = 0; a < kPointAnalyses; ++a)
            w.PointRows(stageSets, stage, a, true);
    for (qsizetype a = 0; a < kVariableAnalyses.size(); ++a)
        w.VariableRows(stageSets, stage, a);

    const QString simulation = QStringLiteral("Simulation");
    simulationSets.Analyses = AnalysesByMember<5>(simulations, kVariableAnalyses);
    if (!ShortDataSet)
        for (qsizetype a = 0; a < kPointAnalyses; ++a)
            w.PointRows(simulationSets, simulation, a, false);
    for (qsizetype a = 0; a < kVariableAnalyses.size(); ++a)
        w.VariableRows(simulationSets, simulation, a);
}
