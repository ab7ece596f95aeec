#pragma once
// The drawing test fixtures of tests/data/drawing/: a small landmark set, tooth
// outlines of our own and a drawing with a structure of every kind, and the
// colours and condition words the tests draw them with.

#include "Drawing.h"
#include "PointData.h"
#include "PredefinedStructures.h"

#include <QImage>
#include <QString>

inline QString DrawingData(const QString& name)
{
    return QStringLiteral(KALVO_TEST_DATA "/drawing/") + name;
}

// A drawing document whose root is the drawing.
struct TDrawingDoc {
    enum TFromFile { File };
    TXMLDocument doc;
    std::shared_ptr<TXMLDrawing> drawing;
    // A drawing of the structures in xml.
    explicit TDrawingDoc(const QString& structures)
    {
        doc.RegisterRootClass(QStringLiteral("Drawing"), MakeNode<TXMLDrawing>);
        doc.LoadFromXML(QStringLiteral("<Drawing Id=\"Lateral\">") + structures + QStringLiteral("</Drawing>"));
        drawing = doc.Root<TXMLDrawing>();
    }
    // The drawing of a file of tests/data/drawing/.
    TDrawingDoc(TFromFile, const QString& name)
    {
        doc.RegisterRootClass(QStringLiteral("Drawing"), MakeNode<TXMLDrawing>);
        doc.LoadFromFile(DrawingData(name));
        drawing = doc.Root<TXMLDrawing>();
    }
    std::shared_ptr<TXMLStructure> First() const
    {
        return std::dynamic_pointer_cast<TXMLStructure>(drawing->GetFirstStructure());
    }
};

struct TDrawingFixture {
    // Outline and fill colours, as TColor32 on screen and as window colours on paper.
    static constexpr TColor32 kColor32 = 0xFF203080u;
    static constexpr TColor32 kFill32 = 0xFF40A040u;
    static constexpr TColor kColor = 0x00803020;
    static constexpr TColor kFill = 0x0040A040;

    TXMLDocument setDoc, pssDoc;
    std::shared_ptr<TXMLPointData> set;
    IXMLPredefinedStructuresPtr pss;

    TDrawingFixture()
    {
        setDoc.RegisterRootClass(QStringLiteral("Lateral"), MakeNode<TXMLPointData>);
        setDoc.LoadFromFile(DrawingData(QStringLiteral("Landmarks.xml")));
        set = setDoc.Root<TXMLPointData>();
        TXMLPredefinedStructures::RegisterRoot(pssDoc);
        pssDoc.LoadFromFile(DrawingData(QStringLiteral("Outlines.xml")));
        pss = pssDoc.Root<IXMLPredefinedStructures>();
    }
    // Gives the drawing the fixture's outlines and the colours of one side.
    void Prepare(TXMLDrawing& drawing, bool screen) const
    {
        drawing.SetPredefinedStructures(pss);
        drawing.SetColor(screen ? kColor32 : TColor32(kColor));
        drawing.SetFillColor(screen ? kFill32 : TColor32(kFill));
    }
    // The words of the golden images; the labels are added where a test wants them.
    static QStringList Words() { return {"Curves", "CurveHatches", "Fill"}; }
};

// The number of pixels in which a and b differ by more than tolerance in a
// channel; every pixel when the sizes differ.
inline int DifferentPixels(const QImage& a, const QImage& b, int tolerance)
{
    if (a.size() != b.size())
        return std::max(a.width() * a.height(), b.width() * b.height());
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance)
                ++n;
        }
    return n;
}

// Whether the golden images are to be written afresh (KALVO_UPDATE_GOLDENS=1)
// instead of compared; a person looks at them before they are checked in.
inline bool UpdateGoldens()
{
    return qEnvironmentVariableIntValue("KALVO_UPDATE_GOLDENS") == 1;
}

// Compares image with the golden of that name, or writes it when goldens are
// being updated. Returns the number of differing pixels (0 when written).
inline int CompareWithGolden(const QImage& image, const QString& name, int tolerance)
{
    const QString path = DrawingData(name);
    if (UpdateGoldens()) {
        image.save(path, "PNG");
        return 0;
    }
    QImage golden(path);
    if (golden.isNull())
        return image.width() * image.height();
    return DifferentPixels(image.convertToFormat(QImage::Format_RGB32), golden.convertToFormat(QImage::Format_RGB32),
                           tolerance);
}
