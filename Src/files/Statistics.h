#pragma once
// A statistics group: the member patients and their computed mean patient.
// The views only read these fields to draw the members' tracings; loading,
// averaging and the statistics file build on them.

#include "Patient.h"

#include <memory>
#include <vector>

// One member of a group.
class TStatisticsPatient {
public:
    // The member's patient document; null until its file is loaded.
    IXMLPatientPtr Patient;
    // Whether the member's tracing is drawn; false at creation.
    bool Visible = false;
};

class TStatistics {
public:
    TStatistics();
    TStatistics(const TStatistics&) = delete;
    TStatistics& operator=(const TStatistics&) = delete;
    ~TStatistics();

    // The members in the group's order, owned by the group.
    std::vector<std::unique_ptr<TStatisticsPatient>> Patients;
    // The computed mean patient; null until computed. In statistics mode it is
    // the session's patient.
    IXMLPatientPtr MeanPatient;
    // Whether the mean patient's tracing is drawn; true at creation.
    bool MeanVisible = true;
};
