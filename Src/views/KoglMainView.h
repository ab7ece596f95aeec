#pragma once
// The large view of the main window: for the current analysis view the
// pictures of the current and the reference stage through the picture filter
// program, the tracings of the visible stages and simulations (the current
// stage's in the overlay position), the statistics group's members, the warped
// profile photo of a simulation, and the landmark definition picture as an
// inset. The full render compiles six display lists; the fast render draws
// the pictures and replays the lists, so that dragging and zooming stay fast.

#include "Kogl.h"

#include <QRectF>

#include <memory>

class TShader;
class TKoglSimulationImage;

class TKOGLMainView : public TKOGLComponent {
    Q_OBJECT
public:
    // All lists and the definition texture 0; the warp object created; the
    // filter program waits for the first fast render.
    explicit TKOGLMainView(QWidget* parent = nullptr);
    ~TKOGLMainView() override;

    // Loads the JPEG file as the inset's texture in this view's context; a
    // missing or unreadable file leaves no inset (an unreadable one is reported).
    void SetPointDefinitionImageFileName(const QString& Filename);
    // Deletes the inset's texture; none afterwards.
    void ClearPointDefinitionImage();
    // Rebuilds the display lists from the session, then the fast render.
    void RenderStd();
    // Pictures, the lists replayed, the inset.
    void RenderFast();

    // Display lists: tracings of the visible stages other than the current one
    // and of the visible simulations; the current stage's; their fills; the
    // statistics members' tracings; an empty one. 0 until built.
    quint32 DL = 0;
    quint32 DLCurrent = 0;
    quint32 DLFill = 0;
    quint32 DLCurrentFill = 0;
    quint32 DLStatistics = 0;
    quint32 DLStatisticsFill = 0;
    std::unique_ptr<TKoglSimulationImage> SimulationImage;
    quint32 PointDefinitionImageTextureId = 0;
    std::unique_ptr<TShader> TextureShader;

    ETransformationMode GetTransformationMode(TShiftState Shift) override;
    // Outside the landmark definition picture as well.
    bool IsClearPixel(double X, double Y) const override;

    // The world rectangle that the tracings of the visible stages and simulations
    // of the current view run through; null when none is drawn.
    QRectF DrawingExtent() const;
    // Centres the view on the middle of DrawingExtent, on the world origin when
    // nothing is drawn; a fast repaint.
    void CenterOnDrawing();

protected:
    QPoint GetDefaultTranslation() const override;
    void ContextAboutToBeDestroyed() override;

private:
    void UpdateDrawings();
    void RenderImages();
    void RenderPicture(const IXMLStagePtr& Stage, const IXMLPicturePtr& Picture, bool Colourize, bool Overlay);
    void RenderDefinitionImage();
    // The side of the definition picture's square in the bottom-right corner, in pixels.
    int DefinitionImageSide() const;
    void ReleaseGLObjects();
    // The world point mirrored as the view shows it (face orientation and signs),
    // before translation and rotation.
    QPointF Mirrored(QPointF world) const;
};
