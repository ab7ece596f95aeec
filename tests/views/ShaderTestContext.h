#pragma once
// A compatibility-profile GL context (Mesa under a virtual X server) with a
// framebuffer object to draw into and read back, for the picture filter and the
// photo warp tests. The projection maps a world rectangle onto the target.

#include <QOpenGLFramebufferObject>
#include <gtest/gtest.h>

#include "OffscreenGL.h"

#include <GL/gl.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace shader_test {

using TRgba = std::array<int, 4>;

class TShaderGLTarget : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MakeOffscreenGLCurrent(context, surface));
    }
    void TearDown() override
    {
        glFinish();
        fbo.reset();
        context.doneCurrent();
    }

    // A width x height target showing the world rectangle from (left, bottom) at
    // unitsPerPixel, cleared to transparent black.
    void Target(int width, int height, double left = -1, double bottom = -1, double unitsPerPixel = 0)
    {
        fbo = std::make_unique<QOpenGLFramebufferObject>(width, height, QOpenGLFramebufferObject::NoAttachment,
                                                         GL_TEXTURE_2D, GL_RGBA8);
        ASSERT_TRUE(fbo->isValid());
        ASSERT_TRUE(fbo->bind());
        W = width;
        H = height;
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        if (unitsPerPixel > 0)
            glOrtho(left, left + width * unitsPerPixel, bottom, bottom + height * unitsPerPixel, -100, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        Clear();
    }
    void Clear()
    {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Every pixel as RGBA bytes, row 0 at the bottom.
    std::vector<TRgba> Pixels() const
    {
        std::vector<unsigned char> bytes(size_t(W) * size_t(H) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        std::vector<TRgba> out(size_t(W) * size_t(H));
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
        return out;
    }
    TRgba Pixel(int x, int y) const { return Pixels()[size_t(y) * size_t(W) + size_t(x)]; }

    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    int W = 0, H = 0;
};

} // namespace shader_test
