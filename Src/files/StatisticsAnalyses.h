#pragma once
// The analyses of a group's data sets, looked up member by member, as the mean
// and the table of a statistics group read them.

#include "StatisticsMember.h"

#include <array>
#include <cstddef>
#include <vector>

// Per member, per data set number n in cell n-1, its first N analyses in the
// order of StatisticsAnalysisNames(); null where the data set or the analysis is missing.
template <std::size_t N>
using TAnalysesByMember = std::vector<std::array<std::array<const TStatisticsAnalysis*, N>, 9>>;

// Each member's data sets are looked up once, one member after another, instead
// of once per analysis and number across the whole group.
template <std::size_t N, class TRows>
TAnalysesByMember<N> AnalysesByMember(const TRows& rows)
{
    static_assert(N <= kStatisticsAnalyses);
    TAnalysesByMember<N> analyses(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k)
        for (std::size_t n = 0; n < 9; ++n)
            if (const auto* ds = rows[k][n])
                for (std::size_t a = 0; a < N; ++a)
                    analyses[k][n][a] = ds->Analysis(qsizetype(a));
    return analyses;
}

// The keys of ids (TStatisticsAnalysis::IdKey); an id no member holds gets none.
inline std::vector<std::optional<quint32>> StatisticsIdKeys(const QStringList& ids)
{
    std::vector<std::optional<quint32>> keys(size_t(ids.size()));
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (quint32 key = 0; TStatisticsAnalysis::IdKey(ids[i], key))
            keys[size_t(i)] = key;
    return keys;
}
