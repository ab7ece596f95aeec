#include "VariableEvaluation.h"

#include "CDS.h"
#include "ExactMemo.h"
#include "KalvoErrors.h"
#include "MathLib.h"
#include "SexRule.h"
#include "Point.h"
#include "SimulationIntf.h"
#include "Stage.h"
#include "StringLib.h"
#include "SubtreeDigest.h"
#include "Variable.h"
#include "VariableDefinition.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace {

constexpr double kNoNorm = 9999;

struct TMethod {
    const char* Name;
    int Operands; // how many operands of its kind the method reads
};

// Methods that work on landmarks, and those that work on other variables.
constexpr TMethod kPointMethods[] = {{"angle", 4},     {"length", 2},       {"proplength", 4}, {"signedlength", 3},
                                     {"archlength", 3}, {"refcoordx", 3}, {"refcoordy", 3},   {"refcoordz", 1}};
constexpr TMethod kVariableMethods[] = {{"diff", 2}, {"sum", 2}, {"div", 2}, {"linear", 1}};

template <size_t N>
const TMethod* FindMethod(const TMethod (&table)[N], const QString& method)
{
    for (const TMethod& m : table)
        if (method == QLatin1String(m.Name))
            return &m;
    return nullptr;
}

struct TXYZ {
    double X = 0, Y = 0, Z = 0;
};

// The cached parts of set: the entry found for it before, or a fresh one.
TVariableContext::TSetParts& KnownParts(const TVariableContext& ctx, const IXMLPointDataPtr& set)
{
    for (TVariableContext::TSetParts& e : ctx.Parts)
        if (e.Of == set)
            return e;
    TVariableContext::TSetParts& e = set == ctx.Set ? ctx.Parts[0] : set == ctx.BaseSet ? ctx.Parts[1] : ctx.Parts[2];
    e = TVariableContext::TSetParts();
    e.Of = set;
    return e;
}

// A group as the set hands it out now, kept with its class.
void KeepGroup(IXMLPointsPtr& kept, const TXMLPoints*& ours, IXMLPointsPtr now)
{
    kept = std::move(now);
    ours = dynamic_cast<const TXMLPoints*>(kept.get());
}

// The landmark id of group g, as GetPoint finds it; keep holds what a group of
// another class handed out.
const IXMLPoint* FindIn(const IXMLPoints& g, const TXMLPoints* ours, const QString& id, IXMLPointPtr& keep)
{
    if (ours)
        return ours->FindPoint(id);
    keep = g.GetPoint(id);
    return keep.get();
}

// The element of id that the existence test counted: an empty element of an
// earlier group must not feed (0, 0) into a value when a later group holds
// the landmark set. Null when id is not set. The test holds when a group in
// lookup order holds id set, so looking through the groups once answers both.
// keep holds the landmark when it came as a handle.
const IXMLPoint* SetLandmark(const TVariableContext& ctx, const IXMLPointDataPtr& set, const QString& id,
                             IXMLPointPtr& keep)
{
    TVariableContext::TSetParts& known = KnownParts(ctx, set);
    if (!known.Points || !known.Points->IsBound())
        KeepGroup(known.Points, known.PointsClass, set->Points());
    if (!known.Calculated || !known.Calculated->IsBound())
        KeepGroup(known.Calculated, known.CalculatedClass, set->CalculatedPoints());
    if (known.Points)
        if (const IXMLPoint* p = FindIn(*known.Points, known.PointsClass, id, keep); p && p->GetExists())
            return p;
    if (known.Calculated)
        if (const IXMLPoint* p = FindIn(*known.Calculated, known.CalculatedClass, id, keep); p && p->GetExists())
            return p;
    if (!id.startsWith(QLatin1String("photo.")))
        return nullptr;
    const IXMLPointsPtr photo = set->PhotoPoints();
    keep = photo ? photo->GetPoint(id.mid(6)) : nullptr;
    return keep && keep->GetExists() ? keep.get() : nullptr;
}

// CatenaryArcLength, remembered for the inputs of recent calls: the fit behind it
// is the dearest step of the evaluation, and a recomputation mostly meets the
// same three landmarks again. Keyed by the exact bits of every input, so a
// remembered length is the one the call would give.
double ArchLength(double ox, double oy, double x1, double y1, double x2, double y2)
{
    thread_local TExactMemo<6, double, 8> memo;
    return memo.Get({ox, oy, x1, y1, x2, y2},
                    [&](double& length) { length = CatenaryArcLength(ox, oy, x1, y1, x2, y2); });
}

// Which set an operand's prefix names.
enum class TOperandSet { Own, Base, Reference, Named };

struct TOperand {
    TOperandSet Set = TOperandSet::Own;
    QString Prefix; // the view of a Named set
    QString Id;     // the landmark or variable in that set
    QString Text;   // the operand as written
};

} // namespace

struct TVariablePlan {
    IXMLVariableDefPtr Def;
    bool HasCalculation = false;
    QString Id;
    QString Method;
    const TMethod* PointMethod = nullptr;
    const TMethod* VariableMethod = nullptr;
    std::vector<TOperand> Points, Variables;
    // The five constants of "linear": the text, and whether it is a number.
    QString ConstantText[5];
    double Constant[5] = {};
    bool ConstantValid[5] = {};
    bool Visible = true;
    QString Reference; // sign and partner Id
    // The definition as the model's own class, when it is: the sets of a
    // recomputation then take their many ages and values from its norms as it
    // read them once, by sex (female first).
    const TXMLVariableDef* OwnDef = nullptr;
    mutable std::optional<TXMLVariableDef::TSexNorms> Norms[2];
};

namespace {

// A "Point" operand: a prefix that names no set of the data set leaves the whole
// text as the Id, for a photo landmark or one of a nested group of the set.
TOperand LandmarkOperand(const QString& text)
{
    TOperand op;
    op.Text = text;
    SplitAtChar(QLatin1Char('.'), text, op.Prefix, op.Id);
    if (op.Prefix.isEmpty())
        return op;
    if (op.Prefix == QLatin1String("base"))
        op.Set = TOperandSet::Base;
    else if (op.Prefix == QLatin1String("ref"))
        op.Set = TOperandSet::Reference;
    else if (op.Prefix == QLatin1String("photo"))
        op.Id = text;
    else
        op.Set = TOperandSet::Named;
    return op;
}

// A "Variable" operand: any other prefix names a view of the data set.
TOperand VariableOperand(const QString& text)
{
    TOperand op;
    op.Text = text;
    SplitAtChar(QLatin1Char('.'), text, op.Prefix, op.Id);
    if (op.Prefix == QLatin1String("base"))
        op.Set = TOperandSet::Base;
    else if (op.Prefix == QLatin1String("ref"))
        op.Set = TOperandSet::Reference;
    else if (!op.Prefix.isEmpty())
        op.Set = TOperandSet::Named;
    return op;
}

// One run of the evaluation of a definition on a set.
class TVariableRun {
public:
    TVariableRun(const TVariableContext& ctx, const TVariablePlan& plan, QStringList& messages)
        : Ctx(ctx), Plan(plan), Def(*plan.Def), Messages(messages), Id(plan.Id)
    {
    }

    void Run()
    {
        if (!Plan.HasCalculation)
            return;
        bool ran = false, complete = false;
        if (!Plan.Points.empty()) {
            ran = true;
            complete = LandmarkPhase();
        }
        if (!Plan.Variables.empty()) {
            ran = true;
            complete = VariablePhase();
        }
        if (ran && complete) {
            // The variable the last phase computed, as a lookup by Id would find it.
            const IXMLVariablePtr v = FVariable ? FVariable : Variables()->GetVariable(Id);
            Norms(*v);
            Interpretation(*v);
        }
    }

private:
    // The set's variable list, made when missing.
    const IXMLVariablesPtr& Variables() const
    {
        IXMLVariablesPtr& vars = KnownParts(Ctx, Ctx.Set).Variables;
        if (vars && vars->IsBound())
            return vars;
        vars = Ctx.Set->GetVariables();
        if (!vars) {
            Ctx.Set->AddChild(QStringLiteral("Variables"));
            vars = Ctx.Set->GetVariables();
        }
        if (!vars)
            throw EXMLError(QStringLiteral("%1 cannot hold variables").arg(VariablePlace(Ctx)));
        return vars;
    }

    IXMLVariablePtr FindOrAdd()
    {
        const IXMLVariablesPtr& vars = Variables();
        IXMLVariablePtr v = vars->GetVariable(Id);
        FVariable = v ? v : vars->AddVariable(Id);
        return FVariable;
    }

    void Remove() const
    {
        if (const IXMLVariablesPtr vars = SetVariables(Ctx.Set))
            vars->DeleteVariable(Id);
    }

    void Report(const QString& reason) const
    {
        AddVariableMessage(Messages, QStringLiteral("%1, variable \"%2\": %3").arg(VariablePlace(Ctx), Id, reason));
    }

    // The variable keeps no value; the reason is reported once.
    void Fail(IXMLVariable& v, const QString& reason)
    {
        v.SetVarValue(QString());
        FStored = TStored::Unknown;
        FProblem = true;
        Report(reason);
    }

    void Store(IXMLVariable& v, double value)
    {
        try {
            FStoredValue = WriteAndRead(v, TXMLVariable::kValue, value);
            FStored = TStored::Number;
        } catch (const EConvertError&) {
            FStored = TStored::NoNumber;
        }
        FProblem = false;
    }

    // v.SetReal... of the part, then what v.GetReal... of it gives, throwing as
    // that does: the model's own variable knows that from the write.
    static double WriteAndRead(IXMLVariable& v, TXMLVariable::TNumberPart part, double value)
    {
        if (TXMLVariable* own = CastBinding<TXMLVariable>(&v))
            return own->WriteReal(part, value);
        switch (part) {
        case TXMLVariable::kValue:
            v.SetRealValue(value);
            return v.GetRealValue();
        case TXMLVariable::kMean:
            v.SetRealMean(value);
            return v.GetRealMean();
        default:
            v.SetRealDeviation(value);
            return v.GetRealDeviation();
        }
    }

    // The value of v as ReadNumber reads it, known from the last Store when that
    // was the last write of it.
    bool StoredValue(const IXMLVariable& v, double& value) const
    {
        if (FStored == TStored::Unknown)
            return ReadNumber(v, value);
        value = FStoredValue;
        return FStored == TStored::Number;
    }

    QString UnknownMethod() const
    {
        return QStringLiteral("the calculation method \"%1\" is not known").arg(Plan.Method);
    }

    QString TooFewOperands(const TMethod& m, const char* kind) const
    {
        return QStringLiteral("the method \"%1\" needs %2 %3").arg(QLatin1String(m.Name)).arg(m.Operands).arg(QLatin1String(kind));
    }

    IXMLPointDataPtr OperandSet(const TOperand& op) const
    {
        switch (op.Set) {
        case TOperandSet::Own:
            return Ctx.Set;
        case TOperandSet::Base:
            return Ctx.BaseSet;
        case TOperandSet::Reference:
            return Ctx.ReferenceSet;
        case TOperandSet::Named:
            break;
        }
        return Ctx.DataSet ? Ctx.DataSet->GetAnalysis(op.Prefix) : nullptr;
    }

    // The landmark a "Point" operand names; null when it is not set. keep holds
    // it when it came as a handle.
    const IXMLPoint* ResolveLandmark(const TOperand& op, IXMLPointPtr& keep) const
    {
        if (op.Set != TOperandSet::Named) {
            const IXMLPointDataPtr& set = ContextSet(op);
            return set ? SetLandmark(Ctx, set, op.Id, keep) : nullptr;
        }
        if (const IXMLPointDataPtr other = OperandSet(op))
            return SetLandmark(Ctx, other, op.Id, keep);
        return SetLandmark(Ctx, Ctx.Set, op.Text, keep); // a landmark of a nested group of this set
    }

    // The set of an operand that is not Named.
    const IXMLPointDataPtr& ContextSet(const TOperand& op) const
    {
        return op.Set == TOperandSet::Base ? Ctx.BaseSet : op.Set == TOperandSet::Reference ? Ctx.ReferenceSet : Ctx.Set;
    }

    // The variable list of set; null when it has none.
    IXMLVariablesPtr SetVariables(const IXMLPointDataPtr& set) const
    {
        IXMLVariablesPtr& vars = KnownParts(Ctx, set).Variables;
        if (!vars || !vars->IsBound())
            vars = set->GetVariables();
        return vars;
    }

    // The variable that a "Variable" operand names; null when missing.
    IXMLVariablePtr ResolveVariable(const TOperand& op) const
    {
        if (op.Set != TOperandSet::Named) {
            const IXMLPointDataPtr& set = ContextSet(op);
            const IXMLVariablesPtr vars = set ? SetVariables(set) : nullptr;
            return vars ? vars->GetVariable(op.Id) : nullptr;
        }
        const IXMLPointDataPtr set = OperandSet(op);
        const IXMLVariablesPtr vars = set ? set->GetVariables() : nullptr;
        return vars ? vars->GetVariable(op.Id) : nullptr;
    }

    bool LandmarkPhase()
    {
        const int n = int(Plan.Points.size());
        const TMethod* m = Plan.PointMethod;
        TXYZ p[4];
        for (int i = 0; i < n; ++i) {
            IXMLPointPtr keep;
            const IXMLPoint* pt = ResolveLandmark(Plan.Points[size_t(i)], keep);
            if (!pt) {
                Remove();
                return false;
            }
            if (i < 4)
                // Only "refcoordz" reads a height.
                p[i] = {pt->GetX(), pt->GetY(), m == &kPointMethods[7] ? pt->GetZ() : 0};
        }
        const IXMLVariablePtr v = FindOrAdd();
        v->SetVisible(Plan.Visible);
        if (!m) {
            // A method of variables is computed by the next phase.
            if (Plan.Variables.empty() || !Plan.VariableMethod)
                Fail(*v, UnknownMethod());
            return true;
        }
        if (n < m->Operands) {
            Fail(*v, TooFewOperands(*m, "landmarks"));
            return true;
        }
        const TXYZ &p1 = p[0], &p2 = p[1], &p3 = p[2], &p4 = p[3];
        double value = 0;
        switch (m - kPointMethods) {
        case 0: // angle
            value = RadToDeg(AngleBetweenLines(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y, p4.X, p4.Y));
            break;
        case 1: // length
            value = Distance(p1.X, p1.Y, p2.X, p2.Y) / 100;
            break;
        case 2: { // proplength
            const double divisor = Distance(p3.X, p3.Y, p4.X, p4.Y);
            if (divisor == 0) {
                Fail(*v, QStringLiteral("the dividing distance is zero"));
                return true;
            }
            value = Distance(p1.X, p1.Y, p2.X, p2.Y) / divisor;
            break;
        }
        case 3: // signedlength
            value = SignedDistance(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y) / 100;
            break;
        case 4: // archlength
            value = ArchLength(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y) / 100;
            break;
        case 5: // refcoordx
            value = AlongLineCoordinate(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y) / 100;
            break;
        case 6: // refcoordy
            value = AcrossLineCoordinate(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y) / 100;
            break;
        default: // refcoordz
            value = p1.Z / 100;
        }
        Store(*v, value);
        return true;
    }

    bool VariablePhase()
    {
        const int n = int(Plan.Variables.size());
        // Every operand must be there; no method reads more than four.
        IXMLVariablePtr operands[4];
        for (int i = 0; i < n; ++i) {
            IXMLVariablePtr v = ResolveVariable(Plan.Variables[size_t(i)]);
            if (!v) {
                Remove();
                return false;
            }
            if (i < 4)
                operands[i] = std::move(v);
        }
        const TMethod* m = Plan.VariableMethod;
        const int method = m ? int(m - kVariableMethods) : -1;
        if (method == 2 /* div */) {
            // A zero divisor makes the definition incomplete, as a missing operand does.
            double divisor = 0;
            if (n >= 2 && ReadNumber(*operands[0], divisor) && divisor == 0) {
                Remove();
                return false;
            }
        }
        // The landmark phase's variable, when there was one: nothing was added since.
        const IXMLVariablePtr v = FVariable ? FVariable : FindOrAdd();
        if (!m) {
            // The value of a landmark method stays as the landmark phase left it.
            if (Plan.Points.empty() || !Plan.PointMethod)
                Fail(*v, UnknownMethod());
            return true;
        }
        if (n < m->Operands) {
            Fail(*v, TooFewOperands(*m, "variables"));
            return true;
        }
        if (method == 3 /* linear */ && n > 4) {
            Fail(*v, QStringLiteral("the method \"linear\" takes one to four variables"));
            return true;
        }
        double x[4] = {0, 0, 0, 0};
        for (int i = 0; i < n && i < 4; ++i)
            if (!ReadNumber(*operands[i], x[i])) {
                Fail(*v, QStringLiteral("the variable \"%1\" has no value").arg(Plan.Variables[size_t(i)].Text));
                return true;
            }
        switch (method) {
        case 0: // diff
            Store(*v, x[1] - x[0]);
            break;
        case 1: // sum
            Store(*v, x[0] + x[1]);
            break;
        case 2: // div
            Store(*v, x[1] / x[0]);
            break;
        default: { // linear
            for (int i = 0; i < 5; ++i)
                if (!Plan.ConstantValid[i]) {
                    Fail(*v, QStringLiteral("the constant \"%1\" is not a number").arg(Plan.ConstantText[i]));
                    return true;
                }
            const double* c = Plan.Constant;
            Store(*v, LinearCombination4(c[1], c[2], c[3], c[4], c[0], x[0], x[1], x[2], x[3]));
        }
        }
        return true;
    }

    static bool ReadNumber(const IXMLVariable& v, double& value)
    {
        try {
            value = v.GetRealValue();
            return true;
        } catch (const EConvertError&) {
            return false;
        }
    }

    // Each text is written once, with what it ends as: a recomputation then finds
    // most of them standing as written and leaves them.
    void Norms(IXMLVariable& v)
    {
        const auto clear = [&v] {
            v.SetMean(QString());
            v.SetDeviation(QString());
        };
        double value = 0;
        const bool hasValue = StoredValue(v, value);
        if (!hasValue && !FProblem)
            Report(QStringLiteral("the value \"%1\" is not a number").arg(v.GetVarValue()));
        if (!Ctx.AgeProblem.isEmpty()) {
            clear();
            AddVariableMessage(Messages, QStringLiteral("%1: %2").arg(VariablePlace(Ctx), Ctx.AgeProblem));
            return;
        }
        if (!Ctx.AgeKnown && !Ctx.IsAdult) {
            clear();
            return;
        }
        try {
            const TXMLVariableDef::TSexNorms* norms = PlannedNorms(IsMale(Ctx.Sex));
            const double mean = WriteAndRead(v, TXMLVariable::kMean, PlannedMean(norms));
            if (mean == kNoNorm) {
                clear();
                return;
            }
            if (!hasValue) {
                v.SetDeviation(QString());
                return;
            }
            if (WriteAndRead(v, TXMLVariable::kDeviation, PlannedDeviation(norms, mean, value)) == kNoNorm)
                v.SetDeviation(QString());
        } catch (const EKalvoError& e) {
            clear();
            Report(QStringLiteral("the norm cannot be read: %1").arg(e.Message()));
        }
    }

    // The norms of one sex as the plan read them; null for a definition of another class.
    const TXMLVariableDef::TSexNorms* PlannedNorms(bool male) const
    {
        if (!Plan.OwnDef)
            return nullptr;
        std::optional<TXMLVariableDef::TSexNorms>& known = Plan.Norms[male];
        if (!known)
            known = Plan.OwnDef->SexNorms(male);
        return &*known;
    }

    // Def.Mean and Def.Deviation for the context, from the planned norms when there are.
    double PlannedMean(const TXMLVariableDef::TSexNorms* norms) const
    {
        return norms ? TXMLVariableDef::MeanOf(*norms, Ctx.Age, Ctx.IsAdult) : Def.Mean(Ctx.Sex, Ctx.Age, Ctx.IsAdult);
    }

    double PlannedDeviation(const TXMLVariableDef::TSexNorms* norms, double mean, double value) const
    {
        return norms ? TXMLVariableDef::DeviationOf(*norms, mean, value) : Def.Deviation(Ctx.Sex, mean, value);
    }

    void Interpretation(IXMLVariable& v)
    {
        v.SetInterpretation(InterpretationLetter(v));
    }

    // "D" or "C" when the variable and its partner both deviate clearly; empty otherwise.
    QString InterpretationLetter(const IXMLVariable& v)
    {
        const QString& reference = Plan.Reference;
        if (reference.isEmpty() || v.GetDeviation().isEmpty())
            return {};
        const IXMLVariablePtr partner = Variables()->GetVariable(reference.mid(1));
        if (!partner || partner->GetDeviation().isEmpty())
            return {};
        double d1 = 0, d2 = 0;
        try {
            d1 = v.GetRealDeviation();
            d2 = partner->GetRealDeviation();
        } catch (const EConvertError&) {
            Report(QStringLiteral("the deviation of \"%1\" is not a number").arg(reference.mid(1)));
            return {};
        }
        if (reference.startsWith(QLatin1Char('-')))
            d2 = -d2;
        if (std::fabs(d2) > 0.25 && std::fabs(d1) > 0.25)
            return d1 * d2 > 0 ? QStringLiteral("D") : QStringLiteral("C");
        return {};
    }

    const TVariableContext& Ctx;
    const TVariablePlan& Plan;
    const IXMLVariableDef& Def;
    QStringList& Messages;
    const QString Id;
    bool FProblem = false; // the value was left empty for a reason already reported
    // What the value read as after the last Store, unless written otherwise since.
    enum class TStored { Unknown, Number, NoNumber };
    TStored FStored = TStored::Unknown;
    double FStoredValue = 0;
    IXMLVariablePtr FVariable; // what FindOrAdd found or added last
};

} // namespace

void AddVariableMessage(QStringList& messages, const QString& message)
{
    if (!messages.contains(message))
        messages << message;
}

bool ReadsItsOwnVariable(const IXMLVariableDef& def)
{
    const QString id = def.GetIdentifier();
    const QString reference = def.Reference();
    if (!reference.isEmpty() && reference.mid(1) == id)
        return true;
    const IXMLCalculationPtr calc = def.GetCalculation();
    const int n = calc ? calc->GetVariableCount() : 0;
    for (int i = 0; i < n; ++i) {
        QString prefix, name;
        SplitAtChar(QLatin1Char('.'), calc->GetVariable(i), prefix, name);
        if (name == id)
            return true;
    }
    return false;
}

bool ReadsItsOwnVariable(const TVariablePlan& plan)
{
    if (!plan.Reference.isEmpty() && QStringView(plan.Reference).mid(1) == plan.Id)
        return true;
    return std::any_of(plan.Variables.begin(), plan.Variables.end(),
                       [&](const TOperand& op) { return op.Id == plan.Id; });
}

QString VariablePlace(const TVariableContext& ctx)
{
    const QString view = ctx.Set ? ctx.Set->NodeName() : QString();
    return ctx.DataSet ? QStringLiteral("%1 %2, %3").arg(ctx.DataSet->NodeName(), ctx.DataSet->No(), view) : view;
}

void FindNormAge(TVariableContext& ctx, const IXMLStagePtr& ageStage, const IXMLSimulationPtr& simulation)
{
    ctx.AgeKnown = false;
    ctx.Age = 0;
    ctx.IsAdult = false;
    ctx.AgeProblem.clear();
    const IXMLCDSPtr cds = ageStage ? ageStage->CDS() : nullptr;
    if (!cds)
        return;
    try {
        const IXMLAgePtr skeletal = cds->GetSkeletalAge();
        const IXMLAgePtr chronological = cds->GetChronologicalAge();
        // A skeletal age replaces the chronological one, "Adult" as much as a number: a
        // grown skeleton takes the adult norm at any age the calendar gives.
        const bool skeletalAdult = skeletal && skeletal->GetAdult();
        const double skeletalDays = skeletal && !skeletalAdult ? skeletal->GetAge() : -1;
        const double chronologicalDays =
            skeletalDays != -1 || skeletalAdult || !chronological ? -1 : chronological->GetAge();
        if (skeletalDays != -1 || chronologicalDays != -1) {
            double age = (skeletalDays != -1 ? skeletalDays : chronologicalDays) / kDaysPerYear;
            if (simulation)
                if (const IXMLGeneralDataFramePtr general = simulation->GetGeneralData())
                    age += general->GetPeriod() / 12;
            ctx.Age = age;
            ctx.AgeKnown = true;
        } else
            ctx.IsAdult = skeletalAdult || (chronological && chronological->GetAdult());
    } catch (const EKalvoError& e) {
        ctx.AgeKnown = false;
        ctx.Age = 0;
        ctx.IsAdult = false;
        ctx.AgeProblem = QStringLiteral("the age cannot be read, so no norms are given: %1").arg(e.Message());
    }
}

namespace {

// What planning reads of a definition: its attributes and the first "Reference"
// and "Calculation" children, as Reference() and GetCalculation() find them.
struct TPlanNodes {
    pugi::xml_node Def, Reference, Calculation;
};

TPlanNodes FindPlanNodes(const pugi::xml_node& def)
{
    TPlanNodes nodes{def, {}, {}};
    for (pugi::xml_node c = def.first_child(); c && !(nodes.Reference && nodes.Calculation); c = c.next_sibling()) {
        // The norms, the name and the description begin with other letters.
        const char* name = c.name();
        if (!nodes.Reference && name[0] == 'R' && std::strcmp(name, "Reference") == 0)
            nodes.Reference = c;
        else if (!nodes.Calculation && name[0] == 'C' && std::strcmp(name, "Calculation") == 0)
            nodes.Calculation = c;
    }
    return nodes;
}

// The digest of what planning reads, the two children whole. Definitions with
// equal inputs give equal plans; the norms are read by the evaluation itself.
std::uint64_t PlanInput(const TPlanNodes& nodes)
{
    TDigest d;
    AddAttributes(d, nodes.Def);
    AddSubtree(d, nodes.Reference, false);
    AddSubtree(d, nodes.Calculation, false);
    return d.Value();
}

// A plan made before and the digest of the input it was made from.
struct TKeptPlan {
    std::shared_ptr<TVariablePlan> Plan;
    std::uint64_t Input = 0;
};

// The plans made on this thread, by their definition's binding: every
// recomputation plans every definition again, and definitions are read far more
// often than edited. An entry holds its definition's binding, so that no other
// binding takes its address while it is kept.
std::unordered_map<const IXMLVariableDef*, TKeptPlan>& KeptPlans()
{
    thread_local std::unordered_map<const IXMLVariableDef*, TKeptPlan> plans;
    return plans;
}

std::shared_ptr<TVariablePlan> MakePlan(const IXMLVariableDefPtr& def, const TPlanNodes& nodes);

} // namespace

const QString& PlannedVariableId(const TVariablePlan& plan)
{
    return plan.Id;
}

TVariablePlanPtr PlanVariableDefinition(const IXMLVariableDefPtr& def)
{
    const TPlanNodes nodes = FindPlanNodes(def->IsBound() ? def->Node() : pugi::xml_node());
    if (!def->IsBound())
        return MakePlan(def, nodes);
    const std::uint64_t input = PlanInput(nodes);
    auto& plans = KeptPlans();
    if (auto it = plans.find(def.get()); it != plans.end() && it->second.Input == input) {
        // The norms may have been edited since.
        for (auto& norms : it->second.Plan->Norms)
            norms.reset();
        return it->second.Plan;
    }
    // Definitions of documents closed meanwhile are let go now and then.
    constexpr size_t kKept = 4096;
    if (plans.size() >= kKept)
        plans.clear();
    TKeptPlan& kept = plans[def.get()];
    kept.Plan = MakePlan(def, nodes);
    kept.Input = input;
    return kept.Plan;
}

namespace {

// The plan of def, read from its elements directly: what GetIdentifier, the
// "Visible" attribute, Reference, GetCalculation and GetMethod give, without a
// binding of the calculation. An unbound def reads as one without any of them.
std::shared_ptr<TVariablePlan> MakePlan(const IXMLVariableDefPtr& def, const TPlanNodes& nodes)
{
    auto plan = std::make_shared<TVariablePlan>();
    plan->Def = def;
    plan->OwnDef = CastBinding<const TXMLVariableDef>(def.get());
    plan->Id = FromUtf8(nodes.Def.attribute("Id").value());
    plan->Visible = std::strcmp(nodes.Def.attribute("Visible").value(), "False") != 0;
    plan->Reference = FromUtf8(nodes.Reference.text().get());
    // Only an element is bound as the calculation.
    const pugi::xml_node calc = nodes.Calculation.type() == pugi::node_element ? nodes.Calculation : pugi::xml_node();
    plan->HasCalculation = bool(calc);
    if (!calc)
        return plan;
    plan->Method = FromUtf8(calc.child("Method").text().get());
    plan->PointMethod = FindMethod(kPointMethods, plan->Method);
    plan->VariableMethod = FindMethod(kVariableMethods, plan->Method);
    // One walk gives each kind's operands in document order, as the calculation's
    // readers by index give them one scan each.
    const bool linear = plan->VariableMethod == &kVariableMethods[3];
    int constants = 0;
    for (pugi::xml_node c = calc.first_child(); c; c = c.next_sibling()) {
        const char* name = c.name();
        if (std::strcmp(name, "Point") == 0)
            plan->Points.push_back(LandmarkOperand(FromUtf8(c.text().get())));
        else if (std::strcmp(name, "Variable") == 0)
            plan->Variables.push_back(VariableOperand(FromUtf8(c.text().get())));
        else if (linear && constants < 5 && std::strcmp(name, "Constant") == 0)
            plan->ConstantText[constants++] = FromUtf8(c.text().get());
    }
    if (linear)
        for (int i = 0; i < 5; ++i) {
            // A constant that is not there reads as "0", as GetConstant gives it.
            if (i >= constants)
                plan->ConstantText[i] = QStringLiteral("0");
            try {
                plan->Constant[i] = StrToFloatDot(plan->ConstantText[i]);
                plan->ConstantValid[i] = true;
            } catch (const EConvertError&) {
            }
        }
    return plan;
}

} // namespace

void EvaluateVariablePlan(const TVariableContext& ctx, const TVariablePlan& plan, QStringList& messages)
{
    if (!ctx.Set || !plan.Def)
        return;
    TVariableRun(ctx, plan, messages).Run();
}

void EvaluateVariableDefinition(const TVariableContext& ctx, const IXMLVariableDefPtr& def, QStringList& messages)
{
    if (!ctx.Set || !def)
        return;
    EvaluateVariablePlan(ctx, *PlanVariableDefinition(def), messages);
}
