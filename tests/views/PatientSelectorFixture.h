#pragma once
// A session over a patient document built from text, with shorthands for the
// stages, their landmark sets and the landmarks the tests put in and read back.

#include "MathLib.h"
#include "PatientSelector.h"
#include "Point.h"
#include "Stages.h"
#include "analysis/PatientDocFixture.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace session_fixtures {

inline QString DataFile(const QString& name)
{
    return QStringLiteral(KALVO_TEST_DATA "/session/") + name;
}

// A picture element with its numbers.
inline QString PictureXml(const QString& kind, double resolution = 72, double enlargement = 0)
{
    return QStringLiteral("<%1><Filename/><Mirror>False</Mirror><ResolutionX>%2</ResolutionX>"
                          "<ResolutionY>%2</ResolutionY><Enlargement>%3</Enlargement></%1>")
        .arg(kind)
        .arg(resolution)
        .arg(enlargement);
}

// A landmark set of a view with its pictures and empty landmark groups.
inline QString SetXml(const QString& view)
{
    const bool arch = view == QLatin1String("UpperArch") || view == QLatin1String("LowerArch");
    const QString pictures = view == QLatin1String("Articulator") ? QString()
                             : arch ? PictureXml("Model")
                                    : PictureXml("Xray") + PictureXml("Photo");
    return QStringLiteral("<%1><Date/>%2<Points/><PhotoPoints/><CalculatedPoints/><Variables/></%1>")
        .arg(view, pictures);
}

// A stage with the landmark sets of the given views; extra goes before the sets.
inline QString StageXml(int no, const QStringList& views, const QString& type = "MA", const QString& extra = "")
{
    QString xml = QStringLiteral("<Stage><No>%1</No><Type>%2</Type><Regimen>Complete</Regimen><Date/>%3")
                      .arg(no)
                      .arg(type, extra);
    for (const QString& v : views)
        xml += SetXml(v);
    return xml + QStringLiteral("</Stage>");
}

inline QString PatientXml(const QString& stages, const QString& sex = "Male", const QString& simulations = "")
{
    return QStringLiteral("<Patient><Properties><Version>3.6</Version></Properties><MainData><FirstName/>"
                          "<LastName/><EthnicGroup/><Sex>%1</Sex><Keywords/><LateralRotation>0</LateralRotation>"
                          "</MainData><Stages>%2</Stages><Simulations>%3</Simulations></Patient>")
        .arg(sex, stages, simulations);
}

struct TSession : TPatientDoc {
    TPatientSelector ps{QStringLiteral(".")};

    explicit TSession(const QString& xml) : TPatientDoc(xml) { ps.Patient = patient; }

    IXMLStagePtr StageNo(int no) const { return patient->GetStage(no); }
    // Makes the stage of that number current (its set of the session's view shown)
    // and chooses the pictures again.
    void Select(int no, EImageView image = IVXray)
    {
        ps.ImageView = image;
        patient->Stages()->SetCurrent(StageNo(no));
        StageNo(no)->SetVisible(true);
        ps.State = SStage;
        ps.DetermineInputPictures();
    }
    IXMLPointDataPtr Set(int no, const QString& view = "Lateral") const { return StageNo(no)->GetAnalysis(view); }
    // Puts a digitized landmark into a set ("photo." ids go to "PhotoPoints").
    static void In(const IXMLPointDataPtr& set, const QString& id, double x, double y)
    {
        GetOrAddDigitizedPoint(set, id)->SetXY(x, y);
    }
    // The landmark's coordinates as the document stores them (whole numbers).
    static QPointF At(const IXMLPointDataPtr& set, const QString& id)
    {
        const IXMLPointPtr p = set->GetPoint(id);
        EXPECT_TRUE(p && p->GetExists()) << id.toStdString();
        if (!p || !p->GetExists())
            return QPointF(qQNaN(), qQNaN());
        return QPointF(StrToFloatDot(p->ChildText("X")), StrToFloatDot(p->ChildText("Y")));
    }
};

} // namespace session_fixtures
