/*
 * Shows a two-dimensional world through fixed-function OpenGL and turns mouse input into panning,
 * rotating, zooming, measuring and landmark placing. A press picks a mode and stores the drag
 * start in world coordinates, moves act on that mode or preview the landmark in hand, and the
 * release ends the drag. The handlers change the shared translation, rotation, zoom and guide
 * records and ask for a repaint; paintGL then chooses a full, fast or current-only frame and draws
 * the guides on top. ScreenToAbsoluteTransform, WorldToView and WorldToPixel repeat the matrix of
 * ApplyWorldTransform by hand, so a change to its signs or order must be made in all of them.
 */
#include "Kogl.h"

#include "DrawingSettings.h"
#include "GLFont.h"
#include "MathLib.h"
#include "Patient.h"
#include "PatientSelector.h"
#include "Prompter.h"
#include "Regimen.h"

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// The world position of the current set's picture corner ("photo." prefixed for a
// photo); not a number when it is not placed.
QPointF PictureCorner(const TPatientSelector* ps, const QString& corner)
{
    const IXMLPointDataPtr set = ps ? ps->CurrentAnalysis : nullptr;
    const IXMLPointPtr p = set ? set->GetPoint(ps->Prefix() + corner) : nullptr;
    // A landmark can be present in the set and still not be placed, so both are tested. The two
    // coordinates become NaN together, which is why FollowTheWalk tests only x.
    if (!p || !p->GetExists())
        return {NAN, NAN};
    return {p->GetX(), p->GetY()};
}


// 180 / pi. The results of AngleBetweenLines are scaled by it before they are added to the
// rotations, which glRotated takes in degrees.
constexpr double kRadToDeg = 57.29577951308232;

// The landmark of a sequence point in the current set; null when anything is missing.
IXMLPointPtr SequenceLandmark(const TPatientSelector* ps, const IXMLPointSequencePointPtr& point)
{
    if (!ps || !point || !ps->CurrentAnalysis)
        return nullptr;
    // Photo sequences already name their landmarks "photo.<id>", as the walk stores them.
    return ps->CurrentAnalysis->GetPoint(point->GetIdentifier());
}

// The set landmark named by the attribute of the sequence point; null when it is not set.
IXMLPointPtr AttributeLandmark(const TPatientSelector* ps, const IXMLPointSequencePointPtr& point,
                               const QString& attribute)
{
    if (!ps || !point || !ps->CurrentAnalysis)
        return nullptr;
    const QString name = point->GetAttribute(attribute);
    if (name.isEmpty())
        return nullptr;
    // The attribute may name a landmark the set does not hold; asking first keeps the result null
    // in that case, whatever GetPoint does with an unknown name.
    if (!ps->CurrentAnalysis->GetPointExists(name))
        return nullptr;
    return ps->CurrentAnalysis->GetPoint(name);
}

void Vertex(double x, double y) { glVertex2d(x, y); }

} // namespace

// ---- Guide records ----------------------------------------------------------

void TReferenceLine::SetVisible(bool value)
{
    // Hiding the line also drops its hatches, so that a measuring or guide line shown later does
    // not inherit the marks of a tooth preview.
    FVisible = value;
    if (!value)
        FNHatches = 0;
}

// The count is held within the size of Hatches because DrawGuideReferences indexes the array up to
// it without a check of its own.
void TReferenceLine::SetNHatches(int value) { FNHatches = std::clamp(value, 0, int(Hatches.size())); }

// ---- The control --------------------------------------------------------------

QSurfaceFormat TKOGLComponent::ViewFormat()
{
    // Immediate mode, display lists and the matrix stack are used throughout, and a core profile
    // has none of them; hence the compatibility profile at version 2.1.
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);
    format.setDepthBufferSize(24);
    format.setSamples(0);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    return format;
}

TKOGLComponent::TKOGLComponent(QWidget* parent)
    : QOpenGLWidget(parent)
{
    setFormat(ViewFormat());
    resize(300, 300);
    // Previews follow the pointer without a pressed button.
    setMouseTracking(true);
    // Runs before any context exists, so it may only set plain numbers; the GL state follows in
    // initializeGL.
    ResetWorld();
}

TKOGLComponent::~TKOGLComponent()
{
    // Qt destroys the context after this object is gone: the derived views have
    // released their objects already, so nothing may be called back then.
    if (context())
        disconnect(context(), nullptr, this, nullptr);
    // The lists can be deleted only with their own context current. If the context has already
    // gone, its aboutToBeDestroyed handler has deleted them and there is nothing left to do.
    if (MakeCurrentContext()) {
        if (FontBase != 0)
            glDeleteLists(FontBase, kFontCount);
        FontBase = 0;
        doneCurrent();
    }
}

// FInitialized keeps the setters away from GL until initializeGL has run, even if a context object
// is already there.
bool TKOGLComponent::HasContext() const { return FInitialized && context() && context()->isValid(); }

// Returns false instead of failing when there is no usable context. Callers store their value
// first and then return, and initializeGL or the next paint applies it.
bool TKOGLComponent::MakeCurrentContext()
{
    if (!HasContext())
        return false;
    makeCurrent();
    return true;
}

void TKOGLComponent::initializeGL()
{
    // A new context holds none of the lists of an earlier one.
    FontBase = 0;
    // Must be set before SetBackgroundColor and SetupProjection below: both go through
    // MakeCurrentContext, which refuses while the flag is false.
    FInitialized = true;
    // The direct connection runs the handler while the context still lives, so GL objects can be
    // released in it. An exception from ContextAboutToBeDestroyed is dropped, so that the font
    // lists are still deleted and none leaves a Qt signal.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        try {
            ContextAboutToBeDestroyed();
        } catch (...) {
        }
        if (FontBase != 0)
            glDeleteLists(FontBase, kFontCount);
        FontBase = 0;
        doneCurrent();
    }, Qt::DirectConnection);
    SetBackgroundColor(FBackgroundColor);
    glEnable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    SetupProjection(width(), height());
}

void TKOGLComponent::resizeGL(int w, int h) { SetupProjection(w, h); }

void TKOGLComponent::SetupProjection(int W, int H)
{
    // World units per logical pixel: a zoom ratio of 1 gives 20, so a view 300 pixels wide spans
    // 6000 units. A larger ratio therefore shows more of the world, smaller. The scales are set
    // before the context test, so WorldToPixel and FinishZoom can use them without one.
    ScaleX = FZoomRatio * 20;
    ScaleY = ScaleX;
    if (!MakeCurrentContext())
        return;
    const double s = ScaleX;
    glLoadIdentity();
    // The scale counts logical pixels; the viewport covers the device pixels.
    const qreal ratio = devicePixelRatioF();
    glViewport(0, 0, GLsizei(std::lround(W * ratio)), GLsizei(std::lround(H * ratio)));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The origin lies in the middle of the widget and y grows upwards, the opposite of Qt's pixel
    // rows; the two pixel conversions turn y round for this reason.
    glOrtho(-W * s / 2, W * s / 2, -H * s / 2, H * s / 2, -100, 1000);
    // Leaves the modelview matrix selected, which the drawing code relies on.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void TKOGLComponent::SetZoomRatio(double value)
{
    // The new scale reaches the projection at once but no repaint is asked for; ZoomIn and ZoomOut
    // add that themselves.
    FZoomRatio = value;
    SetupProjection(width(), height());
}

void TKOGLComponent::SetMasterAlpha(int value)
{
    FMasterAlpha = value;
    update();
}

void TKOGLComponent::SetBackgroundColor(TColor32 Color)
{
    FBackgroundColor = Color;
    if (!MakeCurrentContext())
        return;
    // Red, green and blue are taken from the lower three bytes. The alpha byte of the colour is
    // ignored and the view is cleared opaque.
    glClearColor(((Color >> 16) & 0xFF) / 256.0f, ((Color >> 8) & 0xFF) / 256.0f, (Color & 0xFF) / 256.0f, 1.0f);
}

void TKOGLComponent::GLSetColor(TColor32 Color)
{
    // Alpha sits in the top byte, then red, green and blue. Dividing by 256 makes 0xFF come out as
    // 255/256, just under 1, and 0x3F as about 0.25.
    glColor4f(((Color >> 16) & 0xFF) / 256.0f, ((Color >> 8) & 0xFF) / 256.0f, (Color & 0xFF) / 256.0f,
              ((Color >> 24) & 0xFF) / 256.0f);
}

void TKOGLComponent::ApplyWorldTransform()
{
    // GL applies the last call to a vertex first: a point is mirrored and signed, then rotated
    // about the world origin, then translated. The translation is thus in the view's frame,
    // unaffected by rotation or mirroring. A face to the right flips x only.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(TranslationX, TranslationY, 0);
    glRotated(Rotation, 0, 0, 1);
    const bool right = PS && PS->FaceOrientation == FORight;
    glScaled(right ? -SignX : SignX, SignY, 1);
}

void TKOGLComponent::ApplyCurrentTransform()
{
    // Adds the overlay's own movement inside the world transform: its points are shifted by the
    // current translation, then turned about the origin, and only then take the world's mirroring,
    // rotation and translation.
    ApplyWorldTransform();
    glRotated(CurrentRotation, 0, 0, 1);
    glTranslated(CurrentTranslationX, CurrentTranslationY, 0);
}

void TKOGLComponent::WorldToView(double x, double y, double& vx, double& vy) const
{
    // Mirrors and rotates but leaves the translation out, so it serves for differences as well as
    // for points. With a rotation of 90 degrees, both signs 1 and no mirroring, (100, 0) becomes
    // (0, 100).
    const bool right = PS && PS->FaceOrientation == FORight;
    const double mx = (right ? -SignX : SignX) * x;
    const double my = SignY * y;
    const double a = DegToRad(Rotation);
    vx = std::cos(a) * mx - std::sin(a) * my;
    vy = std::sin(a) * mx + std::cos(a) * my;
}

void TKOGLComponent::ScreenToAbsoluteTransform(double& ResX, double& ResY, double X, double Y)
{
    // The orthographic projection and the world transform inverted in closed
    // form: with no depth in the x and y of either, the depth under the pointer
    // would not change the result.
    const double s = FZoomRatio * 20;
    // Undoes the steps in reverse order: pixel to view, translation, rotation, then mirroring. In
    // a 300 x 300 view at zoom 1, without translation, rotation or mirroring, pixel (200, 150)
    // gives (50 * 20, 0) = (1000, 0). The scale is computed from the zoom ratio directly, so it
    // holds even before SetupProjection has run.
    const double vx = (X - width() / 2.0) * s - TranslationX;
    const double vy = (height() / 2.0 - Y) * s - TranslationY;
    const double a = DegToRad(Rotation);
    const double ux = std::cos(a) * vx + std::sin(a) * vy;
    const double uy = -std::sin(a) * vx + std::cos(a) * vy;
    const bool right = PS && PS->FaceOrientation == FORight;
    ResX = ux / (right ? -SignX : SignX);
    ResY = uy / SignY;
}

void TKOGLComponent::ResetWorld()
{
    // Resets the view and the overlay's movement and ends a drag in progress. The zoom ratio
    // stays, and no repaint is asked for.
    Rotation = 0;
    const QPoint t = GetDefaultTranslation();
    TranslationX = t.x();
    TranslationY = t.y();
    CurrentRotation = 0;
    CurrentTranslationX = 0;
    CurrentTranslationY = 0;
    FTransformationMode = TSNone;
}

void TKOGLComponent::RepaintFast()
{
    // A click that changed the landmarks and then moved the view must still
    // rebuild the tracings it changed.
    FFastRepaint = !FFullRepaint && !FCurrentRepaint;
    update();
}

void TKOGLComponent::Repaint()
{
    // A full request overrides a pending fast or current one. Until it is painted, RepaintFast and
    // RepaintCurrent leave it in force, so no later cheap request can swallow it.
    FFullRepaint = true;
    FFastRepaint = false;
    FCurrentRepaint = false;
    update();
}

void TKOGLComponent::RepaintCurrent()
{
    // Without a handler for the current tracing alone, only a full render can show the change.
    if (!OnRenderCurrent) {
        Repaint();
        return;
    }
    // Gives way to a pending full render but replaces a pending fast one, which would not rebuild
    // the current tracing.
    FCurrentRepaint = !FFullRepaint;
    FFastRepaint = false;
    update();
}

void TKOGLComponent::ClearGuideReferences()
{
    ReferenceLine.SetVisible(false);
    ReferencePoint.Visible = false;
    ReferenceGrid.Visible = false;
}

void TKOGLComponent::ZoomIn()
{
    // Dividing the ratio enlarges the picture: from 1 to 0.8, a pixel covers 16 units instead of
    // 20. ZoomOut multiplies by the same factor, so the two undo each other.
    SetZoomRatio(FZoomRatio / 1.25);
    RepaintFast();
}

void TKOGLComponent::ZoomOut()
{
    SetZoomRatio(FZoomRatio * 1.25);
    RepaintFast();
}

void TKOGLComponent::CenterAt(double X, double Y)
{
    // The caller mirrors x for a face to the right; the rotation is applied here
    // so that the point lands in the middle at any angle.
    const double a = DegToRad(Rotation);
    // The translation is the negated, rotated point, so that the two cancel in the middle of the
    // view. At 90 degrees (100, 0) rotates to (0, 100) and the translation becomes (0, -100).
    TranslationX = -(std::cos(a) * X - std::sin(a) * Y);
    TranslationY = -(std::sin(a) * X + std::cos(a) * Y);
    RepaintFast();
}

void TKOGLComponent::Notify(const QString& Text, ENotification Kind)
{
    if (OnNotification)
        OnNotification(this, Text, Kind);
}

void TKOGLComponent::ReportError(const QString& text) { ReportOnce(text, NError); }

void TKOGLComponent::ReportOnce(const QString& text, ENotification kind)
{
    // Painting repeats a failing step frame after frame, so a text already reported is dropped.
    // The text is remembered before the notification goes out, so that a repaint caused by the
    // notification cannot report it again.
    if (FReported.contains(text))
        return;
    FReported.insert(text);
    Notify(text, kind);
}

QString TKOGLComponent::PhotoPrefix() const
{
    return PS && PS->ImageView == IVPhoto ? QStringLiteral("photo.") : QString();
}

// ---- Font -------------------------------------------------------------------------

void TKOGLComponent::BuildFont()
{
    if (!MakeCurrentContext())
        return;
    // Stays 0 when the lists cannot be made; GLTextOut then draws nothing and the next full render
    // tries again.
    FontBase = BuildFontLists();
}

void TKOGLComponent::GLTextOut(const QString& Text, double X, double Y)
{
    if (Text.isEmpty() || FontBase == 0)
        return;
    // Only characters of the font reach the lists; any other shows as "?".
    std::vector<GLubyte> codes;
    codes.reserve(size_t(Text.size()));
    // Goes by UTF-16 unit, so a character stored as a surrogate pair shows as two question marks.
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        codes.push_back(u >= kFontFirst && u < kFontFirst + kFontCount ? GLubyte(u) : GLubyte('?'));
    }
    // The raster position takes over the colour current at this moment, so the colour has to be
    // set before the call. A position outside the view volume is invalid and the whole text is
    // then left out.
    glRasterPos2d(X, Y);
    glPushAttrib(GL_LIST_BIT);
    // Shifts the base so that a character code serves as list number: code 65 calls list FontBase
    // + 33. The pushed list attribute puts the caller's base back afterwards.
    glListBase(FontBase - kFontFirst);
    glCallLists(GLsizei(codes.size()), GL_UNSIGNED_BYTE, codes.data());
    glPopAttrib();
}

// ---- Painting ---------------------------------------------------------------------------

void TKOGLComponent::Guarded(const std::function<void()>& action)
{
    // Qt does not support exceptions passing out of its event handlers, so painting and mouse
    // actions run in here and end in a notification instead.
    try {
        action();
    } catch (const std::exception& e) {
        ReportError(QString::fromUtf8(e.what()));
    } catch (...) {
        ReportError(tr("The view's action failed"));
    }
}

IXMLDrawingPtr TKOGLComponent::DrawingOf(const IXMLRegimenPtr& regimen, const QString& id)
{
    // Null without a regimen, and also when the regimen's object under that id is not a drawing;
    // DrawTracing accepts a null drawing and does nothing.
    return regimen ? std::dynamic_pointer_cast<IXMLDrawing>(regimen->GetDrawing(id)) : nullptr;
}

void TKOGLComponent::paintGL()
{
    Guarded([this] {
        // Qt may have changed the viewport of the widget's framebuffer.
        SetupProjection(width(), height());
        // The font lists come with a full render; a lost context has none.
        const bool fast = FFastRepaint, current = FCurrentRepaint && OnRenderCurrent && FontBase != 0;
        // The flags are read and cleared before rendering, so that a repaint requested by a render
        // handler survives for the next frame. With no flag set, as when Qt itself asks for a
        // repaint, the frame is a full one.
        FFullRepaint = FFastRepaint = FCurrentRepaint = false;
        if (fast)
            PaintFast();
        else if (current)
            PaintWith(OnRenderCurrent);
        else
            PaintStd();
    });
}

void TKOGLComponent::PaintStd()
{
    // The font must exist before OnRender, since the tracings drawn there are handed FontBase.
    if (FontBase == 0)
        BuildFont();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ApplyWorldTransform();
    if (OnRender) {
        OnRender();
    } else {
        // Without a render handler a blue square around the origin and a magenta text stand in for
        // the content.
        GLSetColor(0xFF0000FFu);
        glBegin(GL_QUADS);
        Vertex(-1000, -1000);
        Vertex(1000, -1000);
        Vertex(1000, 1000);
        Vertex(-1000, 1000);
        glEnd();
        GLSetColor(0xFFFF00FFu);
        GLTextOut(QStringLiteral("Hello!"), 0, 0);
    }
    DrawGuideReferences();
}

void TKOGLComponent::PaintFast() { PaintWith(OnRenderFast); }

void TKOGLComponent::PaintWith(const TOnRenderEvent& render)
{
    // Clears and redraws everything like a full frame; the saving lies in the handler, which may
    // reuse display lists. A missing handler leaves only the guides.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ApplyWorldTransform();
    if (render)
        render();
    DrawGuideReferences();
}

void TKOGLComponent::DrawGuideReferences()
{
    // The render handler may have left another matrix, for instance the overlay's, so the world
    // transform is loaded again. Texturing is off for the plain lines and is switched on again at
    // the end, as initializeGL left it.
    ApplyWorldTransform();
    glDisable(GL_TEXTURE_2D);
    glLineWidth(1.0f);
    if (ReferencePoint.Visible) {
        GLSetColor(ReferencePoint.Color);
        glBegin(GL_LINES);
        Vertex(ReferencePoint.X - 100, ReferencePoint.Y);
        Vertex(ReferencePoint.X + 100, ReferencePoint.Y);
        Vertex(ReferencePoint.X, ReferencePoint.Y - 100);
        Vertex(ReferencePoint.X, ReferencePoint.Y + 100);
        glEnd();
    }
    if (ReferenceLine.Visible()) {
        const TReferenceLine& l = ReferenceLine;
        GLSetColor(l.Color);
        glBegin(GL_LINES);
        Vertex(l.X1, l.Y1);
        Vertex(l.X2, l.Y2);
        const double length = Distance(l.X1, l.Y1, l.X2, l.Y2);
        // A line of no length has no direction to set hatches across, and dividing by it would
        // give coordinates that are not numbers.
        if (length > 0 && std::isfinite(length)) {
            const double ux = (l.X2 - l.X1) / length, uy = (l.Y2 - l.Y1) / length;
            for (int i = 0; i < l.NHatches(); ++i) {
                // Hatches are distances from the first end in world units, each drawn 100 units to
                // either side. On a line from (0, 0) to (400, 0), a hatch at 100 runs from (100,
                // 100) to (100, -100).
                const double px = l.X1 + l.Hatches[size_t(i)] * ux, py = l.Y1 + l.Hatches[size_t(i)] * uy;
                Vertex(px - 100 * uy, py + 100 * ux);
                Vertex(px + 100 * uy, py - 100 * ux);
            }
        }
        glEnd();
    }
    // The grid belongs to the grid reference in hand: once the walk or the fixer
    // has moved on, it is gone from every view.
    if (ReferenceGrid.Visible && !GridReferenceInHand())
        ReferenceGrid.Visible = false;
    if (ReferenceGrid.Visible)
        DrawGrid();
    if (FTransformationMode == TSZoom)
        DrawZoomBox();
    glEnable(GL_TEXTURE_2D);
}

void TKOGLComponent::DrawGrid()
{
    const TReferenceGrid& g = ReferenceGrid;
    double x2 = g.X2, y2 = g.Y2;
    double length = Distance(g.X1, g.Y1, x2, y2);
    // With both ends on one spot the grid would have no direction; it then points along positive
    // y.
    if (length == 0) {
        x2 = g.X1;
        y2 = g.Y1 + 100;
        length = 100;
    }
    if (!std::isfinite(length))
        return;
    // (ux, uy) is a step of 1000 world units along the axis and (nx, ny) the same step at a right
    // angle to it. The grid's size thus stays fixed however far apart the two ends are; they give
    // only its origin and direction.
    const double ux = 1000 / length * (x2 - g.X1), uy = 1000 / length * (y2 - g.Y1);
    const double nx = uy, ny = -ux;
    const double bx = g.X1, by = g.Y1;
    GLSetColor(g.Color);
    glBegin(GL_LINES);
    Vertex(g.X1, g.Y1);
    Vertex(x2, y2);
    glEnd();
    const auto lines = [&](double step) {
        // XL and YL count in steps of 1000 units. The grid reaches XL to each side of the axis and
        // YL forward from the first end: with XL = 2 and a step of 0.2, across is 10 and 21
        // lengthwise lines are drawn. Rounding keeps the outermost line when the division lands
        // just below a whole number.
        const int across = int(std::lround(g.XL / step)), along = int(std::lround(g.YL / step));
        glBegin(GL_LINES);
        for (int k = -across; k <= across; ++k) {
            const double ox = bx + step * k * nx, oy = by + step * k * ny;
            Vertex(ox, oy);
            Vertex(ox + g.YL * ux, oy + g.YL * uy);
        }
        for (int m = 0; m <= along; ++m) {
            const double ox = bx + step * m * ux, oy = by + step * m * uy;
            Vertex(ox - g.XL * nx, oy - g.XL * ny);
            Vertex(ox + g.XL * nx, oy + g.XL * ny);
        }
        glEnd();
    };
    glColor4f(127 / 256.0f, 127 / 256.0f, 127 / 256.0f, 1.0f);
    // Fine grey lines every 200 units come first, so that the black ones every 1000 units are
    // drawn over them.
    lines(0.2);
    glColor4f(0, 0, 0, 1);
    lines(1.0);
}

void TKOGLComponent::DrawZoomBox()
{
    // The box is the rectangle the pointer spans on screen, whatever the rotation.
    double ax = 0, ay = 0, bx = 0, by = 0;
    WorldToView(FDragX1, FDragY1, ax, ay);
    WorldToView(FDragX2, FDragY2, bx, by);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The corners are already mirrored and rotated by WorldToView, so only the translation is
    // loaded; the full world matrix would apply both a second time.
    glLoadIdentity();
    glTranslated(TranslationX, TranslationY, 0);
    // Saves the blending switch and function, so that the translucent box does not change how
    // later drawing blends.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.5f, 0.5f, 1.0f, 0.1f);
    glBegin(GL_QUADS);
    Vertex(ax, ay);
    Vertex(bx, ay);
    Vertex(bx, by);
    Vertex(ax, by);
    glEnd();
    glLineWidth(1.0f);
    glColor4f(0, 0, 1, 0.5f);
    glBegin(GL_LINE_STRIP);
    Vertex(ax, ay);
    Vertex(bx, ay);
    Vertex(bx, by);
    Vertex(ax, by);
    Vertex(ax, ay);
    glEnd();
    glPopAttrib();
    glPopMatrix();
}

// ---- Mouse ------------------------------------------------------------------------------

TShiftState TKOGLComponent::ShiftStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    // The previews compare the whole value with ssShift, so Shift together with a mouse button or
    // another key does not count as Shift alone.
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

void TKOGLComponent::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    Guarded([&] { HandleMouseDown(event->button(), ShiftStateOf(event->buttons(), event->modifiers()), p.x(), p.y()); });
}

void TKOGLComponent::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click maps to no action in any view.
    const QPoint p = event->position().toPoint();
    Guarded([&] {
        HandleMouseDown(event->button(), ShiftStateOf(event->buttons(), event->modifiers()) | ssDouble, p.x(), p.y());
    });
}

void TKOGLComponent::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    Guarded([&] { HandleMouseMove(ShiftStateOf(event->buttons(), event->modifiers()), p.x(), p.y()); });
}

void TKOGLComponent::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // At a release the button let go is no longer among the buttons, so HandleMouseUp goes by the
    // mode chosen at the press.
    Guarded([&] { HandleMouseUp(event->button(), ShiftStateOf(event->buttons(), event->modifiers()), p.x(), p.y()); });
}

void TKOGLComponent::HandleMouseDown(Qt::MouseButton /*Button*/, TShiftState Shift, int X, int Y)
{
    FTransformationMode = GetTransformationMode(Shift);
    double rx = 0, ry = 0;
    ScreenToAbsoluteTransform(rx, ry, X, Y);
    // Both ends of the drag start at the click in world coordinates; a zoom box or measured line
    // therefore begins with no size.
    FDragX1 = FDragX2 = rx;
    FDragY1 = FDragY2 = ry;
    switch (FTransformationMode) {
    case TSFixer:
    case TSToothFixer:
    case TSGridReferenceFixer:
        if (OnFixer)
            OnFixer(this, rx, ry);
        // A fixer click is finished at the press. Without the reset, the following moves and the
        // release would still see a fixer mode.
        FTransformationMode = TSNone;
        break;
    case TSInput:
        if (PS && !TakesDigitizingClick(rx, ry)) {
            FTransformationMode = TSNone;
            break;
        }
        // The order matters: the preview places the pair's landmarks, the grid is confirmed with
        // them in place, and only then is the point inserted. The button bits are masked out so
        // that a held Shift still equals ssShift; as the drag start is the click itself, Shift
        // moves the landmarks by nothing here.
        if (PS) {
            // A pair's second landmark is placed by the preview; a click without
            // a move before it still needs one.
            if (PS->IsTooth)
                PreviewTooth(Shift & ~(ssLeft | ssRight | ssMiddle | ssDouble), X, Y);
            else if (PS->IsGridReference)
                PreviewGridReference(Shift & ~(ssLeft | ssRight | ssMiddle | ssDouble), X, Y);
            if (PS->IsGridReference && !ConfirmGridReference()) {
                FTransformationMode = TSNone;
                break;
            }
            PS->InsertPoint(rx, ry);
            // The inserted point may have changed the patient's lateral rotation. It is taken over
            // before FollowTheWalk, because centring depends on Rotation.
            if (PS->AnalysisView == AVLateral && PS->Patient && PS->Patient->Maindata())
                Rotation = PS->Patient->Maindata()->LateralRotation();
            FollowTheWalk(PS->Rebased);
        }
        FTransformationMode = TSNone;
        break;
    case TSMeasure:
        ReferenceLine.SetVisible(true);
        ReferenceLine.Color = 0xFFFF0000u;
        ReferenceLine.X1 = ReferenceLine.X2 = rx;
        ReferenceLine.Y1 = ReferenceLine.Y2 = ry;
        break;
    default:
        break;
    }
}

bool TKOGLComponent::TakesDigitizingClick(double X, double Y) const
{
    // The caller must have checked PS. A click on the picture is accepted without a question;
    // outside it the user decides, and a refusal stores nothing.
    if (PS->IsOnPicture(X, Y))
        return true;
    // A click in the empty area beside a picture panned away is seldom meant as a landmark.
    const QString landmark = PS->Point ? PS->Point->GetName() + QStringLiteral(" [") + PS->Point->GetIdentifier() +
                                             QStringLiteral("]")
                                       : QStringLiteral("the next landmark");
    return AskYesNo(QStringLiteral("The click lies outside the picture. Store it as %1 all the same?").arg(landmark)) ==
           PBYes;
}

QPointF TKOGLComponent::WorldToPixel(double X, double Y) const
{
    // The forward counterpart of ScreenToAbsoluteTransform. In a 300 x 300 view with a scale of 20
    // and no translation, rotation or mirroring, (1000, 500) lands on pixel (200, 125). It divides
    // by the scales, so callers test first that they are above 0.
    const bool right = PS && PS->FaceOrientation == FORight;
    const double sx = (right ? -SignX : SignX) * X, sy = SignY * Y;
    const double a = DegToRad(Rotation);
    const double vx = TranslationX + std::cos(a) * sx - std::sin(a) * sy;
    const double vy = TranslationY + std::sin(a) * sx + std::cos(a) * sy;
    return {width() / 2.0 + vx / ScaleX, height() / 2.0 - vy / ScaleY};
}

bool TKOGLComponent::IsClearPixel(double X, double Y) const
{
    // A sixth of the view on each side: a landmark there is easily missed or
    // lies under the pointer's way to the menus.
    const double mx = width() / 6.0, my = height() / 6.0;
    // In a view 300 pixels wide, x from 50 to 250 is clear, both limits included.
    return X >= mx && X <= width() - mx && Y >= my && Y <= height() - my;
}

void TKOGLComponent::FollowTheWalk(bool rebased)
{
    if (!PS || !(ScaleX > 0 && ScaleY > 0))
        return;
    const bool right = PS->FaceOrientation == FORight;
    if (rebased) {
        // The main or grid reference gave the set its frame: the picture moved in
        // the world, the view brings it back whole instead of leaving it where the
        // old translation now puts it.
        const QPointF bottomLeft = PictureCorner(PS, QStringLiteral("re2"));
        const QPointF topRight = PictureCorner(PS, QStringLiteral("re3"));
        // A corner that is not placed has NaN for both coordinates, so its x alone decides. Unless
        // both corners are known, the view stays where it is.
        if (std::isfinite(bottomLeft.x()) && std::isfinite(topRight.x())) {
            const QPointF middle = (bottomLeft + topRight) / 2;
            CenterAt(right ? -middle.x() : middle.x(), middle.y());
        }
    }
    // Comes after the recentring, because whether the predicted landmark is in clear view depends
    // on the translation just set.
    double px = 0, py = 0;
    if (AutoFocusLandmark && PS->HasPrediction(px, py))
        BringIntoView(px, py);
}

void TKOGLComponent::BringIntoView(double X, double Y)
{
    // A view not yet laid out has no clear part to keep the point in.
    const QPointF at = ScaleX > 0 && ScaleY > 0 ? WorldToPixel(X, Y) : QPointF(-1, -1);
    // Moves the view only when the point is near an edge or outside, so that it does not jump at
    // each landmark.
    if (!IsClearPixel(at.x(), at.y()))
        CenterAt(PS && PS->FaceOrientation == FORight ? -X : X, Y);
}

void TKOGLComponent::PanTo(double RX, double RY)
{
    // The translation that brings the drag start back under the pointer: the
    // world step turned and mirrored into the view's frame.
    double dx = 0, dy = 0;
    // The drag start must stay unchanged while panning. At zoom 1 without rotation or mirroring,
    // 10 pixels to the right turn a start of x = 1000 into 1200, and the translation grows by 200;
    // the same pixel then reads 1000 again, and the next move counts from there.
    WorldToView(RX - FDragX1, RY - FDragY1, dx, dy);
    TranslationX += dx;
    TranslationY += dy;
}

void TKOGLComponent::HandleMouseMove(TShiftState Shift, int X, int Y)
{
    // Moves on the border or outside the widget, which Qt still delivers while a button is held,
    // are ignored; a pan catches up at the release.
    if (!(X > 0 && X < width() && Y > 0 && Y < height()))
        return;
    const ETransformationMode mode = FTransformationMode;
    // While the view is moved, turned, zoomed or measured, the pointer is not aiming at a
    // landmark, so the landmarks and guides are left alone.
    if (mode != TSMove && mode != TSRotate && mode != TSZoom && mode != TSMeasure && PS && PreviewsInput()) {
        switch (PS->ModeView) {
        case MVInput:
            if (PS->IsTooth)
                PreviewTooth(Shift, X, Y);
            else if (PS->IsGridReference)
                PreviewGridReference(Shift, X, Y);
            else
                PreviewGuideLine(X, Y);
            break;
        case MVFixer:
            PreviewGuideLine(X, Y);
            break;
        case MVToothFixer:
            PreviewTooth(Shift, X, Y);
            break;
        case MVGridReferenceFixer:
            PreviewGridReference(Shift, X, Y);
            break;
        default:
            break;
        }
    }
    double rx = 0, ry = 0;
    ScreenToAbsoluteTransform(rx, ry, X, Y);
    switch (mode) {
    case TSMeasure:
        ReferenceLine.X2 = rx;
        ReferenceLine.Y2 = ry;
        if (OnMeasureLength)
            OnMeasureLength(this, FDragX1, FDragY1, rx, ry, Distance(FDragX1, FDragY1, rx, ry));
        RepaintFast();
        break;
    case TSMove:
        PanTo(rx, ry);
        RepaintFast();
        break;
    case TSRotate: {
        const bool right = PS && PS->FaceOrientation == FORight;
        // Mirroring reverses the sense of an angle, so both x values are mirrored first for a face
        // to the right. The drag start is kept: once Rotation has changed, the pointer's world
        // position falls back onto its direction, as with panning.
        const double s = right ? -1 : 1;
        Rotation += AngleBetweenLines(0, 0, s * FDragX1, FDragY1, 0, 0, s * rx, ry) * kRadToDeg;
        RepaintFast();
        break;
    }
    case TSZoom:
        FDragX2 = rx;
        FDragY2 = ry;
        RepaintFast();
        break;
    case TSOverlayMove:
        // The world transform does not change here, so the drag start has to move along; otherwise
        // each event would add the whole distance from the press again.
        CurrentTranslationX += rx - FDragX1;
        CurrentTranslationY += ry - FDragY1;
        FDragX1 = rx;
        FDragY1 = ry;
        RepaintFast();
        if (OnCurrentWorldChange)
            OnCurrentWorldChange(this, CurrentTranslationX, CurrentTranslationY, CurrentRotation);
        break;
    case TSOverlayRotate:
        // Needs the old drag start for the angle, so the start is moved on only afterwards.
        RotateOverlay(rx, ry);
        FDragX1 = rx;
        FDragY1 = ry;
        RepaintFast();
        break;
    default:
        break;
    }
}

void TKOGLComponent::RotateOverlay(double X, double Y)
{
    IXMLPointPtr c;
    // The overlay turns about the chosen centre if the reference analysis holds it, and about the
    // world origin otherwise.
    if (PS && PS->ReferenceAnalysis && !PS->RotationCenter.isEmpty()
        && PS->ReferenceAnalysis->GetPointExists(PS->RotationCenter))
        c = PS->ReferenceAnalysis->GetPoint(PS->RotationCenter);
    if (c) {
        const double cx = c->GetX(), cy = c->GetY();
        const double a = AngleBetweenLines(cx, cy, FDragX1, FDragY1, cx, cy, X, Y) * kRadToDeg;
        double ax = 0, ay = 0, bx = 0, by = 0;
        // The centre is taken through TransformInv2 with the old and the new rotation, and the
        // translation makes up the difference. If it gives (500, 0) before and (480, 90) after,
        // the translation changes by (-20, +90).
        PS->TransformInv2(ax, ay, cx, cy, CurrentTranslationX, CurrentTranslationY, CurrentRotation);
        CurrentRotation += a;
        PS->TransformInv2(bx, by, cx, cy, CurrentTranslationX, CurrentTranslationY, CurrentRotation);
        CurrentTranslationX -= ax - bx;
        CurrentTranslationY -= ay - by;
    } else {
        CurrentRotation += AngleBetweenLines(0, 0, FDragX1, FDragY1, 0, 0, X, Y) * kRadToDeg;
    }
    if (OnCurrentWorldChange)
        OnCurrentWorldChange(this, CurrentTranslationX, CurrentTranslationY, CurrentRotation);
}

void TKOGLComponent::FinishZoom()
{
    double ax = 0, ay = 0, bx = 0, by = 0;
    WorldToView(FDragX1, FDragY1, ax, ay);
    WorldToView(FDragX2, FDragY2, bx, by);
    const double w = std::fabs(bx - ax), h = std::fabs(by - ay);
    // A box beyond the range of numbers gives no zoom at all.
    if (!std::isfinite(w) || !std::isfinite(h))
        return;
    // From 300 world units in either direction the drag counts as a box; at zoom 1 that is 15
    // pixels. Anything smaller is taken as a click.
    if (w >= 300 || h >= 300) {
        // The view's own extent, which neither mirroring nor rotation makes negative.
        const double extentX = (width() - 1) * ScaleX, extentY = (height() - 1) * ScaleY;
        // The larger share decides, so that the whole box fits. In a 301 x 301 view at a scale of
        // 20 the extent is 6000; a box of 3000 x 1500 gives 0.5 and 0.25, and the zoom ratio is
        // halved.
        const double f = std::max(w / extentX, h / extentY);
        // Tested before anything is changed: a view one pixel wide has an extent of 0, and the
        // division then gives no usable factor.
        if (!(f > 0 && std::isfinite(f) && std::isfinite(FZoomRatio * f) && FZoomRatio * f > 0))
            return;
        double cx = 0, cy = 0;
        WorldToView((FDragX1 + FDragX2) / 2, (FDragY1 + FDragY2) / 2, cx, cy);
        TranslationX = -cx;
        TranslationY = -cy;
        FZoomRatio *= f;
    } else {
        // A click toggles: any other zoom goes to the default, and the default to 1.25 times it,
        // which shows slightly more. Both return to the default translation.
        FZoomRatio = FZoomRatio != DefaultZoom ? DefaultZoom : 1.25 * DefaultZoom;
        const QPoint t = GetDefaultTranslation();
        TranslationX = t.x();
        TranslationY = t.y();
    }
}

void TKOGLComponent::HandleMouseUp(Qt::MouseButton /*Button*/, TShiftState /*Shift*/, int X, int Y)
{
    // The guides last only as long as the button or preview that shows them. Hiding the grid also
    // makes the next PreviewGridReference start afresh.
    ClearGuideReferences();
    double rx = 0, ry = 0;
    ScreenToAbsoluteTransform(rx, ry, X, Y);
    switch (FTransformationMode) {
    case TSMove:
        // Takes up the last stretch since the latest accepted move, including one that ended
        // outside the widget.
        PanTo(rx, ry);
        FDragX1 = rx;
        FDragY1 = ry;
        FTransformationMode = PS && PS->ModeView == MVInput ? TSInput : TSNone;
        break;
    case TSOverlayMove:
        CurrentTranslationX += SignX * (rx - FDragX1);
        CurrentTranslationY += SignY * (ry - FDragY1);
        FDragX1 = rx;
        FDragY1 = ry;
        FTransformationMode = TSNone;
        if (OnCurrentWorldChange)
            OnCurrentWorldChange(this, CurrentTranslationX, CurrentTranslationY, CurrentRotation);
        break;
    case TSRotate:
    case TSOverlayRotate:
        FTransformationMode = TSNone;
        break;
    case TSZoom:
        FinishZoom();
        // FinishZoom changes only the zoom ratio and translation; the scales and projection are
        // derived from them here.
        SetupProjection(width(), height());
        FTransformationMode = TSNone;
        break;
    case TSMeasure:
        // The reading is a status message: it stays until the next one, so the
        // length can still be read once the button is let go.
        FTransformationMode = TSNone;
        break;
    default:
        break;
    }
    // Enough for moving the view; if the click also changed landmarks, the pending full or current
    // repaint stays in force.
    RepaintFast();
}

TColor32 TKOGLComponent::CurrentStageColor() const
{
    if (!PS || !Environment)
        return 0xFF000000u;
    const IXMLStagePtr stage = PS->CurrentStage();
    if (!stage)
        return 0xFF000000u;
    const QString key = QStringLiteral("Stage.Colors.") + stage->StageType();
    // The setting is tested for being empty before it is read as a colour. Black stands in
    // whenever the stage, the settings or its colour is missing.
    if (Environment->GetPropertyText(key).isEmpty())
        return 0xFF000000u;
    return ColorToColor32(Environment->GetColor(key));
}

void TKOGLComponent::PreviewGuideLine(int X, int Y)
{
    if (!PS || !PS->Point)
        return;
    bool shown = false;
    double rx = 0, ry = 0;
    ScreenToAbsoluteTransform(rx, ry, X, Y);
    if (const IXMLPointPtr g = AttributeLandmark(PS, PS->Point, QStringLiteral("ReferenceGuidePoint"))) {
        const double d = Distance(g->GetX(), g->GetY(), rx, ry);
        // On the landmark itself the line has no direction: nothing is drawn.
        if (d > 0 && std::isfinite(d)) {
            const double ux = (rx - g->GetX()) / d, uy = (ry - g->GetY()) / d;
            ReferenceLine.SetVisible(true);
            ReferenceLine.Color = 0xFF0000FFu;
            // The line runs through the guide landmark and the pointer and 1000 units beyond each.
            // With the landmark at (0, 0) and the pointer at (300, 400), the direction is (0.6,
            // 0.8) and the ends are (-600, -800) and (900, 1200).
            ReferenceLine.X1 = g->GetX() - 1000 * ux;
            ReferenceLine.Y1 = g->GetY() - 1000 * uy;
            ReferenceLine.X2 = rx + 1000 * ux;
            ReferenceLine.Y2 = ry + 1000 * uy;
            shown = true;
        } else {
            ReferenceLine.SetVisible(false);
        }
    }
    if (const IXMLPointPtr g = AttributeLandmark(PS, PS->Point, QStringLiteral("GuidePoint"))) {
        ReferencePoint.Visible = true;
        ReferencePoint.Color = 0xFF0000FFu;
        ReferencePoint.X = g->GetX();
        ReferencePoint.Y = g->GetY();
        shown = true;
    }
    if (shown)
        update();
}

void TKOGLComponent::PreviewTooth(TShiftState Shift, int X, int Y)
{
    if (!PS)
        return;
    // The preview writes straight into the landmarks of the current set, which is why the tracing
    // follows the pointer before any click. Both landmarks of the pair must be there.
    const IXMLPointPtr t1 = SequenceLandmark(PS, PS->PointT1);
    const IXMLPointPtr t2 = SequenceLandmark(PS, PS->PointT2);
    if (!t1 || !t2)
        return;
    // The outline's reference point gives the standard tooth; a group without
    // an outline has none, and its second landmark follows the pointer.
    double rxRef = 0, ryRef = 0;
    bool outline = false;
    if (PS->Group && PredefinedStructures) {
        if (const auto structure = PredefinedStructures->GetStructure(PS->Group->GetAttribute(QStringLiteral("Style"))))
            if (const IXMLPointPtr ref = structure->GetReferencePoint(0)) {
                rxRef = ref->GetX();
                ryRef = ref->GetY();
                outline = std::isfinite(rxRef) && std::isfinite(ryRef);
            }
    }
    // A reference point with only one finite coordinate is dropped whole, so the offset below is
    // zero, never NaN.
    if (!outline)
        rxRef = ryRef = 0;
    const double bx = 2.5 * rxRef, by = 2.5 * ryRef;
    double rx = 0, ry = 0;
    ScreenToAbsoluteTransform(rx, ry, X, Y);
    // While the pair's first landmark is the one in hand, it follows the pointer and the second
    // keeps the standard offset from it; afterwards the first stays and the pointer aims the
    // second.
    const bool entersFirst = PS->Point && PS->PointT1 && PS->Point->GetIdentifier() == PS->PointT1->GetIdentifier();
    if (entersFirst) {
        t1->SetXY(rx, ry);
        t2->SetXY(rx + bx, ry + by);
    } else {
        // Shift alone carries the first landmark along by the pointer's step since the last
        // preview.
        if (Shift == ssShift)
            t1->SetXY(t1->GetX() + rx - FDragX1, t1->GetY() + ry - FDragY1);
        const double d = Distance(t1->GetX(), t1->GetY(), rx, ry);
        // Closer than 100 units the pointer gives no steady direction, so the second landmark
        // falls back to the standard offset; this also keeps the division below away from zero.
        if (d >= 100) {
            if (outline) {
                const double l = std::hypot(rxRef, ryRef);
                // Only the direction follows the pointer; the length is fixed by the outline. With
                // a reference point of (300, 400) the length is 2.5 * 500 = 1250, so a first
                // landmark at (0, 0) and a pointer at (0, 1000) put the second at (0, 1250).
                t2->SetXY(t1->GetX() + (rx - t1->GetX()) * 2.5 * l / d, t1->GetY() + (ry - t1->GetY()) * 2.5 * l / d);
            } else {
                t2->SetXY(rx, ry);
            }
            ReferenceLine.SetVisible(true);
            ReferenceLine.Color = CurrentStageColor();
            ReferenceLine.X1 = t1->GetX();
            ReferenceLine.Y1 = t1->GetY();
            ReferenceLine.X2 = rx;
            ReferenceLine.Y2 = ry;
            if (PS->StandardTooth) {
                ReferenceLine.SetNHatches(0);
            } else {
                const double length = Distance(t1->GetX(), t1->GetY(), t2->GetX(), t2->GetY());
                // Marks the quarters of the distance between the landmarks, not of the drawn line,
                // which ends at the pointer; the last hatch lies on the second landmark.
                ReferenceLine.Hatches = {0.25 * length, 0.5 * length, 0.75 * length, length};
                ReferenceLine.SetNHatches(4);
            }
        } else {
            t2->SetXY(t1->GetX() + bx, t1->GetY() + by);
        }
    }
    FDragX1 = rx;
    FDragY1 = ry;
    update();
}

bool TKOGLComponent::GridReferenceInHand() const
{
    // DrawGuideReferences asks this at each frame and hides the grid as soon as the answer is no.
    return PS && ((PS->ModeView == MVInput && PS->IsGridReference && !PS->EndOfSequence) ||
                  PS->ModeView == MVGridReferenceFixer);
}

bool TKOGLComponent::ConfirmGridReference()
{
    const IXMLPointPtr t1 = SequenceLandmark(PS, PS->PointT1);
    // PreviewGridReference starts the first landmark at exactly (0, 0), so a point still there has
    // not been moved. Without the landmark there is nothing to ask about and the click goes ahead.
    if (!t1 || t1->GetX() != 0 || t1->GetY() != 0)
        return true;
    const QString anterior = PS->PointT1 ? PS->PointT1->GetName() : QString();
    return AskYesNo(QStringLiteral("The grid's anterior point still stands at the picture's centre: this click "
                                   "sets the posterior end, and the anterior point stays at the centre.\n\n"
                                   "To place it, hold Shift and move the mouse until the grid's anterior point "
                                   "lies on its landmark (%1), then click the posterior end.\n\n"
                                   "Set the reference with the anterior point at the picture's centre?")
                        .arg(anterior)) == PBYes;
}

void TKOGLComponent::PreviewGridReference(TShiftState Shift, int X, int Y)
{
    if (!PS)
        return;
    const IXMLPointPtr t1 = SequenceLandmark(PS, PS->PointT1);
    const IXMLPointPtr t2 = SequenceLandmark(PS, PS->PointT2);
    if (!t1 || !t2)
        return;
    double rx = 0, ry = 0;
    ScreenToAbsoluteTransform(rx, ry, X, Y);
    // A hidden grid marks the start of a new reference: the first landmark goes to the origin, the
    // second to the pointer, and the step for a held Shift begins at zero.
    if (!ReferenceGrid.Visible) {
        ReferenceGrid.Visible = true;
        FDragX1 = rx;
        FDragY1 = ry;
        t1->SetXY(0, 0);
        t2->SetXY(rx, ry);
    }
    if (Shift == ssShift) {
        // Shift moves both ends by the same step, which keeps the grid's direction; without it the
        // first end stays and the grid turns towards the pointer.
        t1->SetXY(t1->GetX() + rx - FDragX1, t1->GetY() + ry - FDragY1);
        t2->SetXY(t2->GetX() + rx - FDragX1, t2->GetY() + ry - FDragY1);
    } else {
        t2->SetXY(rx, ry);
    }
    ReferenceGrid.Color = CurrentStageColor();
    ReferenceGrid.X1 = t1->GetX();
    ReferenceGrid.Y1 = t1->GetY();
    ReferenceGrid.X2 = t2->GetX();
    ReferenceGrid.Y2 = t2->GetY();
    FDragX1 = rx;
    FDragY1 = ry;
    update();
}

void TKOGLComponent::DeleteList(quint32& list)
{
    // The context that owns the list must be current. The number is set to 0 so that a second call
    // does not delete a list that has since been given the same number.
    if (list != 0)
        glDeleteLists(list, 1);
    list = 0;
}

void TKOGLComponent::CompileList(quint32& list, const std::function<void()>& body)
{
    DeleteList(list);
    list = glGenLists(1);
    // GL_COMPILE only records the commands; the caller still has to call the list to see them.
    glNewList(list, GL_COMPILE);
    try {
        // An exception is caught here so that glEndList is still reached; with the list left open,
        // later drawing would be recorded into it instead of shown.
        body();
    } catch (const std::exception& e) {
        ReportError(QString::fromUtf8(e.what()));
    }
    glEndList();
}

// ---- One tracing ------------------------------------------------------------------------

void TKOGLComponent::DrawTracing(const IXMLDataSetPtr& dataSet, const QString& type, const QString& colorKey,
                                 const IXMLDrawingPtr& Drawing, bool Transparent, bool fill,
                                 const IXMLPointDataPtr& Analysis,
                                 const std::function<void(QStringList&)>& conditions)
{
    if (!dataSet || !Drawing || !Analysis)
        return;
    try {
        QStringList list;
        // Brings the analysis up to date for this type before the drawing reads its points.
        Analysis->Update(PredefinedStructures, type);
        TColor32 color = 0xFF000000u;
        if (Environment && !Environment->GetPropertyText(colorKey).isEmpty())
            color = ColorToColor32(Environment->GetColor(colorKey));
        else
            ReportOnce(tr("No colour is set for \"%1\"; the tracing is drawn in black").arg(colorKey), NWarning);
        // Replaces the alpha byte by 0x3F, about a quarter: 0xFF204060 becomes 0x3F204060. The
        // fill colour below gets the same alpha whether or not the outline is transparent.
        if (Transparent)
            color = (color & 0x00FFFFFFu) | 0x3F000000u;
        Drawing->SetColor(color);
        Drawing->SetFillColor((color & 0x00FFFFFFu) | 0x3F000000u);
        // The conditions of the stage or simulation come first, then those of the display settings
        // are added to the same list, which selects what the drawing shows.
        conditions(list);
        if (DS)
            DS->AddConditions(list);
        if (fill)
            Drawing->GLDrawFill(Analysis, list);
        else
            Drawing->GLDraw(Analysis, list, FontBase);
    } catch (const std::exception& e) {
        ReportError(QString::fromUtf8(e.what()));
    }
}

void TKOGLComponent::DrawStageTracing(const IXMLStagePtr& Stage, const IXMLDrawingPtr& Drawing, bool Transparent,
                                      bool fill, const IXMLPointDataPtr& Analysis)
{
    // Tested here as well as in DrawTracing, because the type is read before that call.
    if (!Stage)
        return;
    const QString type = Stage->StageType();
    DrawTracing(Stage, type, QStringLiteral("Stage.Colors.") + type, Drawing, Transparent, fill, Analysis,
                [&](QStringList& list) {
                    // Runs inside DrawTracing, before it returns, so capturing the arguments by
                    // reference is sound. Without a patient the list gets no conditions from here.
                    if (PS && PS->Patient)
                        PS->Patient->DetermineDrawingConditionsFromStage(Stage, list);
                });
}

void TKOGLComponent::DrawSimulationTracing(const IXMLSimulationPtr& Simulation, const IXMLDrawingPtr& Drawing,
                                           bool Transparent, bool fill, const IXMLPointDataPtr& Analysis)
{
    // As for stages, the type is needed for the colour key before DrawTracing can make its own
    // test.
    if (!Simulation)
        return;
    const QString type = Simulation->GetSimulationType();
    DrawTracing(Simulation, type, QStringLiteral("Simulation.Colors.") + type, Drawing, Transparent, fill,
                Analysis, [&](QStringList& list) {
                    if (PS && PS->Patient)
                        PS->Patient->DetermineDrawingConditionsFromSimulation(Simulation, list);
                });
}

void TKOGLComponent::DrawStage(const IXMLStagePtr& Stage, const IXMLDrawingPtr& Drawing, bool Transparent,
                               const IXMLPointDataPtr& Analysis)
{
    DrawStageTracing(Stage, Drawing, Transparent, false, Analysis);
}

void TKOGLComponent::DrawStageFill(const IXMLStagePtr& Stage, const IXMLDrawingPtr& Drawing,
                                   const IXMLPointDataPtr& Analysis)
{
    // Transparent is false because it affects only the outline colour; the fill colour is
    // translucent in either case.
    DrawStageTracing(Stage, Drawing, false, true, Analysis);
}

void TKOGLComponent::DrawSimulation(const IXMLSimulationPtr& Simulation, const IXMLDrawingPtr& Drawing,
                                    bool Transparent, const IXMLPointDataPtr& Analysis)
{
    DrawSimulationTracing(Simulation, Drawing, Transparent, false, Analysis);
}

void TKOGLComponent::DrawSimulationFill(const IXMLSimulationPtr& Simulation, const IXMLDrawingPtr& Drawing,
                                        const IXMLPointDataPtr& Analysis)
{
    DrawSimulationTracing(Simulation, Drawing, false, true, Analysis);
}
