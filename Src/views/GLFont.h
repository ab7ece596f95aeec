#pragma once
// The bitmap font of the OpenGL views: character codes 32 to 127 of a bold
// monospaced face, 12 pixels high, each glyph a bitmap drawn at the raster position.

#include <QStringView>

#include <vector>

constexpr int kFontFirst = 32;
constexpr int kFontCount = 96;

struct TGLGlyph {
    int Width = 1;
    int Height = 1;
    int Descent = 0;
    int Advance = 0;
    // glBitmap's layout: rows bottom-up, one byte per 8 columns, most significant bit leftmost.
    std::vector<unsigned char> Bits;
};

// The glyphs of codes kFontFirst .. kFontFirst + kFontCount - 1, made once (the
// application's fonts must be available).
const std::vector<TGLGlyph>& FontGlyphs();

// The display lists of the font in the current context, one per glyph; the first
// of them, or 0 when none could be made.
unsigned BuildFontLists();

// Draws text at the raster position as one image in the colour argb (alpha in the
// top byte, then red, green, blue); a character outside the font shows as "?".
// The image goes into the commands themselves, so that a display list being
// compiled holds it whole, and no bitmap does: Mesa 22 turns each bitmap of a
// display list into a texture of its own, and with bitmaps in the views' lists
// (compiled there or called through the font's lists) its heap came apart, which
// crashed or hung the views under tcmalloc.
void DrawLabel(QStringView text, unsigned argb);
