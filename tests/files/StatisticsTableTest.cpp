// The table of the statistics file: age cells, the rows of a small group
// (golden), every row as wide as the header with a key of its own, and an
// unreadable age stopping the table at its row.

#include "CDS.h"
#include "FilesFixture.h"
#include "Regimen.h"
#include "Stage.h"
#include "Statistics.h"
#include "StatisticsFixture.h"
#include "StringLib.h"

#include <QBuffer>
#include <QSet>
#include <cmath>
#include <QTemporaryDir>

namespace {

QByteArray GroupFile(const QStringList& members, bool shortDataSet)
{
    RegisterAnalysisClasses();
    TStatistics group;
    group.ShortDataSet = shortDataSet;
    for (const QString& m : members)
        group.AddPatient(QStringLiteral("C:\\Group\\") + m);
    // Stored Windows paths are found by their tails below the fixture folder.
    group.LoadPatients(nullptr, nullptr, nullptr, StatisticsData(QString()));
    group.CreateMean(PatientSchema());
    group.CalculateMean(PatientSchema(), &SystemRegimens(), nullptr);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("group.csv"));
    group.WriteFile(file);
    return ReadAll(file);
}

} // namespace

TEST(StatisticsTable, AgesInYears)
{
    TLoadedPatient member(StatisticsData(QStringLiteral("A.k4xd")));
    const IXMLCDSPtr cds = member.patient->GetStage(1)->CDS();
    const IXMLAgePtr age = cds->GetChronologicalAge();
    ASSERT_TRUE(age);
    // "8:2" is 8 years and 2 months: 2982.4 days, 8.17 years.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"8:2", "8.17"}, {"18", "18"}, {"Adult", "18"}, {"", ""}, {"0:1", "0.08"}, {"10:0", "10"},
    };
    EXPECT_EQ(TStatistics::AgeToYearsText(nullptr), QString());
    for (const auto& [text, years] : cases) {
        age->SetText(QLatin1String(text));
        EXPECT_EQ(TStatistics::AgeToYearsText(age), QLatin1String(years)) << text;
    }
    // Whole months cannot hold 3000 days; the days themselves give 8.21 years.
    const std::vector<std::pair<double, const char*>> days = {
        {3000, "8.21"}, {kAdultAgeDays, "18"}, {0, "0"}, {-1, ""}, {std::nan(""), ""}};
    for (const auto& [d, years] : days)
        EXPECT_EQ(TStatistics::DaysToYearsText(d), QLatin1String(years)) << d;
    age->SetText(QStringLiteral("ten"));
    EXPECT_THROW(TStatistics::AgeToYearsText(age), EConvertError);
}

TEST(StatisticsTable, ASmallShortGroupGivesItsGoldenFile)
{
    ExpectGolden(GroupFile({"A.k4xd", "B.k4xd", "C.k4xd", "Damaged.k4xd"}, true),
                 StatisticsData(QStringLiteral("short-group.golden.csv")));
}

TEST(StatisticsTable, EveryRowIsAsWideAsTheHeaderWithAKeyOfItsOwn)
{
    const QByteArray bytes = GroupFile({"A.k4xd", "C.k4xd"}, false);
    const QList<QByteArray> lines = bytes.split('\n');
    const int table = int(lines.indexOf("\r")) + 1;
    ASSERT_GT(table, 0);
    const int width = int(SplitStatisticsLine(FromAnsi(lines[table]).trimmed()).size());
    EXPECT_EQ(width, 8);
    QSet<QString> keys;
    bool sawMeanN = false;
    for (int i = table + 1; i < lines.size(); ++i) {
        const QString line = FromAnsi(lines[i]).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList cells = SplitStatisticsLine(line);
        EXPECT_EQ(cells.size(), width) << line.toStdString();
        EXPECT_FALSE(keys.contains(cells[0])) << line.toStdString();
        keys.insert(cells[0]);
        if (cells[0] == QLatin1String("Stage.2.Lateral.n.x")) {
            // Only A has a stage 2: the mean is A's landmark and C's cell is empty.
            EXPECT_EQ(cells.mid(5), QStringList({"6100", "6100", ""}));
            sawMeanN = true;
        }
    }
    EXPECT_TRUE(sawMeanN);
}

TEST(StatisticsTable, AnUnreadableAgeStopsTheTableAtItsRowAfterTheRowsBeforeIt)
{
    RegisterAnalysisClasses();
    TStatistics group;
    for (const char* m : {"A.k4xd", "C.k4xd"})
        group.AddPatient(StatisticsData(QLatin1String(m)));
    group.LoadPatients(nullptr, nullptr, nullptr, QString());
    group.CreateMean(PatientSchema());
    group.CalculateMean(PatientSchema(), &SystemRegimens(), nullptr);
    // The first member's dental age stands in a later row than the second
    // member's chronological age: the rows, in their order, meet the latter first.
    OpenMemberDocuments(group);
    const IXMLCDSPtr first = group.Patients[0]->Patient->GetStage(1)->CDS();
    const IXMLCDSPtr second = group.Patients[1]->Patient->GetStage(1)->CDS();
    first->ChildAs<IXMLAge>(QStringLiteral("DentalAge"))->SetText(QStringLiteral("eleven"));
    second->GetChronologicalAge()->SetText(QStringLiteral("ten"));
    QString expected;
    try {
        TStatistics::AgeToYearsText(second->GetChronologicalAge());
    } catch (const EConvertError& e) {
        expected = e.Message();
    }
    ASSERT_FALSE(expected.isEmpty());
    KeepMemberDocuments(group);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    try {
        group.WriteTable(buffer);
        FAIL() << "the table was written whole";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), expected);
    }
    QList<QByteArray> lines = buffer.data().split('\n');
    ASSERT_EQ(lines.size(), 4) << buffer.data().toStdString();
    EXPECT_TRUE(lines[2].startsWith("Stage.1.type,")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].isEmpty());
}
