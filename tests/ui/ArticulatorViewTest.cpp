// The articulator view shows its whole drawing: at the start of the view and
// after Center Picture, every point that the tracings of the visible data sets
// run through lies inside the view.

#include "DigitizingFixture.h"

#include "Patient.h"
#include "Regimen.h"
#include "Simulations.h"
#include "Stages.h"
#include "StructureGeometry.h"

#include <QAction>

namespace {

// The points of the articulator drawing of every visible data set that lie outside
// the view, each named; how many were looked at goes to seen.
QStringList OutsideTheView(TKalvoForm& f, int& seen)
{
    QStringList out;
    seen = 0;
    TKOGLMainView& view = *f.MainView;
    const IXMLDrawingPtr drawing = std::dynamic_pointer_cast<IXMLDrawing>(
        f.Patient()->GetDrawingRegimen("Articulator", f.Definitions.Regimens.get())->GetDrawing("Articulator"));
    if (!drawing)
        return {"no drawing"};
    const auto look = [&](const IXMLDataSetPtr& set) {
        if (!set->Visible())
            return;
        const auto points =
            structure_geometry::DrawingPoints(*drawing, set->GetAnalysis("Articulator"), f.Definitions.PredefinedStructures);
        for (const auto& p : points) {
            ++seen;
            const QPointF at = WorldToScreen(view, p.x, p.y);
            if (!(at.x() >= 0 && at.y() >= 0 && at.x() <= view.width() - 1 && at.y() <= view.height() - 1))
                out << QStringLiteral("%1 (%2,%3) at pixel %4,%5")
                           .arg(set->Identifier())
                           .arg(p.x)
                           .arg(p.y)
                           .arg(at.x())
                           .arg(at.y());
        }
    };
    for (IXMLStagePtr s = f.Patient()->Stages()->GetFirst(); s; s = f.Patient()->Stages()->GetNext(s))
        look(s);
    for (IXMLSimulationPtr s = f.Patient()->Simulations()->GetFirst(); s; s = f.Patient()->Simulations()->GetNext(s))
        look(s);
    return out;
}

} // namespace

using ArticulatorView = DigitizingFixture;

TEST_F(ArticulatorView, StartAndCenterShowTheWholeDrawing)
{
    ShowDemo();
    if (HasFatalFailure())
        return;
    TKalvoForm& f = *form;
    for (const QSize size : {QSize(1280, 1024), QSize(1920, 1080)}) {
        f.resize(size);
        Settle();
        Trigger("ViewArticulatorAction");
        ASSERT_EQ(f.PS->AnalysisView, AVArticulator);
        int seen = 0;
        QStringList outside = OutsideTheView(f, seen);
        EXPECT_GT(seen, 20);
        EXPECT_TRUE(outside.isEmpty()) << "at the start, " << size.width() << "x" << size.height() << ": "
                                       << outside.join("; ").toStdString();
        // Moved away, Center brings the whole drawing back.
        f.MainView->CenterAt(30000, -30000);
        Trigger("ViewCenterPictureAction");
        outside = OutsideTheView(f, seen);
        EXPECT_TRUE(outside.isEmpty()) << "after Center, " << size.width() << "x" << size.height() << ": "
                                       << outside.join("; ").toStdString();
        Trigger("ViewLateralAction");
    }
}
