/*
 * Draws a drawing by walking its structure elements in document order and handing each enabled one
 * its landmarks, colours and conditions. Screen and paper each have an outline pass and a fill
 * pass, and a fill pass does nothing unless "Fill" is among the conditions. Whether a structure
 * takes part is decided by a small expression evaluator that works on the same condition list.
 * Structures read the names of their landmarks from their "Point" children. The walk depends on
 * the element names registered for the drawing, since only those are bound as structures.
 */
#include "Drawing.h"

#include "DrawingSettings.h"
#include "KalvoErrors.h"
#include "NodeWalk.h"

#include <cmath>

#include <vector>

namespace {

// Element names bound to TXMLStructure by RegisterChildNodes. StructureFrom passes over an element
// that is not bound to a structure class, so a new kind has to be added here to be drawn.
const char* const kStructureKinds[] = {
    "ReferenceLine", "Line", "GuideLine", "Curve", "Tooth",
    "Point", "SurgicalCut", "Text", "Arch", "Hatch",
};

const char* const kPoint = "Point";

// The first element from node on that is bound to a structure class; element
// names that are not structure kinds are passed over, so an unknown element
// never ends a walk early.
IXMLStructurePtr StructureFrom(IXMLNodePtr node)
{
    for (; node; node = NextSiblingElement(node.get()))
        if (auto s = std::dynamic_pointer_cast<IXMLStructure>(node))
            return s;
    return nullptr;
}

// Moves each of red, green and blue the given share of the way to 255, rounded
// down; the bits above blue, green and red are kept as they are.
quint32 Lighter(quint32 color, double share)
{
    quint32 out = color & 0xFF000000u;
    for (int shift : {0, 8, 16}) {
        const quint32 c = (color >> shift) & 0xFFu;
        // With share 0.4 a channel of 200 gains 0.4 * 55 = 22 and becomes 222. For shares from 0
        // to 1 the sum stays within 255, so no channel spills into the next.
        const quint32 l = c + static_cast<quint32>(std::floor(share * (255 - c)));
        out |= l << shift;
    }
    return out;
}

// NextConditionToken: the token at the front of the remaining text and the
// position after it. A word runs up to the next "(", ")", "+" or "|".
struct TConditionToken {
    enum Kind { End, Open, Close, And, Or, Word } kind = End;
    QString word;
};

bool IsOperatorChar(QChar c)
{
    return c == u'(' || c == u')' || c == u'+' || c == u'|';
}

// Splits "A+(B|C)" into A, And, Open, B, Or, C, Close and End. Blanks do not separate tokens and
// stay part of the word. Each call except the one that returns End moves pos forward, which is
// what ends the caller's loop.
TConditionToken NextConditionToken(const QString& text, qsizetype& pos)
{
    TConditionToken t;
    if (pos >= text.size())
        return t;
    const QChar c = text.at(pos);
    if (IsOperatorChar(c)) {
        ++pos;
        t.kind = c == u'(' ? TConditionToken::Open
               : c == u')' ? TConditionToken::Close
               : c == u'+' ? TConditionToken::And
                           : TConditionToken::Or;
        return t;
    }
    const qsizetype start = pos;
    while (pos < text.size() && !IsOperatorChar(text.at(pos)))
        ++pos;
    t.kind = TConditionToken::Word;
    t.word = text.mid(start, pos - start);
    return t;
}

} // namespace

// Evaluates strictly from left to right, without precedence between "+" and "|". "A|B+C" means
// (A|B)+C: with only A present it is false, although A|(B+C) would be true. An empty expression is
// true because a level starts out true.
bool EvaluateCondition(const QString& expression, const QStringList& conditions)
{
    struct Level {
        bool value = true;
        // Belongs to its level, so in "A|(B+C)" the pending "|" survives the bracket and joins A
        // with the result of the group. It stays in force until the next "+" on that level.
        bool orPending = false;
        void Combine(bool c) { value = orPending ? (value || c) : (value && c); }
    };
    // Grows as needed: deeper nesting than the usual few levels is still evaluated.
    std::vector<Level> levels(1);
    qsizetype pos = 0;
    for (;;) {
        const TConditionToken t = NextConditionToken(expression, pos);
        switch (t.kind) {
        case TConditionToken::End:
            // A group still open at the end does not contribute.
            return levels.front().value;
        case TConditionToken::Word:
            levels.back().Combine(ConditionListHas(conditions, t.word));
            break;
        case TConditionToken::And:
            levels.back().orPending = false;
            break;
        case TConditionToken::Or:
            levels.back().orPending = true;
            break;
        case TConditionToken::Open:
            levels.emplace_back();
            break;
        case TConditionToken::Close:
            // An unmatched ")" is ignored: the outermost level must remain, as it holds the
            // result.
            if (levels.size() > 1) {
                const bool inner = levels.back().value;
                levels.pop_back();
                levels.back().Combine(inner);
            }
            break;
        }
    }
}

// ---- TXMLStructure ----

QString TXMLStructure::GetName() const
{
    return NodeName();
}

QString TXMLStructure::GetStyle() const
{
    return GetAttribute(QStringLiteral("Style"));
}

int TXMLStructure::GetWeight() const
{
    const QString text = GetAttribute(QStringLiteral("Weight"));
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // Empty text fails the conversion as well, so a structure without a usable weight throws
    // instead of getting a default.
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

IXMLNodePtr TXMLStructure::GetFirstPoint() const
{
    return ChildNode(QString::fromLatin1(kPoint));
}

IXMLNodePtr TXMLStructure::GetNextPoint(const IXMLNodePtr& current) const
{
    if (!current || !current->IsBound() || !IsBound())
        return nullptr;
    // Looks for the next sibling named "Point", so other elements between two points do not end
    // the walk.
    const pugi::xml_node next = current->Node().next_sibling(kPoint);
    return next ? OwnerDocument()->Bind(next) : nullptr;
}

int TXMLStructure::GetPointCount() const
{
    if (!IsBound())
        return 0;
    int n = 0;
    for (pugi::xml_node c = Node().child(kPoint); c; c = c.next_sibling(kPoint))
        ++n;
    return n;
}

// The index counts from 0, and an index out of range gives null. Each call walks from the first
// point, so GetFirstPoint and GetNextPoint are cheaper for visiting all of them.
IXMLNodePtr TXMLStructure::GetPointNode(int index) const
{
    if (!IsBound() || index < 0)
        return nullptr;
    pugi::xml_node c = Node().child(kPoint);
    for (int i = 0; c && i < index; ++i)
        c = c.next_sibling(kPoint);
    return c ? OwnerDocument()->Bind(c) : nullptr;
}

QString TXMLStructure::GetPointName(int index) const
{
    const IXMLNodePtr p = GetPointNode(index);
    return p ? p->Text() : QString();
}

// A structure without points counts as complete, even when pd is null. With at least one point, a
// null pd gives false.
bool TXMLStructure::AllPointsExist(const IXMLPointDataPtr& pd) const
{
    if (!IsBound())
        return true;
    for (pugi::xml_node c = Node().child(kPoint); c; c = c.next_sibling(kPoint))
        if (!pd || !pd->GetPointExists(FromUtf8(c.text().get())))
            return false;
    return true;
}

// The point is a row vector multiplied from the left, so the shift sits in the third row. A matrix
// without rotation or scaling and with m[2][0] = 5 and m[2][1] = 7 takes (1,2) to (6,9).
void TXMLStructure::TransformPoint(const TAffineTransformation& at, double x, double y, double& tx,
                                   double& ty) const
{
    const TFloatMatrix& m = at.Matrix;
    tx = m[0][0] * x + m[1][0] * y + m[2][0];
    ty = m[0][1] * x + m[1][1] * y + m[2][1];
}

// A null string means the attribute is absent. Callers must use isNull() to tell that from an
// empty style, as isEmpty() is true for both.
QString TXMLStructure::DrawingStyle() const
{
    if (!HasAttribute(QStringLiteral("DrawingStyle")))
        return QString();
    // Present and empty is a style of its own (the cross of a "Point"): never null.
    const QString style = GetAttribute(QStringLiteral("DrawingStyle"));
    return style.isEmpty() ? QStringLiteral("") : style;
}

TColor32 TXMLStructure::GetLighterColor32(TColor32 color) const
{
    return Lighter(color, 0.4);
}

// scale is the share of the distance to white that remains: 1 keeps the colour and 0 gives white.
// With 0.75 a channel of 100 gains floor(0.25 * 155) = 38 and becomes 138. The top byte is
// cleared.
TColor TXMLStructure::GetLighterColor(TColor color, double scale) const
{
    return static_cast<TColor>(Lighter(static_cast<quint32>(color), 1.0 - scale) & 0x00FFFFFFu);
}

// ---- TXMLDrawing ----

void TXMLDrawing::RegisterChildNodes()
{
    TXMLNode::RegisterChildNodes();
    for (const char* kind : kStructureKinds)
        RegisterChildNode(QString::fromLatin1(kind), MakeNode<TXMLStructure>);
}

IXMLStructurePtr TXMLDrawing::GetFirstStructure() const
{
    return IsBound() ? StructureFrom(FirstChildElement(*this)) : nullptr;
}

IXMLStructurePtr TXMLDrawing::GetNextStructure(const IXMLStructurePtr& current) const
{
    if (!current || !IsBound())
        return nullptr;
    return StructureFrom(NextSiblingElement(current.get()));
}

TColor32 TXMLDrawing::GetLighterColor32(TColor32 color) const
{
    return Lighter(color, 0.4);
}

// An exclusion wins over the structure's own condition: for Id "7" the entry "Exclude7" turns it
// off before "Condition" is read. A structure with an empty condition is enabled.
bool TXMLDrawing::IsStructureEnabled(const IXMLStructurePtr& structure, const QStringList& conditions) const
{
    if (!structure)
        return false;
    if (ConditionListHas(conditions, QStringLiteral("Exclude") + structure->GetAttribute(QStringLiteral("Id"))))
        return false;
    return EvaluateCondition(structure->GetAttribute(QStringLiteral("Condition")), conditions);
}

// Document order is also painting order, so a later structure is drawn after, and may cover, an
// earlier one.
void TXMLDrawing::GLDraw(const IXMLPointDataPtr& pd, const QStringList& conditions, quint32 fontBase)
{
    for (IXMLStructurePtr s = GetFirstStructure(); s; s = GetNextStructure(s))
        if (IsStructureEnabled(s, conditions))
            s->GLDraw(pd, FColor, FFillColor, FPredefinedStructures, conditions, fontBase);
}

void TXMLDrawing::GLDrawFill(const IXMLPointDataPtr& pd, const QStringList& conditions)
{
    if (!ConditionListHas(conditions, QStringLiteral("Fill")))
        return;
    for (IXMLStructurePtr s = GetFirstStructure(); s; s = GetNextStructure(s))
        if (IsStructureEnabled(s, conditions))
            s->GLDrawFill(pd, FColor, FFillColor, FPredefinedStructures);
}

// On paper the two colours hold window colours.
void TXMLDrawing::Print(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                        const QStringList& conditions)
{
    for (IXMLStructurePtr s = GetFirstStructure(); s; s = GetNextStructure(s))
        if (IsStructureEnabled(s, conditions))
            s->Print(canvas, at, pd, TColor(FColor), TColor(FFillColor), FPredefinedStructures, conditions);
}

// Applies the same filter and order as Print, so a structure left out of the outline pass is left
// out of the fill as well.
void TXMLDrawing::PrintFill(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                            const QStringList& conditions)
{
    if (!ConditionListHas(conditions, QStringLiteral("Fill")))
        return;
    for (IXMLStructurePtr s = GetFirstStructure(); s; s = GetNextStructure(s))
        if (IsStructureEnabled(s, conditions))
            s->PrintFill(canvas, at, pd, TColor(FColor), TColor(FFillColor), FPredefinedStructures);
}
