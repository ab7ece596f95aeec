#pragma once
// The evaluation of one variable definition on one landmark set: its landmark
// or variable operands, the value by the definition's method, the norm for the
// patient's sex and age, the deviation and the interpretation letter, written
// into the set's "Variables". The stage and simulation walks that feed it are
// the patient's (Patient.h); this unit reads landmark sets only through their
// interface, so the document model keeps clear of the analysis library.
//
// A variable that cannot be computed (a zero dividing distance, an unknown
// method, an operand without a number, a malformed norm) is left without a
// value and deviation, and a message says why; the evaluation goes on with
// the next definition.

#include "DataSet.h"

#include <QStringList>

class IXMLStage;
using IXMLStagePtr = std::shared_ptr<IXMLStage>;
class IXMLSimulation;
using IXMLSimulationPtr = std::shared_ptr<IXMLSimulation>;
class IXMLVariableDef;
class TXMLPoints;
using IXMLVariableDefPtr = std::shared_ptr<IXMLVariableDef>;

// What the evaluation of one landmark set reads besides the set itself.
struct TVariableContext {
    IXMLPointDataPtr Set;          // the set evaluated; its "Variables" receive the results
    IXMLDataSetPtr DataSet;        // its stage or simulation; null for a set outside both
    IXMLPointDataPtr BaseSet;      // what "base." operands name; null when none
    IXMLPointDataPtr ReferenceSet; // what "ref." operands name; null when none
    QString Sex;                   // the main data's "Sex" text as it stands
    bool AgeKnown = false;
    double Age = 0;                // years, with a simulation's period added
    bool IsAdult = false;          // only meaningful when the age is unknown
    QString AgeProblem;            // why the ages could not be read; norms are then left out

    // The groups and the variable list of the sets read, as the evaluations on
    // this context found them: every definition asks again. An entry names the
    // set it was found for, and a part is taken only while it is still in its
    // document; a missing one is asked for again.
    struct TSetParts {
        IXMLPointDataPtr Of;
        IXMLPointsPtr Points, Calculated;
        // The groups as the model's own class, when they are: found without a handle.
        const TXMLPoints* PointsClass = nullptr;
        const TXMLPoints* CalculatedClass = nullptr;
        IXMLVariablesPtr Variables;
    };
    mutable TSetParts Parts[3];
};

// Fills the age fields of ctx from the ages of ageStage (null: no age) plus, for
// a simulation, its period in months. The skeletal age, a number or "Adult", wins
// over the chronological one. An age or period text that cannot be read leaves the
// age unknown and sets AgeProblem.
void FindNormAge(TVariableContext& ctx, const IXMLStagePtr& ageStage, const IXMLSimulationPtr& simulation);

// A definition read once for the evaluation of many landmark sets: its Id, method,
// operands, constants and reference, split and converted as every evaluation would
// read them, and its norms by sex once an evaluation asked for them. It does not
// follow later edits of the definition: a recomputation makes its plans afresh.
struct TVariablePlan;
using TVariablePlanPtr = std::shared_ptr<const TVariablePlan>;
TVariablePlanPtr PlanVariableDefinition(const IXMLVariableDefPtr& def);
// The Id of the variable the planned definition writes.
const QString& PlannedVariableId(const TVariablePlan& plan);

// EvaluateVariableDefinition of the planned definition.
void EvaluateVariablePlan(const TVariableContext& ctx, const TVariablePlan& plan, QStringList& messages);

// Evaluates def on ctx.Set once. With every landmark (then variable) operand
// present the variable is created when missing and computed; a missing operand
// or a zero "div" divisor removes it. A definition without a calculation, or
// without operands, changes nothing. Appends to messages, once each, why a
// variable was left without value, mean or deviation. Never throws for bad
// definition or document text; throws EXMLError only when the set cannot hold
// a "Variables" list.
void EvaluateVariableDefinition(const TVariableContext& ctx, const IXMLVariableDefPtr& def, QStringList& messages);

// Whether an evaluation of def may read the variable it writes: a variable
// operand or the interpretation partner with def's own "Id" (under any prefix).
// Only then can a repeated evaluation of def give anything but the first
// evaluation's result, since an evaluation writes nothing but that variable.
bool ReadsItsOwnVariable(const IXMLVariableDef& def);
// ReadsItsOwnVariable of the planned definition, from what the plan read of it.
bool ReadsItsOwnVariable(const TVariablePlan& plan);

// The place of ctx in messages: "Stage 2, Lateral", or the set's name alone.
QString VariablePlace(const TVariableContext& ctx);

// Appends message unless messages already holds it.
void AddVariableMessage(QStringList& messages, const QString& message);
