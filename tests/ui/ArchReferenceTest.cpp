// The arch reference as a user enters it: the reference grid Shift-moved onto the
// incisive papilla, then one click at the end of the palatal raphe, on a model
// picture whose two points are known.

#include "DigitizingFixture.h"

#include "Regimen.h"
#include "Stage.h"

#include <QFile>
#include <QMouseEvent>

namespace {

// The synthetic upper model: 600 x 500 pixels, the papilla and the raphe end marked.
constexpr int kWidth = 600, kHeight = 500;
const QPoint kPapilla(350, 120), kRaphe(280, 420);

QString HelpText(const char* page)
{
    QFile f(QStringLiteral(KALVO_SOURCE_DIR "/System/Help/") + QLatin1String(page));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << page;
    return QString::fromUtf8(f.readAll()).simplified();
}

class ArchReference : public DigitizingFixture {
protected:
    void SetUp() override
    {
        DigitizingFixture::SetUp();
        model = work.filePath("UpperModel.bmp");
        QImage img(kWidth, kHeight, QImage::Format_RGB32);
        img.fill(qRgb(200, 190, 180));
        for (const QPoint& p : {kPapilla, kRaphe})
            for (int d = -6; d <= 6; ++d) {
                img.setPixel(p.x() + d, p.y(), qRgb(200, 0, 0));
                img.setPixel(p.x(), p.y() + d, qRgb(200, 0, 0));
            }
        ASSERT_TRUE(img.save(model, "BMP"));
    }

    // The demo's first stage with its upper arch emptied onto the model, the walk started.
    void StartWalk()
    {
        ShowDemo();
        ASSERT_FALSE(HasFatalFailure());
        TKalvoForm& f = *form;
        stage = f.Patient()->GetStage(1);
        arch = stage->UpperArch();
        ASSERT_TRUE(arch);
        picture = arch->ChildAs<IXMLPicture>("Model");
        ASSERT_TRUE(f.MainView->MakeCurrentContext());
        picture->SetFilename(model);
        ASSERT_EQ(picture->LoadEx(f.Environment, GetExeFolder()), QPoint(kWidth, kHeight));
        arch->Points()->DeleteAllPoints();
        arch->Points()->Rehash();
        f.SelectStage(stage, true);
        f.SetAnalysisView(AVUpperArch);
        f.PS->State = SStage;
        f.PS->DetermineInputPictures();
        f.PS->ResetReferencePoints(arch, picture, PictureOriginOffset(AVUpperArch));
        Settle();
        // Where the marks lie in the world before the reference moves the picture.
        papilla = PixelToWorld(kPapilla);
        raphe = PixelToWorld(kRaphe);
        Trigger("DigitizeStartAction");
        ASSERT_EQ(f.PS->State, SDigitize);
        ASSERT_TRUE(f.PS->IsGridReference);
        prompter.ClearRecords();
    }

    // The world point of a picture pixel, from the picture's corners.
    QPointF PixelToWorld(QPoint px) const
    {
        const QPointF r1 = At(arch->GetPoint("re1")), r2 = At(arch->GetPoint("re2")), r3 = At(arch->GetPoint("re3"));
        return r1 + (r3 - r1) * (px.x() / double(kWidth)) + (r2 - r1) * (px.y() / double(kHeight));
    }
    static QPointF At(const IXMLPointPtr& p) { return p ? QPointF(p->GetX(), p->GetY()) : QPointF(qQNaN(), qQNaN()); }

    void Move(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* view = form->MainView;
        const QPoint p = at.toPoint();
        QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(view->mapToGlobal(p)), Qt::NoButton, Qt::NoButton,
                      modifiers);
        QApplication::sendEvent(view, &e);
        Settle(1);
    }
    QPointF Screen(QPointF world) const { return WorldToScreen(*form->MainView, world.x(), world.y()); }

    // The documented gesture: the grid appears, Shift carries its anterior point (at the
    // picture's centre) onto the papilla in small steps, the posterior end follows the
    // pointer to the raphe end, and one click sets it.
    void EnterReference()
    {
        const QPointF start = Screen({0, 0}) + QPointF(-40, 60);
        Move(start);
        const QPointF shift = Screen(papilla) - Screen({0, 0});
        for (int i = 1; i <= 8; ++i)
            Move(start + shift * (i / 8.0), Qt::ShiftModifier);
        for (int i = 1; i <= 4; ++i)
            Move(start + shift + (Screen(raphe) - start - shift) * (i / 4.0));
        QTest::mouseClick(form->MainView, Qt::LeftButton, Qt::NoModifier, Screen(raphe).toPoint());
        Settle(2);
    }

    QString model;
    IXMLPointDataPtr arch;
    IXMLPicturePtr picture;
    QPointF papilla, raphe;
};

} // namespace

TEST_F(ArchReference, TheDocumentedGestureGivesTheModelsMidline)
{
    StartWalk();
    ASSERT_FALSE(HasFatalFailure());
    const double truth = std::hypot(raphe.x() - papilla.x(), raphe.y() - papilla.y());
    ASSERT_GT(truth, 2000) << "a midline of at least 20 mm";
    EnterReference();

    EXPECT_TRUE(prompter.Questions.empty()) << "a grid moved off the centre asks nothing";
    const QPointF ref1 = At(arch->GetPoint("ref1")), ref2 = At(arch->GetPoint("ref2"));
    EXPECT_EQ(ref1, QPointF(0, 0));
    // Within half a millimetre of the film's own midline length, on the negative y axis.
    EXPECT_NEAR(ref2.x(), 0, 1e-6);
    EXPECT_NEAR(ref2.y(), -truth, 50) << "truth " << truth;
    // The picture came along: its papilla now lies at the origin, its raphe end on -y.
    const QPointF papillaNow = PixelToWorld(kPapilla), rapheNow = PixelToWorld(kRaphe);
    EXPECT_LT(std::hypot(papillaNow.x(), papillaNow.y()), 50) << papillaNow.x() << " " << papillaNow.y();
    EXPECT_LT(std::abs(rapheNow.x()), 50) << rapheNow.x();
    EXPECT_FALSE(form->PS->IsGridReference) << "the walk went on to the arch form";
}

// A click before the grid has left the picture's centre would turn the model's frame:
// it asks first, and No leaves the reference to be entered.
TEST_F(ArchReference, AClickWithTheGridStillAtTheCentreAsksFirst)
{
    StartWalk();
    ASSERT_FALSE(HasFatalFailure());
    prompter.QueueAnswer(PBNo);
    Move(Screen(raphe) + QPointF(5, 5));
    QTest::mouseClick(form->MainView, Qt::LeftButton, Qt::NoModifier, Screen(raphe).toPoint());
    Settle(2);
    ASSERT_EQ(prompter.Questions.size(), 1u);
    EXPECT_TRUE(prompter.Questions[0].Text.contains("anterior point still stands at the picture's centre"));
    EXPECT_TRUE(prompter.Questions[0].Text.contains("hold Shift"));
    EXPECT_TRUE(form->PS->IsGridReference) << "No stores nothing";
    EXPECT_EQ(form->PS->Point->GetIdentifier(), "ref2");

    // Yes takes the centre as the anterior point, as the walk always did.
    prompter.QueueAnswer(PBYes);
    QTest::mouseClick(form->MainView, Qt::LeftButton, Qt::NoModifier, Screen(raphe).toPoint());
    Settle(2);
    EXPECT_EQ(prompter.Questions.size(), 2u);
    EXPECT_FALSE(form->PS->IsGridReference);
    EXPECT_EQ(At(arch->GetPoint("ref1")), QPointF(0, 0));
}

// What the user reads says what the walk does: one click after a Shift-move.
TEST_F(ArchReference, TheHelpAndTheStatusLineNameTheGesture)
{
    StartWalk();
    ASSERT_FALSE(HasFatalFailure());
    const QString gesture = "Shift-move the grid's anterior point onto the incisive papilla";
    EXPECT_TRUE(form->PS->PointInfoString().contains(gesture + ", then click the posterior end"))
        << form->PS->PointInfoString().toStdString();
    for (const char* page : {"ViewArches.html", "CephalometricGuide.html"}) {
        const QString text = HelpText(page);
        EXPECT_TRUE(text.contains(gesture)) << page;
        EXPECT_TRUE(text.contains("click the posterior end")) << page;
        EXPECT_FALSE(text.contains("first the anterior point, then the posterior end")) << page;
        EXPECT_FALSE(text.contains("in the order they are clicked")) << page;
    }
}

// The pointer passing over the right-hand view neither moves the grid reference in
// hand nor draws a grid there; the grid goes with its reference.
TEST_F(ArchReference, TheRightHandViewLeavesTheGridAlone)
{
    StartWalk();
    ASSERT_FALSE(HasFatalFailure());
    Move(Screen({0, 0}) + QPointF(30, 40));
    const QPointF t1 = At(arch->GetPoint("ref1")), t2 = At(arch->GetPoint("ref2"));
    ASSERT_TRUE(form->MainView->ReferenceGrid.Visible);
    QWidget* jaw = form->JawView;
    for (const QPoint& p : {QPoint(40, 50), QPoint(60, 80), QPoint(90, 120)}) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(jaw->mapToGlobal(p)), Qt::NoButton, Qt::NoButton,
                      Qt::ShiftModifier);
        QApplication::sendEvent(jaw, &e);
    }
    Settle(2);
    EXPECT_EQ(At(arch->GetPoint("ref1")), t1);
    EXPECT_EQ(At(arch->GetPoint("ref2")), t2);
    EXPECT_FALSE(form->JawView->ReferenceGrid.Visible);

    EnterReference();
    EXPECT_FALSE(form->PS->IsGridReference);
    form->MainView->repaint();
    Settle(2);
    EXPECT_FALSE(form->MainView->ReferenceGrid.Visible);
    EXPECT_FALSE(form->JawView->ReferenceGrid.Visible);
}
