#pragma once
// What the statistics tests share: the fixture folder and the shipped regimens.

#include "Regimen.h"

#include <QString>

inline QString StatisticsData(const QString& name) { return QStringLiteral(KALVO_TEST_DATA "/statistics/") + name; }

inline const TXMLRegimens& SystemRegimens()
{
    static const TXMLRegimens regimens(QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo"));
    return regimens;
}
