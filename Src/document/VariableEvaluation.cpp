#include "VariableEvaluation.h"

#include "CDS.h"
#include "KalvoErrors.h"
#include "MathLib.h"
#include "Point.h"
#include "SimulationIntf.h"
#include "Stage.h"
#include "StringLib.h"
#include "Variable.h"
#include "VariableDefinition.h"

#include <cmath>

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

// The element of id that the existence test counted: an empty element of an
// earlier group must not feed (0, 0) into a value when a later group holds
// the landmark set. Null when id is not set.
IXMLPointPtr SetLandmark(const IXMLPointData& set, const QString& id)
{
    if (!set.GetPointExists(id))
        return nullptr;
    // The first set element of the groups in lookup order is also the one GetPoint
    // would give when that one is set.
    for (const IXMLPointsPtr& g : {set.Points(), set.CalculatedPoints()})
        if (IXMLPointPtr p = g ? g->GetPoint(id) : nullptr; p && p->GetExists())
            return p;
    QString prefix, name;
    SplitAtChar(QLatin1Char('.'), id, prefix, name);
    const IXMLPointsPtr photo = set.PhotoPoints();
    return prefix == QLatin1String("photo") && photo ? photo->GetPoint(name) : nullptr;
}

// One run of the evaluation of a definition on a set.
class TVariableRun {
public:
    TVariableRun(const TVariableContext& ctx, const IXMLVariableDef& def, QStringList& messages)
        : Ctx(ctx), Def(def), Messages(messages), Id(def.GetIdentifier())
    {
    }

    void Run()
    {
        const IXMLCalculationPtr calc = Def.GetCalculation();
        if (!calc)
            return;
        bool ran = false, complete = false;
        if (calc->GetPointCount() > 0) {
            ran = true;
            complete = LandmarkPhase(*calc);
        }
        if (calc->GetVariableCount() > 0) {
            ran = true;
            complete = VariablePhase(*calc);
        }
        if (ran && complete) {
            const IXMLVariablePtr v = Variables()->GetVariable(Id);
            Norms(*v);
            Interpretation(*v);
        }
    }

private:
    IXMLVariablesPtr Variables() const
    {
        IXMLVariablesPtr vars = Ctx.Set->GetVariables();
        if (!vars) {
            Ctx.Set->AddChild(QStringLiteral("Variables"));
            vars = Ctx.Set->GetVariables();
        }
        if (!vars)
            throw EXMLError(QStringLiteral("%1 cannot hold variables").arg(VariablePlace(Ctx)));
        return vars;
    }

    IXMLVariablePtr FindOrAdd() const
    {
        const IXMLVariablesPtr vars = Variables();
        IXMLVariablePtr v = vars->GetVariable(Id);
        return v ? v : vars->AddVariable(Id);
    }

    void Remove() const
    {
        if (const IXMLVariablesPtr vars = Ctx.Set->GetVariables())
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
        FProblem = true;
        Report(reason);
    }

    void Store(IXMLVariable& v, double value)
    {
        v.SetRealValue(value);
        FProblem = false;
    }

    QString UnknownMethod() const
    {
        return QStringLiteral("the calculation method \"%1\" is not known").arg(Def.GetCalculation()->GetMethod());
    }

    QString TooFewOperands(const TMethod& m, const char* kind) const
    {
        return QStringLiteral("the method \"%1\" needs %2 %3").arg(QLatin1String(m.Name)).arg(m.Operands).arg(QLatin1String(kind));
    }

    // The landmark set and id that a "Point" operand names; the set is null when none.
    void ResolveLandmark(const QString& text, IXMLPointDataPtr& set, QString& id) const
    {
        QString prefix;
        SplitAtChar(QLatin1Char('.'), text, prefix, id);
        set = Ctx.Set;
        if (prefix.isEmpty())
            return;
        if (prefix == QLatin1String("base"))
            set = Ctx.BaseSet;
        else if (prefix == QLatin1String("ref"))
            set = Ctx.ReferenceSet;
        else if (IXMLPointDataPtr other = prefix == QLatin1String("photo") || !Ctx.DataSet
                                              ? nullptr
                                              : Ctx.DataSet->GetAnalysis(prefix))
            set = other;
        else
            id = text; // a photo landmark or one of a nested group of this set
    }

    // The variable that a "Variable" operand names; null when missing.
    IXMLVariablePtr ResolveVariable(const QString& text) const
    {
        QString prefix, name;
        SplitAtChar(QLatin1Char('.'), text, prefix, name);
        IXMLPointDataPtr set = Ctx.Set;
        if (prefix == QLatin1String("base"))
            set = Ctx.BaseSet;
        else if (prefix == QLatin1String("ref"))
            set = Ctx.ReferenceSet;
        else if (!prefix.isEmpty())
            set = Ctx.DataSet ? Ctx.DataSet->GetAnalysis(prefix) : nullptr;
        const IXMLVariablesPtr vars = set ? set->GetVariables() : nullptr;
        return vars ? vars->GetVariable(name) : nullptr;
    }

    bool LandmarkPhase(const IXMLCalculation& calc)
    {
        const int n = calc.GetPointCount();
        TXYZ p[4];
        for (int i = 0; i < n; ++i) {
            IXMLPointDataPtr set;
            QString id;
            ResolveLandmark(calc.GetPoint(i), set, id);
            const IXMLPointPtr pt = set ? SetLandmark(*set, id) : nullptr;
            if (!pt) {
                Remove();
                return false;
            }
            if (i < 4)
                p[i] = {pt->GetX(), pt->GetY(), pt->GetZ()};
        }
        const IXMLVariablePtr v = FindOrAdd();
        v->SetVisible(Def.GetAttribute(QStringLiteral("Visible")) != QLatin1String("False"));
        const QString method = calc.GetMethod();
        const TMethod* m = FindMethod(kPointMethods, method);
        if (!m) {
            // A method of variables is computed by the next phase.
            if (calc.GetVariableCount() == 0 || !FindMethod(kVariableMethods, method))
                Fail(*v, UnknownMethod());
            return true;
        }
        if (n < m->Operands) {
            Fail(*v, TooFewOperands(*m, "landmarks"));
            return true;
        }
        const TXYZ &p1 = p[0], &p2 = p[1], &p3 = p[2], &p4 = p[3];
        double value = 0;
        if (method == QLatin1String("angle"))
            value = RadToDeg(AngleBetweenLines(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y, p4.X, p4.Y));
        else if (method == QLatin1String("length"))
            value = Distance(p1.X, p1.Y, p2.X, p2.Y) / 100;
        else if (method == QLatin1String("proplength")) {
            const double divisor = Distance(p3.X, p3.Y, p4.X, p4.Y);
            if (divisor == 0) {
                Fail(*v, QStringLiteral("the dividing distance is zero"));
                return true;
            }
            value = Distance(p1.X, p1.Y, p2.X, p2.Y) / divisor;
        } else if (method == QLatin1String("signedlength"))
            value = SignedDistance(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y) / 100;
        else if (method == QLatin1String("archlength"))
            value = CatenaryArcLength(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y) / 100;
        else if (method == QLatin1String("refcoordx"))
            value = AlongLineCoordinate(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y) / 100;
        else if (method == QLatin1String("refcoordy"))
            value = AcrossLineCoordinate(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y) / 100;
        else
            value = p1.Z / 100;
        Store(*v, value);
        return true;
    }

    bool VariablePhase(const IXMLCalculation& calc)
    {
        const int n = calc.GetVariableCount();
        std::vector<IXMLVariablePtr> operands;
        for (int i = 0; i < n; ++i) {
            IXMLVariablePtr op = ResolveVariable(calc.GetVariable(i));
            if (!op) {
                Remove();
                return false;
            }
            operands.push_back(op);
        }
        const QString method = calc.GetMethod();
        const TMethod* m = FindMethod(kVariableMethods, method);
        if (m && method == QLatin1String("div")) {
            // A zero divisor makes the definition incomplete, as a missing operand does.
            double divisor = 0;
            if (n >= 2 && ReadNumber(*operands[0], divisor) && divisor == 0) {
                Remove();
                return false;
            }
        }
        const IXMLVariablePtr v = FindOrAdd();
        if (!m) {
            // The value of a landmark method stays as the landmark phase left it.
            if (calc.GetPointCount() == 0 || !FindMethod(kPointMethods, method))
                Fail(*v, UnknownMethod());
            return true;
        }
        if (n < m->Operands) {
            Fail(*v, TooFewOperands(*m, "variables"));
            return true;
        }
        if (method == QLatin1String("linear") && n > 4) {
            Fail(*v, QStringLiteral("the method \"linear\" takes one to four variables"));
            return true;
        }
        double x[4] = {0, 0, 0, 0};
        for (int i = 0; i < n && i < 4; ++i)
            if (!ReadNumber(*operands[size_t(i)], x[i])) {
                Fail(*v, QStringLiteral("the variable \"%1\" has no value").arg(calc.GetVariable(i)));
                return true;
            }
        if (method == QLatin1String("diff"))
            Store(*v, x[1] - x[0]);
        else if (method == QLatin1String("sum"))
            Store(*v, x[0] + x[1]);
        else if (method == QLatin1String("div"))
            Store(*v, x[1] / x[0]);
        else {
            double c[5];
            for (int i = 0; i < 5; ++i) {
                const QString text = calc.GetConstant(i);
                try {
                    c[i] = StrToFloatDot(text);
                } catch (const EConvertError&) {
                    Fail(*v, QStringLiteral("the constant \"%1\" is not a number").arg(text));
                    return true;
                }
            }
            Store(*v, LinearCombination4(c[1], c[2], c[3], c[4], c[0], x[0], x[1], x[2], x[3]));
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
        const bool hasValue = ReadNumber(v, value);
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
            v.SetRealMean(Def.Mean(Ctx.Sex, Ctx.Age, Ctx.IsAdult));
            const double mean = v.GetRealMean();
            if (mean == kNoNorm) {
                clear();
                return;
            }
            if (!hasValue) {
                v.SetDeviation(QString());
                return;
            }
            v.SetRealDeviation(Def.Deviation(Ctx.Sex, mean, value));
            if (v.GetRealDeviation() == kNoNorm)
                v.SetDeviation(QString());
        } catch (const EKalvoError& e) {
            clear();
            Report(QStringLiteral("the norm cannot be read: %1").arg(e.Message()));
        }
    }

    void Interpretation(IXMLVariable& v)
    {
        v.SetInterpretation(InterpretationLetter(v));
    }

    // "D" or "C" when the variable and its partner both deviate clearly; empty otherwise.
    QString InterpretationLetter(const IXMLVariable& v)
    {
        const QString reference = Def.Reference();
        if (v.GetDeviation().isEmpty() || reference.isEmpty())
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
    const IXMLVariableDef& Def;
    QStringList& Messages;
    const QString Id;
    bool FProblem = false; // the value was left empty for a reason already reported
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
        const double skeletalDays = skeletal ? skeletal->GetAge() : -1;
        const double chronologicalDays = skeletalDays != -1 || !chronological ? -1 : chronological->GetAge();
        if (skeletalDays != -1 || chronologicalDays != -1) {
            double age = (skeletalDays != -1 ? skeletalDays : chronologicalDays) / kDaysPerYear;
            if (simulation)
                if (const IXMLGeneralDataFramePtr general = simulation->GetGeneralData())
                    age += general->GetPeriod() / 12;
            ctx.Age = age;
            ctx.AgeKnown = true;
        } else
            ctx.IsAdult = (skeletal && skeletal->GetAdult()) || (chronological && chronological->GetAdult());
    } catch (const EKalvoError& e) {
        ctx.AgeKnown = false;
        ctx.Age = 0;
        ctx.IsAdult = false;
        ctx.AgeProblem = QStringLiteral("the age cannot be read, so no norms are given: %1").arg(e.Message());
    }
}

void EvaluateVariableDefinition(const TVariableContext& ctx, const IXMLVariableDefPtr& def, QStringList& messages)
{
    if (!ctx.Set || !def)
        return;
    TVariableRun(ctx, *def, messages).Run();
}
