#pragma once
// The second view of the main window: the jaws of all visible stages and
// simulations superimposed on their incisors (upper jaws on the upper central
// incisor of the first visible data set, lower jaws on the lower one), and
// beside them the dental arches of every visible data set, shifted by how far
// its incisor lies forward of the reference incisor. While a jaw's reference
// group is superimposed in the main view, the current stage's jaw follows the
// main view's overlay transform.

#include "Kogl.h"

// Which jaw of the current stage is drawn as overlay.
enum EJawOverlay { JONone, JOLower, JOUpper };

class TKOGLJawView : public TKOGLComponent {
    Q_OBJECT
public:
    // All lists 0, no jaw overlay.
    explicit TKOGLJawView(QWidget* parent = nullptr);
    ~TKOGLJawView() override;

    EJawOverlay JawOverlay() const { return FJawOverlay; }
    // Stores the value; JONone also zeroes the overlay and the base transform.
    void SetJawOverlay(EJawOverlay value);
    // Starts the overlay of the jaw at the main view's overlay transform
    // (TranslationX, TranslationY, Rotation) and rebuilds the lists at once.
    void StartJawOverlay(EJawOverlay Jaw, double TranslationX, double TranslationY, double Rotation);
    // Ends the overlay and rebuilds the lists at once.
    void EndJawOverlay();
    // The main view's overlay transform changed: the jaw follows it (nothing
    // while no overlay runs).
    void OnCurrentJawWorldChange(QObject* Sender, double TranslationX, double TranslationY, double Rotation);
    // Rebuilds the lists, then the fast render.
    void RenderStd();
    // The lists replayed at their places.
    void RenderFast();
    // Compiles the jaw, arch and current-jaw lists from the session.
    void UpdateDrawings();

    quint32 DLUpperJaw = 0, DLUpperJawFill = 0;
    quint32 DLLowerJaw = 0, DLLowerJawFill = 0;
    quint32 DLUpperArch = 0, DLUpperArchFill = 0;
    quint32 DLLowerArch = 0, DLLowerArchFill = 0;
    quint32 DLCurrentLowerJaw = 0, DLCurrentLowerJawFill = 0;
    quint32 DLCurrentUpperJaw = 0, DLCurrentUpperJawFill = 0;
    double BaseRotation = 0, BaseTranslationX = 0, BaseTranslationY = 0;

    // The y of the reference incisor tips: 3000, or 6500 while an arch picture is placed.
    double JawOffset() const;

    ETransformationMode GetTransformationMode(TShiftState Shift) override;

protected:
    void ContextAboutToBeDestroyed() override;
    // The walk's clicks go to the main view; this view only measures and looks.
    bool PreviewsInput() const override { return false; }

private:
    void JawList(quint32& list, const IXMLDrawingPtr& drawing, bool fill, bool skipCurrent);
    void ArchList(quint32& list, const QString& arch, const double* offsets, const IXMLDrawingPtr& drawing,
                  bool fill);
    void CurrentJawList(quint32& list, const IXMLDrawingPtr& drawing, bool fill);
    // Translate, rotate and move so that the first visible set's incisor tip
    // (landmarks tip and axis point) lies at (-3500, y) with its axis along +x.
    void PlaceJaw(double y, const QString& tip, const QString& axis);
    void ReleaseLists();

    EJawOverlay FJawOverlay = JONone;
};
