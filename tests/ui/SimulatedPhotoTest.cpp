// The simulated profile photo in the window: a synthetic photo digitized with the
// shipped photo walk is drawn warped under each simulation of its stage, its lower
// lip where the simulation puts it, and a document saved before the stage carried
// the labiomental row shows the warp too.

#include "DigitizingFixture.h"
#include "FileBytes.h"

#include "KoglSimulationImage.h"
#include "Simulations.h"
#include "Stages.h"

#include <QAction>
#include <QPainter>
#include <QRegularExpression>

#include <map>

namespace {

// The profile clicked on the photo: the demo's X-ray soft tissue of stage 1, and a
// few points of ours where the X-ray has none.
const std::map<QString, QPointF>& Profile()
{
    static const std::map<QString, QPointF> profile = {
        {"photo.ft", {-7797, 1636}},   {"photo.sgs", {-7879, 818}},   {"photo.gs", {-7879, 327}},
        {"photo.ns", {-7382, -82}},    {"photo.dn", {-7795, -1768}},  {"photo.unt", {-8234, -3167}},
        {"photo.prn", {-8370, -3586}}, {"photo.lnt", {-8343, -3699}}, {"photo.nst", {-7682, -4157}},
        {"photo.col", {-7350, -4300}}, {"photo.sn", {-7024, -4449}},  {"photo.sss", {-6911, -4892}},
        {"photo.pls", {-6950, -5300}}, {"photo.ls", {-6968, -5620}},  {"photo.lst", {-6861, -5980}},
        {"photo.sts", {-6562, -6362}}, {"photo.sti", {-6246, -6280}}, {"photo.lit", {-6159, -6458}},
        {"photo.li", {-6173, -6753}},  {"photo.pli", {-6110, -6900}}, {"photo.llt", {-6041, -7063}},
        {"photo.sms", {-5634, -7298}}, {"photo.pgs", {-5356, -8629}}, {"photo.ct", {-5335, -8808}},
        {"photo.pns", {-5249, -9202}}, {"photo.gns", {-4784, -10136}}, {"photo.sme", {-4068, -10494}},
    };
    return profile;
}

// The photo: 560 x 560 pixels at 50.8 dots per inch, half a millimetre a pixel.
constexpr int KSide = 560;
constexpr double KResolution = 50.8, KUnits = 50;
const QColor KMarker(255, 0, 255);

QPointF At(const IXMLPointDataPtr& set, const QString& id)
{
    const IXMLPointPtr p = set ? set->GetPoint(id) : nullptr;
    if (!p || !p->GetExists())
        return {1e9, 1e9};
    return {p->GetX(), p->GetY()};
}

double Distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// How many pixels of the marker's colour lie within the radius of the point.
int MarkerPixels(const QImage& img, QPointF at, int radius)
{
    int n = 0;
    for (int y = int(at.y()) - radius; y <= int(at.y()) + radius; ++y)
        for (int x = int(at.x()) - radius; x <= int(at.x()) + radius; ++x)
            if (img.rect().contains(x, y)) {
                const QColor c(img.pixel(x, y));
                n += c.red() > 200 && c.green() < 60 && c.blue() > 200;
            }
    return n;
}

class SimulatedPhoto : public DigitizingFixture {
protected:
    // The demo with stage 1's lateral photo replaced by a synthetic one, digitized by
    // the photo walk at the profile's positions; the window shows stage 1's photo.
    void WalkThePhoto()
    {
        ShowDemoStage(1);
        ASSERT_FALSE(HasFatalFailure());
        TKalvoForm& f = *form;
        const IXMLPicturePtr photo = lateral->Photo();
        ASSERT_TRUE(photo);
        photo->SetResolutionX(KResolution);
        photo->SetResolutionY(KResolution);
        lateral->PhotoPoints()->DeleteAllPoints();
        // Where the corners will lie: the lateral origin offset of a 560-pixel picture.
        const QPoint offset = PictureOriginOffset(AVLateral);
        re1 = {-KSide * KUnits * offset.x() / 100, KSide * KUnits * offset.y() / 100};
        photoFile = work.filePath("Profile.bmp");
        ASSERT_TRUE(Synthetic().save(photoFile, "BMP"));
        photo->SetFilename(photoFile);
        ASSERT_TRUE(f.MainView->MakeCurrentContext());
        ASSERT_EQ(photo->LoadEx(f.Environment, GetExeFolder()), QPoint(KSide, KSide));
        f.PS->ResetReferencePoints(lateral, photo, offset);
        ASSERT_EQ(At(lateral, "photo.re1"), re1);
        f.SelectStage(stage, true);
        f.PS->State = SStage;
        f.SetAnalysisView(AVLateral);
        Trigger("ViewPhotoAction");
        ASSERT_EQ(f.PS->ImageView, IVPhoto);
        Settle();

        ASSERT_TRUE(f.Action("DigitizeStartAction")->isEnabled());
        Trigger("DigitizeStartAction");
        ASSERT_EQ(f.PS->ModeView, MVMainReference);
        // The photo was taken on the X-ray's frame: the overlay is accepted where it lies.
        Trigger("DigitizeAcceptReferenceAction");
        int guard = 0;
        while (f.PS->ModeView == MVInput && f.PS->Point && !f.PS->EndOfSequence && ++guard < 60) {
            const QString id = f.PS->Point->GetIdentifier();
            const auto it = Profile().find(id);
            ASSERT_NE(it, Profile().end()) << "the walk asks for " << id.toStdString();
            ClickWorld(it->second.x() + 0.31, it->second.y() - 0.27);
        }
        ASSERT_TRUE(f.PS->EndOfSequence);
        for (const auto& [id, p] : Profile())
            ASSERT_LT(Distance(At(lateral, id), p), 100) << id.toStdString();
    }

    // A smooth gradient with a black top-left corner (the keyed background) and a
    // magenta disc 2 mm across on the lower lip.
    QImage Synthetic() const
    {
        QImage image(KSide, KSide, QImage::Format_RGB32);
        for (int y = 0; y < KSide; ++y)
            for (int x = 0; x < KSide; ++x)
                image.setPixel(x, y, qRgb(70 + x / 4, 90 + y / 5, 160 - x / 5));
        QPainter painter(&image);
        painter.fillRect(0, 0, 6, 6, Qt::black);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KMarker);
        const QPointF li = Pixel(Profile().at("photo.li"));
        painter.drawEllipse(li, 2.0 * 100 / KUnits / 2, 2.0 * 100 / KUnits / 2);
        return image;
    }

    // The picture pixel of a world point (the photo's top edge is re1's).
    QPointF Pixel(QPointF world) const
    {
        return {(world.x() - re1.x()) / KUnits, (re1.y() - world.y()) / KUnits};
    }

    // Simulation no of the demo current, the simulated photo on, the view drawn.
    QImage ShowSimulation(int no)
    {
        TKalvoForm& f = *form;
        const IXMLSimulationPtr sim = f.Patient()->GetSimulation(no);
        EXPECT_TRUE(sim);
        f.SelectSimulation(sim, true);
        Settle();
        if (f.PS->ImageView != IVPhoto)
            Trigger("ViewPhotoAction");
        QAction* image = f.Action("ViewSimulationImageAction");
        if (!image->isChecked())
            image->trigger();
        // The walk leaves the view where its last landmark was: the face between
        // the forehead and the lips is brought into the middle.
        const QPointF face = (QPointF(-7797 + 600, 1636) + At(lateral, "photo.li")) / 2;
        f.MainView->CenterAt(f.PS->FaceOrientation == FORight ? -face.x() : face.x(), face.y());
        Settle();
        EXPECT_EQ(f.PS->State, SSimulation);
        EXPECT_TRUE(f.MainView->ViewSimulationImage);
        return Frame();
    }

    QImage Frame()
    {
        form->MainView->update();
        Settle();
        return form->MainView->grabFramebuffer();
    }

    // The view drawn with the tracings hidden.
    QImage Bare()
    {
        QAction* hide = form->Action("ViewNoTracingsAction");
        hide->trigger();
        const QImage bare = Frame();
        hide->trigger();
        return bare;
    }

    // The screen pixel of a world point in the grabbed frame.
    QPointF Screen(const QImage& frame, QPointF world)
    {
        return WorldToScreen(*form->MainView, world.x(), world.y()) * frame.devicePixelRatio();
    }

    QString photoFile;
    QPointF re1;
};

} // namespace

TEST_F(SimulatedPhoto, AWalkedPhotoIsWarpedUnderEachSimulation)
{
    WalkThePhoto();
    ASSERT_FALSE(HasFatalFailure());
    TKalvoForm& f = *form;
    // The walk's stage carries the row the warp pins at the lower lip's fold.
    ASSERT_TRUE(lateral->GetPointExists("photo.sl"));

    for (const int no : {1, 2}) {
        SCOPED_TRACE("simulation " + std::to_string(no));
        const QImage frame = ShowSimulation(no);
        ASSERT_FALSE(frame.isNull());
        const IXMLSimulationPtr sim = f.Patient()->GetSimulation(no);
        ASSERT_EQ(sim->GetReference1(), "1");
        const TKoglSimulationImage& warp = *f.MainView->SimulationImage;
        EXPECT_EQ(warp.Simulation, sim);
        EXPECT_TRUE(warp.MissingLandmarks().isEmpty()) << warp.MissingLandmarks().join(' ').toStdString();

        // Photo pixels inside the view: the gradient around the forehead.
        const QPointF forehead = Screen(frame, {-7797 + 600, 1636});
        ASSERT_TRUE(frame.rect().contains(forehead.toPoint()));
        const QColor there(frame.pixel(forehead.toPoint()));
        const QColor expected(Synthetic().pixel(Pixel({-7797 + 600, 1636}).toPoint()));
        EXPECT_NEAR(there.red(), expected.red(), 25);
        EXPECT_NEAR(there.green(), expected.green(), 25);
        EXPECT_NEAR(there.blue(), expected.blue(), 25);

        // The lower lip's grid point is on the simulated lip, and the photo's lip with it.
        const QPointF simLi = At(sim->Lateral(), "photo.li"), stageLi = At(lateral, "photo.li");
        const auto& out = warp.OutputWorldGrid();
        EXPECT_LT(Distance({out[2][10][0], out[2][10][1]}, simLi), 100);
        const double pixelMm = 100 / PixelWorldSize(*f.MainView) * frame.devicePixelRatio();
        // The tracing runs through the simulated lip; the photo alone shows where it went.
        const QImage bare = Bare();
        EXPECT_GT(MarkerPixels(bare, Screen(bare, simLi), int(std::ceil(pixelMm))), 0);
        // Where the simulation moved the lip more than 3 mm, the stage's place shows no lip.
        if (Distance(simLi, stageLi) > 300)
            EXPECT_EQ(MarkerPixels(bare, Screen(bare, stageLi), int(std::ceil(pixelMm / 2))), 0);

        // The output grid when asked: white half-alpha lines lighten the photo along
        // the row from the nose tip back to its deep anchor.
        QAction* grid = f.Action("ViewShowOutputSimulationGridAction");
        ASSERT_FALSE(grid->isChecked());
        grid->trigger();
        const QImage withGrid = Bare();
        grid->trigger();
        int changed = 0;
        const QPointF a = Screen(bare, {out[2][21][0], out[2][21][1]}),
                      b = Screen(bare, {out[3][21][0], out[3][21][1]});
        for (int k = 1; k < 20; ++k) {
            const QPoint p = (a + (b - a) * k / 20).toPoint();
            // The line's pixel may lie one beside the sampled one.
            bool lighter = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    lighter = lighter || QColor(withGrid.pixel(p + QPoint(dx, dy))).lightness() >
                                             QColor(bare.pixel(p + QPoint(dx, dy))).lightness() + 20;
            changed += lighter;
        }
        EXPECT_GE(changed, 17);
    }
}

TEST_F(SimulatedPhoto, ADocumentSavedWithoutTheFoldRowShowsTheWarp)
{
    WalkThePhoto();
    ASSERT_FALSE(HasFatalFailure());
    TKalvoForm& f = *form;
    // As a document of an earlier release: the stage's set without "photo.sl" (the
    // save recomputes the stage, so the file itself is cut).
    const QString older = work.filePath("older.k4xd");
    ASSERT_TRUE(f.SavePatientAs(older));
    QString text = QString::fromUtf8(FileBytes(older));
    const qsizetype from = text.indexOf("<Stage>"), to = text.indexOf("</Stage>", from);
    ASSERT_GT(to, from);
    QString first = text.mid(from, to - from);
    const QRegularExpression sl(R"(<Point Id="sl">.*?</Point>\s*)", QRegularExpression::DotMatchesEverythingOption);
    ASSERT_TRUE(first.contains(sl));
    first.remove(sl);
    text.replace(from, to - from, first);
    PutFile(older, text.toUtf8());

    ASSERT_TRUE(f.LoadPatientDocument(older));
    f.LoadPatientFile(QString());
    Settle();
    stage = f.Patient()->GetStage(1);
    lateral = stage->Lateral();
    ASSERT_TRUE(f.MainView->MakeCurrentContext());
    lateral->Photo()->LoadEx(f.Environment, GetExeFolder());
    EXPECT_TRUE(lateral->GetPointExists("photo.sl"));
    const QImage frame = ShowSimulation(1);
    const TKoglSimulationImage& warp = *f.MainView->SimulationImage;
    EXPECT_TRUE(warp.MissingLandmarks().isEmpty()) << warp.MissingLandmarks().join(' ').toStdString();
    ASSERT_FALSE(frame.isNull());
    const QPointF simLi = At(f.Patient()->GetSimulation(1)->Lateral(), "photo.li");
    const QImage bare = Bare();
    const double pixelMm = 100 / PixelWorldSize(*f.MainView) * bare.devicePixelRatio();
    EXPECT_GT(MarkerPixels(bare, Screen(bare, simLi), int(std::ceil(pixelMm))), 0);
}
