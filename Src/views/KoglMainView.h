#pragma once
// The large view of the main window: for the current analysis view the
// pictures of the current and the reference stage through the picture filter
// program, the tracings of the visible stages and simulations (the current
// stage's in the overlay position), the statistics group's members, the warped
// profile photo of a simulation, and the landmark definition picture as an
// inset. The full render compiles six display lists; the fast render draws
// the pictures and replays the lists, so that dragging and zooming stay fast.

#include "Kogl.h"
#include "PatientSelector.h"

#include <QDateTime>
#include <QRectF>

#include <memory>
#include <vector>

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
    // Rebuilds only the current stage's lists when nothing else drawn can have
    // changed with its landmarks (see CurrentListsSuffice), else all of them;
    // then the fast render.
    void RenderCurrent();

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
    // The drawing of the current view for the patient's regimen; without one the
    // hint is given and nullptr returned.
    IXMLDrawingPtr CurrentDrawing();
    // The current stage's tracing and fill lists, compiled from the drawing.
    void CompileCurrentLists(const IXMLDrawingPtr& drawing);
    // True when the other lists hold only stages before the current one, which a
    // change of the current stage's landmarks leaves as they were: all lists
    // built, no photo (there the current stage is among the others), no
    // statistics, no visible simulation and no visible later stage.
    bool CurrentListsSuffice() const;
    // What the lists were built for: the view, the picture kind, the current
    // stage and the visible data sets in list order. A current render on a
    // changed scene rebuilds them all.
    struct TListsScene {
        EAnalysisView View = AVLateral;
        EImageView Image = IVXray;
        IXMLNodePtr Current;
        std::vector<IXMLNodePtr> Visible;
        bool operator==(const TListsScene&) const = default;
    };
    TListsScene ListsScene() const;
    TListsScene FListsScene;
    // The file behind the definition texture, as it was when loaded.
    struct TDefinitionImageFile {
        QString Name;
        QDateTime Modified;
        qint64 Size = -1;
        bool operator==(const TDefinitionImageFile&) const = default;
    };
    TDefinitionImageFile FDefinitionImageFile;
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
