// The demo patient's lateral X-ray pictures drawn through the picture filter
// program in a QOpenGLWidget, against a bare QOpenGLWidget's first paint (run
// under xvfb-run). Three ratios: the first paint (texture upload and filter
// build included), the full redraw after a landmark moved (the stage's landmark
// set recomputed, then repainted), and a pan's redraw (translation only).
// The tracing lists of the main view are not part of these paints.

#include "analysis/DemoPatient.h"
#include "Picture.h"
#include "Point.h"
#include "Shader.h"
#include "Stage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLWidget>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRuns = 15;

// A view of the world at 20 units a pixel, drawing what paint draws.
class TBenchView : public QOpenGLWidget {
public:
    std::function<void()> init, paint;
    double panX = 0;

protected:
    void initializeGL() override
    {
        glEnable(GL_TEXTURE_2D);
        if (init)
            init();
    }
    void paintGL() override
    {
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        const double s = 20;
        glOrtho(-width() * s / 2, width() * s / 2, -height() * s / 2, height() * s / 2, -100, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslated(panX, 2000, 0);
        if (paint)
            paint();
    }
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds from showing a new view to its first frame read back.
double FirstPaint(const std::function<void(TBenchView&)>& setup)
{
    TBenchView view;
    view.resize(800, 600);
    if (setup)
        setup(view);
    QElapsedTimer t;
    t.start();
    view.show();
    view.grabFramebuffer();
    return double(t.nsecsElapsed()) / 1e6;
}

double Repaint(TBenchView& view, const std::function<void()>& change)
{
    QElapsedTimer t;
    t.start();
    change();
    view.grabFramebuffer();
    return double(t.nsecsElapsed()) / 1e6;
}

// The demo's lateral pictures placed by their corners and filtered.
struct TPictures {
    TShippedDefinitions shipped;
    TDemoPatient demo{shipped};
    std::unique_ptr<TShader> shader;

    void Load()
    {
        shader = std::make_unique<TShader>();
        shader->CreateTextureShader();
        for (const IXMLStagePtr& s : demo.Stages()) {
            const IXMLPicturePtr xray = s->Lateral()->Xray();
            xray->SetFilename(QStringLiteral(KALVO_SOURCE_DIR "/examples/DemoXray.bmp"));
            xray->Load();
        }
    }
    void Draw() const
    {
        for (const IXMLStagePtr& s : demo.Stages()) {
            const IXMLPointDataPtr set = s->Lateral();
            const IXMLPicturePtr xray = set->Xray();
            const IXMLPointPtr r1 = set->GetPoint("re1"), r2 = set->GetPoint("re2"), r3 = set->GetPoint("re3");
            if (!xray->HasImage() || !r1 || !r2 || !r3)
                continue;
            glColor4f(1, 1, 1, 1);
            shader->TextureShaderBegin(0, 0, 1, false);
            const TVector4f average = xray->GetAverageLuminance();
            shader->ShaderParamAverageLuminance(average[0], average[1], average[2]);
            shader->ShaderParamColorFilter(1, 1, 1);
            glBindTexture(GL_TEXTURE_2D, xray->GetTextureId());
            glBegin(GL_QUADS);
            glTexCoord2f(1, 0);
            glVertex2d(r2->GetX() + r3->GetX() - r1->GetX(), r2->GetY() + r3->GetY() - r1->GetY());
            glTexCoord2f(0, 0);
            glVertex2d(r2->GetX(), r2->GetY());
            glTexCoord2f(0, 1);
            glVertex2d(r1->GetX(), r1->GetY());
            glTexCoord2f(1, 1);
            glVertex2d(r3->GetX(), r3->GetY());
            glEnd();
            glBindTexture(GL_TEXTURE_2D, 0);
            shader->ShaderEnd();
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TPictures pictures;

    std::vector<double> bare, first, moved, panned;
    for (int i = 0; i < kRuns; ++i) {
        bare.push_back(FirstPaint(nullptr));
        first.push_back(FirstPaint([&pictures](TBenchView& v) {
            v.init = [&pictures] { pictures.Load(); };
            v.paint = [&pictures] { pictures.Draw(); };
        }));
    }

    TBenchView view;
    view.resize(800, 600);
    view.init = [&pictures] { pictures.Load(); };
    view.paint = [&pictures] { pictures.Draw(); };
    view.show();
    view.grabFramebuffer();
    const IXMLStagePtr stage = pictures.demo.Stages().back();
    const IXMLPointPtr n = stage->Lateral()->GetPoint("n");
    for (int i = 0; i < kRuns; ++i) {
        moved.push_back(Repaint(view, [&] {
            n->SetX(n->GetX() + (i % 2 ? -100 : 100));
            stage->Lateral()->Update(pictures.shipped.pss, stage->ChildText("Type"));
        }));
        panned.push_back(Repaint(view, [&] { view.panX += 100; }));
    }

    const double base = Median(bare);
    std::printf("bare QOpenGLWidget first paint: %.2f ms\n", base);
    std::printf("first paint of the demo's lateral pictures / bare first paint: %.2f\n", Median(first) / base);
    std::printf("redraw after a landmark moved / bare first paint: %.2f\n", Median(moved) / base);
    std::printf("pan redraw / bare first paint: %.2f\n", Median(panned) / base);
    return 0;
}
