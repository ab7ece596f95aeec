#include "InputLimits.h"
#include "KalvoErrors.h"
#include "Picture.h"
#include "TextureLib.h"
#include "document/PictureFixtures.h"

#include <QBuffer>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <clocale>
#include <tuple>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace picture_fixtures;

namespace {

struct TResolutionCase {
    const char* name;
    QByteArray head;
    bool found;
    double x, y;
};

void PrintTo(const TResolutionCase& c, std::ostream* os) { *os << c.name; }

class BmpHeaderTest : public ::testing::TestWithParam<TResolutionCase> {};
class JfifHeaderTest : public ::testing::TestWithParam<TResolutionCase> {};

} // namespace

TEST_P(BmpHeaderTest, ResolutionInDotsPerInch)
{
    const auto& c = GetParam();
    TImageInfo info;
    ASSERT_EQ(DecodeBmpInfo(c.head, info), c.found);
    if (c.found) {
        EXPECT_NEAR(info.XDensityDPI, c.x, 1e-9);
        EXPECT_NEAR(info.YDensityDPI, c.y, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Picture, BmpHeaderTest,
    ::testing::Values(
        TResolutionCase{"both_2835", BmpHeader(2835, 2835), true, 72.009, 72.009},
        TResolutionCase{"vertical_zero_takes_horizontal", BmpHeader(3780, 0), true, 96.012, 96.012},
        TResolutionCase{"different", BmpHeader(11811, 5906), true, 299.9994, 150.0124},
        TResolutionCase{"horizontal_zero", BmpHeader(0, 3780), false, 0, 0},
        TResolutionCase{"none", BmpHeader(0, 0), false, 0, 0},
        TResolutionCase{"negative_horizontal", BmpHeader(-2835, 2835), false, 0, 0},
        TResolutionCase{"negative_vertical_takes_horizontal", BmpHeader(2835, -5), true, 72.009, 72.009},
        TResolutionCase{"core_header_has_no_resolution", BmpHeader(2835, 2835, 12), false, 0, 0},
        TResolutionCase{"cut_before_vertical", BmpHeader(2835, 3780).left(42), true, 72.009, 72.009},
        TResolutionCase{"cut_inside_horizontal", BmpHeader(2835, 3780).left(40), false, 0, 0},
        TResolutionCase{"empty", QByteArray(), false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(JfifHeaderTest, ResolutionInDotsPerInch)
{
    const auto& c = GetParam();
    TImageInfo info;
    ASSERT_EQ(DecodeJFIF(c.head, info), c.found);
    if (c.found) {
        EXPECT_NEAR(info.XDensityDPI, c.x, 1e-9);
        EXPECT_NEAR(info.YDensityDPI, c.y, 1e-9);
    }
}

namespace {

// The identifier placed at an offset, its nine bytes of fields behind it.
QByteArray JfifAt(int offset, int keep = -1)
{
    QByteArray b = QByteArray(offset, 'x') + QByteArray("JFIF", 5) + QByteArray::fromHex("010201012c00960000");
    return keep < 0 ? b : b.left(keep);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Picture, JfifHeaderTest,
    ::testing::Values(
        TResolutionCase{"inch_300", JfifHeader(1, 300, 300), true, 300, 300},
        TResolutionCase{"cm_118", JfifHeader(2, 118, 118), true, 299.72, 299.72},
        TResolutionCase{"aspect_ratio_only", JfifHeader(0, 1, 1), false, 0, 0},
        TResolutionCase{"no_unit_other_densities", JfifHeader(0, 96, 120), true, 96, 120},
        TResolutionCase{"unknown_unit", JfifHeader(3, 300, 300), false, 0, 0},
        TResolutionCase{"zero_density", JfifHeader(1, 0, 300), false, 0, 0},
        TResolutionCase{"identifier_at_27", JfifAt(27), true, 300, 150},
        TResolutionCase{"identifier_past_32_bytes", JfifAt(28), false, 0, 0},
        TResolutionCase{"fields_cut", JfifAt(4, 4 + 5 + 8), false, 0, 0},
        TResolutionCase{"no_terminating_zero", QByteArray::fromHex("ffd8ffe000104a4649465801020101"), false, 0, 0},
        TResolutionCase{"empty", QByteArray(), false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Picture, JfifFieldsAreKeptInTheInfo)
{
    TImageInfo info;
    QByteArray head = JfifHeader(2, 118, 59);
    head[head.size() - 2] = 3;
    head[head.size() - 1] = 4;
    ASSERT_TRUE(DecodeJFIF(head, info));
    EXPECT_EQ(info.VersionMajor, 1);
    EXPECT_EQ(info.VersionMinor, 2);
    EXPECT_EQ(info.DensityUnits, juDPC);
    EXPECT_EQ(info.XDensity, 118);
    EXPECT_EQ(info.YDensity, 59);
    EXPECT_EQ(info.ThumbnailWidth, 3);
    EXPECT_EQ(info.ThumbnailHeight, 4);
}

TEST(Picture, KindsAndExtensions)
{
    EXPECT_TRUE(TPictureDoc("Photo").picture->IsPhoto());
    EXPECT_TRUE(TPictureDoc("Xray").picture->IsXray());
    EXPECT_TRUE(TPictureDoc("Model").picture->IsModel());
    EXPECT_FALSE(TPictureDoc("Model").picture->IsPhoto());

    for (const char* name : {"a.jpg", "a.JPG", "b.Jpeg", "c\\d.jpeg", "/x.y/z.jPg"})
        EXPECT_TRUE(TXMLPicture::IsJpg(name)) << name;
    for (const char* name : {"a.jpe", "a.jpg.png", "jpg", "dir.jpg/file", "dir.jpg\\file", ""})
        EXPECT_FALSE(TXMLPicture::IsJpg(name)) << name;
    for (const char* name : {"a.bmp", "A.BMP", "C:\\x\\y.Bmp"})
        EXPECT_TRUE(TXMLPicture::IsBmp(name)) << name;
    for (const char* name : {"a.jpe", "a.bmpx", "bmp"})
        EXPECT_FALSE(TXMLPicture::IsBmp(name)) << name;
}

class PictureFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
    QString Write(const QString& name, const QByteArray& bytes) const
    {
        WriteAll(Path(name), bytes);
        return Path(name);
    }
    TResolution ResolutionOf(const QString& path) const
    {
        TPictureDoc p("Xray", path);
        return p.picture->FindResolution();
    }
};

TEST_F(PictureFiles, FindResolutionByExtension)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        double x, y;
    } cases[] = {
        {"scan.bmp", BmpHeader(2835, 2835), 72.009, 72.009},
        {"scan2.BMP", BmpHeader(3780, 0), 96.012, 96.012},
        {"flat.bmp", BmpHeader(0, 0), 72, 72},
        {"short.bmp", QByteArray("BM"), 72, 72},
        {"photo.jpg", JfifHeader(1, 300, 300), 300, 300},
        {"photo2.JPEG", JfifHeader(2, 118, 118), 299.72, 299.72},
        {"photo3.Jpg", JfifHeader(0, 1, 1), 72, 72},
        {"photo.jpe", JfifHeader(1, 300, 300), 72, 72},
        {"header.png", BmpHeader(2835, 2835), 72, 72},
        {"empty.jpg", QByteArray(), 72, 72},
    };
    for (const auto& c : cases) {
        const TResolution r = ResolutionOf(Write(c.name, c.bytes));
        EXPECT_NEAR(r.X, c.x, 1e-9) << c.name;
        EXPECT_NEAR(r.Y, c.y, 1e-9) << c.name;
    }
}

TEST_F(PictureFiles, MissingFileRaisesTheOpenErrorForBmpAndJpeg)
{
    EXPECT_THROW(ResolutionOf(Path("gone.bmp")), EFileError);
    EXPECT_THROW(ResolutionOf(Path("gone.jpg")), EFileError);
    const TResolution r = ResolutionOf(Path("gone.tif"));
    EXPECT_EQ(r.X, 72);
    EXPECT_EQ(r.Y, 72);
}

// JPEG files written by ImageMagick (see make-pictures.sh beside them).
TEST(Picture, ExifResolutionOfImageMagickFiles)
{
    struct Case {
        const char* file;
        double x, y;
    } cases[] = {
        // ImageMagick's JFIF segment states only the 1:1 aspect ratio; the Exif tags decide.
        {"exif-inch.jpg", 300, 150},
        {"jfif-200-exif-300.jpg", 200, 200},
        {"exif-cm-motorola.jpg", 299.72, 299.72},
        {"exif-no-unit.jpg", 240, 240},
        {"exif-zero-denominator.jpg", 72, 72},
        {"plain.jpg", 72, 72},
        {"no-header.jpg", 72, 72},
    };
    for (const auto& c : cases) {
        TPictureDoc p("Photo", DataFile(c.file));
        const TResolution r = p.picture->FindResolution();
        EXPECT_NEAR(r.X, c.x, 1e-9) << c.file;
        EXPECT_NEAR(r.Y, c.y, 1e-9) << c.file;
    }
}

TEST(Picture, ExifDecodeReportsUnitsAndDensities)
{
    TImageInfo info;
    ASSERT_TRUE(TXMLPicture::EXIFDecode(DataFile("exif-cm-motorola.jpg"), info));
    EXPECT_EQ(info.DensityUnits, juDPC);
    EXPECT_EQ(info.XDensity, 118);
    EXPECT_NEAR(info.XDensityDPI, 299.72, 1e-9);

    ASSERT_TRUE(TXMLPicture::EXIFDecode(DataFile("exif-inch.jpg"), info));
    EXPECT_EQ(info.DensityUnits, juDPI);
    EXPECT_EQ(info.YDensity, 150);

    EXPECT_FALSE(TXMLPicture::EXIFDecode(DataFile("plain.jpg"), info));
    EXPECT_FALSE(TXMLPicture::EXIFDecode(DataFile("no-such-file.jpg"), info));

    // The same block read from memory, and the bare Exif block alone.
    const QByteArray bytes = ReadAll(DataFile("exif-inch.jpg"));
    ASSERT_TRUE(DecodeExif(bytes, info));
    EXPECT_EQ(info.XDensityDPI, 300);
    const qsizetype at = bytes.indexOf("Exif");
    ASSERT_GT(at, 0);
    ASSERT_TRUE(DecodeExif(bytes.mid(at), info));
    EXPECT_EQ(info.YDensityDPI, 150);
}

TEST(Picture, ElementValues)
{
    TPictureDoc p;
    auto& pic = *p.picture;
    struct Enl {
        double value;
        const char* text;
    } enlargements[] = {{12.34, "12.3"}, {12.36, "12.4"}, {8.25, "8.2"}, {0, "0"}, {-1.04, "-1"}};
    for (const auto& e : enlargements) {
        pic.SetEnlargement(e.value);
        EXPECT_EQ(pic.ChildText("Enlargement"), QString(e.text)) << e.value;
    }
    pic.SetResolutionX(299.72);
    pic.SetResolutionY(72.009);
    EXPECT_EQ(pic.ChildText("ResolutionX"), "299.72");
    EXPECT_DOUBLE_EQ(pic.GetResolutionY(), 72.009);
    pic.SetRotation(-12.5);
    EXPECT_DOUBLE_EQ(pic.GetRotation(), -12.5);

    auto t = pic.GetTranslation();
    ASSERT_TRUE(t);
    EXPECT_EQ(t.get(), pic.GetTranslation().get());
    t->SetX(1.5);
    t->SetY(-2);
    EXPECT_EQ(t->ChildText("X"), "1.5");
    EXPECT_DOUBLE_EQ(t->GetY(), -2);

    pic.SetFilename("C:\\Pics\\a.jpg");
    EXPECT_EQ(pic.GetFilename(), "C:\\Pics\\a.jpg");

    pic.SetChildText("Rotation", "");
    EXPECT_THROW(pic.GetRotation(), EConvertError);
}

TEST(Picture, MirrorIsTrueOnlyForTheExactText)
{
    TPictureDoc p;
    for (const char* text : {"true", "TRUE", "1", "", "False"}) {
        p.picture->SetChildText("Mirror", text);
        EXPECT_FALSE(p.picture->GetMirror()) << text;
    }
    p.picture->SetMirror(true);
    EXPECT_EQ(p.picture->ChildText("Mirror"), "True");
    EXPECT_TRUE(p.picture->GetMirror());
    p.picture->RemoveChild(p.picture->ChildNode("Mirror"));
    EXPECT_FALSE(p.picture->GetMirror());
    p.picture->SetMirror(true); // the child is not created again
    EXPECT_FALSE(p.picture->HasChildNode("Mirror"));
}

TEST(Picture, CleanForgetsTheImage)
{
    TPictureDoc p("Photo", "x.jpg");
    p.picture->SetTextureId(5); // no GL context here: nothing is deleted, the name is dropped
    p.picture->SetEnlargement(10);
    p.picture->SetResolutionX(300);
    EXPECT_TRUE(p.picture->HasImage());
    p.picture->Clean();
    EXPECT_FALSE(p.picture->HasImage());
    EXPECT_FALSE(p.picture->IsLoaded());
    EXPECT_EQ(p.picture->GetTextureId(), 0u);
    EXPECT_EQ(p.picture->GetFilename(), "");
    EXPECT_EQ(p.picture->ChildText("ResolutionX"), "72");
    EXPECT_EQ(p.picture->ChildText("ResolutionY"), "72");
    EXPECT_EQ(p.picture->ChildText("Enlargement"), "0");
    EXPECT_EQ(p.picture->GetDimension(), QPoint(0, 0));
}

TEST(Picture, PixelArrayIsBottomUpRgbaWithItsAverage)
{
    TVector4f average;
    const std::vector<quint32> pixels = BitmapToPixels(average, FourColours());
    ASSERT_EQ(pixels.size(), 4u);
    // Memory order R, G, B, A: blue and white in row 0, red and green in row 1.
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    EXPECT_EQ(pixels[1], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[2], 0xFF0000FFu);
    EXPECT_EQ(pixels[3], 0xFF00FF00u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(average[i], 510.0 / 1024.0, 1e-6);
    EXPECT_EQ(average[3], 1.0f);
    EXPECT_NEAR(average[0], 0.498, 0.0005);

    BitmapToPixels(average, QImage());
    EXPECT_EQ(average, (TVector4f{0, 0, 0, 1}));
}

namespace {

quint32 AlphaAt(const std::vector<quint32>& pixels, int width, int height, int imageRow, int col)
{
    return pixels[size_t(height - 1 - imageRow) * size_t(width) + size_t(col)] >> 24;
}

std::vector<quint32> Keyed(const QImage& image)
{
    TVector4f average;
    std::vector<quint32> pixels = BitmapToPixels(average, image);
    KeyBackground(pixels, image.width(), image.height());
    return pixels;
}

} // namespace

TEST(Picture, KeyingMakesTheCornerColourTransparentWithASoftEdge)
{
    // White background; a column of near-whites at 236 (keyed) and 235 (kept);
    // a dark square in the middle.
    QImage image = WhiteWithSquare(12, 5, 8);
    image.setPixel(1, 5, qRgb(236, 236, 236));
    image.setPixel(1, 6, qRgb(235, 255, 255));
    const std::vector<quint32> pixels = Keyed(image);

    EXPECT_EQ(AlphaAt(pixels, 12, 12, 0, 0), 0u);
    EXPECT_EQ(AlphaAt(pixels, 12, 12, 5, 1), 0u);
    // Next to the background, but in the second column: no soft edge there.
    EXPECT_EQ(AlphaAt(pixels, 12, 12, 6, 1), 255u);
    // The square's border touches the background; its inside does not.
    for (int r = 5; r < 8; ++r)
        for (int c = 5; c < 8; ++c)
            EXPECT_EQ(AlphaAt(pixels, 12, 12, r, c), (r == 6 && c == 6) ? 255u : 64u) << r << "," << c;
}

TEST(Picture, KeyColourIsTheRoundedMeanOfTheCorner)
{
    // The corner's red mean 100.5 rounds to 100 (halves to even): keyed are 81 .. 119.
    QImage image(6, 6, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 0));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            image.setPixel(c, r, qRgb((r * 4 + c) % 2 ? 101 : 100, 0, 0));
    image.setPixel(5, 5, qRgb(81, 0, 0));
    image.setPixel(4, 5, qRgb(82, 0, 0));
    image.setPixel(5, 4, qRgb(119, 0, 0));
    image.setPixel(4, 4, qRgb(120, 0, 0));
    const std::vector<quint32> pixels = Keyed(image);
    EXPECT_EQ(AlphaAt(pixels, 6, 6, 5, 5), 0u);
    EXPECT_EQ(AlphaAt(pixels, 6, 6, 5, 4), 0u);
    EXPECT_EQ(AlphaAt(pixels, 6, 6, 4, 5), 0u);
    EXPECT_EQ(AlphaAt(pixels, 6, 6, 4, 4), 255u);
    EXPECT_EQ(AlphaAt(pixels, 6, 6, 5, 0), 255u); // black stays
}

TEST(Picture, SmallPhotosGetNoSoftEdge)
{
    // Grey 200 with its last column (and, from 5 x 5 on, its centre) at 160:
    // the corner's mean keys the 200s and keeps the 160s.
    for (int size : {3, 4, 5}) {
        QImage image(size, size, QImage::Format_RGB32);
        image.fill(qRgb(200, 200, 200));
        for (int r = 0; r < size; ++r)
            image.setPixel(size - 1, r, qRgb(160, 160, 160));
        if (size == 5)
            image.setPixel(2, 2, qRgb(160, 160, 160));
        const std::vector<quint32> pixels = Keyed(image);
        for (int r = 0; r < size; ++r) {
            EXPECT_EQ(AlphaAt(pixels, size, size, r, size - 1), 255u) << size;
            EXPECT_EQ(AlphaAt(pixels, size, size, r, 0), 0u) << size;
        }
        if (size == 5) {
            EXPECT_EQ(AlphaAt(pixels, size, size, 2, 2), 64u);
        }
    }
}

TEST(Picture, KeyingATinyPhotoUsesTheWholeImageAsItsCorner)
{
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(10, 10, 10));
    image.setPixel(1, 0, qRgb(40, 40, 40));
    const std::vector<quint32> pixels = Keyed(image);
    EXPECT_EQ(pixels[0] >> 24, 0u);  // 10 vs. key 25
    EXPECT_EQ(pixels[1] >> 24, 0u);  // 40 vs. key 25
}

class PictureLoading : public PictureFiles {
protected:
    QString SaveImage(const QString& name, const QImage& image, const char* format)
    {
        const QString path = Path(name);
        EXPECT_TRUE(image.save(path, format)) << name.toStdString();
        return path;
    }
};

TEST_F(PictureLoading, LoadWithoutContextGivesTheSizeButNoTexture)
{
    TPictureDoc p("Xray", SaveImage("four.bmp", FourColours(), "BMP"));
    EXPECT_EQ(p.picture->Load(), QPoint(2, 2));
    EXPECT_EQ(p.picture->GetDimension(), QPoint(2, 2));
    EXPECT_EQ(p.picture->GetTextureId(), 0u);
    EXPECT_NEAR(p.picture->GetAverageLuminance()[0], 0.498, 0.0005);
}

TEST_F(PictureLoading, LoadOfOtherFormatsAndMissingFiles)
{
    TPictureDoc png("Xray", SaveImage("four.png", FourColours(), "PNG"));
    png.picture->SetTextureId(7);
    EXPECT_EQ(png.picture->Load(), QPoint(0, 0));
    EXPECT_EQ(png.picture->GetTextureId(), 7u);

    TPictureDoc gone("Xray", Path("gone.bmp"));
    gone.picture->SetTextureId(7);
    EXPECT_EQ(gone.picture->Load(), QPoint(0, 0));
    EXPECT_EQ(gone.picture->GetTextureId(), 0u);

    TPictureDoc folder("Xray", dir.path());
    EXPECT_EQ(folder.picture->Load(), QPoint(0, 0));
}

TEST_F(PictureLoading, UndecodableFilesRaiseAndLeaveNoTexture)
{
    // A PNG under a JPEG name is decoded as JPEG, so it fails too.
    const QString png = SaveImage("four.png", FourColours(), "PNG");
    for (const auto& [name, bytes] : std::vector<std::pair<QString, QByteArray>>{
             {"bad.jpg", QByteArray("not a picture")},
             {"bad.bmp", BmpHeader(2835, 2835)},
             {"png.jpg", ReadAll(png)}}) {
        TPictureDoc p("Photo", Write(name, bytes));
        p.picture->SetTextureId(9);
        EXPECT_THROW(p.picture->Load(), EFileError) << name.toStdString();
        EXPECT_EQ(p.picture->GetTextureId(), 0u);
    }
}

namespace {

// A JPEG of a few hundred bytes whose frame header declares width x height:
// the decoder fills the missing scan with grey, 5600 x 5600 of it into 125 MB.
QByteArray JpegBomb(int width, int height)
{
    QImage small(16, 16, QImage::Format_Grayscale8);
    small.fill(128);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(small.save(&buffer, "JPEG", 10));
    const qsizetype frame = bytes.indexOf(QByteArray::fromHex("ffc0"));
    EXPECT_GT(frame, 0);
    // height and width follow the marker, its length and the sample precision
    const char sides[] = {char(height >> 8), char(height & 0xFF), char(width >> 8), char(width & 0xFF)};
    bytes.replace(frame + 5, 4, QByteArray(sides, 4));
    return bytes;
}

// An 8-bit run-length BMP of width x height that holds only its end-of-bitmap
// code: 64 bytes.
QByteArray RleBmpBomb(int width, int height)
{
    QByteArray b(14 + 40 + 8, '\0');
    auto put = [&b](int at, qint32 v) { qToLittleEndian<qint32>(v, b.data() + at); };
    b[0] = 'B';
    b[1] = 'M';
    b.append(QByteArray::fromHex("0001"));
    put(2, qint32(b.size()));
    put(10, 14 + 40 + 8);
    put(14, 40);
    put(18, width);
    put(22, height);
    b[26] = 1;
    b[28] = 8;
    put(30, 1);  // BI_RLE8
    put(34, 2);
    put(46, 2);  // colours used
    return b;
}

long MaxResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST_F(PictureLoading, PicturesDeclaringMorePixelsThanAPictureMayHaveAreRefusedBeforeDecoding)
{
    // Within what a radiograph may have, yet far beyond what the bytes can hold;
    // and one side too long for any picture, however little it holds.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* why;
    } bombs[] = {
        {"bomb.jpg", JpegBomb(5600, 5600), "declares 5600 x 5600 pixels, more than its"},
        {"bomb.bmp", RleBmpBomb(5600, 5600), "declares 5600 x 5600 pixels, more than its 64 bytes can hold"},
        {"wide.bmp", RleBmpBomb(70000, 450), "declares 70000 x 450 pixels, more than the 16384 x 16384"},
    };
    for (const auto& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        EXPECT_LT(bomb.bytes.size(), 1024);
        const QString path = Write(bomb.name, bomb.bytes);
        TPictureDoc p("Xray", path);
        const long before = MaxResidentKiB();
        try {
            p.picture->Load();
            ADD_FAILURE() << "decoded";
        } catch (const EFileError& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(bomb.why))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(path));
        }
        EXPECT_EQ(p.picture->GetTextureId(), 0u);
        EXPECT_LT(MaxResidentKiB() - before, 50 * 1024);
    }
    // One side past the limit is enough, however few pixels the picture has.
    QImage wide(InputLimits::MaxPictureSide + 1, 1, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    TPictureDoc p("Photo", SaveImage("wider.bmp", wide, "BMP"));
    EXPECT_THROW(p.picture->Load(), EFileError);
    QImage edge(InputLimits::MaxPictureSide, 1, QImage::Format_RGB32);
    edge.fill(Qt::gray);
    TPictureDoc q("Photo", SaveImage("edge.bmp", edge, "BMP"));
    EXPECT_EQ(q.picture->Load(), QPoint(InputLimits::MaxPictureSide, 1));
    // A colour photo larger than the decoder's own default budget (128 MB) still loads.
    QImage photo(6000, 6000, QImage::Format_RGB32);
    photo.fill(QColor(200, 150, 100));
    TPictureDoc r("Photo", SaveImage("large.jpg", photo, "JPEG"));
    EXPECT_EQ(r.picture->Load(), QPoint(6000, 6000));
}

TEST_F(PictureLoading, PicturesWhoseDataStopsShortOfTheirRowsAreRefused)
{
    // Padding passes the floor of bytes a pixel; the data still stops after a few
    // blocks, and the rest of the picture would be made of nothing.
    QByteArray unended = JpegBomb(2048, 2048);
    unended.chop(2);
    const QByteArray zeros(64 * 1024, '\0');
    const QByteArray photo = JpegBytes(Noise(256, 256, false));
    const QByteArray progressive = JpegBytes(Noise(256, 256, false), true);
    const QByteArray bmp = ReadAll(SaveImage("whole.bmp", Noise(64, 64, false), "BMP"));
    const struct {
        const char* name;
        QByteArray bytes;
        const char* why;
    } cases[] = {
        {"zeros.jpg", unended + zeros, "declares 2048 x 2048 pixels, but its data fills only "},
        {"zeros-after-end.jpg", JpegBomb(2048, 2048) + zeros, "declares 2048 x 2048 pixels, but its data fills only "},
        {"cut.jpg", photo.left(photo.size() / 2), "declares 256 x 256 pixels, but its data fills only "},
        {"cut-progressive.jpg", progressive.left(progressive.size() / 2),
         "declares 256 x 256 pixels, but its data ends before its 256 rows are filled"},
        {"filler.bmp", RleBmpBomb(2048, 2048) + zeros, "declares 2048 x 2048 pixels, but its data fills only 0 of its 2048 rows"},
        {"cut.bmp", bmp.left(54 + 64 * 64 * 3 / 2), "declares 64 x 64 pixels, but its data fills only 32 of its 64 rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(c.name, c.bytes);
        TPictureDoc p("Xray", path);
        p.picture->SetTextureId(5);
        try {
            p.picture->Load();
            ADD_FAILURE() << "decoded";
        } catch (const EFileError& e) {
            EXPECT_TRUE(e.Message().startsWith("The image \"" + path + "\" is refused")) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.why))) << e.Message().toStdString();
        }
        EXPECT_EQ(p.picture->GetTextureId(), 0u);
    }
    // Whole pictures still load: one that lacks only its end marker after its last
    // row, one of several scans, and the complete files the cut ones came from.
    QByteArray noEnd = photo;
    ASSERT_TRUE(noEnd.endsWith(QByteArray::fromHex("ffd9")));
    noEnd.chop(2);
    for (const auto& [name, bytes, size] : std::vector<std::tuple<QString, QByteArray, QPoint>>{
             {"no-end.jpg", noEnd, {256, 256}},
             {"progressive.jpg", progressive, {256, 256}},
             {"photo.jpg", photo, {256, 256}},
             {"whole.bmp", bmp, {64, 64}}}) {
        TPictureDoc p("Photo", Write(name, bytes));
        EXPECT_EQ(p.picture->Load(), size) << name.toStdString();
    }
}

namespace {

// An 8-bit run-length BMP of a grey palette that codes every row in runs of the
// given lengths, each row's runs summing to its width.
QByteArray RleBmp(int width, const std::vector<std::vector<int>>& rows)
{
    QByteArray data;
    for (const std::vector<int>& runs : rows) {
        int value = 0;
        for (int run : runs) {
            data.append(char(run)).append(char(value));
            value = (value + 100) % 256;
        }
        data.append('\0').append('\0');
    }
    data.append('\0').append('\1');
    QByteArray b(14 + 40, '\0');
    auto put = [&b](int at, qint32 v) { qToLittleEndian<qint32>(v, b.data() + at); };
    b[0] = 'B';
    b[1] = 'M';
    for (int i = 0; i < 256; ++i)
        b.append(char(i)).append(char(i)).append(char(i)).append('\0');
    put(10, qint32(b.size()));
    b.append(data);
    put(2, qint32(b.size()));
    put(14, 40);
    put(18, width);
    put(22, qint32(rows.size()));
    b[26] = 1;
    b[28] = 8;
    put(30, 1); // BI_RLE8
    put(34, qint32(data.size()));
    put(46, 256);
    return b;
}

} // namespace

TEST_F(PictureLoading, GreyPicturesDecodeAsEightBitGrey)
{
    const QImage noise = Noise(40, 30, true);
    QImage indexed = noise.convertToFormat(QImage::Format_Indexed8);
    const struct {
        const char* name;
        QByteArray bytes;
        QImage::Format format;
    } cases[] = {
        {"grey.jpg", JpegBytes(noise, false, 100), QImage::Format_Grayscale8},
        {"grey.bmp", ReadAll(SaveImage("grey-source.bmp", noise, "BMP")), QImage::Format_Grayscale8},
        {"rle.bmp", RleBmp(6, {{2, 4}, {6}, {1, 1, 4}}), QImage::Format_Grayscale8},
        {"colour.jpg", JpegBytes(Noise(40, 30, false)), QImage::Format_RGB32},
        {"colour.bmp", ReadAll(SaveImage("colour-source.bmp", FourColours(), "BMP")), QImage::Format_RGB32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(c.name, c.bytes);
        const QImage image = TXMLPicture::IsJpg(path) ? LoadJpegBitmap(path) : LoadBmpBitmap(path);
        EXPECT_EQ(image.format(), c.format);
        // Qt's own decoder gives the same pixels.
        QImage qt(path);
        ASSERT_FALSE(qt.isNull());
        EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), qt.convertToFormat(QImage::Format_RGB32));
    }
    // The run-length rows as coded: the second row's runs are 2 x 0 and 4 x 100 (bottom-up file).
    const QImage rle = LoadBmpBitmap(Path("rle.bmp"));
    EXPECT_EQ(rle.pixelColor(0, 2).red(), 0);
    EXPECT_EQ(rle.pixelColor(2, 2).red(), 100);
    // The average of a grey picture is one value for each channel.
    TPictureDoc p("Xray", Path("grey.jpg"));
    p.picture->Load();
    const TVector4f average = p.picture->GetAverageLuminance();
    EXPECT_GT(average[0], 0.3f);
    EXPECT_EQ(average[0], average[1]);
    EXPECT_EQ(average[0], average[2]);
}

TEST_F(PictureLoading, PicturesNeedingMoreThanTheMemoryFreeAreRefusedWithTheBudget)
{
    const QString large = Write("large.jpg", JpegBytes(Noise(2048, 2048, false)));
    const QString small = Write("small.jpg", JpegBytes(Noise(64, 64, false)));
    // The child's data limit leaves it 24 MiB: the 16 MiB of a 2048-square colour
    // picture need four times that to be shown.
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        QFile status("/proc/self/status");
        status.open(QIODevice::ReadOnly);
        qint64 data = 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmData:"))
                data = line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
        const rlimit limit{rlim_t(data + 24 * InputLimits::MiB), RLIM_INFINITY};
        setrlimit(RLIMIT_DATA, &limit);
        QByteArray report;
        for (const QString& path : {large, small}) {
            TPictureDoc p("Xray", path);
            try {
                const QPoint size = p.picture->Load();
                report += QByteArray::number(size.x()) + "\n";
            } catch (const EFileError& e) {
                report += e.Message().toUtf8() + "\n";
            }
        }
        const ssize_t written = write(channel[1], report.constData(), size_t(report.size()));
        _exit(written == report.size() ? 0 : 1);
    }
    close(channel[1]);
    QByteArray report;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, qsizetype(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const QList<QByteArray> lines = report.split('\n');
    ASSERT_GE(lines.size(), 2) << report.toStdString();
    EXPECT_TRUE(lines[0].startsWith("The image \"" + large.toUtf8() + "\" is refused: it declares 2048 x 2048 "
                                    "pixels, which need 64 MiB of memory to be shown, more than the "))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(" MiB free")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "64");
}

TEST_F(PictureLoading, JpegFilesDecodeThroughQt)
{
    TPictureDoc p("Photo", DataFile("exif-inch.jpg"));
    EXPECT_EQ(p.picture->Load(), QPoint(16, 16));
    const TVector4f avg = p.picture->GetAverageLuminance();
    EXPECT_NEAR(avg[0], 127.0 / 256, 2.0 / 256);
    EXPECT_EQ(avg[0], avg[2]);
}

TEST_F(PictureLoading, FindImageFileFollowsTheDataFolder)
{
    const QString images = Path("images");
    ASSERT_TRUE(QDir().mkpath(images + "/Pics"));
    WriteAll(images + "/p.jpg", "x");
    WriteAll(images + "/Pics/q.jpg", "x");
    WriteAll(Path("here.jpg"), "x");

    EXPECT_EQ(FindImageFile("Old\\p.jpg", images), images + "/p.jpg");
    EXPECT_EQ(FindImageFile("D:\\Old\\Pics\\q.jpg", images), images + "/Pics/q.jpg");
    EXPECT_EQ(FindImageFile(Path("here.jpg"), images), Path("here.jpg"));
    // A bare name has no tail to join with the folder.
    EXPECT_EQ(FindImageFile("p.jpg", images), QString());
    EXPECT_EQ(FindImageFile("Old\\gone.jpg", images), QString());
    EXPECT_EQ(FindImageFile("Old\\p.jpg", QString()), QString());
    EXPECT_EQ(FindImageFile(QString(), images), QString());
}

TEST(Picture, NumbersUseADotUnderACommaLocale)
{
    const QLocale before;
    const std::string cBefore = std::setlocale(LC_ALL, nullptr);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    TPictureDoc p;
    p.picture->SetEnlargement(12.36);
    p.picture->SetResolutionX(299.72);
    p.picture->SetChildText("ResolutionY", "72.009");
    const QString enlargement = p.picture->ChildText("Enlargement");
    const QString resolution = p.picture->ChildText("ResolutionX");
    const double y = p.picture->GetResolutionY();
    std::setlocale(LC_ALL, cBefore.c_str());
    QLocale::setDefault(before);
    EXPECT_EQ(enlargement, "12.4");
    EXPECT_EQ(resolution, "299.72");
    EXPECT_DOUBLE_EQ(y, 72.009);
}
