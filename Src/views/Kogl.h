#pragma once
// The OpenGL control of the tracing views: an orthographic projection whose
// scale is the zoom, the view's world transform (translation, rotation,
// mirroring by face orientation) and the overlay transform on top of it; the
// mouse interactions (move, turn, zoom, measure, digitize, fix, move and turn
// the overlay) with their guides; and the drawing of one stage's or
// simulation's tracing into the display list the caller compiles. The derived
// views map buttons to actions and render through the two render events.

#include "Drawing.h"
#include "Environment.h"
#include "KalvoCommon.h"
#include "PointDataIntf.h"
#include "PredefinedStructures.h"
#include "Regimen.h"
#include "SimulationIntf.h"
#include "Stage.h"

#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <QPoint>
#include <QSet>
#include <QString>

#include <array>
#include <functional>

class TPatientSelector;
class TDrawingSettings;
class TXMLRegimens;

// ---- Guide records ----------------------------------------------------------
// World coordinates (0.01 mm). The view fills them while it previews an input
// or a fix under the pointer and hides them when the button is released.

// A line from (X1, Y1) to (X2, Y2) with up to four perpendicular marks.
class TReferenceLine {
public:
    // Hidden, no marks, both ends at the origin, colour 0.
    TReferenceLine() = default;

    bool Visible() const { return FVisible; }
    // Hiding the line also forgets its marks.
    void SetVisible(bool value);
    // How many of Hatches are used, 0 .. 4.
    int NHatches() const { return FNHatches; }
    // Stores the count clamped to 0 .. 4.
    void SetNHatches(int value);

    TColor32 Color = 0;
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    // Distances along the line from (X1, Y1) at which the marks lie.
    std::array<double, 4> Hatches{};

private:
    bool FVisible = false;
    int FNHatches = 0;
};

// A guide cross at (X, Y).
class TReferencePoint {
public:
    bool Visible = false;
    TColor32 Color = 0;
    double X = 0, Y = 0;
};

// A measuring grid laid along the axis from (X1, Y1) toward (X2, Y2): XL steps
// of 1000 units to either side of the axis and YL steps along it.
class TReferenceGrid {
public:
    bool Visible = false;
    TColor32 Color = 0;
    int XL = 6, YL = 6;
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

// ---- The control --------------------------------------------------------------

// The current mouse action of a view. TSTooth1 and TSTooth2 are never chosen.
enum ETransformationMode {
    TSNone, TSMove, TSRotate, TSZoom, TSMeasure, TSInput, TSFixer, TSTooth1, TSTooth2,
    TSToothFixer, TSGridReferenceFixer, TSOverlayMove, TSOverlayRotate
};

// Kind of a text for the main window's status line.
enum ENotification { NError, NWarning, NMessage, NHint, NHelp };

// The pressed buttons and keys of a mouse event, compared as a whole set.
// ssDouble marks the second press of a double click, which no view maps.
enum EShiftFlag : unsigned {
    ssShift = 1u << 0, ssAlt = 1u << 1, ssCtrl = 1u << 2,
    ssLeft = 1u << 3, ssRight = 1u << 4, ssMiddle = 1u << 5, ssDouble = 1u << 6
};
using TShiftState = unsigned;

// Events, assigned by the owner; an unassigned event is skipped.
using TOnRenderEvent = std::function<void()>;
// A fixer click at world (X, Y).
using TOnFixerEvent = std::function<void(QObject* sender, double x, double y)>;
using TOnMeasureLengthEvent =
    std::function<void(QObject* sender, double x1, double y1, double x2, double y2, double length)>;
// The overlay transform changed.
using TOnCurrentWorldChange =
    std::function<void(QObject* sender, double translationX, double translationY, double rotation)>;
using TOnSimulationImageProgress = std::function<void(QObject* sender, const QString& s)>;
using TOnNotificationEvent =
    std::function<void(QObject* sender, const QString& text, ENotification notification)>;

class TKOGLComponent : public QOpenGLWidget {
    Q_OBJECT
public:
    // 300 x 300 pixels, master alpha 128, opaque white background, zoom 0
    // until the owner sets it, guides hidden, no session or settings.
    explicit TKOGLComponent(QWidget* parent = nullptr);
    ~TKOGLComponent() override;

    // The surface format every view asks for: compatibility profile, 8-bit
    // RGBA, 24-bit depth, double buffered, no multisampling.
    static QSurfaceFormat ViewFormat();

    // The world position (ResX, ResY) shown at client pixel (X, Y), y downward,
    // under the world transform (never the overlay transform). The inverse of
    // the projection and world transform, so x and y do not depend on depth.
    void ScreenToAbsoluteTransform(double& ResX, double& ResY, double X, double Y);
    // Makes the view's context current; false while the view has none.
    bool MakeCurrentContext();
    // Stores the clear colour (each channel / 256, alpha 1) and applies it when
    // the context exists.
    void SetBackgroundColor(TColor32 Color);
    TColor32 BackgroundColor() const { return FBackgroundColor; }
    // Rotation 0, translation DefaultTranslation, overlay transform 0, no action.
    void ResetWorld();
    // Repaints through the fast render (display lists replayed, not rebuilt),
    // unless a full repaint is already waiting.
    void RepaintFast();
    // Repaints through the full render; a fast repaint asked for before the paint
    // does not take its place.
    void Repaint();
    // Repaints through the current render (only the current data set's tracing
    // rebuilt, the rest replayed), unless a full repaint is already waiting; a
    // fast repaint asked for afterwards does not take its place. Without a
    // current render the repaint is a full one.
    void RepaintCurrent();
    // Hides the guide line (dropping its marks), the cross and the grid.
    void ClearGuideReferences();
    // Zoom ratio / 1.25 and * 1.25, then a fast repaint.
    void ZoomIn();
    void ZoomOut();
    // Puts the point (X, Y), already mirrored by the caller for a face to the
    // right, in the middle of the view at any rotation; fast repaint.
    void CenterAt(double X, double Y);
    // Centres the world point (not mirrored) only when it lies outside clear view
    // (IsClearPixel); a view that jumps with every step sends the next click astray.
    void BringIntoView(double X, double Y);

    double ZoomRatio() const { return FZoomRatio; }
    // Stores the ratio and sets up the projection again.
    void SetZoomRatio(double value);
    int MasterAlpha() const { return FMasterAlpha; }
    // Stores the alpha (0..255) of a picture drawn as overlay and repaints.
    void SetMasterAlpha(int value);
    ETransformationMode TransformationMode() const { return FTransformationMode; }
    // The translation ResetWorld and a small zoom box restore.
    QPoint DefaultTranslation() const { return GetDefaultTranslation(); }

    double ScaleX = 0, ScaleY = 0;
    double SignX = 1.0, SignY = 1.0;
    double Rotation = 0, TranslationX = 0, TranslationY = 0;
    double CurrentRotation = 0, CurrentTranslationX = 0, CurrentTranslationY = 0;

    TOnRenderEvent OnRender, OnRenderFast, OnRenderCurrent;
    TOnFixerEvent OnFixer;
    TOnNotificationEvent OnNotification;
    TOnCurrentWorldChange OnCurrentWorldChange;
    TOnMeasureLengthEvent OnMeasureLength;
    TOnSimulationImageProgress OnSimulationImageProgress;

    // First of the 96 display lists of the bitmap font (characters 32 to 127); 0 until built.
    quint32 FontBase = 0;
    double DefaultZoom = 1.0;
    bool ViewSimulationImage = false;
    bool UpdateSimulationImage = false;
    TDrawingSettings* DS = nullptr;
    IXMLPredefinedStructuresPtr PredefinedStructures;
    IXMLEnvironmentPtr Environment;
    double ImgToScreenRatio = 2.0, TracingToScreenRatio = 0.04;
    TXMLRegimens* Regimens = nullptr;
    TReferenceLine ReferenceLine;
    TReferenceGrid ReferenceGrid;
    TReferencePoint ReferencePoint;
    bool RightDraging = false, LeftDraging = false, ToothMoving = false;
    bool AutoFocusLandmark = true;
    TPatientSelector* PS = nullptr;

    // The world transform on the model-view matrix: translate, rotate about z,
    // scale by the signs, x mirrored when the face is to the right.
    void ApplyWorldTransform();
    // The world transform, then the overlay: an overlay point q lands at R(q + T).
    void ApplyCurrentTransform();
    // Viewport and orthographic projection for a client of W x H logical pixels.
    void SetupProjection(int W, int H);
    // Raises OnNotification.
    void Notify(const QString& Text, ENotification Kind);
    // GL colour from a TColor32, each channel divided by 256.
    static void GLSetColor(TColor32 Color);
    // The text in the bitmap font at world (X, Y); nothing before the font exists.
    void GLTextOut(const QString& Text, double X, double Y);
    // "photo." while the session shows photos, else empty.
    QString PhotoPrefix() const;
    // The 96 font lists from Liberation Mono Bold 12 px (else the fixed system font).
    void BuildFont();

    // One tracing into the display list being compiled: the set's derived
    // landmarks updated, the drawing coloured by the data set's type (alpha
    // 0x3F when Transparent), the patient's and the settings' condition words.
    // An error ends only this tracing and is reported once (NError).
    void DrawStage(const IXMLStagePtr& Stage, const IXMLDrawingPtr& Drawing, bool Transparent,
                   const IXMLPointDataPtr& Analysis);
    void DrawStageFill(const IXMLStagePtr& Stage, const IXMLDrawingPtr& Drawing,
                       const IXMLPointDataPtr& Analysis);
    void DrawSimulation(const IXMLSimulationPtr& Simulation, const IXMLDrawingPtr& Drawing,
                        bool Transparent, const IXMLPointDataPtr& Analysis);
    void DrawSimulationFill(const IXMLSimulationPtr& Simulation, const IXMLDrawingPtr& Drawing,
                            const IXMLPointDataPtr& Analysis);

    // Mouse handling in client pixels (y downward). Nothing thrown leaves them.
    void HandleMouseDown(Qt::MouseButton Button, TShiftState Shift, int X, int Y);
    void HandleMouseMove(TShiftState Shift, int X, int Y);
    void HandleMouseUp(Qt::MouseButton Button, TShiftState Shift, int X, int Y);
    void PreviewGuideLine(int X, int Y);
    void PreviewTooth(TShiftState Shift, int X, int Y);
    void PreviewGridReference(TShiftState Shift, int X, int Y);
    void RotateOverlay(double X, double Y);

    // The set of a mouse or key event as the views compare it.
    static TShiftState ShiftStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

    // World position of the drag start and the opposite corner of the zoom box.
    double DragX1() const { return FDragX1; }
    double DragY1() const { return FDragY1; }

    // The action of the pressed buttons and keys (compared as a whole set);
    // each view maps its own.
    virtual ETransformationMode GetTransformationMode(TShiftState Shift) = 0;
    // Whether the client pixel lies well inside the view, away from its borders and
    // from what the view draws over the pictures, so that a click reaches it.
    virtual bool IsClearPixel(double X, double Y) const;
    // The client pixel (y downward) at which the view shows the world point.
    QPointF WorldToPixel(double X, double Y) const;

protected:
    // Whether a digitizing click at the world point is taken: at once on a picture of
    // the current set, else when the user says so.
    bool TakesDigitizingClick(double X, double Y) const;
    virtual void PaintStd();
    virtual void PaintFast();
    // Clears, applies the world transform, runs the render, draws the guides.
    void PaintWith(const TOnRenderEvent& render);
    virtual QPoint GetDefaultTranslation() const { return QPoint(0, 0); }
    // Whether the pointer over this view previews the landmark the walk or a fixer
    // enters next. Only the view that takes the clicks does: a preview elsewhere
    // would move the landmarks in hand to where the pointer passes.
    virtual bool PreviewsInput() const { return true; }

    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // Reports an error of a paint or a mouse handler through NError, once per
    // distinct text, so a repaint does not repeat it.
    void ReportError(const QString& text);
    // Runs the action; an error it throws is reported once and goes no further
    // (nothing thrown leaves a paint or an event handler).
    void Guarded(const std::function<void()>& action);
    // The regimen's drawing of that Id (falling back to its base); null when none.
    static IXMLDrawingPtr DrawingOf(const IXMLRegimenPtr& regimen, const QString& id);
    // Notify, once per distinct text.
    void ReportOnce(const QString& text, ENotification kind);
    // The colour of the current stage's type, from "Stage.Colors." + type.
    TColor32 CurrentStageColor() const;
    // The world transform's rotation and mirroring applied to a world vector:
    // its direction on screen, in world units.
    void WorldToView(double x, double y, double& vx, double& vy) const;
    // Deletes the list (when not 0), generates a new one and compiles body into
    // it. The list is always closed; an error inside is reported once.
    void CompileList(quint32& list, const std::function<void()>& body);
    // Deletes the list when it is not 0 and sets it to 0 (context current).
    static void DeleteList(quint32& list);
    // Called while the widget's context is still current, before Qt destroys
    // it (the widget moved to another window or closes): lists, textures and
    // programs made in it are gone with it.
    virtual void ContextAboutToBeDestroyed() {}
    // Whether the widget's context exists and was initialised.
    bool HasContext() const;

private:
    // Whether the session is at a grid reference now (the walk's, or the fixer's).
    bool GridReferenceInHand() const;
    // False when the click would set a grid reference whose anterior point never left
    // the picture's centre and the user, asked, does not want that.
    bool ConfirmGridReference();
    void DrawGuideReferences();
    void DrawGrid();
    void DrawZoomBox();
    void PanTo(double RX, double RY);
    void FinishZoom();
    void DrawTracing(const IXMLDataSetPtr& dataSet, const QString& type, const QString& colorKey,
                     const IXMLDrawingPtr& Drawing, bool Transparent, bool fill,
                     const IXMLPointDataPtr& Analysis, const std::function<void(QStringList&)>& conditions);
    // A stage's or a simulation's tracing (fill: its filled areas), coloured by its type.
    void DrawStageTracing(const IXMLStagePtr& Stage, const IXMLDrawingPtr& Drawing, bool Transparent, bool fill,
                          const IXMLPointDataPtr& Analysis);
    void DrawSimulationTracing(const IXMLSimulationPtr& Simulation, const IXMLDrawingPtr& Drawing, bool Transparent,
                               bool fill, const IXMLPointDataPtr& Analysis);

    TColor32 FBackgroundColor = 0xFFFFFFFFu;
    int FMasterAlpha = 128;
    double FZoomRatio = 0;
    ETransformationMode FTransformationMode = TSNone;
    double FDragX1 = 0, FDragY1 = 0, FDragX2 = 0, FDragY2 = 0;
    bool FFastRepaint = false;
    bool FFullRepaint = false;
    bool FCurrentRepaint = false;

    // After a click of the walk: a set that the click re-based is shown with its
    // picture in the middle, and the next landmark is brought into view.
    void FollowTheWalk(bool rebased);
    bool FInitialized = false;
    QSet<QString> FReported;
};
