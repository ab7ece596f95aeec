#pragma once
// What the statistics tests share: the fixture folder and the shipped regimens.

#include "Regimen.h"
#include "Statistics.h"

#include <QString>

inline QString StatisticsData(const QString& name) { return QStringLiteral(KALVO_TEST_DATA "/statistics/") + name; }

inline const TXMLRegimens& SystemRegimens()
{
    static const TXMLRegimens regimens(QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo"));
    return regimens;
}

// Each loaded member's document made again from what the group keeps of it, so
// that a test can change it before the mean or the table reads the group.
inline void OpenMemberDocuments(TStatistics& group)
{
    for (const auto& m : group.Patients)
        if (m->Data && !m->Patient) {
            m->XMLPatientDoc = m->Data->Document();
            m->Patient = m->XMLPatientDoc->Root<IXMLPatient>();
        }
}

// What the group keeps of each member with a document, taken anew from it.
inline void KeepMemberDocuments(TStatistics& group)
{
    for (const auto& m : group.Patients)
        if (m->Patient)
            m->Data = std::make_unique<TStatisticsMemberData>(*m->Patient, true);
}
