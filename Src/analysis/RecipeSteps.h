#pragma once
// The recipes of derived landmarks are written as tables: one row per step,
// naming the result, the operation of the landmark set, its landmark operands
// (in the operation's own argument order, after the result) and its numbers.
// RunSteps walks a table in order; every step reads what earlier steps wrote.

#include "PointDataIntf.h"

#include <QString>
#include <initializer_list>
#include <utility>

// The operands are the landmark ids of the operation's arguments after the
// result, in its own order, separated by blanks ("sa re1 re2").
enum class TRecipeOp {
    Assign,              // AssignPoint(Result, a)
    Assign3D,            // Assign3DPoint(Result, a)
    AssignFArt,          // AssignFArtPoint(Result, a)
    Mean,                // CalculateMean(Result, a, b)
    PropMean,            // CalculatePropMean(Result, a, b, N1)
    Trans,               // CalculateTrans(Result, a, b, L1 = N1, L2 = N2)
    Projection,          // CalculateProjection(Result, a, b, c)
    VertProjection,      // CalculateVertProjection(Result, a, b, c)
    HoriProjection,      // CalculateHoriProjection(Result, a, b, c)
    Intersection,        // CalculateIntersection(Result, a, b, c, d): line a-b, line c-d
    InverseProjection1,  // CalculateInverseProjection1(Result, a, b, N1)
    InverseProjection2,  // CalculateInverseProjection2(Result, a, b, N1)
    ToothCoord,          // CalculateToothCoord(Result, Coord a, b, c, Style d, PSS)
    Grow,                // Grow(Result, a, N1); Result may list several ids separated by blanks
    GrowMolarSpan,       // Grow(Result, a, -span): span 1850 when |a b| >= 2600, else 1200
};

struct TRecipeStep {
    const char* Result;
    TRecipeOp Op;
    const char* Operands;
    double N1 = 0;
    double N2 = 0;
};

// Texts replaced in every id of a table before it is used ("%U" -> "UpperMain2"),
// so that one table serves several landmark groups or sides.
using TIdRewrite = std::initializer_list<std::pair<const char*, QString>>;

// Runs the steps in order on the set; PSS may be null (tooth coordinates are then
// emptied by the set's operation). Missing landmarks follow the operations' own rules.
template <std::size_t N>
void RunSteps(IXMLPointData& set, const TRecipeStep (&steps)[N], const IXMLPredefinedStructuresPtr& PSS = nullptr,
              TIdRewrite rewrite = {});
void RunSteps(IXMLPointData& set, const TRecipeStep* steps, std::size_t count,
              const IXMLPredefinedStructuresPtr& PSS, TIdRewrite rewrite);

template <std::size_t N>
void RunSteps(IXMLPointData& set, const TRecipeStep (&steps)[N], const IXMLPredefinedStructuresPtr& PSS,
              TIdRewrite rewrite)
{
    RunSteps(set, steps, N, PSS, rewrite);
}

// The id with the rewrites applied; empty for null.
QString RewriteId(const char* id, TIdRewrite rewrite);

// The recipes name their landmarks by constant texts and ask for the same ones
// on every run, so these make each text's ids once per thread and keep them.
// id and ids must live as long as the program (a literal or a constant table).
// The id of that text; empty for null.
const QString& LiteralId(const char* id);
// The blank-separated ids of that text, in order.
const QStringList& LiteralIds(const char* ids);
// RewriteId of that text, kept for each rewrite asked for.
const QString& RewrittenId(const char* id, TIdRewrite rewrite);
// prefix + each of LiteralIds(ids) ("lj_" and "n" give "lj_n"); prefix constant too.
const QStringList& PrefixedIds(const char* prefix, const char* ids);

// Z of the landmark as GetPoint finds it; 0 when it is missing or Z is unset.
double ReadZ(const IXMLPointData& set, const QString& id);

// True when the set's parent element has that name.
bool ParentIs(const IXMLPointData& set, const char* name);
