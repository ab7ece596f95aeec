// The table part of the statistics file: one row per value, one column for
// the mean patient and one per member.

#include "Statistics.h"

#include "CDS.h"
#include "MathLib.h"
#include "StringLib.h"

#include <cmath>

QString TStatistics::AgeToYearsText(const IXMLAgePtr& Age)
{
    if (!Age || !Age->GetValid())
        return QString();
    if (Age->GetAdult())
        return QStringLiteral("18");
    const double days = Age->GetAge();
    if (days < 0)
        return QString();
    return FloatToStrDot(std::nearbyint(days * 100 / kDaysPerYear) / 100);
}

void TStatistics::WriteTable(QIODevice& Stream) const
{
    QString header = QStringLiteral("Key,Data,Number,Analysis,Variable,Mean");
    header.replace(QLatin1Char(','), CommaSeparator);
    for (int i = 0; i < int(Patients.size()); ++i)
        header += CommaSeparator + QString::number(i);
    WriteAnsiLine(Stream, header);
}
