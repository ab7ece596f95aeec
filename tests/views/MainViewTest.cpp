// The main tracing view under a virtual X server: the demo patient's tracings
// read back from the framebuffer, its mouse mapping, the hint of a regimen
// without drawings, statistics members, pictures and the definition inset.

#include "views/KoglViewFixture.h"

#include "DrawingSettings.h"
#include "Environment.h"
#include "KoglMainView.h"
#include "Picture.h"
#include "Point.h"
#include "Stages.h"
#include "TextureLib.h"
#include "ViewClasses.h"
#include "analysis/DemoPatient.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace kogl_fixture;

namespace {

// Colours of the demo's stage types after the view's division by 256, blended
// over white by line smoothing: "MA" red, "TA" purple.
bool IsStageRed(quint32 c)
{
    // Blending over white lifts the channels towards 255 but keeps green and blue equal: pure red
    // at half coverage reads (255, 127, 127) and passes, as 255 > 187. White fails the first test,
    // and purple fails the second because its blue stands far above its green.
    const int r = int(c >> 16) & 0xFF, g = int(c >> 8) & 0xFF, b = int(c) & 0xFF;
    return r > g + 60 && std::abs(g - b) < 30;
}
bool IsStagePurple(quint32 c)
{
    // Red and blue must stay close together and both stand at least 41 above green. A purple (128,
    // 0, 128) at half coverage reads (191, 127, 191) and passes. At a quarter coverage it reads
    // about (223, 191, 223) and fails, so a faint edge pixel does not count as a hit.
    const int r = int(c >> 16) & 0xFF, g = int(c >> 8) & 0xFF, b = int(c) & 0xFF;
    return std::abs(r - b) < 40 && r > g + 40 && b > g + 40;
}

// Whether a pixel within radius of (x, y) passes the test.
bool Near(const QImage& image, QPointF p, int radius, const std::function<bool(quint32)>& test)
{
    // Scans a square of side 2 * radius + 1, so radius 2 looks at 25 pixels. Positions outside the
    // image are skipped, which makes a point far off the image give false instead of an invalid
    // read.
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            // floor keeps a point just left of or above the image outside it: -0.5 becomes -1,
            // where a plain cast to int would give 0.
            const int x = int(std::floor(p.x())) + dx, y = int(std::floor(p.y())) + dy;
            if (x >= 0 && y >= 0 && x < image.width() && y < image.height() && test(Rgb(image, x, y)))
                return true;
        }
    return false;
}

// Wires a real view to the demo patient through pointers to the fixture's own members. GoogleTest
// builds a new fixture for each test, so changes to stages, landmarks or selector state in one
// test do not reach the next.
class MainView : public ::testing::Test {
protected:
    // Runs once, before the first fixture object and thus before the documents among its members
    // are constructed.
    static void SetUpTestSuite() { RegisterViewClasses(); }

    void SetUp() override
    {
        // The root class is registered before the file is loaded; the typed root is then fetched
        // further down with Root<IXMLEnvironment>().
        TXMLEnvironment::RegisterRoot(envDoc);
        envDoc.LoadFromFile(QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/Kalvo.cfg"));
        ps.Patient = demo.patient;
        ps.AnalysisView = AVLateral;
        ps.ImageView = IVXray;
        ps.State = SStage;
        ps.SelectView = SVAll;
        // Comes after the patient, view and state are set, because SelectStage also has the
        // selector determine its input pictures.
        SelectStage(2);
        view.PS = &ps;
        view.DS = &ds;
        view.Environment = envDoc.Root<IXMLEnvironment>();
        view.Regimens = &shipped.regimens;
        view.PredefinedStructures = shipped.pss;
        // The view leaves the drawing to these callbacks, and here they lead straight back to its
        // own render methods. Without them grabFramebuffer() would have no tracing to read.
        view.OnRender = [this] { view.RenderStd(); };
        view.OnRenderFast = [this] { view.RenderFast(); };
        view.OnRenderCurrent = [this] { view.RenderCurrent(); };
        // Notifications are recorded instead of shown, so that tests can check both their text and
        // their kind, or that none came.
        view.OnNotification = [this](QObject*, const QString& text, ENotification kind) {
            notes.emplace_back(text, kind);
        };
        view.SetZoomRatio(1);
        view.ResetWorld();
    }
    // The demo's tracings at a scale where their lines are apart.
    void ShowTracing()
    {
        // A failed ASSERT inside ShowView leaves that function alone; the calling test goes on. At
        // zoom 1.5 one pixel covers 30 world units, so the 900 pixels span 27000.
        ShowView(view, 900, 900);
        view.SetZoomRatio(1.5);
    }
    void SelectStage(int no)
    {
        // Making the stage current in the document is not enough: the selector keeps its own
        // current pictures and has to determine them again afterwards.
        demo.patient->Stages()->SetCurrent(demo.patient->GetStage(no));
        ps.DetermineInputPictures();
    }
    // The client pixel at which the world point is shown (no overlay transform).
    QPointF Screen(double x, double y) const
    {
        // s is the number of world units per pixel, 20 at zoom 1. With a 400 x 400 view, no
        // rotation and no translation, world (-2000, 2000) gives 200 - 100 = 100 across and 200 -
        // 100 = 100 down.
        const double s = view.ZoomRatio() * 20, a = view.Rotation * M_PI / 180;
        // The order matters: mirror first, then rotate, then translate, and scale last. Mirroring
        // after the rotation would turn the face the wrong way round.
        const double mx = ps.FaceOrientation == FORight ? -x : x;
        const double vx = std::cos(a) * mx - std::sin(a) * y + view.TranslationX;
        const double vy = std::sin(a) * mx + std::cos(a) * y + view.TranslationY;
        // World y grows upwards and pixel y downwards, hence the minus sign in the second
        // coordinate.
        return {view.width() / 2.0 + vx / s, view.height() / 2.0 - vy / s};
    }
    QPointF Landmark(int stage, const QString& id) const
    {
        const IXMLPointPtr p = demo.patient->GetStage(stage)->Lateral()->GetPoint(id);
        EXPECT_TRUE(p && p->GetExists()) << id.toStdString();
        return p ? Screen(p->GetX(), p->GetY()) : QPointF(-100, -100);
    }

    // The order of these members matters: demo is built from shipped, and view, which holds
    // pointers to shipped, ds and ps, is declared after them and therefore destroyed before them.
    TShippedDefinitions shipped;
    TDemoPatient demo{shipped};
    TXMLDocument envDoc;
    TDrawingSettings ds;
    TPatientSelector ps{QString()};
    TKOGLMainView view;
    std::vector<std::pair<QString, ENotification>> notes;
};

// Landmarks on the lateral tracing's lines that the treatment moved: the two
// stages' tracings are superimposed on the cranial base, where they coincide.
const QStringList kLandmarks = {"go", "isi", "sp", "na", "pg", "mla"};

} // namespace

TEST_F(MainView, StagesAreDrawnInTheirColoursAndShiftTogetherWithAPan)
{
    ShowTracing();
    const QImage before = view.grabFramebuffer();
    before.save(QDir::temp().filePath("kalvo-main-view.png"));
    // Both colours are looked for at their own stage's position, so a tracing drawn in the wrong
    // colour or superimposed wrongly is noticed.
    for (const QString& id : kLandmarks) {
        EXPECT_TRUE(Near(before, Landmark(1, id), 2, IsStageRed)) << "stage 1 " << id.toStdString();
        EXPECT_TRUE(Near(before, Landmark(2, id), 2, IsStagePurple)) << "stage 2 " << id.toStdString();
    }
    // Left button with Ctrl drags the whole scene. The pointer goes 40 pixels right and 20 up, and
    // the picture has to follow by the same amount.
    QTest::mousePress(&view, Qt::LeftButton, Qt::ControlModifier, QPoint(300, 300));
    QTest::mouseMove(&view, QPoint(340, 280));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::ControlModifier, QPoint(340, 280));
    const QImage after = view.grabFramebuffer();
    int compared = 0, equal = 0;
    // The bounds keep the shifted pixel inside the 900 x 900 image: x + 40 stays below 900 and y -
    // 20 starts at 20. The step of 3 gives 274 rows of 287 samples, 78638 in all.
    for (int y = 40; y < 860; y += 3)
        for (int x = 0; x < 860; x += 3) {
            ++compared;
            equal += Rgb(before, x, y) == Rgb(after, x + 40, y - 20) ? 1 : 0;
        }
    // At least 77852 of the 78638 samples must agree. An exact match is not asked for, since some
    // pixels may come out differently after the move.
    EXPECT_GT(equal, compared * 99 / 100);
    // Screen() reads the view's translation anew, so Landmark() now returns the panned positions.
    // This ties the translation stored by the drag to what is drawn.
    for (const QString& id : kLandmarks) {
        EXPECT_TRUE(Near(after, Landmark(1, id), 2, IsStageRed)) << id.toStdString();
        EXPECT_TRUE(Near(after, Landmark(2, id), 2, IsStagePurple)) << id.toStdString();
    }
    // The demo's regimens have drawings for this view, so no hint may have been raised.
    EXPECT_TRUE(notes.empty());
}

TEST_F(MainView, MouseMappingComparesTheWholeSet)
{
    // A combination must match as a whole, not merely contain a known button. Left with Ctrl
    // moves, but adding Shift gives TSNone, as do two buttons together or a double click. Plain
    // left depends on the mode, and Shift with left moves the overlay in MVMainReferenceFixer but
    // does nothing in MVNormal.
    struct Case {
        TShiftState shift;
        EModeView mode;
        ETransformationMode expected;
    };
    const Case cases[] = {
        {ssLeft | ssCtrl, MVInput, TSMove},
        {ssRight, MVNormal, TSZoom},
        {ssLeft | ssAlt, MVFixer, TSRotate},
        {ssLeft, MVNormal, TSMeasure},
        {ssLeft, MVInput, TSInput},
        {ssLeft, MVFixer, TSFixer},
        {ssLeft, MVToothFixer, TSToothFixer},
        {ssLeft, MVGridReferenceFixer, TSGridReferenceFixer},
        {ssLeft, MVReference, TSOverlayRotate},
        {ssLeft, MVMainReference, TSOverlayRotate},
        {ssLeft, MVReferenceFixer, TSOverlayRotate},
        {ssLeft, MVMainReferenceFixer, TSOverlayRotate},
        {ssLeft | ssShift, MVMainReferenceFixer, TSOverlayMove},
        {ssLeft | ssShift, MVNormal, TSNone},
        {ssLeft, MVGridReference, TSNone},
        {ssLeft | ssCtrl | ssShift, MVNormal, TSNone},
        {ssLeft | ssRight, MVNormal, TSNone},
        {ssRight | ssCtrl, MVNormal, TSNone},
        {ssMiddle, MVNormal, TSNone},
        {ssLeft | ssDouble, MVInput, TSNone},
    };
    for (const Case& c : cases) {
        // The view reads the mode through its PS pointer, so changing the selector is enough; no
        // window has to be shown.
        ps.ModeView = c.mode;
        EXPECT_EQ(view.GetTransformationMode(c.shift), c.expected) << c.shift << " " << c.mode;
    }
}

TEST_F(MainView, DefaultTranslationFollowsTheAnalysisView)
{
    const std::pair<EAnalysisView, QPoint> cases[] = {{AVLateral, {-1000, 4000}},    {AVFrontal, {0, 0}},
                                                      {AVUpperArch, {0, 0}},         {AVLowerArch, {0, 0}},
                                                      {AVArticulator, {4000, 4000}}};
    for (const auto& [v, t] : cases) {
        ps.AnalysisView = v;
        EXPECT_EQ(view.DefaultTranslation(), t);
    }
    // Without a selector the view must still answer, and it does so with the lateral value. The
    // loop ended on AVArticulator with (4000, 4000), so a remembered value would be noticed.
    view.PS = nullptr;
    EXPECT_EQ(view.DefaultTranslation(), QPoint(-1000, 4000));
}

TEST_F(MainView, RegimenWithoutADrawingGivesAHintAndKeepsTheTracings)
{
    ShowView(view, 600, 600);
    const QImage drawn = view.grabFramebuffer();
    const quint32 list = view.DL;
    // Zero is never a valid OpenGL display list name, so this proves that a list was built before
    // its survival is tested below.
    ASSERT_NE(list, 0u);
    TXMLRegimens bare(QStringLiteral(KALVO_TEST_DATA "/views/regimens/"));
    // The stages now name a regimen that is looked up in the test data instead of the shipped set.
    for (const IXMLStagePtr& s : demo.Stages())
        s->SetRegimenName("Bare");
    view.Regimens = &bare;
    for (const EImageView image : {IVXray, IVPhoto}) {
        // Cleared in each pass, so that back() below cannot be a hint left over from the previous
        // image view.
        notes.clear();
        ps.ImageView = image;
        const QImage again = view.grabFramebuffer();
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes.back().second, NHint);
        EXPECT_EQ(notes.back().first, image == IVPhoto
                      ? "Current regimen (Bare) does not have support for drawing (photo.Lateral)"
                      : "Current regimen (Bare) does not have support for drawing (Lateral)");
        // The same list name shows that the earlier drawing was kept when the regimen offered none
        // to replace it.
        EXPECT_EQ(view.DL, list);
        // The reference image was taken in the X-ray view, so the pixels are compared in that view
        // alone.
        if (image == IVXray) {
            EXPECT_EQ(again, drawn);
        }
    }
}

TEST_F(MainView, PhotoTracingOfTheCurrentStageStaysWithTheOthers)
{
    ShowTracing();
    // The simulations are drawn after the stages; hidden, they cover nothing.
    for (const IXMLSimulationPtr& s : demo.Simulations())
        s->SetVisible(false);
    ps.ImageView = IVPhoto;
    ps.DetermineInputPictures();
    // Shifts the overlay by 3000 world units, 100 pixels at zoom 1.5. That is far beyond the
    // search radius of 2, so a tracing that follows the overlay cannot be mistaken for one that
    // stays.
    view.CurrentTranslationX = 3000;
    view.grabFramebuffer();
    // The current stage's tracing is compiled with the others: moving the
    // overlay leaves it where it is.
    const QImage image = view.grabFramebuffer();
    for (const QString& id : kLandmarks)
        EXPECT_TRUE(Near(image, Landmark(2, id), 2, IsStagePurple)) << id.toStdString();
    ps.ImageView = IVXray;
    const QImage xray = view.grabFramebuffer();
    const IXMLPointPtr go = demo.patient->GetStage(2)->Lateral()->GetPoint("go");
    // In the X-ray view the current stage does follow the overlay. Screen() knows nothing of that
    // transform, so the shift is added to the world x by hand.
    EXPECT_TRUE(Near(xray, Screen(go->GetX() + 3000, go->GetY()), 2, IsStagePurple));
}

// After a change of the current stage's landmarks, the current repaint shows
// what a full one shows, also when the scene changed since the lists were
// built or something else drawn may follow the current stage.
TEST_F(MainView, CurrentRepaintShowsWhatAFullRepaintShows)
{
    // The simulations are drawn after the stages, so whether they are shown decides if something
    // lies on top of the current stage's tracing.
    const auto showSimulations = [this](bool shown) {
        for (const IXMLSimulationPtr& s : demo.Simulations())
            s->SetVisible(shown);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"an earlier stage beside the current one", [&] { SelectStage(2), showSimulations(false); }},
        {"a later stage beside the current one", [&] { SelectStage(1), showSimulations(false); }},
        {"the simulations shown", [&] { SelectStage(2), showSimulations(true); }},
    };
    ShowTracing();
    // Every case runs twice, without and with a further change to the scene between the build and
    // the partial repaint.
    for (const auto& [name, setUp] : cases) {
        for (const bool sceneChanges : {false, true}) {
            SCOPED_TRACE(std::string(name) + (sceneChanges ? ", stage 1 hidden after the build" : ""));
            setUp();
            // Undoes the hiding done by an earlier pass, so that the lists are built with stage 1
            // in them.
            demo.patient->GetStage(1)->SetVisible(true);
            // A full repaint builds the lists from the unmoved landmark; the image is read before
            // the landmark changes.
            view.Repaint();
            const QImage built = view.grabFramebuffer();
            const IXMLPointPtr go = ps.CurrentStage()->Lateral()->GetPoint("go");
            // At 30 units per pixel this moves the landmark 30 pixels right and 20 down, enough to
            // change the image plainly.
            go->SetXY(go->GetX() + 900, go->GetY() - 600);
            // Stage 1 is left visible when it is itself current, since it then carries the moved
            // landmark.
            if (sceneChanges && ps.CurrentStage() != demo.patient->GetStage(1))
                demo.patient->GetStage(1)->SetVisible(false);
            // The partial repaint is read first. Were the full one to come before it, the lists
            // would already be up to date and the comparison would prove nothing.
            view.RepaintCurrent();
            const QImage current = view.grabFramebuffer();
            view.Repaint();
            const QImage full = view.grabFramebuffer();
            // Guards the next check: if the moved landmark did not show at all, the partial and
            // full images would be equal for the wrong reason.
            EXPECT_NE(built, full);
            EXPECT_EQ(current, full);
            // The offset is taken back exactly, so the next pass starts from the original
            // landmark.
            go->SetXY(go->GetX() - 900, go->GetY() + 600);
        }
    }
    demo.patient->GetStage(1)->SetVisible(true);
}

TEST_F(MainView, ReferenceTracingOffDrawsOnlyTheCurrentStage)
{
    ShowTracing();
    ps.ShowReferenceTracing = false;
    const QImage image = view.grabFramebuffer();
    for (const QString& id : kLandmarks) {
        // Stage 2's purple cannot trip this check, because IsStageRed rejects colours whose blue
        // is well above their green.
        EXPECT_FALSE(Near(image, Landmark(1, id), 1, IsStageRed)) << id.toStdString();
        EXPECT_TRUE(Near(image, Landmark(2, id), 2, IsStagePurple)) << id.toStdString();
    }
}

TEST_F(MainView, StatisticsMembersAtAlpha3FWithTheMeanHidden)
{
    ShowTracing();
    // The group: the demo patient as its own mean, one visible member (a second copy).
    TDemoPatient member{shipped};
    // Simulations come after the stages in each list; hidden, they cover none of the stages.
    for (const IXMLSimulationPtr& s : demo.Simulations())
        s->SetVisible(false);
    for (const IXMLSimulationPtr& s : member.Simulations())
        s->SetVisible(false);
    TStatistics group;
    // The group owns its entries through unique_ptr, while the patient inside is shared with the
    // local copy.
    group.Patients.push_back(std::make_unique<TStatisticsPatient>());
    group.Patients.back()->Patient = member.patient;
    group.Patients.back()->Visible = true;
    group.MeanPatient = demo.patient;
    ps.IsStatistics = true;
    ps.Statistics = &group;

    // With the mean hidden, the tracings left are those of the one member, drawn translucently.
    group.MeanVisible = false;
    const QImage hidden = view.grabFramebuffer();
    // Stage 2's line at alpha 0x3F over white: a light purple, far from the opaque colour.
    const auto light = [](quint32 c) {
        // Alpha 0x3F is 63/255, about a quarter. A purple (128, 0, 128) over white gives about
        // (224, 192, 224), which passes. A second layer pulls green down to about 145, below the
        // limit of 150, so crossings are not counted as light.
        const int r = int(c >> 16) & 0xFF, g = int(c >> 8) & 0xFF, b = int(c) & 0xFF;
        return std::abs(r - b) < 12 && g < r - 20 && g > 150;
    };
    int lightCount = 0, opaqueCount = 0;
    for (int y = 0; y < hidden.height(); ++y)
        for (int x = 0; x < hidden.width(); ++x) {
            const quint32 c = Rgb(hidden, x, y);
            lightCount += light(c) ? 1 : 0;
            // For a colour without green, three translucent layers still leave about 109 and a
            // fourth brings it to about 82. Green below 100 thus means an opaque line or at least
            // four layers.
            opaqueCount += ((c >> 8) & 0xFF) < 100 ? 1 : 0;
        }
    // Ensures that the member was drawn at all; an empty image would have no dark pixels either.
    EXPECT_GT(lightCount, 200);
    // Only where many members' lines cross, as they do at the landmarks' marks, does
    // a pixel darken that far; the demo drawn at true size packs its marks closer.
    EXPECT_LT(opaqueCount, lightCount / 30);
    for (const QString& id : kLandmarks)
        EXPECT_TRUE(Near(hidden, Landmark(2, id), 3, light)) << id.toStdString();

    // The member is a copy of the same demo, so its lines coincide with the mean's. The landmarks
    // must now show the full stage colours and not the light ones.
    group.MeanVisible = true;
    const QImage shown = view.grabFramebuffer();
    for (const QString& id : kLandmarks) {
        EXPECT_TRUE(Near(shown, Landmark(1, id), 2, IsStageRed)) << id.toStdString();
        EXPECT_TRUE(Near(shown, Landmark(2, id), 2, IsStagePurple)) << id.toStdString();
    }
}

namespace {

// A 2 x 2 picture: red, white / blue, green (top row first), saved as BMP.
QString SaveFourColours(const QTemporaryDir& dir)
{
    // Four different colours make a left-right swap distinguishable from a top-bottom one. BMP
    // keeps them exact, where a lossy format would not. The file lives as long as the caller's
    // temporary directory.
    QImage image(2, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(255, 255, 255));
    image.setPixel(0, 1, qRgb(0, 0, 255));
    image.setPixel(1, 1, qRgb(0, 255, 0));
    const QString path = dir.filePath("four.bmp");
    image.save(path, "BMP");
    return path;
}

} // namespace

TEST_F(MainView, MirroredPictureSwapsLeftAndRight)
{
    ShowView(view, 400, 400);
    QTemporaryDir dir;
    const QString path = SaveFourColours(dir);
    // No tracing may cover the sampled pixels, and the view is limited to the current selection.
    ps.TracingView = TVNoTracing;
    ps.SelectView = SVCurrent;
    const IXMLPointDataPtr set = demo.patient->GetStage(2)->Lateral();
    // The picture spans world (-2000, -2000) .. (2000, 2000): pixels 100 .. 300,
    // each quarter's centre on its texel's centre.
    set->GetPoint("re1")->SetXY(-2000, 2000);
    // Three corners place the picture: re1 top left, re2 bottom left and re3 top right.
    set->GetPoint("re2")->SetXY(-2000, -2000);
    set->GetPoint("re3")->SetXY(2000, 2000);
    // Puts the world origin at the centre of the view, pixel (200, 200), on which the pixel
    // positions below rely.
    view.TranslationX = view.TranslationY = 0;
    const IXMLPicturePtr picture = set->Xray();
    picture->SetFilename(path);
    // OpenGL calls act on the current context, so the view's context is made current before the
    // picture is loaded outside a paint.
    ASSERT_TRUE(view.MakeCurrentContext());
    picture->Load();
    ps.DetermineInputPictures();
    ASSERT_EQ(ps.CurrentPicture, picture);
    struct Quarter {
        QPoint pixel;
        // At 20 units per pixel, pixel (150, 150) is world (-1000, 1000), the middle of the
        // top-left quarter. Mirroring exchanges the colours within a row and leaves the rows in
        // place.
        quint32 plain, mirrored;
    };
    // Pixel (150, 150) is the top-left quarter of the picture.
    const Quarter quarters[] = {{{150, 150}, 0xFF0000, 0xFFFFFF},
                                {{250, 150}, 0xFFFFFF, 0xFF0000},
                                {{150, 250}, 0x0000FF, 0x00FF00},
                                {{250, 250}, 0x00FF00, 0x0000FF}};
    for (const bool mirror : {false, true}) {
        // The flag alone is changed; the picture is not loaded again, so mirroring has to take
        // effect when it is drawn.
        picture->SetMirror(mirror);
        const QImage image = view.grabFramebuffer();
        if (mirror)
            image.save(QDir::temp().filePath("kalvo-mirrored.png"));
        for (const Quarter& q : quarters) {
            const quint32 c = Rgb(image, q.pixel.x(), q.pixel.y());
            const quint32 want = mirror ? q.mirrored : q.plain;
            // Channels are compared one by one, because in the packed value a red difference of 1
            // would count as 65536.
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(int((c >> shift) & 0xFF), int((want >> shift) & 0xFF), 3)
                    << mirror << " " << q.pixel.x() << "," << q.pixel.y();
        }
    }
    // Unset corners: no picture at all.
    set->GetPoint("re3")->Clear();
    // The picture is still mirrored, so this pixel would show the white quarter. The comparison is
    // therefore exact, without the tolerance of 3, to tell the 0xFEFEFE background from it.
    const QImage none = view.grabFramebuffer();
    EXPECT_EQ(Rgb(none, 150, 150), 0xFEFEFEu);
}

TEST_F(MainView, DefinitionInsetSitsAtTheBottomRight)
{
    ShowView(view, 640, 600);
    QTemporaryDir dir;
    QImage green(8, 8, QImage::Format_RGB32);
    green.fill(qRgb(0, 200, 0));
    const QString path = dir.filePath("definition.jpg");
    // JPEG does not keep colours exactly, even at quality 100, which is why isGreen below works
    // with limits.
    ASSERT_TRUE(green.save(path, "JPEG", 100));
    view.SetPointDefinitionImageFileName(path);
    ASSERT_NE(view.PointDefinitionImageTextureId, 0u);
    for (const double zoom : {1.0, 3.0}) {
        view.SetZoomRatio(zoom);
        const QImage image = view.grabFramebuffer();
        // The inset's side is a quarter of the screen's height, not the window's: 256 pixels on a
        // screen 1024 high. It must not change with the zoom, so the same s is expected at both
        // ratios.
        const int s = view.screen()->geometry().height() * 300 / 1200;
        const auto isGreen = [](quint32 c) { return ((c >> 8) & 0xFF) > 150 && (c >> 16) < 60 && (c & 0xFF) < 60; };
        EXPECT_TRUE(isGreen(Rgb(image, 640 - s / 2, 600 - s / 2))) << zoom;
        // Two pixels from the corner of the 640 x 600 view, so the inset has to reach the edges
        // without a margin.
        EXPECT_TRUE(isGreen(Rgb(image, 638, 598))) << zoom;
        // Three pixels beyond the left edge, and below three above the top edge, the inset must
        // have ended; this bounds its size from outside.
        EXPECT_FALSE(isGreen(Rgb(image, 640 - s - 3, 600 - s / 2))) << zoom;
        EXPECT_FALSE(isGreen(Rgb(image, 640 - s / 2, 600 - s - 3))) << zoom;
    }
    view.ClearPointDefinitionImage();
    EXPECT_EQ(view.PointDefinitionImageTextureId, 0u);
    // The texture was just cleared, so a file that cannot be read must leave the id at 0.
    view.SetPointDefinitionImageFileName(dir.filePath("missing.jpg"));
    EXPECT_EQ(view.PointDefinitionImageTextureId, 0u);
}

namespace {

// Puts the walk at the tooth pair of the upper incisor, entering its first
// point (first = true) or its second.
void AtUpperIncisor(TPatientSelector& ps, const TXMLRegimens& regimens, bool first)
{
    // The sequence is started first; the assignments after it then override where the walk stands.
    ps.StartInputSequence(regimens.GetRegimen("Complete"));
    ps.Group = ps.GetPointSequenceGroup("isi");
    ps.PointT1 = ps.GetPointSequencePoint("isi");
    ps.PointT2 = ps.GetPointSequencePoint("asi");
    ps.Point = first ? ps.PointT1 : ps.PointT2;
    ps.IsTooth = true;
    ps.ModeView = MVInput;
}

} // namespace

TEST_F(MainView, ShippedToothGroupsNameTheirOutline)
{
    // Counts the groups visited, since the nested loops would pass without a single check if no
    // element matched the names.
    int groups = 0;
    for (int i = 0; i < shipped.regimens.GetSize(); ++i) {
        const IXMLNodePtr sequences = shipped.regimens.GetRegimenWithIndex(i)->ChildNode("PointSequences");
        ASSERT_TRUE(sequences);
        for (const IXMLNodePtr& sequence : sequences->ChildNodesNamed("PointSequence"))
            for (const IXMLNodePtr& tooth : sequence->ChildNodesNamed("Tooth")) {
                ++groups;
                const auto outline = shipped.pss->GetStructure(tooth->GetAttribute("Style"));
                ASSERT_TRUE(outline) << tooth->GetAttribute("Id").toStdString();
                // The outline needs a reference point, because placing a tooth pair by a click
                // uses the first one.
                EXPECT_GT(outline->GetReferencePointCount(), 0);
            }
    }
    // Fails if the loops above found too little to check.
    EXPECT_GT(groups, 10);
}

TEST_F(MainView, ToothGuideLineHasFourHatchesUnlessTheToothLengthIsStandard)
{
    ShowView(view, 600, 600);
    for (const bool standard : {false, true}) {
        ps.StandardTooth = standard;
        // The walk stands at the second point, so the first is already in place and the pointer
        // turns the tooth about it.
        AtUpperIncisor(ps, shipped.regimens, false);
        Hover(view, QPoint(200, 200));
        Hover(view, QPoint(420, 380));
        EXPECT_TRUE(view.ReferenceLine.Visible());
        EXPECT_EQ(view.ReferenceLine.NHatches(), standard ? 0 : 4);
        const IXMLPointPtr t1 = ps.CurrentAnalysis->GetPoint("isi"), t2 = ps.CurrentAnalysis->GetPoint("asi");
        if (!standard) {
            // The last of the four hatches marks the tooth's length, the distance between its two
            // landmarks.
            EXPECT_DOUBLE_EQ(view.ReferenceLine.Hatches[3],
                             std::hypot(t2->GetX() - t1->GetX(), t2->GetY() - t1->GetY()));
        }
        // The second landmark points at the pointer.
        double rx = 0, ry = 0;
        view.ScreenToAbsoluteTransform(rx, ry, 420, 380);
        // Directions are compared, not positions: the second landmark lies on the ray from the
        // first through the pointer but need not reach it.
        EXPECT_NEAR(std::atan2(t2->GetY() - t1->GetY(), t2->GetX() - t1->GetX()),
                    std::atan2(ry - t1->GetY(), rx - t1->GetX()), 1e-9);
        // Removes the guide line, so that the next pass must set it up anew.
        view.ClearGuideReferences();
    }
}

TEST_F(MainView, ClickWithoutAMovePlacesTheToothPair)
{
    ShowView(view, 600, 600);
    AtUpperIncisor(ps, shipped.regimens, true);
    const auto outline = shipped.pss->GetStructure("LateralUpInc");
    const IXMLPointPtr ref = outline->GetReferencePoint(0);
    double rx = 0, ry = 0;
    // The expected world position is worked out before the click, from the view as the user sees
    // it.
    view.ScreenToAbsoluteTransform(rx, ry, 250, 260);
    view.AutoFocusLandmark = false;
    // The press and release come without a pointer move before them, so the position has to be
    // taken from the click itself.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(250, 260));
    const IXMLPointPtr t1 = ps.CurrentAnalysis->GetPoint("isi"), t2 = ps.CurrentAnalysis->GetPoint("asi");
    EXPECT_DOUBLE_EQ(t1->GetX(), rx);
    EXPECT_DOUBLE_EQ(t1->GetY(), ry);
    // The second landmark is derived from the first, offset by 2.5 times the outline's first
    // reference point in both axes.
    EXPECT_DOUBLE_EQ(t2->GetX(), rx + 2.5 * ref->GetX());
    EXPECT_DOUBLE_EQ(t2->GetY(), ry + 2.5 * ref->GetY());
}

// The invented X-ray of the demo is painted from stage 1's landmarks, with a bright mark
// or a bright outline at each of these; placed by its corners, they lie under the
// stage's landmarks on screen, brighter than the picture a few pixels away.
TEST_F(MainView, PictureMarksLieUnderTheirLandmarks)
{
    SelectStage(1);
    // With the tracings off, the brightness measured below comes from the picture and not from
    // lines drawn at the landmarks.
    ps.TracingView = TVNoTracing;
    ShowTracing();
    ASSERT_TRUE(view.MakeCurrentContext());
    const IXMLPicturePtr xray = demo.patient->GetStage(1)->Lateral()->Xray();
    ASSERT_TRUE(xray);
    ASSERT_FALSE(xray->LoadEx(view.Environment, QStringLiteral(KALVO_SOURCE_DIR "/examples")).isNull());
    const QImage image = view.grabFramebuffer();
    const auto grey = [&](QPointF p, int dx, int dy) {
        const quint32 c = Rgb(image, int(p.x()) + dx, int(p.y()) + dy);
        // The shift binds tighter than the mask, so each term is one channel; the result is their
        // mean from 0 to 255.
        return (int(c >> 16 & 0xFF) + int(c >> 8 & 0xFF) + int(c & 0xFF)) / 3;
    };
    for (const QString& id : QStringList{"n", "sp", "pm", "go", "gn", "ba"}) {
        const QPointF at = Landmark(1, id);
        // The brightest of 3 x 3 pixels is taken, which allows for a mark that lands one pixel off
        // through rounding.
        int mark = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                mark = std::max(mark, grey(at, dx, dy));
        // Four samples 9 pixels away, 270 world units at this zoom, give the local background. The
        // mark must exceed it by more than 25, so a background of 100 needs a mark of at least
        // 126.
        const int around = (grey(at, 9, 0) + grey(at, -9, 0) + grey(at, 0, 9) + grey(at, 0, -9)) / 4;
        EXPECT_GT(mark, around + 25) << id.toStdString() << " mark " << mark << " around " << around;
    }
    EXPECT_TRUE(notes.empty());
}
