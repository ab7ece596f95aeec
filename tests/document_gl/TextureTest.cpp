// Textures of pictures in a real GL context (Mesa under a virtual X server).

#include "Environment.h"
#include "KalvoErrors.h"
#include "Picture.h"
#include "TextureLib.h"
#include "OffscreenGL.h"
#include "document/PictureFixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace picture_fixtures;

namespace {

// Base fixture: each test gets a current offscreen context and its own temporary folder. GL calls,
// glIsTexture included, mean something only while that context is current, so the checks on
// textures have to stay within the test body.
class Textures : public ::testing::Test {
protected:
    // A failed assertion here makes gtest skip the test body, so no test runs GL calls without a
    // context; TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(MakeOffscreenGLCurrent(context, surface));
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { context.doneCurrent(); }

    // Returns the full path of the file written. The resolution is set on a copy, so the caller's
    // image keeps its own. A folder within the name must exist already. The default of 2835 dots
    // per metre is 2835 x 0.0254 = 72 dots per inch.
    QString SaveBmp(const QString& name, const QImage& image, int dotsPerMetre = 2835)
    {
        QImage copy = image;
        copy.setDotsPerMeterX(dotsPerMetre);
        copy.setDotsPerMeterY(dotsPerMetre);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(copy.save(path, "BMP"));
        return path;
    }

    // Level 0 of a texture as RGBA values, row 0 first; a luminance texture as
    // drawing samples it (grey, opaque), not as GL hands it back (grey in red only).
    static std::vector<quint32> ReadBack(quint32 texture, int width, int height)
    {
        std::vector<quint32> pixels(size_t(width) * size_t(height));
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        GLint format = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        // glGetTexImage writes as many texels as the texture has, whatever the buffer holds. On a
        // size mismatch the zero-filled vector goes back unread instead of being overrun.
        if (w != width || h != height)
            return pixels;
        if (format != GL_LUMINANCE) {
            // On a little-endian machine the bytes R, G, B, A make the value 0xAABBGGRR: red is
            // the low byte, alpha the top one. Opaque blue therefore reads 0xFFFF0000.
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            return pixels;
        }
        std::vector<uchar> grey(pixels.size());
        // One byte per texel with no padding between rows. At GL's default alignment of 4, the
        // second row of a 2 x 2 texture would be written at byte 4, past the end of the 4-byte
        // buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, grey.data());
        // Back to GL's default, because the setting belongs to the context and would carry over
        // into later reads.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // Copies the grey value into red, green and blue and sets alpha to 255: 160 is 0xA0 and
        // becomes 0xFFA0A0A0.
        for (size_t i = 0; i < grey.size(); ++i)
            pixels[i] = quint32(grey[i]) * 0x010101u | 0xFF000000u;
        return pixels;
    }

    // Members are destroyed in reverse order, so the surface outlives the context that was made
    // current on it.
    QOffscreenSurface surface;
    QOpenGLContext context;
    QTemporaryDir dir;
};

} // namespace

TEST_F(Textures, FourColourXrayIsUploadedBottomUp)
{
    TPictureDoc p("Xray", SaveBmp("four.bmp", FourColours()));
    EXPECT_EQ(p.picture->Load(), QPoint(2, 2));
    const quint32 texture = p.picture->GetTextureId();
    ASSERT_NE(texture, 0u);
    EXPECT_TRUE(p.picture->HasImage());
    EXPECT_TRUE(glIsTexture(texture));

    const std::vector<quint32> pixels = ReadBack(texture, 2, 2);
    // Blue and white are the picture's bottom row, red and green its top row.
    EXPECT_EQ(pixels, (std::vector<quint32>{0xFFFF0000u, 0xFFFFFFFFu, 0xFF0000FFu, 0xFF00FF00u}));
    // Each colour channel is 255 in two of the four pixels: 510 / 4 = 127.5, and 127.5 / 256 =
    // 0.498. Division by 255 would give 0.5, which the tolerance rejects.
    const TVector4f average = p.picture->GetAverageLuminance();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(average[i], 0.498, 0.0005);
    EXPECT_EQ(average[3], 1.0f);

    GLint minFilter = 0, magFilter = 0, mode = 0;
    // The filters are read from the texture that ReadBack left bound; the environment mode belongs
    // to the texture unit. GL's own default minifying filter needs mipmaps, and a texture with
    // level 0 alone would be incomplete under it.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(minFilter, GL_LINEAR);
    EXPECT_EQ(magFilter, GL_LINEAR);
    EXPECT_EQ(mode, GL_MODULATE);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Textures, PhotoHasItsBackgroundKeyedOut)
{
    // White background with a dark 4 x 4 square at rows and columns 6 .. 9.
    TPictureDoc p("Photo", SaveBmp("photo.bmp", WhiteWithSquare(16, 6, 10)));
    EXPECT_EQ(p.picture->Load(), QPoint(16, 16));
    const std::vector<quint32> pixels = ReadBack(p.picture->GetTextureId(), 16, 16);
    for (int row = 0; row < 16; ++row)
        for (int col = 0; col < 16; ++col) {
            // Texture row 0 is the picture's bottom row: image row 6, the top edge of the square,
            // is texture row 9.
            const int imageRow = 15 - row;
            const bool square = imageRow >= 6 && imageRow < 10 && col >= 6 && col < 10;
            const bool inside = imageRow >= 7 && imageRow < 9 && col >= 7 && col < 9;
            const quint32 alpha = pixels[size_t(row) * 16 + size_t(col)] >> 24;
            // Three levels of alpha: 0 for the background, 64 for the square's outermost ring of
            // pixels, and 255 for the 2 x 2 pixels within it, at rows and columns 7 and 8.
            EXPECT_EQ(alpha, inside ? 255u : square ? 64u : 0u) << imageRow << "," << col;
        }
}

TEST_F(Textures, XrayIsNotKeyed)
{
    TPictureDoc p("Model", SaveBmp("model.bmp", WhiteWithSquare(16, 6, 10)));
    p.picture->Load();
    for (quint32 v : ReadBack(p.picture->GetTextureId(), 16, 16))
        EXPECT_EQ(v >> 24, 255u);
}

TEST_F(Textures, OddSizesAreScaledToPowersOfTwo)
{
    QImage image(3, 5, QImage::Format_RGB32);
    image.fill(qRgb(10, 20, 30));
    TPictureDoc p("Xray", SaveBmp("odd.bmp", image));
    // Load reports the size of the picture, not that of the scaled texture.
    EXPECT_EQ(p.picture->Load(), QPoint(3, 5));
    glBindTexture(GL_TEXTURE_2D, p.picture->GetTextureId());
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    // A power of two has a single bit set, so 4 & 3 is 0 while 3 & 2 is 2. Zero would pass this
    // test as well, hence the checks for sizes above 0.
    EXPECT_EQ(w & (w - 1), 0) << w;
    EXPECT_EQ(h & (h - 1), 0) << h;
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
}

TEST_F(Textures, GreyXraysBecomeLuminanceTexturesAndColourStaysRgba)
{
    // A 5 x 3 grey picture: rows of 10, 20, 30 from the top; odd width, so each
    // row of the upload is padded.
    QImage grey(5, 3, QImage::Format_Grayscale8);
    for (int r = 0; r < 3; ++r)
        grey.scanLine(r)[0] = grey.scanLine(r)[1] = grey.scanLine(r)[2] = grey.scanLine(r)[3] =
            grey.scanLine(r)[4] = uchar(10 * (r + 1));
    // Kind and content decide together. Grey pixels give a luminance texture even when they were
    // stored as RGB32, but a grey photo stays RGBA, as its keyed background needs an alpha
    // channel.
    const struct {
        const char* kind;
        QImage image;
        GLint format;
    } cases[] = {
        {"Xray", grey, GL_LUMINANCE},
        {"Model", grey.convertToFormat(QImage::Format_RGB32), GL_LUMINANCE},
        {"Photo", grey, GL_RGBA},
        {"Xray", FourColours(), GL_RGBA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.image.format());
        // The last case writes Xray.bmp over that of the first, whose document is gone by then.
        TPictureDoc p(c.kind, SaveBmp(QStringLiteral("%1.bmp").arg(c.kind), c.image));
        EXPECT_EQ(p.picture->Load(), QPoint(c.image.width(), c.image.height()));
        glBindTexture(GL_TEXTURE_2D, p.picture->GetTextureId());
        GLint format = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // Level 0 of a grey X-ray holds the bottom row first.
    QImage square(4, 4, QImage::Format_Grayscale8);
    // Rows of 40, 80, 120 and 160 from the top. Both sides are powers of two, so the values can be
    // compared exactly, without scaling in between.
    for (int r = 0; r < 4; ++r)
        std::fill_n(square.scanLine(r), 4, uchar(40 * (r + 1)));
    TPictureDoc q("Xray", SaveBmp("square.bmp", square));
    q.picture->Load();
    const std::vector<quint32> pixels = ReadBack(q.picture->GetTextureId(), 4, 4);
    EXPECT_EQ(pixels[0], 0xFFA0A0A0u);  // bottom row: 160
    EXPECT_EQ(pixels[15], 0xFF282828u); // top row: 40
    // (40 + 80 + 120 + 160) / 4 = 100. The narrow tolerance tells 100 / 256 from 100 / 255.
    EXPECT_NEAR(q.picture->GetAverageLuminance()[0], 100.0 / 256, 1e-6);
}

TEST_F(Textures, ReloadingDeletesTheEarlierTexture)
{
    TPictureDoc p("Xray", SaveBmp("four.bmp", FourColours()));
    p.picture->Load();
    const quint32 first = p.picture->GetTextureId();
    ASSERT_NE(first, 0u);
    // Keep another texture alive so that the driver cannot hand out the first name again.
    GLuint other = 0;
    glGenTextures(1, &other);
    // A generated name becomes a texture object only when it is first bound.
    glBindTexture(GL_TEXTURE_2D, other);
    p.picture->Load();
    const quint32 second = p.picture->GetTextureId();
    ASSERT_NE(second, 0u);
    // GL may give a deleted name out again, so equal names are accepted; if they differ, the first
    // must no longer name a texture.
    EXPECT_TRUE(second == first || !glIsTexture(first));
    EXPECT_TRUE(glIsTexture(second));

    // A file that went missing drops the texture as well.
    p.picture->SetFilename(dir.filePath("gone.bmp"));
    EXPECT_EQ(p.picture->Load(), QPoint(0, 0));
    EXPECT_EQ(p.picture->GetTextureId(), 0u);
    EXPECT_FALSE(glIsTexture(second));
    glDeleteTextures(1, &other);
}

TEST_F(Textures, CleanDeletesTheTexture)
{
    TPictureDoc p("Photo", SaveBmp("four.bmp", FourColours()));
    p.picture->Load();
    // Kept in a local so that GL can still be asked about the name after Clean.
    const quint32 texture = p.picture->GetTextureId();
    ASSERT_TRUE(glIsTexture(texture));
    p.picture->Clean();
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_FALSE(p.picture->HasImage());
    EXPECT_FALSE(p.picture->IsLoaded());
}

TEST_F(Textures, JpegTexture)
{
    // The texture belongs to the caller, who deletes it below; no picture object holds it.
    const quint32 texture = LoadJpegTexture(DataFile("exif-inch.jpg"));
    ASSERT_NE(texture, 0u);
    EXPECT_TRUE(glIsTexture(texture));
    const std::vector<quint32> pixels = ReadBack(texture, 16, 16);
    // Compares red, the low byte, with blue, the third byte.
    EXPECT_EQ(pixels[0] & 0xFF, (pixels[0] >> 16) & 0xFF); // grey
    GLuint name = texture;
    glDeleteTextures(1, &name);
    // A missing file throws here, whereas a picture's Load answers it with a size of 0 x 0 and no
    // texture.
    EXPECT_THROW(LoadJpegTexture(dir.filePath("gone.jpg")), EFileError);
}

TEST_F(Textures, CreateTextureTakesRgbToo)
{
    const uchar rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // A row of two RGB texels is 6 bytes long. At the default alignment of 4, GL would look for
    // the second row at byte 8 instead of byte 6.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const quint32 texture = CreateTexture(2, 2, GL_RGB, rgb);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    ASSERT_NE(texture, 0u);
    const std::vector<quint32> pixels = ReadBack(texture, 2, 2);
    // The last texel is bytes 9 to 11, the values 10, 11 and 12. Alpha, absent from the data,
    // reads as 255, and the rows are not turned over.
    EXPECT_EQ(pixels[3], 0xFF0C0B0Au);
    // An empty size gives 0, the name that stands for no texture.
    EXPECT_EQ(CreateTexture(0, 2, GL_RGBA, rgb), 0u);
    GLuint name = texture;
    glDeleteTextures(1, &name);
}

// Bytes that end where readable memory ends: a page that cannot be read follows them.
class TBytesBeforeAGuardPage {
public:
    // Rounds the size up to whole pages and adds the guard page. The bytes are set against the end
    // of the span: with pages of 4096 bytes, 60 bytes start at offset 4036 and the guard page at
    // 4096.
    explicit TBytesBeforeAGuardPage(size_t bytes)
        : FPage(size_t(sysconf(_SC_PAGESIZE)))
        , FSpan((bytes + FPage - 1) / FPage * FPage)
    {
        void* base = mmap(nullptr, FSpan + FPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure as MAP_FAILED, which is not null; it is turned into null so that
        // Data() can be tested.
        FBase = base == MAP_FAILED ? nullptr : static_cast<unsigned char*>(base);
        if (FBase)
            mprotect(FBase + FSpan, FPage, PROT_NONE);
        FData = FBase ? FBase + FSpan - bytes : nullptr;
    }
    ~TBytesBeforeAGuardPage()
    {
        if (FBase)
            munmap(FBase, FSpan + FPage);
    }
    // A copy would unmap the same pages a second time.
    TBytesBeforeAGuardPage(const TBytesBeforeAGuardPage&) = delete;
    TBytesBeforeAGuardPage& operator=(const TBytesBeforeAGuardPage&) = delete;
    unsigned char* Data() const { return FData; }

private:
    // FPage must stay declared before FSpan, whose initializer uses it.
    size_t FPage, FSpan;
    unsigned char* FBase = nullptr;
    unsigned char* FData = nullptr;
};

// A width of a power of two with a height of none (the landmarks' definition
// pictures are 128 x 96) is scaled by GLU, which reads past the image's end: the
// image must still be read only where it lies.
TEST_F(Textures, ImagesEndingAtTheEndOfMemoryAreReadOnlyWhereTheyLie)
{
    struct Case {
        quint16 width, height;
        quint32 format;
        int bytesPerPixel;
    };
    // Widths that are powers of two, one of them a single column, with a height that is not; the
    // same with three bytes per pixel; and a size with neither side a power of two.
    const Case cases[] = {{128, 96, GL_RGBA, 4}, {256, 96, GL_RGBA, 4}, {1, 96, GL_RGBA, 4}, {128, 96, GL_RGB, 3},
                          {3, 5, GL_RGBA, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " bytes per pixel " << c.bytesPerPixel);
        const size_t bytes = size_t(c.width) * c.height * size_t(c.bytesPerPixel);
        const TBytesBeforeAGuardPage image(bytes);
        ASSERT_NE(image.Data(), nullptr);
        // With all bytes equal, scaling by averages cannot change them, so the result is known
        // whatever size is chosen.
        std::fill(image.Data(), image.Data() + bytes, 0x80);
        // A read beyond the image hits the guard page and ends the whole test program with a
        // signal, rather than failing an expectation.
        const quint32 texture = CreateTexture(c.width, c.height, c.format, image.Data());
        ASSERT_NE(texture, 0u);
        GLint w = 0, h = 0;
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        const std::vector<quint32> pixels = ReadBack(texture, w, h);
        ASSERT_FALSE(pixels.empty());
        // Alpha is masked out because it differs by format: 0x80 from RGBA data, 255 from RGB.
        EXPECT_EQ(pixels.front() & 0xFFFFFFu, 0x808080u);
        DeleteTexture(texture);
    }
}

// Adds one folder per kind of picture and settings that point to them, which LoadEx searches when
// a stored name does not exist as it stands.
class TexturesFromDataFolders : public Textures {
protected:
    void SetUp() override
    {
        Textures::SetUp();
        for (const char* kind : {"xray", "photo", "model"})
            ASSERT_TRUE(QDir().mkpath(dir.filePath(kind)));
        // The root is registered before the XML is read, so that Root can hand it out as an
        // IXMLEnvironment.
        TXMLEnvironment::RegisterRoot(settings);
        settings.LoadFromXML(QStringLiteral("<Environment><Data><XrayPath>%1</XrayPath><PhotoPath>%2</PhotoPath>"
                                            "<ModelPath>%3</ModelPath></Data></Environment>")
                                 .arg(dir.filePath("xray"), dir.filePath("photo"), dir.filePath("model")));
        environment = settings.Root<IXMLEnvironment>();
        ASSERT_TRUE(environment);
    }

    // Declared before environment, so the document is destroyed after the pointer into it.
    TXMLDocument settings;
    IXMLEnvironmentPtr environment;
};

TEST_F(TexturesFromDataFolders, WindowsPathIsFoundInTheFolderOfItsKind)
{
    // 3780 x 0.0254 = 96.012 dots per inch, which the default resolution of SaveBmp could not
    // give.
    SaveBmp("xray/ceph.bmp", FourColours(), 3780);
    // Backslashes are ordinary characters in a file name here, so this path names no file. Only
    // its last part, ceph.bmp, can be found, in the X-ray folder.
    TPictureDoc p("Xray", "C:\\Kalvo\\Xray\\ceph.bmp");
    EXPECT_EQ(p.picture->LoadEx(environment, "/opt/kalvo/"), QPoint(2, 2));
    EXPECT_TRUE(p.picture->HasImage());
    // Found elsewhere than the stored name says, yet the image of that name: the
    // start's second look for missing pictures does not decode it again.
    EXPECT_FALSE(p.picture->IsLoaded());
    EXPECT_TRUE(p.picture->HasImageOfFilename());
    // The resolution comes from the file that was found.
    EXPECT_NEAR(p.picture->FindResolution().X, 96.012, 1e-9);

    p.picture->SetFilename("C:\\Kalvo\\Xray\\other.bmp");
    EXPECT_FALSE(p.picture->HasImageOfFilename());

    // The same name under the photo's kind is not in the photo folder.
    TPictureDoc photo("Photo", "C:\\Kalvo\\Xray\\ceph.bmp");
    photo.picture->SetTextureId(0);
    EXPECT_EQ(photo.picture->LoadEx(environment, QString()), QPoint(0, 0));
    EXPECT_FALSE(photo.picture->HasImage());
}

TEST_F(TexturesFromDataFolders, NameThatExistsIsLoadedAsItStands)
{
    const QString path = SaveBmp("model/cast.bmp", FourColours());
    TPictureDoc p("Model", path);
    EXPECT_EQ(p.picture->LoadEx(environment, QString()), QPoint(2, 2));
    // True here because the stored name itself was opened; an image found in a folder of the
    // settings leaves it false.
    EXPECT_TRUE(p.picture->IsLoaded());
    p.picture->SetFilename(path + "x");
    EXPECT_FALSE(p.picture->IsLoaded());
}

TEST_F(TexturesFromDataFolders, NothingFoundDropsTheEarlierTexture)
{
    SaveBmp("photo/face.bmp", WhiteWithSquare(16, 6, 10));
    TPictureDoc p("Photo", "Old\\face.bmp");
    EXPECT_EQ(p.picture->LoadEx(environment, QString()), QPoint(16, 16));
    const quint32 texture = p.picture->GetTextureId();
    ASSERT_TRUE(glIsTexture(texture));
    // The folder part Old did not matter above, as face.bmp was found in the photo folder;
    // other.bmp is in neither place.
    p.picture->SetFilename("Old\\other.bmp");
    EXPECT_EQ(p.picture->LoadEx(environment, QString()), QPoint(0, 0));
    EXPECT_EQ(p.picture->GetTextureId(), 0u);
    EXPECT_FALSE(glIsTexture(texture));
    // Without settings only the name itself is tried.
    EXPECT_EQ(p.picture->LoadEx(nullptr, QString()), QPoint(0, 0));
}
