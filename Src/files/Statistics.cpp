#include "Statistics.h"

TStatistics::TStatistics() = default;

TStatistics::~TStatistics() = default;
