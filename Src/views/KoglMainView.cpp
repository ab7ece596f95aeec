/*
 * Draws the main view in layers: pictures first, then the tracings from display lists, and the
 * landmark definition picture last. UpdateDrawings compiles the lists and RenderFast replays them.
 * The current stage has its own pair of lists, so that it can move with the overlay transform
 * while the others stay put, except on a photo, where it is compiled with the others.
 * RenderCurrent recompiles just that pair when CurrentListsSuffice allows it, judging by the scene
 * that UpdateDrawings recorded. GL objects are bound to the context and are released before it
 * goes.
 */
#include "KoglMainView.h"

#include "DrawingSettings.h"
#include "KoglSimulationImage.h"
#include "Patient.h"
#include "PatientSelector.h"
#include "Picture.h"
#include "Point.h"
#include "Regimen.h"
#include "Shader.h"
#include "Simulations.h"
#include "Stages.h"
#include "StructureGeometry.h"
#include "TextureLib.h"

#include <QFileInfo>
#include <cmath>
#include <QScreen>

#include <GL/gl.h>

namespace {

// Holds the numbers as stored in the picture. RenderPicture scales them for the shader, dividing
// Contrast by 128 and Brightness by 256; no range is enforced here.
struct TPictureFilters {
    bool Invert = false;
    int Brightness = 0;
    int Contrast = 0;
};

// The picture's "Filters": "Invert" on for the text "True", "Brightness" and
// "Contrast" whole numbers; anything missing, empty or not a number counts as off and 0.
TPictureFilters ReadFilters(const IXMLPicturePtr& picture)
{
    TPictureFilters f;
    const IXMLNodePtr filters = picture ? picture->ChildNode(QStringLiteral("Filters")) : nullptr;
    if (!filters)
        return f;
    // The comparison is case-sensitive, so "true" counts as off.
    f.Invert = filters->ChildText(QStringLiteral("Invert")) == QLatin1String("True");
    // toInt gives 0 for text that is not a whole number, so "12.5" counts as 0 and not as 12.
    f.Brightness = filters->ChildText(QStringLiteral("Brightness")).trimmed().toInt();
    f.Contrast = filters->ChildText(QStringLiteral("Contrast")).trimmed().toInt();
    return f;
}

} // namespace

TKOGLMainView::TKOGLMainView(QWidget* parent)
    : TKOGLComponent(parent)
    , SimulationImage(std::make_unique<TKoglSimulationImage>())
{
    ResetWorld();
}

TKOGLMainView::~TKOGLMainView()
{
    // Lists, texture and shader belong to the view's context, which has to be current while they
    // are deleted.
    if (MakeCurrentContext()) {
        ReleaseGLObjects();
        doneCurrent();
    }
}

void TKOGLMainView::ReleaseGLObjects()
{
    for (quint32* list : {&DL, &DLCurrent, &DLFill, &DLCurrentFill, &DLStatistics, &DLStatisticsFill})
        DeleteList(*list);
    if (PointDefinitionImageTextureId != 0)
        DeleteTexture(PointDefinitionImageTextureId);
    // The zero also makes SetPointDefinitionImageFileName load the file again in a new context,
    // although FDefinitionImageFile still names it.
    PointDefinitionImageTextureId = 0;
    // The program object goes with its context; a new context builds its own.
    TextureShader.reset();
}

void TKOGLMainView::ContextAboutToBeDestroyed() { ReleaseGLObjects(); }

ETransformationMode TKOGLMainView::GetTransformationMode(TShiftState Shift)
{
    // Without a session the view acts as in MVNormal, so a plain left drag measures.
    const EModeView mode = PS ? PS->ModeView : MVNormal;
    const bool reference = mode == MVReference || mode == MVMainReference || mode == MVReferenceFixer
        || mode == MVMainReferenceFixer;
    // States are compared as a whole, and these first three hold in every view mode. The mode
    // matters only for the left button alone or with Shift.
    if (Shift == (ssLeft | ssCtrl))
        return TSMove;
    if (Shift == ssRight)
        return TSZoom;
    if (Shift == (ssLeft | ssAlt))
        return TSRotate;
    if (Shift == ssLeft) {
        switch (mode) {
        case MVNormal:
            return TSMeasure;
        case MVInput:
            return TSInput;
        case MVFixer:
            return TSFixer;
        case MVToothFixer:
            return TSToothFixer;
        case MVGridReferenceFixer:
            return TSGridReferenceFixer;
        default:
            // In the four reference modes the left button turns the overlay and, with Shift added,
            // moves it.
            return reference ? TSOverlayRotate : TSNone;
        }
    }
    if (Shift == (ssLeft | ssShift) && reference)
        return TSOverlayMove;
    return TSNone;
}

QPoint TKOGLMainView::GetDefaultTranslation() const
{
    // Without a session the lateral place is used, and the tests below then lead to its fixed
    // translation.
    switch (PS ? PS->AnalysisView : AVLateral) {
    case AVLateral: {
        // The lateral place suits a film in the frame of its main reference; one not
        // digitized yet still lies where its corners were first put, and is shown
        // whole, its middle in the middle.
        const IXMLPointDataPtr set = PS ? PS->CurrentAnalysis : nullptr;
        const IXMLPointPtr bottomLeft = set ? set->GetPoint(PS->Prefix() + QStringLiteral("re2")) : nullptr;
        const IXMLPointPtr topRight = set ? set->GetPoint(PS->Prefix() + QStringLiteral("re3")) : nullptr;
        if (PS && PS->CurrentPicture && bottomLeft && topRight && bottomLeft->GetExists() && topRight->GetExists() &&
            !PS->IsDigitized(set, PS->CurrentPicture)) {
            // re2 and re3 are opposite corners, so half their sum is the middle of the film. With
            // corners (0, 0) and (2000, 3000) and no sign changed by Mirrored, the middle is
            // (1000, 1500) and the translation (-1000, -1500).
            const QPointF middle = Mirrored(QPointF(bottomLeft->GetX() + topRight->GetX(),
                                                    bottomLeft->GetY() + topRight->GetY()) / 2);
            // The bound keeps the conversion to int in range, whose limit is about 2.1e9. Corners
            // beyond it, or not finite, fall through to the fixed lateral place.
            if (std::isfinite(middle.x()) && std::isfinite(middle.y()) && std::fabs(middle.x()) < 1e9 &&
                std::fabs(middle.y()) < 1e9)
                return QPoint(int(std::nearbyint(-middle.x())), int(std::nearbyint(-middle.y())));
        }
        return QPoint(-1000, 4000);
    }
    case AVArticulator:
        return QPoint(4000, 4000);
    default:
        return QPoint(0, 0);
    }
}

QRectF TKOGLMainView::DrawingExtent() const
{
    // The extent is in the data sets' own coordinates, before any mirroring, and takes in visible
    // stages and simulations alone. An empty rectangle stands for nothing to show.
    if (!PS || !PS->Patient)
        return {};
    const QString v = AnalysisViewToStr(PS->AnalysisView);
    const IXMLDrawingPtr drawing = DrawingOf(PS->Patient->GetDrawingRegimen(v, Regimens), v);
    if (!drawing)
        return {};
    // Starts inside out, so that the first point replaces all four limits.
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    const auto take = [&](const IXMLPointDataPtr& set) {
        for (const auto& p : structure_geometry::DrawingPoints(*drawing, set, PredefinedStructures)) {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        }
    };
    if (const IXMLStagesPtr stages = PS->Patient->Stages())
        for (IXMLStagePtr s = stages->GetFirst(); s; s = stages->GetNext(s))
            if (s->Visible())
                take(s->GetAnalysis(v));
    if (const IXMLSimulationsPtr simulations = PS->Patient->Simulations())
        for (IXMLSimulationPtr s = simulations->GetFirst(); s; s = simulations->GetNext(s))
            if (s->Visible())
                take(s->GetAnalysis(v));
    // Still inside out means that no point was taken.
    if (minX > maxX)
        return {};
    // A single point still has a place to centre on.
    return QRectF(QPointF(minX, minY), QPointF(std::max(maxX, minX + 1), std::max(maxY, minY + 1)));
}

QPointF TKOGLMainView::Mirrored(QPointF world) const
{
    // FORight turns the sign of x over on top of SignX, while y depends on SignY alone. With SignX
    // 1 and FORight, x 300 becomes -300.
    const double sx = PS && PS->FaceOrientation == FORight ? -SignX : SignX;
    return {sx * world.x(), SignY * world.y()};
}

void TKOGLMainView::CenterOnDrawing()
{
    const QRectF extent = DrawingExtent();
    // With nothing drawn the view centres on the origin. An extent around a single point is not
    // null, because DrawingExtent makes it at least 1 wide and high.
    const QPointF at = Mirrored(extent.isNull() ? QPointF() : extent.center());
    CenterAt(at.x(), at.y());
}

void TKOGLMainView::SetPointDefinitionImageFileName(const QString& Filename)
{
    // Both deleting the old texture and loading the new one need the context. If there is none,
    // the HasContext tests below end the call without loading.
    MakeCurrentContext();
    const QFileInfo info(Filename);
    // Time and size belong to the key, so a file replaced under the same name is loaded again when
    // either differs.
    const TDefinitionImageFile file {Filename, info.lastModified(), info.size()};
    // The same file, unchanged since it was loaded, is the picture already shown.
    if (PointDefinitionImageTextureId != 0 && HasContext() && info.isFile() && file == FDefinitionImageFile)
        return;
    // The old picture goes before the new file is tried, so that a missing or unreadable file
    // leaves no picture instead of one for another landmark.
    ClearPointDefinitionImage();
    if (!HasContext() || !info.isFile())
        return;
    try {
        PointDefinitionImageTextureId = LoadJpegTexture(Filename);
        // Recorded only after a successful load; a file that failed is tried again on the next
        // call.
        FDefinitionImageFile = file;
    } catch (const std::exception& e) {
        PointDefinitionImageTextureId = 0;
        ReportError(QString::fromUtf8(e.what()));
    }
}

void TKOGLMainView::ClearPointDefinitionImage()
{
    if (MakeCurrentContext() && PointDefinitionImageTextureId != 0)
        DeleteTexture(PointDefinitionImageTextureId);
    PointDefinitionImageTextureId = 0;
    FDefinitionImageFile = {};
}

void TKOGLMainView::RenderStd()
{
    // The full way, which compiles every list anew. RenderCurrent is the shorter one for a change
    // confined to the current stage.
    UpdateDrawings();
    RenderFast();
}

// Expects a session with a patient; both callers check this first. On null the user has been
// notified and the callers leave their lists as they are.
IXMLDrawingPtr TKOGLMainView::CurrentDrawing()
{
    const QString v = AnalysisViewToStr(PS->AnalysisView);
    const IXMLRegimenPtr regimen = PS->Patient->GetDrawingRegimen(v, Regimens);
    const IXMLDrawingPtr drawing = DrawingOf(regimen, v);
    if (!drawing) {
        Notify(QStringLiteral("Current regimen (%1) does not have support for drawing (%2)")
                   .arg(regimen ? regimen->GetAttribute(QStringLiteral("Id")) : QString(), PhotoPrefix() + v),
               NHint);
        return nullptr;
    }
    drawing->SetPredefinedStructures(PredefinedStructures);
    return drawing;
}

// Compiles the pair that RenderFast replays under the current transform. Expects a session with a
// patient. If the current stage is hidden, absent or shown on a photo, nothing is drawn into
// either list.
void TKOGLMainView::CompileCurrentLists(const IXMLDrawingPtr& drawing)
{
    const QString v = AnalysisViewToStr(PS->AnalysisView);
    const IXMLStagePtr current = PS->CurrentStage();
    const auto currentOnly = [&](bool fill) {
        // On a photo the current stage's tracing stays with the others: it does
        // not follow the overlay.
        if (PS->ImageView == IVPhoto || !current || !current->Visible())
            return;
        if (const IXMLPointDataPtr set = current->GetAnalysis(v))
            fill ? DrawStageFill(current, drawing, set) : DrawStage(current, drawing, false, set);
    };
    CompileList(DLCurrent, [&] { currentOnly(false); });
    CompileList(DLCurrentFill, [&] { currentOnly(true); });
}

TKOGLMainView::TListsScene TKOGLMainView::ListsScene() const
{
    // A snapshot of what decides the content of the lists, with the visible stages before the
    // visible simulations in list order. Anything else that moves a set into or out of the lists
    // has to be added here, or RenderCurrent would replay outdated ones.
    TListsScene scene {PS->AnalysisView, PS->ImageView, PS->CurrentStage(), {}};
    if (const IXMLStagesPtr stages = PS->Patient->Stages())
        for (IXMLStagePtr s = stages->GetFirst(); s; s = stages->GetNext(s))
            if (s->Visible())
                scene.Visible.push_back(s);
    if (const IXMLSimulationsPtr simulations = PS->Patient->Simulations())
        for (IXMLSimulationPtr s = simulations->GetFirst(); s; s = simulations->GetNext(s))
            if (s->Visible())
                scene.Visible.push_back(s);
    return scene;
}

bool TKOGLMainView::CurrentListsSuffice() const
{
    // Each of these calls for the full rebuild: lists not compiled yet, a photo, where the current
    // stage is part of DL, statistics, or a scene other than the one compiled.
    if (DL == 0 || DLCurrent == 0 || PS->ImageView == IVPhoto || PS->IsStatistics || ListsScene() != FListsScene)
        return false;
    const IXMLStagePtr current = PS->CurrentStage();
    if (!current)
        return false;
    // The short way is taken only if the current stage is the last visible set in drawing order.
    // With stages 1, 2 and 3 visible and 2 current, stage 3 forces the full rebuild, as does any
    // visible simulation.
    if (const IXMLSimulationsPtr simulations = PS->Patient->Simulations())
        for (IXMLSimulationPtr s = simulations->GetFirst(); s; s = simulations->GetNext(s))
            if (s->Visible())
                return false;
    const IXMLStagesPtr stages = PS->Patient->Stages();
    for (IXMLStagePtr s = stages ? stages->GetNext(current) : nullptr; s; s = stages->GetNext(s))
        if (s->Visible())
            return false;
    return true;
}

void TKOGLMainView::RenderCurrent()
{
    if (PS && PS->Patient && CurrentListsSuffice()) {
        // Without a drawing the existing lists are kept and still replayed below.
        if (const IXMLDrawingPtr drawing = CurrentDrawing())
            CompileCurrentLists(drawing);
    } else {
        UpdateDrawings();
    }
    RenderFast();
}

void TKOGLMainView::UpdateDrawings()
{
    if (!PS || !PS->Patient)
        return;
    const IXMLPatientPtr patient = PS->Patient;
    const QString v = AnalysisViewToStr(PS->AnalysisView);
    const IXMLDrawingPtr drawing = CurrentDrawing();
    if (!drawing)
        return;
    // Recorded after the early returns, so that the scene and the lists change together and
    // CurrentListsSuffice compares against what was really compiled.
    FListsScene = ListsScene();
    const bool photo = PS->ImageView == IVPhoto;
    const IXMLStagesPtr stages = patient->Stages();
    const IXMLSimulationsPtr simulations = patient->Simulations();
    const IXMLStagePtr current = PS->CurrentStage();

    const auto others = [&](bool fill) {
        if (stages)
            for (IXMLStagePtr s = stages->GetFirst(); s; s = stages->GetNext(s)) {
                const IXMLPointDataPtr set = s->GetAnalysis(v);
                // On a photo the current stage goes in here, because CompileCurrentLists leaves it
                // out; otherwise it would be drawn twice or not at all.
                if (!s->Visible() || !set || (s == current && !photo))
                    continue;
                fill ? DrawStageFill(s, drawing, set) : DrawStage(s, drawing, false, set);
            }
        if (simulations)
            for (IXMLSimulationPtr s = simulations->GetFirst(); s; s = simulations->GetNext(s)) {
                const IXMLPointDataPtr set = s->GetAnalysis(v);
                if (!s->Visible() || !set)
                    continue;
                fill ? DrawSimulationFill(s, drawing, set) : DrawSimulation(s, drawing, false, set);
            }
    };
    CompileList(DL, [&] { others(false); });
    CompileList(DLFill, [&] { others(true); });
    CompileCurrentLists(drawing);
    CompileList(DLStatistics, [&] {
        if (!PS->IsStatistics || !PS->Statistics)
            return;
        // Members are matched by number: for a visible stage 2 of this patient, stage 2 of each
        // visible member is drawn, if that member has one with this analysis.
        const auto members = [&](const QString& no, const auto& draw) {
            for (const auto& member : PS->Statistics->Patients)
                if (member && member->Visible && member->Patient)
                    draw(member->Patient, no.toInt());
        };
        if (stages)
            for (IXMLStagePtr s = stages->GetFirst(); s; s = stages->GetNext(s)) {
                if (!s->Visible() || !s->GetAnalysis(v))
                    continue;
                members(s->No(), [&](const IXMLPatientPtr& p, int no) {
                    const IXMLStagePtr ms = p->GetStage(no);
                    if (const IXMLPointDataPtr set = ms ? ms->GetAnalysis(v) : nullptr)
                        DrawStage(ms, drawing, true, set);
                });
            }
        if (simulations)
            for (IXMLSimulationPtr s = simulations->GetFirst(); s; s = simulations->GetNext(s)) {
                if (!s->Visible() || !s->GetAnalysis(v))
                    continue;
                members(s->No(), [&](const IXMLPatientPtr& p, int no) {
                    const IXMLSimulationPtr ms = p->GetSimulation(no);
                    if (const IXMLPointDataPtr set = ms ? ms->GetAnalysis(v) : nullptr)
                        DrawSimulation(ms, drawing, true, set);
                });
            }
    });
    // Statistics have outlines only. The fill list is compiled with nothing in it, and RenderFast
    // can replay it like the others.
    CompileList(DLStatisticsFill, [] {});
}

void TKOGLMainView::RenderFast()
{
    // Built on the first render and again after ReleaseGLObjects has dropped it. The object is
    // kept even when the build fails, so the error is reported once and not on every frame.
    if (!TextureShader) {
        TextureShader = std::make_unique<TShader>();
        TextureShader->CreateTextureShader();
        if (TextureShader->ProgId == 0 && !TextureShader->BuildError().isEmpty())
            ReportError(TextureShader->BuildError());
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(1.2f);
    if (!PS || !PS->Patient)
        return;
    // Smoothing is off for the pictures and on again for the tracings.
    glDisable(GL_POLYGON_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    RenderImages();
    glEnable(GL_POLYGON_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    // RenderPicture leaves its texture bound; without this the tracings could be drawn with it.
    glBindTexture(GL_TEXTURE_2D, 0);

    // With no image the tracings are drawn whatever TracingView says.
    if (PS->TracingView == TVTracing || PS->ImageView == IVNoImage) {
        // In statistics mode MeanVisible decides whether this patient's own tracings appear.
        // ShowReferenceTracing then hides the other sets but not the current stage.
        const bool patientShown = !PS->IsStatistics || !PS->Statistics || PS->Statistics->MeanVisible;
        const bool others = patientShown && PS->ShowReferenceTracing;
        const auto call = [](quint32 list) {
            if (list != 0)
                glCallList(list);
        };
        // Fills are replayed before any outline, so that no fill covers a line, and within both
        // rounds the current stage comes last. The matrix is switched each time because only that
        // stage follows the overlay.
        ApplyWorldTransform();
        call(DLStatisticsFill);
        if (others)
            call(DLFill);
        if (patientShown) {
            ApplyCurrentTransform();
            call(DLCurrentFill);
        }
        ApplyWorldTransform();
        call(DLStatistics);
        if (others)
            call(DL);
        if (patientShown) {
            ApplyCurrentTransform();
            call(DLCurrent);
        }
        ApplyWorldTransform();
    }
    // The definition picture comes last and so lies on top of pictures and tracings.
    glDisable(GL_POLYGON_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    RenderDefinitionImage();
    glEnable(GL_POLYGON_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
}

void TKOGLMainView::RenderImages()
{
    if (!PS || !PS->Patient || PS->ImageView == IVNoImage)
        return;
    const IXMLStagePtr current = PS->CurrentStage();
    const bool showReference = PS->SelectView == SVAll || PS->SelectView == SVReference;
    if (PS->ImageView == IVPhoto) {
        // On a photo, the simulation state shows the computed image in place of the pictures, and
        // only in the lateral view. The other states show reference and current picture.
        if (PS->State != SSimulation) {
            ApplyWorldTransform();
            if (PS->ReferencePicture && showReference) {
                // The reference of a photo is the stage's own X-ray once it is
                // placed, else the reference stage's.
                const IXMLPointDataPtr own = current ? current->GetAnalysis(AnalysisViewToStr(PS->AnalysisView)) : nullptr;
                const bool ownXray = own && own->Xray() == PS->ReferencePicture;
                RenderPicture(ownXray ? current : PS->ReferenceStage, PS->ReferencePicture, false, false);
            }
            ApplyCurrentTransform();
            if (PS->CurrentPicture) {
                // With both pictures wanted, the current one is drawn as a see-through overlay;
                // alone it is opaque.
                if (PS->SelectView == SVAll)
                    RenderPicture(current, PS->CurrentPicture, false, true);
                else if (PS->SelectView == SVCurrent)
                    RenderPicture(current, PS->CurrentPicture, false, false);
            }
        } else if (PS->AnalysisView == AVLateral && ViewSimulationImage && SimulationImage) {
            ApplyWorldTransform();
            // Handed over before each render, so that the image works on the session and settings
            // the view has now.
            SimulationImage->PS = PS;
            SimulationImage->DS = DS;
            SimulationImage->Render();
        }
        ApplyWorldTransform();
        return;
    }
    // Other images are shown in these two states alone.
    if (PS->State != SStage && PS->State != SDigitize)
        return;
    const bool colourize = DS && DS->ShowColorizedOverlayImages;
    ApplyWorldTransform();
    if (PS->ReferencePicture && showReference)
        RenderPicture(PS->ReferenceStage, PS->ReferencePicture, colourize, false);
    ApplyCurrentTransform();
    if (PS->CurrentPicture) {
        // Alone, the current picture keeps its own colours even when colourizing is on. The
        // reference is colourized in both selections that show it.
        if (PS->SelectView == SVAll)
            RenderPicture(current, PS->CurrentPicture, colourize, true);
        else if (PS->SelectView == SVCurrent)
            RenderPicture(current, PS->CurrentPicture, false, false);
    }
    ApplyWorldTransform();
}

void TKOGLMainView::RenderPicture(const IXMLStagePtr& Stage, const IXMLPicturePtr& Picture, bool Colourize,
                                  bool Overlay)
{
    // Texture id 0 means no texture in OpenGL, so there is nothing to draw.
    if (!Picture || Picture->GetTextureId() == 0 || !Stage)
        return;
    const IXMLPointDataPtr set = Stage->GetAnalysis(AnalysisViewToStr(PS->AnalysisView));
    if (!set)
        return;
    const bool photo = Picture->IsPhoto();
    // Photos take their corners from the set's photo points, other pictures from the set itself. A
    // corner that is not set counts as missing.
    const auto corner = [&](const char* name) -> IXMLPointPtr {
        const QString id = QString::fromLatin1(name);
        const IXMLPointsPtr points = photo ? set->PhotoPoints() : nullptr;
        const IXMLPointPtr p = photo ? (points ? points->GetPoint(id) : nullptr) : set->GetPoint(id);
        return p && p->GetExists() ? p : nullptr;
    };
    const IXMLPointPtr re1 = corner("re1"), re2 = corner("re2"), re3 = corner("re3");
    // A picture whose corners are not all placed has no place in the world.
    if (!re1 || !re2 || !re3)
        return;
    glColor4f(1, 1, 1, 1);
    const TPictureFilters f = ReadFilters(Picture);
    // A MasterAlpha of 128 gives 0.5. Without Overlay the picture is opaque.
    const float alpha = Overlay ? float(MasterAlpha()) / 256.0f : 1.0f;
    // Colourizing inverts the picture whatever its own filter says.
    const bool invert = Colourize ? true : f.Invert;
    float cr = 1, cg = 1, cb = 1;
    // The overlay keeps only green and the picture below it only red, so that the two can be told
    // apart where they differ.
    if (Colourize && Overlay)
        cr = cb = 0;
    else if (Colourize)
        cg = cb = 0;
    if (TextureShader) {
        TextureShader->TextureShaderBegin(float(f.Contrast) / 128.0f, float(f.Brightness) / 256.0f, alpha, invert);
        TextureShader->ShaderParamColorFilter(cr, cg, cb);
        // The luminance comes from the reference picture for either picture drawn, not from the
        // one at hand.
        if (PS->ReferencePicture) {
            const TVector4f average = PS->ReferencePicture->GetAverageLuminance();
            TextureShader->ShaderParamAverageLuminance(average[0], average[1], average[2]);
        }
    }
    const double x1 = re1->GetX(), y1 = re1->GetY(), x2 = re2->GetX(), y2 = re2->GetY();
    const double x3 = re3->GetX(), y3 = re3->GetY();
    // The fourth corner completes the parallelogram. With re1 (0, 10), re2 (0, 0) and re3 (8, 10)
    // it is (8, 0).
    const double x4 = x2 + x3 - x1, y4 = y2 + y3 - y1;
    const bool mirror = Picture->GetMirror();
    glBindTexture(GL_TEXTURE_2D, Picture->GetTextureId());
    glBegin(GL_QUADS);
    // The corners are given in order round the edge, 4, 2, 1, 3; in numeric order the quad would
    // cross itself. Mirroring swaps the left and right of the texture and leaves the corners in
    // place.
    glTexCoord2f(mirror ? 0 : 1, 0);
    glVertex2d(x4, y4);
    glTexCoord2f(mirror ? 1 : 0, 0);
    glVertex2d(x2, y2);
    glTexCoord2f(mirror ? 1 : 0, 1);
    glVertex2d(x1, y1);
    glTexCoord2f(mirror ? 0 : 1, 1);
    glVertex2d(x3, y3);
    glEnd();
    if (TextureShader)
        TextureShader->ShaderEnd();
}

int TKOGLMainView::DefinitionImageSide() const
{
    const int screenHeight = screen() ? screen()->geometry().height() : height();
    // A quarter of the screen height, 270 for 1080. The multiplication has to come first, since
    // 300 / 1200 is 0 in whole numbers.
    return screenHeight * 300 / 1200;
}

bool TKOGLMainView::IsClearPixel(double X, double Y) const
{
    if (!TKOGLComponent::IsClearPixel(X, Y))
        return false;
    // The same conditions under which RenderDefinitionImage draws the picture. In a window of 1000
    // by 800 with a side of 270, pixels from (730, 530) to the lower right corner are not clear.
    const bool inset = DS && DS->ShowLandmarkDefinitionImage && PointDefinitionImageTextureId != 0;
    const int s = DefinitionImageSide();
    return !(inset && X >= width() - s && Y >= height() - s);
}

void TKOGLMainView::RenderDefinitionImage()
{
    const int s = DefinitionImageSide();
    const int w = width(), h = height();
    double blX = 0, blY = 0, brX = 0, brY = 0, tlX = 0, tlY = 0, trX = 0, trY = 0;
    // The window corners are converted to world coordinates, so that the picture keeps its size
    // and its place at the lower right at any zoom. Pixel y grows downwards, so h is the bottom
    // edge.
    ScreenToAbsoluteTransform(blX, blY, w - s, h);
    ScreenToAbsoluteTransform(brX, brY, w, h);
    ScreenToAbsoluteTransform(tlX, tlY, w - s, h - s);
    ScreenToAbsoluteTransform(trX, trY, w, h - s);
    // The matrix and colour are set even when no picture follows, so the view ends in the same
    // state either way. White lets the texture show its own colours.
    ApplyWorldTransform();
    glColor4f(1, 1, 1, 1);
    if (!DS || !DS->ShowLandmarkDefinitionImage || PointDefinitionImageTextureId == 0)
        return;
    glBindTexture(GL_TEXTURE_2D, PointDefinitionImageTextureId);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex2d(tlX, tlY);
    glTexCoord2f(1, 1);
    glVertex2d(trX, trY);
    glTexCoord2f(1, 0);
    glVertex2d(brX, brY);
    glTexCoord2f(0, 0);
    glVertex2d(blX, blY);
    glEnd();
    // Unbound first, so that the line along the picture's left edge is not drawn with its texture.
    glBindTexture(GL_TEXTURE_2D, 0);
    glBegin(GL_LINES);
    glVertex2d(tlX, tlY);
    glVertex2d(blX, blY);
    glEnd();
}
