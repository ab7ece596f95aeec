// The window on the demo with one large picture as its X-ray, each opened in a
// process of its own, so that the process's peak resident memory is what that
// picture costs the window.

#include "UiFixture.h"

#include "DataSet.h"
#include "KoglMainView.h"
#include "StatusLine.h"
#include "Picture.h"
#include "document/PictureFixtures.h"

#include <QProcess>
#include <QTest>
#include <iostream>

namespace {

// The patient the child process opens; unset in the parent.
constexpr char KChildPatient[] = "KALVO_PICTURE_WINDOW_PATIENT";

// The peak resident memory of this process (VmHWM), in KiB.
qint64 PeakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// What the child saw: its peak memory, what the window said, the X-ray's pixel
// size and how many pixels of the view are coloured (not grey).
struct TOpening {
    qint64 PeakKiB = -1;
    QStringList Messages;
    QPoint Dimension;
    int Coloured = -1;
    QString Output;
};

using PictureWindow = UiFixture;

class PictureWindowFiles : public UiFixture {
protected:
    // The demo with the file as the X-ray of its first stage.
    QString DemoWithXray(const QString& picture)
    {
        QFile f(demo);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray data = f.readAll();
        f.close();
        const QByteArray from = "<Xray><Filename>DemoXray.bmp</Filename>";
        const qsizetype at = data.indexOf(from);
        EXPECT_GE(at, 0);
        data.replace(at, from.size(), "<Xray><Filename>" + picture.toUtf8() + "</Filename>");
        const QString path = work.filePath(QFileInfo(picture).completeBaseName() + ".k4xd");
        picture_fixtures::WriteAll(path, data);
        return path;
    }

    // Opens the patient in a child process running this test program's child case.
    static TOpening OpenInChild(const QString& patient)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(KChildPatient), patient);
        env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
        env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=PictureWindow.OpensThePatientOfItsParent"});
        TOpening o;
        if (!p.waitForFinished(600000))
            return o;
        o.Output = QString::fromUtf8(p.readAllStandardOutput());
        for (const QString& line : o.Output.split('\n')) {
            if (line.startsWith("PEAK "))
                o.PeakKiB = line.mid(5).toLongLong();
            else if (line.startsWith("MESSAGE "))
                o.Messages << line.mid(8);
            else if (line.startsWith("DIMENSION ")) {
                const QStringList wh = line.mid(10).split('x');
                o.Dimension = QPoint(wh.value(0).toInt(), wh.value(1).toInt());
            } else if (line.startsWith("COLOURED "))
                o.Coloured = line.mid(9).toInt();
        }
        return o;
    }

    static void Report(const char* what, const TOpening& o)
    {
        std::cout << "[ figures  ] " << what << ": peak resident " << o.PeakKiB / 1024 << " MiB, X-ray "
                  << o.Dimension.x() << " x " << o.Dimension.y() << std::endl;
    }
};

} // namespace

// The child's side: opens the patient, paints, and says what it saw.
TEST_F(PictureWindow, OpensThePatientOfItsParent)
{
    const QString patient = qEnvironmentVariable(KChildPatient);
    if (patient.isEmpty())
        GTEST_SKIP() << "run in a process of its own by the cases below";
    const std::unique_ptr<TKalvoForm> form = OpenShown(patient);
    // The pictures are loaded once the view has its GL context, when the start ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->IsInitializing; }, 300000));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const QImage frame = form->MainView->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    int coloured = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb c = frame.pixel(x, y);
            coloured += qRed(c) - qBlue(c) > 60 && qGreen(c) - qBlue(c) > 20;
        }
    const IXMLStagePtr stage = form->Patient()->GetStage(1);
    const IXMLPicturePtr xray = stage && stage->Lateral() ? stage->Lateral()->Xray() : nullptr;
    const QPoint size = xray && xray->HasImage() ? xray->GetDimension() : QPoint();
    std::cout << "\nDIMENSION " << size.x() << "x" << size.y() << "\nCOLOURED " << coloured << "\n";
    for (const auto& m : prompter.Messages)
        std::cout << "MESSAGE " << QString(m.Text).replace('\n', ' ').toStdString() << "\n";
    std::cout << "MESSAGE " << form->Status->ShownText().toStdString() << "\n";
    std::cout << "PEAK " << PeakResidentKiB() << std::endl;
}

// A file of a few hundred kilobytes that declares 16384 x 16384 pixels, its scan
// padded with zeros, in the window as an X-ray: refused, with the picture's name,
// its declared size and why, before it costs gigabytes.
TEST_F(PictureWindowFiles, PaddedPicturesAreRefusedBeforeTheyCostTheWindowGigabytes)
{
    const TOpening alone = OpenInChild(demo);
    Report("the demo alone", alone);
    ASSERT_GT(alone.PeakKiB, 0) << alone.Output.toStdString();
    // One small grey JPEG, its frame made to declare 16384 x 16384, its end marker
    // dropped and zeros behind it: 64 KiB (below the floor of bytes a pixel) and
    // 1 MiB (above it, so that only its data can tell).
    QByteArray bomb = picture_fixtures::JpegBytes(picture_fixtures::Noise(16, 16, true), false, 10);
    const qsizetype frameAt = bomb.indexOf(QByteArray::fromHex("ffc0"));
    ASSERT_GT(frameAt, 0);
    bomb.replace(frameAt + 5, 4, QByteArray::fromHex("40004000"));
    bomb.chop(2);
    const struct {
        const char* name;
        qint64 size;
        const char* why;
    } cases[] = {
        {"padded-64k.jpg", 64 * 1024, "declares 16384 x 16384 pixels, more than its 65536 bytes can hold"},
        {"padded-1m.jpg", 1024 * 1024, "declares 16384 x 16384 pixels, but its data fills only "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString picture = work.filePath(c.name);
        picture_fixtures::WriteAll(picture, bomb + QByteArray(c.size - bomb.size(), '\0'));
        const TOpening o = OpenInChild(DemoWithXray(picture));
        Report(c.name, o);
        EXPECT_EQ(o.Dimension, QPoint(0, 0));
        const bool named = std::any_of(o.Messages.begin(), o.Messages.end(), [&](const QString& m) {
            return m.contains("The image \"" + picture + "\" is refused: it ") && m.contains(QLatin1String(c.why));
        });
        EXPECT_TRUE(named) << o.Output.toStdString();
        EXPECT_GT(o.PeakKiB, 0);
        EXPECT_LT(o.PeakKiB, 2560 * 1024);
        // The refusal costs next to nothing beside the demo.
        EXPECT_LT(o.PeakKiB - alone.PeakKiB, 200 * 1024);
    }
}

// A real 36-megapixel colour photo as the X-ray still loads and is drawn; a
// 16384 x 16384 grey picture that holds its pixels loads within the budget, as
// 8-bit grey, or is refused by it with the figures.
TEST_F(PictureWindowFiles, LargePicturesThatHoldTheirPixelsLoadWithinTheBudget)
{
    QImage photo(6000, 6000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = qRgb(200 + (x * 7 + y) % 40, 130 + (x + y * 3) % 30, 40 + (x ^ y) % 30);
    }
    const QString photoFile = work.filePath("photo-36mp.jpg");
    ASSERT_TRUE(photo.save(photoFile, "JPEG", 90));
    photo = QImage();
    const TOpening colour = OpenInChild(DemoWithXray(photoFile));
    Report("a 6000 x 6000 colour photo", colour);
    EXPECT_EQ(colour.Dimension, QPoint(6000, 6000)) << colour.Output.toStdString();
    EXPECT_GT(colour.Coloured, 1000);

    QImage grey(16384, 16384, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        uchar* line = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            line[x] = uchar((x / 64 + y / 64 + (x * y) % 7) & 0xFF);
    }
    const QString greyFile = work.filePath("grey-16384.jpg");
    ASSERT_TRUE(grey.save(greyFile, "JPEG", 75));
    grey = QImage();
    const TOpening large = OpenInChild(DemoWithXray(greyFile));
    Report("a 16384 x 16384 grey picture", large);
    if (large.Dimension == QPoint(16384, 16384)) {
        // 256 MiB of grey: the window holds it as one byte a pixel, not four.
        EXPECT_LT(large.PeakKiB, 2560 * 1024);
    } else {
        EXPECT_EQ(large.Dimension, QPoint(0, 0));
        const bool refused = std::any_of(large.Messages.begin(), large.Messages.end(), [&](const QString& m) {
            return m.contains("The image \"" + greyFile + "\" is refused: it declares 16384 x 16384 pixels, which need") &&
                   m.contains("MiB free");
        });
        EXPECT_TRUE(refused) << large.Output.toStdString();
    }
}
