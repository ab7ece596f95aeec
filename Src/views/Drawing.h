#pragma once
// The drawings of a regimen: one "Drawing" element per drawable view, an
// ordered list of structures, each naming landmarks of a landmark set and
// saying how they become strokes. Nothing drawn is cached here.

#include "KalvoCommon.h"
#include "PointDataIntf.h"
#include "XMLNode.h"

#include <QStringList>

#include <array>
#include <vector>

class QPainter;
class IXMLStructure;
using IXMLStructurePtr = std::shared_ptr<IXMLStructure>;

// One structure: the element name is its kind ("ReferenceLine", "Line",
// "GuideLine", "Curve", "Tooth", "Point", "SurgicalCut", "Text", "Arch", "Hatch").
class IXMLStructure : public virtual IXMLNode {
public:
    // The element name (the structure's kind); empty when unbound.
    virtual QString GetName() const = 0;
    // The attribute "Style" (a predefined structure's Id for a "Tooth"); empty when missing.
    virtual QString GetStyle() const = 0;
    // The attribute "Weight" as a whole number. Throws EConvertError when the
    // text is missing or not a whole number.
    virtual int GetWeight() const = 0;
    // The first child named "Point"; null when there is none.
    virtual IXMLNodePtr GetFirstPoint() const = 0;
    // The next sibling after current named "Point"; null after the last or for a null current.
    virtual IXMLNodePtr GetNextPoint(const IXMLNodePtr& current) const = 0;

    // ---- OpenGL: immediate-mode primitives in world units into the current
    // context; colours are TColor32 (channels divided by 256). Nothing is kept.
    // fontBase is the display list of character 32 of the view's font (0: no ids).
    // A structure whose landmarks are missing draws partly or not at all;
    // a "Hatch" whose "Weight" is not a whole number throws EConvertError.

    // Draws the structure by its kind; an unknown kind draws nothing.
    virtual void GLDraw(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                        const IXMLPredefinedStructuresPtr& pss, const QStringList& conditions,
                        quint32 fontBase) = 0;
    // The fill of a "Tooth" or a "SurgicalCut"; other kinds have none.
    virtual void GLDrawFill(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                            const IXMLPredefinedStructuresPtr& pss) = 0;
    virtual void GLDrawReferenceLine(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                                     const QStringList& conditions, quint32 fontBase) = 0;
    virtual void GLDrawLine(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                            const QStringList& conditions, quint32 fontBase) = 0;
    virtual void GLDrawGuideLine(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                                 const QStringList& conditions, quint32 fontBase) = 0;
    virtual void GLDrawCurve(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                             const QStringList& conditions, quint32 fontBase) = 0;
    virtual void GLDrawArch(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                            const QStringList& conditions, quint32 fontBase) = 0;
    virtual void GLDrawTooth(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                             const IXMLPredefinedStructuresPtr& pss, const QStringList& conditions,
                             quint32 fontBase) = 0;
    virtual void GLDrawPoint(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                             const QStringList& conditions, quint32 fontBase) = 0;
    virtual void GLDrawSurgicalCut(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                                   const QStringList& conditions, quint32 fontBase) = 0;
    virtual void GLDrawText(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                            quint32 fontBase) = 0;
    virtual void GLDrawHatch(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                             const QStringList& conditions, quint32 fontBase) = 0;
    virtual void GLDrawFillTooth(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                                 const IXMLPredefinedStructuresPtr& pss) = 0;
    virtual void GLDrawFillSurgicalCut(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor) = 0;

    // ---- Canvas: strokes on the painter through the world-to-device mapping at;
    // colours are window colours (0x00BBGGRR). The painter's pen colour, brush
    // and font size are set as the kinds need; pen width and font face stay the
    // caller's. Missing landmarks and a bad "Weight" behave as on screen.

    // Prints the structure by its kind with pen colour color; an unknown kind prints nothing.
    virtual void Print(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                       TColor color, TColor fillColor, const IXMLPredefinedStructuresPtr& pss,
                       const QStringList& conditions) = 0;
    // The fill of a "Tooth" or a "SurgicalCut" in a very light fillColor; other kinds have none.
    virtual void PrintFill(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                           TColor color, TColor fillColor, const IXMLPredefinedStructuresPtr& pss) = 0;
    virtual void PrintReferenceLine(QPainter& canvas, const TAffineTransformation& at,
                                    const IXMLPointDataPtr& pd, TColor color, TColor fillColor,
                                    const QStringList& conditions) = 0;
    virtual void PrintLine(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                           TColor color, TColor fillColor, const QStringList& conditions) = 0;
    virtual void PrintGuideLine(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                                TColor color, TColor fillColor) = 0;
    virtual void PrintCurve(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                            TColor color, TColor fillColor, const QStringList& conditions) = 0;
    virtual void PrintArch(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                           TColor color, TColor fillColor) = 0;
    virtual void PrintTooth(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                            TColor color, TColor fillColor, const IXMLPredefinedStructuresPtr& pss) = 0;
    virtual void PrintPoint(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                            TColor color, TColor fillColor, const QStringList& conditions) = 0;
    virtual void PrintSurgicalCut(QPainter& canvas, const TAffineTransformation& at,
                                  const IXMLPointDataPtr& pd, TColor color, TColor fillColor) = 0;
    virtual void PrintText(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                           TColor color, TColor fillColor) = 0;
    virtual void PrintHatch(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                            TColor color, TColor fillColor, const QStringList& conditions) = 0;
    virtual void PrintFillTooth(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                                TColor color, TColor fillColor, const IXMLPredefinedStructuresPtr& pss) = 0;
    virtual void PrintFillSurgicalCut(QPainter& canvas, const TAffineTransformation& at,
                                      const IXMLPointDataPtr& pd, TColor color, TColor fillColor) = 0;
};

class IXMLDrawing : public virtual IXMLNode {
public:
    // The first child element (text and comments passed over); null when there is none.
    virtual IXMLStructurePtr GetFirstStructure() const = 0;
    // The next child element after current; null after the last or for a null current.
    virtual IXMLStructurePtr GetNextStructure(const IXMLStructurePtr& current) const = 0;
    // Sets the outlines that "Tooth" structures are drawn with (kept in memory
    // only; null draws no tooth).
    virtual void SetPredefinedStructures(const IXMLPredefinedStructuresPtr& value) = 0;
    // The outline colour the next drawing call uses (0 until set; kept in memory only).
    virtual TColor32 GetColor() const = 0;
    virtual void SetColor(TColor32 value) = 0;
    // The fill colour the next drawing call uses (0 until set; kept in memory only).
    virtual TColor32 GetFillColor() const = 0;
    virtual void SetFillColor(TColor32 value) = 0;
    // The colour of a shadow on screen: red, green and blue each moved 40 % of
    // the way to 255 (rounded down), alpha kept.
    virtual TColor32 GetLighterColor32(TColor32 color) const = 0;

    // Draws the enabled structures in document order into the current GL
    // context with Color and FillColor as TColor32; fontBase as for a structure.
    virtual void GLDraw(const IXMLPointDataPtr& pd, const QStringList& conditions, quint32 fontBase) = 0;
    // The fills of the enabled structures; nothing unless conditions hold "Fill".
    virtual void GLDrawFill(const IXMLPointDataPtr& pd, const QStringList& conditions) = 0;
    // Prints the enabled structures in document order with Color and FillColor
    // read as window colours, world points mapped by at.
    virtual void Print(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                       const QStringList& conditions) = 0;
    // The printed fills of the enabled structures; nothing unless conditions hold "Fill".
    virtual void PrintFill(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                           const QStringList& conditions) = 0;
    // Sets the current GL colour: each channel of color divided by 256.
    virtual void GLSetColor(TColor32 color) const = 0;
};
using IXMLDrawingPtr = std::shared_ptr<IXMLDrawing>;

class TXMLStructure : public TXMLNode, public virtual IXMLStructure {
public:
    QString GetName() const override;
    QString GetStyle() const override;
    int GetWeight() const override;
    IXMLNodePtr GetFirstPoint() const override;
    IXMLNodePtr GetNextPoint(const IXMLNodePtr& current) const override;

    // The number of children named "Point".
    int GetPointCount() const;
    int PointCount() const { return GetPointCount(); }
    // The text of the index-th "Point" child (from 0); empty when there is none.
    QString GetPointName(int index) const;
    // The index-th "Point" child; null when there is none.
    IXMLNodePtr GetPointNode(int index) const;
    // True when every "Point" child names a landmark that is set in pd (also
    // for a structure without "Point" children); false for a null pd with points.
    bool AllPointsExist(const IXMLPointDataPtr& pd) const;
    // The image (tx, ty) of the world point (x, y) under the sheet mapping.
    void TransformPoint(const TAffineTransformation& at, double x, double y, double& tx, double& ty) const;
    // The shadow colour on screen, as the drawing's GetLighterColor32.
    TColor32 GetLighterColor32(TColor32 color) const;
    // A window colour made lighter for paper: each of red, green and blue c
    // becomes c + floor((1 - scale) * (255 - c)); the top byte of the result is 0.
    TColor GetLighterColor(TColor color, double scale) const;

    void GLDraw(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                const IXMLPredefinedStructuresPtr& pss, const QStringList& conditions,
                quint32 fontBase) override;
    void GLDrawFill(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                    const IXMLPredefinedStructuresPtr& pss) override;
    void GLDrawReferenceLine(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                             const QStringList& conditions, quint32 fontBase) override;
    void GLDrawLine(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                    const QStringList& conditions, quint32 fontBase) override;
    void GLDrawGuideLine(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                         const QStringList& conditions, quint32 fontBase) override;
    void GLDrawCurve(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                     const QStringList& conditions, quint32 fontBase) override;
    void GLDrawArch(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                    const QStringList& conditions, quint32 fontBase) override;
    void GLDrawTooth(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                     const IXMLPredefinedStructuresPtr& pss, const QStringList& conditions,
                     quint32 fontBase) override;
    void GLDrawPoint(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                     const QStringList& conditions, quint32 fontBase) override;
    void GLDrawSurgicalCut(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                           const QStringList& conditions, quint32 fontBase) override;
    void GLDrawText(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor, quint32 fontBase) override;
    void GLDrawHatch(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                     const QStringList& conditions, quint32 fontBase) override;
    void GLDrawFillTooth(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                         const IXMLPredefinedStructuresPtr& pss) override;
    void GLDrawFillSurgicalCut(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor) override;

    void Print(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd, TColor color,
               TColor fillColor, const IXMLPredefinedStructuresPtr& pss, const QStringList& conditions) override;
    void PrintFill(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd, TColor color,
                   TColor fillColor, const IXMLPredefinedStructuresPtr& pss) override;
    void PrintReferenceLine(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                            TColor color, TColor fillColor, const QStringList& conditions) override;
    void PrintLine(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd, TColor color,
                   TColor fillColor, const QStringList& conditions) override;
    void PrintGuideLine(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                        TColor color, TColor fillColor) override;
    void PrintCurve(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd, TColor color,
                    TColor fillColor, const QStringList& conditions) override;
    void PrintArch(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd, TColor color,
                   TColor fillColor) override;
    void PrintTooth(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd, TColor color,
                    TColor fillColor, const IXMLPredefinedStructuresPtr& pss) override;
    void PrintPoint(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd, TColor color,
                    TColor fillColor, const QStringList& conditions) override;
    void PrintSurgicalCut(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                          TColor color, TColor fillColor) override;
    void PrintText(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd, TColor color,
                   TColor fillColor) override;
    void PrintHatch(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd, TColor color,
                    TColor fillColor, const QStringList& conditions) override;
    void PrintFillTooth(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                        TColor color, TColor fillColor, const IXMLPredefinedStructuresPtr& pss) override;
    void PrintFillSurgicalCut(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                              TColor color, TColor fillColor) override;

    // ---- helpers of the GL routines ----

    // Sets the GL colour, made lighter first when "DrawingStyle" begins with "Sha".
    void SetStructureColor(TColor32 color) const;
    // The landmark's own Id at its place in the view's font, when conditions hold
    // "Ids", the point exists and fontBase is not 0. Characters outside 32..127
    // show as "?", so an id never calls a list outside the font.
    void DrawPointId(const IXMLPointPtr& point, const QStringList& conditions, quint32 fontBase) const;
    // A GL_LINES tick of half-length k centred on (x1, y1), across the direction
    // to (x2, y2); nothing when the points coincide or a value is not finite.
    void DrawTick(double x1, double y1, double x2, double y2, double k) const;
    // The piecewise cubic Bezier curve through all landmarks (all of which must
    // exist, at least three), its definition lines and ticks as conditions ask.
    void DrawBezierCurve(const IXMLPointDataPtr& pd, TColor32 color, const QStringList& conditions,
                         quint32 fontBase) const;
    // Each segment's four control points evaluated here in kBezierSteps pieces, one
    // line strip a segment; a segment with a coordinate that is not finite is left
    // out. No GL evaluator is used; leaves flat shading on.
    void DrawBezierSegments(const std::vector<std::array<float, 12>>& segments, TColor32 color) const;

    // ---- helpers of the canvas routines ----

    // Text at the rounded device point (x, y) as its top-left corner, 8 pt, in color, no background.
    void PrintLabel(QPainter& canvas, const QString& text, TColor color, double x, double y) const;
    // The name of each "Point" child whose landmark exists, at the landmark.
    void PrintPointIds(QPainter& canvas, const TAffineTransformation& at, TColor color,
                       const IXMLPointDataPtr& pd) const;
    // A tick of half-length k across the direction (x1, y1) to (x2, y2), in color
    // (lighter when "DrawingStyle" is "Shadow"); nothing without a direction.
    void PrintTick(QPainter& canvas, const TAffineTransformation& at, TColor color, double x1, double y1,
                   double x2, double y2, double k) const;
    // The Bezier curve through all landmarks in the current pen, ticks as conditions ask.
    void PrintBezierCurve(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                          const QStringList& conditions) const;
    // One segment (control points x0, y0 .. x3, y3 in world units) as ten device line pieces.
    void PrintBezierSegment(QPainter& canvas, const TAffineTransformation& at, const std::array<float, 12>& c) const;

    // The text of "DrawingStyle"; null when the attribute is missing.
    QString DrawingStyle() const;
};

class TXMLDrawing : public TXMLNode, public virtual IXMLDrawing {
public:
    IXMLStructurePtr GetFirstStructure() const override;
    IXMLStructurePtr GetNextStructure(const IXMLStructurePtr& current) const override;
    void SetPredefinedStructures(const IXMLPredefinedStructuresPtr& value) override { FPredefinedStructures = value; }
    const IXMLPredefinedStructuresPtr& PredefinedStructures() const { return FPredefinedStructures; }
    TColor32 GetColor() const override { return FColor; }
    void SetColor(TColor32 value) override { FColor = value; }
    TColor32 GetFillColor() const override { return FFillColor; }
    void SetFillColor(TColor32 value) override { FFillColor = value; }
    TColor32 GetLighterColor32(TColor32 color) const override;
    void GLDraw(const IXMLPointDataPtr& pd, const QStringList& conditions, quint32 fontBase) override;
    void GLDrawFill(const IXMLPointDataPtr& pd, const QStringList& conditions) override;
    void Print(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
               const QStringList& conditions) override;
    void PrintFill(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                   const QStringList& conditions) override;
    void GLSetColor(TColor32 color) const override;

    // Whether the structure is drawn under these condition words: false when the
    // list holds "Exclude" + its Id, else the value of its "Condition" (true when
    // empty or missing). A null structure is not drawn.
    bool IsStructureEnabled(const IXMLStructurePtr& structure, const QStringList& conditions) const;

protected:
    void RegisterChildNodes() override;

private:
    TColor32 FColor = 0;
    TColor32 FFillColor = 0;
    IXMLPredefinedStructuresPtr FPredefinedStructures;
};

// The value of a condition expression over the words of the list: words joined
// by "+" (and) and "|" (or), evaluated strictly left to right, with parentheses;
// true for an empty text. Blanks belong to the words; a ")" without its "(" is ignored.
bool EvaluateCondition(const QString& expression, const QStringList& conditions);
