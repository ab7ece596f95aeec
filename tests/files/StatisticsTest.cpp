// The fields of a statistics group as the views read them.

#include "Statistics.h"

#include <gtest/gtest.h>

TEST(Statistics, AGroupShowsItsMeanAndNoMemberAtFirst)
{
    TStatistics group;
    EXPECT_TRUE(group.MeanVisible);
    EXPECT_FALSE(group.MeanPatient);
    EXPECT_TRUE(group.Patients.empty());
    group.Patients.push_back(std::make_unique<TStatisticsPatient>());
    EXPECT_FALSE(group.Patients.front()->Patient);
    EXPECT_FALSE(group.Patients.front()->Visible);
}
