#pragma once
// The analyses of a group's data sets, looked up member by member, as the mean
// and the table of a statistics group read them.

#include "PointDataIntf.h"

#include <QStringList>

#include <array>
#include <cstddef>
#include <vector>

// Per member, per data set number n in cell n-1, the analyses named, in that
// order; null where the data set or the analysis is missing.
template <std::size_t N>
using TAnalysesByMember = std::vector<std::array<std::array<const IXMLPointData*, N>, 9>>;

// Each member's data sets are looked up once, one member after another, instead
// of once per analysis and number across the whole group: a large group's
// documents do not stay in the caches between such walks. The members' documents
// keep the analyses' bindings while the result is used.
template <std::size_t N, class TRows>
TAnalysesByMember<N> AnalysesByMember(const TRows& rows, const QStringList& names)
{
    TAnalysesByMember<N> analyses(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k)
        for (std::size_t n = 0; n < 9; ++n)
            if (const auto& ds = rows[k][n])
                for (std::size_t a = 0; a < N && a < std::size_t(names.size()); ++a)
                    analyses[k][n][a] = ds->GetAnalysis(names[qsizetype(a)]).get();
    return analyses;
}
