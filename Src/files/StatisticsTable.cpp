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
#include "StringLib.h"
#include "Variable.h"

#include <array>
#include <cmath>
#include <functional>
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

    // One row over every patient: cell(item) gives the text of each patient's item,
    // empty for a missing one.
    template <class TItem>
    void ItemRow(const std::vector<TItem>& items, int n, const QString& data, const QString& analysis,
                 const QString& variable, const std::function<QString(const TItem&)>& cell)
    {
        std::vector<QString> cells;
        cells.reserve(items.size());
        for (const TItem& item : items)
            cells.push_back(item ? cell(item) : QString());
        Row(MakeTableRow(data, QString::number(n), analysis, variable), cells);
    }

    // The rows of one block, the cells of row r in cells[r], one per patient; a
    // block's cells are read patient by patient (each patient's document once),
    // so that a large group is not walked once per row.
    using TBlock = std::vector<std::vector<QString>>;
    static TBlock NewBlock(size_t rows, size_t patients)
    {
        return TBlock(rows, std::vector<QString>(patients));
    }
    void BlockRows(const TBlock& cells, int n, const QString& data, const QString& analysis,
                   const std::vector<QString>& variables)
    {
        for (size_t r = 0; r < cells.size(); ++r)
            Row(MakeTableRow(data, QString::number(n), analysis, variables[r]), cells[r]);
    }

    void DataRow(const TDataSetTable& t, int n, const QString& data, const QString& analysis,
                 const QString& variable, const std::function<QString(const IXMLDataSetPtr&)>& cell)
    {
        std::vector<IXMLDataSetPtr> sets;
        for (const auto& row : t)
            sets.push_back(row[size_t(n - 1)]);
        ItemRow(sets, n, data, analysis, variable, cell);
    }

    // Each patient's analysis of its data set n; looked up once for all of its rows,
    // as a row visits every member's document.
    static std::vector<IXMLPointDataPtr> Analyses(const TDataSetTable& t, int n, const QString& analysis)
    {
        std::vector<IXMLPointDataPtr> sets;
        for (const auto& row : t) {
            const IXMLDataSetPtr ds = row[size_t(n - 1)];
            sets.push_back(ds ? ds->GetAnalysis(analysis) : nullptr);
        }
        return sets;
    }

    void PointRows(const TDataSetTable& t, const QString& data, const QString& analysis, bool stageRegimen)
    {
        for (int n = 1; n <= 9; ++n) {
            const IXMLDataSetPtr mean = t.front()[size_t(n - 1)];
            if (!mean || !mean->GetAnalysis(analysis))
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
            const std::vector<IXMLPointDataPtr> sets = Analyses(t, n, analysis);
            // The coordinates are kept as numbers until their row is written, so
            // that a large group's block stays small.
            std::vector<std::vector<std::optional<double>>> coords(2 * size_t(ids.size()),
                                                                   std::vector<std::optional<double>>(sets.size()));
            for (size_t k = 0; k < sets.size(); ++k) {
                if (!sets[k])
                    continue;
                for (qsizetype i = 0; i < ids.size(); ++i)
                    if (sets[k]->GetPointExists(ids[i])) {
                        const IXMLPointPtr p = sets[k]->GetPoint(ids[i]);
                        coords[2 * size_t(i)][k] = p->GetX();
                        coords[2 * size_t(i) + 1][k] = p->GetY();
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

    void VariableRows(const TDataSetTable& t, const QString& data, const QString& analysis)
    {
        for (int n = 1; n <= 9; ++n) {
            const IXMLDataSetPtr mean = t.front()[size_t(n - 1)];
            const IXMLPointDataPtr pd = mean ? mean->GetAnalysis(analysis) : nullptr;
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
            const std::vector<IXMLPointDataPtr> sets = Analyses(t, n, analysis);
            TBlock cells = NewBlock(variables.size(), sets.size());
            for (size_t k = 0; k < sets.size(); ++k) {
                const IXMLVariablesPtr list = sets[k] ? sets[k]->GetVariables() : nullptr;
                if (!list)
                    continue;
                for (qsizetype i = 0; i < ids.size(); ++i)
                    if (const IXMLVariablePtr var = list->GetVariable(ids[i])) {
                        cells[perVariable * size_t(i)][k] = StatisticsTextCell(var->GetVarValue());
                        if (!Short)
                            cells[perVariable * size_t(i) + 1][k] = StatisticsTextCell(var->GetDeviation());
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

const QStringList kPointAnalyses = {QStringLiteral("Lateral"), QStringLiteral("Frontal"),
                                    QStringLiteral("LowerArch"), QStringLiteral("UpperArch")};
const QStringList kVariableAnalyses = {QStringLiteral("Lateral"), QStringLiteral("Frontal"),
                                       QStringLiteral("LowerArch"), QStringLiteral("UpperArch"),
                                       QStringLiteral("Articulator")};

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
    TDataSetTable stages(patients.size()), simulations(patients.size());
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
        auto asStage = [](const IXMLDataSetPtr& ds) { return std::dynamic_pointer_cast<IXMLStage>(ds); };
        auto cds = [&](const IXMLDataSetPtr& ds) {
            const IXMLStagePtr s = asStage(ds);
            return s ? s->CDS() : nullptr;
        };
        w.DataRow(stages, n, stage, QString(), QStringLiteral("type"),
                  [&](const IXMLDataSetPtr& ds) { return StatisticsTextCell(asStage(ds)->StageType()); });
        w.DataRow(stages, n, stage, QString(), QStringLiteral("chronological_age"), [&](const IXMLDataSetPtr& ds) {
            const IXMLCDSPtr c = cds(ds);
            return c ? AgeToYearsText(c->GetChronologicalAge()) : QString();
        });
        w.DataRow(stages, n, stage, QString(), QStringLiteral("skeletal_age"), [&](const IXMLDataSetPtr& ds) {
            const IXMLCDSPtr c = cds(ds);
            return c ? AgeToYearsText(c->ChildAs<IXMLAge>(QStringLiteral("SkeletalAge"))) : QString();
        });
        w.DataRow(stages, n, stage, QString(), QStringLiteral("dental_age"), [&](const IXMLDataSetPtr& ds) {
            const IXMLCDSPtr c = cds(ds);
            return c ? AgeToYearsText(c->ChildAs<IXMLAge>(QStringLiteral("DentalAge"))) : QString();
        });
        w.DataRow(stages, n, stage, QString(), QStringLiteral("heigth"), [&](const IXMLDataSetPtr& ds) {
            return StatisticsTextCell(ds->ChildText(QStringLiteral("Height")));
        });
    }
    if (!ShortDataSet)
        for (const QString& a : kPointAnalyses)
            w.PointRows(stages, stage, a, true);
    for (const QString& a : kVariableAnalyses)
        w.VariableRows(stages, stage, a);

    const QString simulation = QStringLiteral("Simulation");
    if (!ShortDataSet)
        for (const QString& a : kPointAnalyses)
            w.PointRows(simulations, simulation, a, false);
    for (const QString& a : kVariableAnalyses)
        w.VariableRows(simulations, simulation, a);
}
