#include "GLFont.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <GL/gl.h>

#include <algorithm>

namespace {

QFont ViewFont()
{
    QFont font(QStringLiteral("Liberation Mono"));
    font.setPixelSize(12);
    font.setBold(true);
    if (!QFontInfo(font).family().contains(QStringLiteral("Liberation Mono"), Qt::CaseInsensitive)) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(12);
        font.setBold(true);
    }
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

TGLGlyph MakeGlyph(const QFont& font, const QFontMetrics& metrics, QChar c)
{
    TGLGlyph g;
    g.Advance = metrics.horizontalAdvance(c);
    g.Width = std::max(g.Advance, 1);
    g.Height = metrics.height();
    g.Descent = metrics.descent();
    QImage image(g.Width, g.Height, QImage::Format_Grayscale8);
    image.fill(0);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(0, g.Height - g.Descent, QString(c));
    }
    const int stride = (g.Width + 7) / 8;
    g.Bits.assign(size_t(stride) * size_t(g.Height), 0);
    for (int row = 0; row < g.Height; ++row) {
        const uchar* line = image.constScanLine(g.Height - 1 - row);
        for (int col = 0; col < g.Width; ++col)
            if (line[col] >= 128)
                g.Bits[size_t(row) * size_t(stride) + size_t(col / 8)] |= uchar(0x80 >> (col % 8));
    }
    return g;
}

// Glyph rows are packed to the byte.
class TPackedRows {
public:
    TPackedRows()
    {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &FAlignment);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~TPackedRows() { glPixelStorei(GL_UNPACK_ALIGNMENT, FAlignment); }
    TPackedRows(const TPackedRows&) = delete;
    TPackedRows& operator=(const TPackedRows&) = delete;

private:
    GLint FAlignment = 4;
};

void DrawGlyph(const TGLGlyph& g)
{
    glBitmap(g.Width, g.Height, 0, GLfloat(g.Descent), GLfloat(g.Advance), 0, g.Bits.data());
}

} // namespace

const std::vector<TGLGlyph>& FontGlyphs()
{
    static const std::vector<TGLGlyph> glyphs = [] {
        const QFont font = ViewFont();
        const QFontMetrics metrics(font);
        std::vector<TGLGlyph> out;
        out.reserve(kFontCount);
        for (int i = 0; i < kFontCount; ++i)
            out.push_back(MakeGlyph(font, metrics, QChar(char16_t(kFontFirst + i))));
        return out;
    }();
    return glyphs;
}

unsigned BuildFontLists()
{
    const std::vector<TGLGlyph>& glyphs = FontGlyphs();
    const GLuint base = glGenLists(kFontCount);
    if (base == 0)
        return 0;
    const TPackedRows packed;
    for (int i = 0; i < kFontCount; ++i) {
        glNewList(base + GLuint(i), GL_COMPILE);
        DrawGlyph(glyphs[size_t(i)]);
        glEndList();
    }
    return base;
}

void DrawLabel(QStringView text, unsigned argb)
{
    const std::vector<TGLGlyph>& glyphs = FontGlyphs();
    std::vector<const TGLGlyph*> shown;
    int width = 0, height = 1, descent = 0;
    for (const char32_t c : text.toUcs4()) {
        const char32_t code = c >= char32_t(kFontFirst) && c < char32_t(kFontFirst + kFontCount) ? c : U'?';
        const TGLGlyph* g = &glyphs[size_t(code - kFontFirst)];
        shown.push_back(g);
        width += g->Advance;
        height = std::max(height, g->Height);
        descent = std::max(descent, g->Descent);
    }
    if (shown.empty() || width <= 0)
        return;
    // Rows bottom-up as glDrawPixels reads them; the glyphs' set bits in the colour,
    // everything else transparent.
    const unsigned char rgba[4] = {uchar(argb >> 16), uchar(argb >> 8), uchar(argb), uchar(argb >> 24)};
    std::vector<unsigned char> image(size_t(width) * size_t(height) * 4, 0);
    int left = 0;
    for (const TGLGlyph* g : shown) {
        const int stride = (g->Width + 7) / 8;
        const int below = descent - g->Descent;
        for (int row = 0; row < g->Height; ++row)
            for (int col = 0; col < g->Width && left + col < width; ++col)
                if (g->Bits[size_t(row) * size_t(stride) + size_t(col / 8)] & (0x80 >> (col % 8)))
                    std::copy(rgba, rgba + 4,
                              &image[(size_t(row + below) * size_t(width) + size_t(left + col)) * 4]);
        left += g->Advance;
    }
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    // Only the glyphs' pixels are written, whatever the view's blending.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0);
    // The image's lower edge stands at the raster position, the descenders' line
    // rather than the baseline: the raster position cannot be moved down to the
    // baseline in a display list, where Mesa 22 drops the moves of empty bitmaps.
    glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glPopAttrib();
}
