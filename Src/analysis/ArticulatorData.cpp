#include "ArticulatorData.h"

#include "ArticulatorRecipe.h"
#include "MathLib.h"
#include "Point.h"

const QStringList& TXMLArticulatorData::ChildOrder() const
{
    // The settings come before the children of every landmark set.
    static const QStringList order = QStringList{"ArticulatorType",    "PinHeight",         "MidlineShift",
                                                 "HorizRotIncCen",     "RightMaxVertAdjust", "LeftMaxVertAdjust",
                                                 "VerticalShift",      "VertRotIncCen"} +
                                     TXMLPointData::ChildOrder();
    return order;
}

double TXMLArticulatorData::ReadSetting(const char* name) const
{
    const QString n = QLatin1String(name);
    if (!HasChildNode(n))
        return 0;
    return StrToFloatDot(ChildText(n));
}

void TXMLArticulatorData::WriteSetting(const char* name, double value)
{
    EnsureChild(QLatin1String(name))->SetText(FloatToStrDot(value));
}

QString TXMLArticulatorData::GetArticulatorType() const { return ChildText(QStringLiteral("ArticulatorType")); }

void TXMLArticulatorData::SetArticulatorType(const QString& Value)
{
    EnsureChild(QStringLiteral("ArticulatorType"))->SetText(Value);
}

void TXMLArticulatorData::Init(const IXMLPointDataPtr& Lateral)
{
    const bool idr = Lateral && Lateral->GetPointExists(QStringLiteral("idr"));
    const bool sdr = Lateral && Lateral->GetPointExists(QStringLiteral("sdr"));
    QStringList ids;
    for (const QString& suffix : {QString(), QStringLiteral("2")}) {
        const QString lower = QStringLiteral("LowerMain") + suffix + QLatin1Char('.');
        const QString upper = QStringLiteral("UpperMain") + suffix + QLatin1Char('.');
        const QString split = QStringLiteral("UpperSplit") + suffix + QLatin1Char('.');
        ids << lower + "iii";
        if (idr)
            ids << lower + "idr" << lower + "idrl";
        else
            ids << lower + "cim";
        ids << upper + "isi";
        if (sdr)
            ids << upper + "sdr" << upper + "sdrl";
        else
            ids << upper + "csm";
        ids << split + "csc" << split + "csp" << split + "cscl" << split + "cspl";
    }
    const auto points = EnsureGroup(QStringLiteral("Points"));
    for (const auto& id : ids) {
        // A landmark that already has an element keeps it, digitized or not,
        // so that calling Init again never leaves two elements of one id.
        if (const auto p = points->GetPoint(id)) {
            if (!p->HasChildNode(QStringLiteral("Z")))
                p->AddChild(QStringLiteral("Z"));
            continue;
        }
        points->Add3DPoint(id);
    }
}

void TXMLArticulatorData::CalculatePoints(const IXMLPredefinedStructuresPtr& PSS, const QString& StageType)
{
    // The front views' recipe runs within the same run.
    const TCalculatedRun run(*this);
    TXMLPointData::CalculatePoints(PSS, StageType);
    CalculateArticulatorPoints(*this);
}
