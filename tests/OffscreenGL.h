#pragma once
// The offscreen GL context of the tests that draw without a window: Mesa's
// compatibility profile 2.1 under the virtual X server, as the views use it.

#include "GLDriverPin.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Creates context (samples as QSurfaceFormat counts them, -1 for the default)
// and makes it current on surface, created for it. The driver then stays loaded
// until the process ends, so LeakSanitizer can still name it at exit.
inline bool MakeOffscreenGLCurrent(QOpenGLContext& context, QOffscreenSurface& surface, int samples = -1)
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setSamples(samples);
    context.setFormat(format);
    if (!context.create())
        return false;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface))
        return false;
    KeepGLDriverLoaded();
    return true;
}
