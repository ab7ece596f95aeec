#pragma once
// A compatibility-profile GL context rendering into a framebuffer object, with
// an orthographic world view of 1 pixel = 20 world units (y upward) and
// smoothing off, for drawing routines that issue immediate-mode primitives.
// World (20 i, 20 j) is the centre of pixel column i, row j counted from the
// bottom. Also: a small bitmap font of display lists, and GL feedback capture.

#include "OffscreenGL.h"

#include <QImage>
#include <QOpenGLFramebufferObject>
#include <QPainter>

#include <GL/gl.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <array>
#include <cmath>
#include <memory>
#include <vector>

// While it lives, the memory allocated on this thread is left out of the leak
// check: Mesa keeps buffers of feedback mode and bitmap text beyond the end of
// a context, in memory the leak checker cannot trace back to the driver.
class TDriverLeakPause {
public:
#if defined(__SANITIZE_ADDRESS__)
    TDriverLeakPause() { __lsan_disable(); }
    ~TDriverLeakPause() { __lsan_enable(); }
#endif
};

class TGLTarget {
    TDriverLeakPause pause;

public:
    static constexpr double kUnitsPerPixel = 20;

    // A white target of width x height pixels whose bottom-left pixel centre is
    // world (x0, y0). Check Ok() before drawing.
    TGLTarget(int width, int height, double x0 = 0, double y0 = 0) : width(width), height(height), x0(x0), y0(y0)
    {
        if (!MakeCurrent())
            return;
        fbo = std::make_unique<QOpenGLFramebufferObject>(width, height);
        if (!fbo->isValid() || !fbo->bind())
            return;
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        const double half = kUnitsPerPixel / 2;
        glOrtho(x0 - half, x0 - half + width * kUnitsPerPixel, y0 - half, y0 - half + height * kUnitsPerPixel, -1,
                1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_POLYGON_SMOOTH);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_DITHER);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glLineWidth(1);
        Clear();
        ok = true;
    }
    ~TGLTarget()
    {
        if (!MakeCurrent())
            return;
        if (fontLists)
            glDeleteLists(fontLists, 256);
        fbo.reset();
        QOpenGLContext::currentContext()->doneCurrent();
    }
    TGLTarget(const TGLTarget&) = delete;
    TGLTarget& operator=(const TGLTarget&) = delete;

    bool Ok() const { return ok; }
    // White, opaque; blending then leaves the alpha channel opaque, so that the
    // image read back is the colour seen.
    void Clear()
    {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    }
    // What was drawn, top row first, opaque RGB.
    QImage Image() const
    {
        glFinish();
        return fbo->toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The pixel that holds world (x, y), as (column, row from the top).
    QPoint PixelOf(double x, double y) const
    {
        return QPoint(int(std::lround((x - x0) / kUnitsPerPixel)),
                      height - 1 - int(std::lround((y - y0) / kUnitsPerPixel)));
    }

    // The first of 256 display lists, one per character code: codes 32 to 127
    // draw the glyph of a small bitmap font and advance 7 pixels; every other
    // code draws a solid 9 x 12 marker block. The value to pass as a font base
    // (the list of code 32) is FontLists() + 32.
    GLuint FontLists()
    {
        if (fontLists)
            return fontLists;
        fontLists = glGenLists(256);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        static const GLubyte block[24] = {0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80,
                                          0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80};
        for (int code = 0; code < 256; ++code) {
            glNewList(fontLists + GLuint(code), GL_COMPILE);
            // A list of a bitmap alone goes into Mesa's glyph atlas, which it
            // does not free before the process ends; this no-op keeps it out.
            glNormal3f(0, 0, 1);
            if (code >= 32 && code <= 127) {
                const std::vector<GLubyte> bits = Glyph(char(code));
                glBitmap(kGlyphWidth, kGlyphHeight, 0, 2, kGlyphWidth, 0, bits.data());
            } else {
                glBitmap(9, 12, 0, 0, 10, 0, block);
            }
            glEndList();
        }
        return fontLists;
    }

    // The primitives drawn by draw, from GL feedback mode, as world coordinates.
    struct TPrimitive {
        enum Kind { Point, Line, Polygon, Bitmap, Image } kind = Point;
        // x, y, z of each vertex in world units.
        std::vector<std::array<double, 3>> vertices;
    };
    template <class F>
    std::vector<TPrimitive> Feedback(F&& draw)
    {
        std::vector<GLfloat> buffer(1 << 20);
        glFeedbackBuffer(GLsizei(buffer.size()), GL_3D, buffer.data());
        glRenderMode(GL_FEEDBACK);
        draw();
        const GLint n = glRenderMode(GL_RENDER);
        std::vector<TPrimitive> out;
        auto vertex = [&](GLint& i) {
            const double wx = buffer[size_t(i)], wy = buffer[size_t(i) + 1], wz = buffer[size_t(i) + 2];
            i += 3;
            const double half = kUnitsPerPixel / 2;
            return std::array<double, 3>{x0 - half + wx * kUnitsPerPixel, y0 - half + wy * kUnitsPerPixel,
                                         1 - 2 * wz};
        };
        for (GLint i = 0; i < n;) {
            const GLint token = GLint(buffer[size_t(i++)]);
            TPrimitive p;
            switch (token) {
            case GL_POINT_TOKEN:
                p.kind = TPrimitive::Point;
                p.vertices.push_back(vertex(i));
                break;
            case GL_LINE_TOKEN:
            case GL_LINE_RESET_TOKEN:
                p.kind = TPrimitive::Line;
                p.vertices.push_back(vertex(i));
                p.vertices.push_back(vertex(i));
                break;
            case GL_POLYGON_TOKEN: {
                p.kind = TPrimitive::Polygon;
                const GLint count = GLint(buffer[size_t(i++)]);
                for (GLint k = 0; k < count; ++k)
                    p.vertices.push_back(vertex(i));
                break;
            }
            case GL_BITMAP_TOKEN:
            case GL_COPY_PIXEL_TOKEN:
                p.kind = TPrimitive::Bitmap;
                p.vertices.push_back(vertex(i));
                break;
            case GL_DRAW_PIXEL_TOKEN:
                p.kind = TPrimitive::Image;
                p.vertices.push_back(vertex(i));
                break;
            case GL_PASS_THROUGH_TOKEN:
                ++i;
                continue;
            default:
                return out;
            }
            out.push_back(std::move(p));
        }
        return out;
    }

    const int width, height;
    const double x0, y0;

private:
    static constexpr int kGlyphWidth = 7, kGlyphHeight = 11;

    // The glyph as GL bitmap rows, bottom row first, one byte per row.
    static std::vector<GLubyte> Glyph(char c)
    {
        QImage image(kGlyphWidth, kGlyphHeight, QImage::Format_Grayscale8);
        image.fill(0);
        {
            QPainter p(&image);
            QFont font(QStringLiteral("DejaVu Sans Mono"));
            font.setPixelSize(10);
            font.setStyleStrategy(QFont::NoAntialias);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(QRect(0, 0, kGlyphWidth, kGlyphHeight), Qt::AlignLeft | Qt::AlignTop, QString(QChar(c)));
        }
        std::vector<GLubyte> bits;
        for (int row = kGlyphHeight - 1; row >= 0; --row) {
            GLubyte b = 0;
            for (int col = 0; col < kGlyphWidth; ++col)
                if (qGray(image.pixel(col, row)) > 127)
                    b |= GLubyte(0x80 >> col);
            bits.push_back(b);
        }
        return bits;
    }

    // One context for the whole test program, never destroyed: contexts are
    // slow to make, and the driver's memory is then allocated once.
    static bool MakeCurrent()
    {
        static auto* surface = new QOffscreenSurface;
        static QOpenGLContext* context = [] {
            auto* c = new QOpenGLContext;
            return MakeOffscreenGLCurrent(*c, *surface, 0) ? c : nullptr;
        }();
        return context && context->makeCurrent(surface);
    }

    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    GLuint fontLists = 0;
    bool ok = false;
};
