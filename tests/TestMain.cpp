#include <gtest/gtest.h>
#ifdef KALVO_GUI_TESTS
#include "OffscreenGL.h"

#include <QApplication>
using TestApplication = QApplication;

// Loads the GL driver before the first test and keeps it to the end. The driver
// is unloaded with the last context, and a leak inside it then loses its module
// name, which the suppressions need. Which test makes the first context depends
// on how the cases are split among processes, so no fixture can be relied on.
static void KeepGLDriverFromTheStart()
{
    QOpenGLContext context;
    QOffscreenSurface surface;
    if (MakeOffscreenGLCurrent(context, surface))
        context.doneCurrent();
}
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
static void KeepGLDriverFromTheStart() {}
#endif

// One application object for every test of a suite: Qt's file, text and image
// classes expect one to exist.
int main(int argc, char** argv)
{
    TestApplication app(argc, argv);
    KeepGLDriverFromTheStart();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
