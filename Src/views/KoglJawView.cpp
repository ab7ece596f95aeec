/*
 * Draws the jaws and dental arches of the visible data sets from OpenGL display lists.
 * UpdateDrawings compiles the lists from the session, and RenderFast replays them, setting the
 * matrix for each group as it goes. Changed data or visibility therefore needs a rebuild, while a
 * moved overlay needs just a repaint. The arch offsets and the arch lists are tied together by
 * position in the same walk over the visible laterals, so both must count it alike. While an
 * overlay runs, the current stage is left out of that jaw's common lists and drawn from its own
 * pair.
 */
#include "KoglJawView.h"

#include "DrawingSettings.h"
#include "MathLib.h"
#include "Patient.h"
#include "PatientSelector.h"
#include "Point.h"
#include "Regimen.h"
#include "Simulations.h"
#include "Stages.h"

#include <GL/gl.h>

#include <array>

namespace {

// Calls fn(dataSet, lateralSet) for every visible stage holding "Lateral",
// then every visible simulation holding one, in list order.
template <typename F> void ForEachVisibleLateral(const IXMLPatientPtr& patient, F&& fn)
{
    if (!patient)
        return;
    if (const IXMLStagesPtr stages = patient->Stages())
        for (IXMLStagePtr s = stages->GetFirst(); s; s = stages->GetNext(s))
            if (s->Visible())
                if (const IXMLPointDataPtr set = s->Lateral())
                    fn(IXMLDataSetPtr(s), set);
    if (const IXMLSimulationsPtr simulations = patient->Simulations())
        for (IXMLSimulationPtr s = simulations->GetFirst(); s; s = simulations->GetNext(s))
            if (s->Visible())
                if (const IXMLPointDataPtr set = s->Lateral())
                    fn(IXMLDataSetPtr(s), set);
}

// The landmark when it is set in the set; null otherwise.
IXMLPointPtr ExistingPoint(const IXMLPointDataPtr& set, const QString& id)
{
    // A null set gives null as well, so callers can pass on the result of a failed lookup
    // unchecked.
    return set && set->GetPointExists(id) ? set->GetPoint(id) : nullptr;
}

// The common reference for the arch offsets and for PlaceJaw. When the first visible data set has
// no lateral the result is null; no later set is tried here.
IXMLPointDataPtr FirstVisibleLateral(const IXMLPatientPtr& patient)
{
    const IXMLDataSetPtr first = patient ? patient->GetFirstVisibleDataSet() : nullptr;
    return first ? first->Lateral() : nullptr;
}

} // namespace

// The session's arch offsets live with the view that draws them.
void TPatientSelector::CalculateArchOffsets(std::span<double> OffsetLo, std::span<double> OffsetUp) const
{
    // Without a reference set the spans keep what the caller put there, which is why
    // UpdateDrawings passes arrays filled with zeros.
    const IXMLPointDataPtr first = FirstVisibleLateral(Patient);
    if (!first)
        return;
    const IXMLPointPtr ui = ExistingPoint(first, QStringLiteral("uj_isi")), uc = ExistingPoint(first, QStringLiteral("uj_csm"));
    const IXMLPointPtr li = ExistingPoint(first, QStringLiteral("lj_iii")), lc = ExistingPoint(first, QStringLiteral("lj_cim"));
    // The jaws are independent: if the reference set lacks uj_csm, the upper entries stay
    // untouched while the lower ones are still computed.
    const bool upperAxis = ui && uc, lowerAxis = li && lc;
    size_t i = 0;
    // Measures from the foot of the perpendicular on the reference axis, not from the tip itself,
    // so that a tip's distance across the axis does not enter the offset. For the reference set,
    // tip and a are the same point.
    const auto offset = [](const IXMLPointPtr& tip, const IXMLPointPtr& a, const IXMLPointPtr& b) {
        double fx = 0, fy = 0;
        PerpendicularFoot(tip->GetX(), tip->GetY(), a->GetX(), a->GetY(), b->GetX(), b->GetY(), fx, fy);
        return SignedDistance(fx, fy, a->GetX(), a->GetY(), b->GetX(), b->GetY());
    };
    ForEachVisibleLateral(Patient, [&](const IXMLDataSetPtr&, const IXMLPointDataPtr& set) {
        // Entries beyond the arrays are never written.
        if (upperAxis && i < OffsetUp.size())
            if (const IXMLPointPtr tip = ExistingPoint(set, QStringLiteral("uj_isi")))
                if (ExistingPoint(set, QStringLiteral("uj_csm")))
                    OffsetUp[i] = offset(tip, ui, uc);
        if (lowerAxis && i < OffsetLo.size())
            if (const IXMLPointPtr tip = ExistingPoint(set, QStringLiteral("lj_iii")))
                if (ExistingPoint(set, QStringLiteral("lj_cim")))
                    OffsetLo[i] = offset(tip, li, lc);
        // Counted for sets without landmarks too, because ArchList numbers the same walk. With
        // three visible laterals and no uj_isi in the second, entry 1 stays as it was and entry 2
        // still belongs to the third.
        ++i;
    });
}

TKOGLJawView::TKOGLJawView(QWidget* parent)
    : TKOGLComponent(parent)
{
}

TKOGLJawView::~TKOGLJawView()
{
    // The lists can be deleted only while the context that owns them is current, so nothing is
    // released when it cannot be made current.
    if (MakeCurrentContext()) {
        ReleaseLists();
        doneCurrent();
    }
}

// Needs the view's context to be current. A list field added to the class has to be added here
// too, or its GL list is not released with the others.
void TKOGLJawView::ReleaseLists()
{
    for (quint32* list : {&DLUpperJaw, &DLUpperJawFill, &DLLowerJaw, &DLLowerJawFill, &DLUpperArch, &DLUpperArchFill,
                          &DLLowerArch, &DLLowerArchFill, &DLCurrentLowerJaw, &DLCurrentLowerJawFill,
                          &DLCurrentUpperJaw, &DLCurrentUpperJawFill})
        DeleteList(*list);
}

void TKOGLJawView::ContextAboutToBeDestroyed() { ReleaseLists(); }

// Compares the whole shift state, so an additional key or button matches nothing: left with Ctrl
// and Alt gives TSNone, not TSMove or TSRotate.
ETransformationMode TKOGLJawView::GetTransformationMode(TShiftState Shift)
{
    if (Shift == ssLeft)
        return TSMeasure;
    if (Shift == (ssLeft | ssAlt))
        return TSRotate;
    if (Shift == ssRight)
        return TSZoom;
    if (Shift == (ssLeft | ssCtrl))
        return TSMove;
    return TSNone;
}

void TKOGLJawView::SetJawOverlay(EJawOverlay value)
{
    // Changes the stored value only. The lists still hold the old split between common and current
    // jaw until UpdateDrawings runs.
    FJawOverlay = value;
    if (value == JONone) {
        CurrentRotation = CurrentTranslationX = CurrentTranslationY = 0;
        BaseRotation = BaseTranslationX = BaseTranslationY = 0;
    }
}

void TKOGLJawView::StartJawOverlay(EJawOverlay Jaw, double TranslationX, double TranslationY, double Rotation)
{
    // The jaw has to be stored before the rebuild, since UpdateDrawings reads it to decide which
    // lists leave out the current stage. The base is written after this call because JONone would
    // zero it.
    SetJawOverlay(Jaw);
    BaseTranslationX = TranslationX;
    BaseTranslationY = TranslationY;
    BaseRotation = Rotation;
    // The lists are rebuilt now, in this view's context, outside a paint.
    if (MakeCurrentContext())
        UpdateDrawings();
    RepaintFast();
}

void TKOGLJawView::EndJawOverlay()
{
    // Back at JONone, the rebuild puts the current stage into the common lists again. Without it
    // the stage would vanish from the jaw that was overlaid, as RenderFast no longer draws its own
    // pair.
    SetJawOverlay(JONone);
    if (MakeCurrentContext())
        UpdateDrawings();
    RepaintFast();
}

void TKOGLJawView::OnCurrentJawWorldChange(QObject* /*Sender*/, double TranslationX, double TranslationY,
                                           double Rotation)
{
    // Keeps the transform at zero after an overlay has ended; a late change would otherwise be
    // carried into the next one.
    if (FJawOverlay == JONone)
        return;
    // No rebuild is needed: the transform is not compiled into the lists but applied by RenderFast
    // at replay.
    CurrentTranslationX = TranslationX;
    CurrentTranslationY = TranslationY;
    CurrentRotation = Rotation;
    RepaintFast();
}

void TKOGLJawView::RenderStd()
{
    UpdateDrawings();
    RenderFast();
}

void TKOGLJawView::JawList(quint32& list, const IXMLDrawingPtr& drawing, bool fill, bool skipCurrent)
{
    CompileList(list, [&] {
        // Checked inside the callback, so that without a drawing the list is compiled with nothing
        // in it instead of keeping its earlier content.
        if (!PS || !drawing)
            return;
        const IXMLStagePtr current = PS->CurrentStage();
        ForEachVisibleLateral(PS->Patient, [&](const IXMLDataSetPtr& ds, const IXMLPointDataPtr& set) {
            // The walk hands out the base type, and the cast picks the matching draw method.
            // Simulations are not affected by skipCurrent.
            if (const IXMLStagePtr stage = std::dynamic_pointer_cast<IXMLStage>(ds)) {
                if (skipCurrent && stage == current)
                    return;
                fill ? DrawStageFill(stage, drawing, set) : DrawStage(stage, drawing, false, set);
            } else if (const IXMLSimulationPtr sim = std::dynamic_pointer_cast<IXMLSimulation>(ds)) {
                fill ? DrawSimulationFill(sim, drawing, set) : DrawSimulation(sim, drawing, false, set);
            }
        });
    });
}

// Compiled whether or not an overlay runs, but replayed only during one. The current stage is thus
// not drawn twice in the overlaid jaw.
void TKOGLJawView::CurrentJawList(quint32& list, const IXMLDrawingPtr& drawing, bool fill)
{
    CompileList(list, [&] {
        const IXMLStagePtr current = PS ? PS->CurrentStage() : nullptr;
        if (!drawing || !current || !current->Visible())
            return;
        if (const IXMLPointDataPtr set = current->Lateral())
            fill ? DrawStageFill(current, drawing, set) : DrawStage(current, drawing, false, set);
    });
}

void TKOGLJawView::ArchList(quint32& list, const QString& arch, const double* offsets, const IXMLDrawingPtr& drawing,
                            bool fill)
{
    CompileList(list, [&] {
        // Compiled into the list and not undone at its end. Whoever replays an arch list must set
        // the matrix anew before the next one, or the turns add up to 180 degrees.
        glRotated(90, 0, 0, 1);
        if (!PS || !drawing)
            return;
        // Guide lines run to opposite sides: the one for ref1 ends at x 3500 in the upper arch and
        // at -3500 in the lower.
        const double sign = arch == QLatin1String("UpperArch") ? 1 : -1;
        int i = 0;
        ForEachVisibleLateral(PS->Patient, [&](const IXMLDataSetPtr& ds, const IXMLPointDataPtr&) {
            // Taken before the test for a missing arch, so that a set without one still uses up
            // its number and later sets keep their own offsets.
            const int index = i++;
            const IXMLPointDataPtr set = ds->GetAnalysis(arch);
            if (!set)
                return;
            glPushMatrix();
            // Because of the quarter turn above, an offset of 200 along y moves the arch by -200
            // along the x axis outside the list. Sets past the end of the offsets are drawn
            // unshifted.
            glTranslated(0, index < kArchOffsetCount ? offsets[index] : 0, 0);
            const IXMLStagePtr stage = std::dynamic_pointer_cast<IXMLStage>(ds);
            const IXMLSimulationPtr sim = std::dynamic_pointer_cast<IXMLSimulation>(ds);
            if (fill) {
                stage ? DrawStageFill(stage, drawing, set) : DrawSimulationFill(sim, drawing, set);
            } else {
                stage ? DrawStage(stage, drawing, false, set) : DrawSimulation(sim, drawing, false, set);
                // Guide lines belong to the outline list alone, so they are drawn once per arch
                // and after the fill.
                if (DS && DS->ShowGuideLines) {
                    GLSetColor(drawing->GetLighterColor32(drawing->GetColor()));
                    const auto guide = [&](const char* id, double x) {
                        if (const IXMLPointPtr p = ExistingPoint(set, QString::fromLatin1(id))) {
                            glBegin(GL_LINES);
                            glVertex3d(p->GetX(), p->GetY(), 0.00002);
                            glVertex3d(sign * x, p->GetY(), 0.00002);
                            glEnd();
                        }
                    };
                    guide("ref1", 3500);
                    if (DS->ShowRightSide) {
                        guide("r6m", 3500);
                        guide("lar6m", 4000);
                    }
                    if (DS->ShowLeftSide) {
                        guide("l6m", 3500);
                        guide("lal6m", 4000);
                    }
                }
            }
            glPopMatrix();
        });
    });
}

void TKOGLJawView::UpdateDrawings()
{
    // The lists keep their old content here, but RenderFast replays nothing under the same
    // condition.
    if (!PS || !PS->Patient)
        return;
    // Entries of sets without incisor landmarks stay 0: their arches are not shifted.
    std::array<double, kArchOffsetCount> lo{}, up{};
    PS->CalculateArchOffsets(lo, up);
    const IXMLRegimenPtr regimen = PS->Patient->GetDrawingRegimen(QStringLiteral("Lateral"), Regimens);
    const IXMLDrawingPtr lowerJaw = DrawingOf(regimen, QStringLiteral("LowerJaw"));
    const IXMLDrawingPtr upperJaw = DrawingOf(regimen, QStringLiteral("UpperJaw"));
    const IXMLDrawingPtr upperArch = DrawingOf(regimen, QStringLiteral("UpperArch"));
    const IXMLDrawingPtr lowerArch = DrawingOf(regimen, QStringLiteral("LowerArch"));
    // Done before the first list is compiled, because the lists are drawn from these drawings. A
    // drawing missing from the regimen leads to empty lists further down.
    for (const IXMLDrawingPtr& d : {lowerJaw, upperJaw, upperArch, lowerArch})
        if (d)
            d->SetPredefinedStructures(PredefinedStructures);
    // Only the overlaid jaw loses the current stage: with JOLower the upper jaw lists still
    // contain it.
    JawList(DLLowerJaw, lowerJaw, false, FJawOverlay == JOLower);
    JawList(DLLowerJawFill, lowerJaw, true, FJawOverlay == JOLower);
    JawList(DLUpperJaw, upperJaw, false, FJawOverlay == JOUpper);
    JawList(DLUpperJawFill, upperJaw, true, FJawOverlay == JOUpper);
    ArchList(DLUpperArch, QStringLiteral("UpperArch"), up.data(), upperArch, false);
    ArchList(DLUpperArchFill, QStringLiteral("UpperArch"), up.data(), upperArch, true);
    ArchList(DLLowerArch, QStringLiteral("LowerArch"), lo.data(), lowerArch, false);
    ArchList(DLLowerArchFill, QStringLiteral("LowerArch"), lo.data(), lowerArch, true);
    CurrentJawList(DLCurrentLowerJaw, lowerJaw, false);
    CurrentJawList(DLCurrentLowerJawFill, lowerJaw, true);
    CurrentJawList(DLCurrentUpperJaw, upperJaw, false);
    CurrentJawList(DLCurrentUpperJawFill, upperJaw, true);
}

double TKOGLJawView::JawOffset() const
{
    // Hidden stages and simulations count too, so showing or hiding a data set does not make the
    // jaws jump. The arches sit at y 3000 and -3000, which is why the jaws move further out once
    // one is placed.
    bool placed = false;
    if (PS && PS->Patient) {
        const auto check = [&](const IXMLDataSetPtr& ds) {
            for (const IXMLPointDataPtr& set : {ds->UpperArch(), ds->LowerArch()})
                if (ExistingPoint(set, QStringLiteral("re1")))
                    placed = true;
        };
        if (const IXMLStagesPtr stages = PS->Patient->Stages())
            for (IXMLStagePtr s = stages->GetFirst(); s; s = stages->GetNext(s))
                check(s);
        if (const IXMLSimulationsPtr simulations = PS->Patient->Simulations())
            for (IXMLSimulationPtr s = simulations->GetFirst(); s; s = simulations->GetNext(s))
                check(s);
    }
    return placed ? 6500 : 3000;
}

void TKOGLJawView::PlaceJaw(double y, const QString& tip, const QString& axis)
{
    const IXMLPointDataPtr first = PS ? FirstVisibleLateral(PS->Patient) : nullptr;
    const IXMLPointPtr t = ExistingPoint(first, tip), a = ExistingPoint(first, axis);
    // If a landmark is missing these stay 0, and the origin of the data set's coordinates is
    // placed at (-3500, y) without a turn.
    double angle = 0, tx = 0, ty = 0;
    if (t && a) {
        angle = RadToDeg(LineAngle(t->GetX(), t->GetY(), a->GetX(), a->GetY()));
        tx = t->GetX();
        ty = t->GetY();
    }
    // Starts from the world matrix, so placements do not add up. GL applies the calls below to a
    // point in reverse order: with the tip at (100, 50) and the axis point at (100, 150), the
    // angle is 90, the tip goes to (-3500, y) and the axis point to (-3400, y).
    ApplyWorldTransform();
    glTranslated(-3500, y, 0);
    glRotated(-angle, 0, 0, 1);
    glTranslated(-tx, -ty, 0);
}

void TKOGLJawView::RenderFast()
{
    glEnable(GL_POLYGON_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(1.2f);
    if (!PS || !PS->Patient)
        return;
    const auto call = [](quint32 list) {
        if (list != 0)
            glCallList(list);
    };
    const double off = JawOffset();
    const QString upperTip = QStringLiteral("uj_isi"), upperAxis = QStringLiteral("uj_csm");
    const QString lowerTip = QStringLiteral("lj_iii"), lowerAxis = QStringLiteral("lj_cim");
    // The fill is replayed before the outline, so that it does not cover the lines.
    PlaceJaw(off, upperTip, upperAxis);
    call(DLUpperJawFill);
    call(DLUpperJaw);
    PlaceJaw(-off, lowerTip, lowerAxis);
    call(DLLowerJawFill);
    call(DLLowerJaw);
    for (const auto& [y, fillList, list] :
         {std::tuple{3000.0, DLUpperArchFill, DLUpperArch}, std::tuple{-3000.0, DLLowerArchFill, DLLowerArch}}) {
        // Set again before each of the two lists, because an arch list leaves its own quarter turn
        // in the matrix.
        ApplyWorldTransform();
        glTranslated(-3500, y, 0);
        call(fillList);
        ApplyWorldTransform();
        glTranslated(-3500, y, 0);
        call(list);
    }
    if (FJawOverlay != JONone) {
        double ntx = 0, nty = 0, nr = 0;
        // Joins the base from StartJawOverlay with the transform last reported by the main view
        // into the one motion to draw.
        PS->GetCurrentReferenceRelok(ntx, nty, nr, BaseTranslationX, BaseTranslationY, BaseRotation,
                                     CurrentTranslationX, CurrentTranslationY, CurrentRotation);
        const bool lower = FJawOverlay == JOLower;
        PlaceJaw(lower ? -off : off, lower ? lowerTip : upperTip, lower ? lowerAxis : upperAxis);
        // Coming after PlaceJaw, this motion acts on the jaw's own coordinates first, and the
        // common placement is applied to the moved jaw.
        glRotated(nr, 0, 0, 1);
        glTranslated(ntx, nty, 0);
        call(lower ? DLCurrentLowerJawFill : DLCurrentUpperJawFill);
        call(lower ? DLCurrentLowerJaw : DLCurrentUpperJaw);
    }
    ApplyWorldTransform();
}
