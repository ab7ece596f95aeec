#include "TextureLib.h"

#include "InputLimits.h"
#include "KalvoErrors.h"

#include <QFileInfo>
#include <QImageReader>
#include <QOpenGLContext>
#include <QtEndian>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

static_assert(KTextureFormatRGBA == GL_RGBA);

namespace {

// The array's values are written so that memory holds R, G, B, A on this
// (little-endian) machine, which is what GL_RGBA / GL_UNSIGNED_BYTE reads.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "pixel arrays assume a little-endian host");

constexpr quint32 KAlphaMask = 0xFF000000u;
constexpr int KKeyBlock = 4;
constexpr int KKeyTolerance = 20;
constexpr quint32 KSoftEdgeAlpha = 64;

inline int Red(quint32 p) { return int(p & 0xFF); }
inline int Green(quint32 p) { return int((p >> 8) & 0xFF); }
inline int Blue(quint32 p) { return int((p >> 16) & 0xFF); }
inline quint32 Alpha(quint32 p) { return p >> 24; }
inline quint32 WithAlpha(quint32 p, quint32 a) { return (p & ~KAlphaMask) | (a << 24); }

// Refuses a picture whose header declares no size, more pixels than a picture
// may have or than its file can hold, before anything is decoded.
void CheckDeclaredSize(const QString& fileName, QImageReader& reader)
{
    const QSize size = reader.size();
    if (!size.isValid())
        throw EFileError(QStringLiteral("Cannot read the image \"%1\": %2").arg(fileName, reader.errorString()));
    const qint64 pixels = qint64(size.width()) * size.height();
    const qint64 bytes = QFileInfo(fileName).size();
    QString why;
    if (size.width() > InputLimits::MaxPictureSide || size.height() > InputLimits::MaxPictureSide ||
        pixels > InputLimits::MaxPicturePixels)
        why = QStringLiteral("more than the %1 x %1 a picture may have").arg(InputLimits::MaxPictureSide);
    else if (pixels > bytes * InputLimits::MaxPicturePixelsPerByte)
        why = QStringLiteral("more than its %1 bytes can hold").arg(bytes);
    if (!why.isEmpty())
        throw EFileError(QStringLiteral("The image \"%1\" is refused: it declares %2 x %3 pixels, %4")
                             .arg(fileName)
                             .arg(size.width())
                             .arg(size.height())
                             .arg(why));
}

QImage ReadBitmap(const QString& fileName, const char* format)
{
    QImageReader reader(fileName, format);
    // The format is fixed by the file's name, as the caller chose the decoder.
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(InputLimits::MaxPictureDecodedMiB);
    CheckDeclaredSize(fileName, reader);
    QImage image = reader.read();
    if (image.isNull())
        throw EFileError(QStringLiteral("Cannot read the image \"%1\": %2").arg(fileName, reader.errorString()));
    return image.convertToFormat(QImage::Format_RGB32);
}

bool HaveContext()
{
    return QOpenGLContext::currentContext() != nullptr;
}

quint32 UploadPixels(const std::vector<quint32>& pixels, const QImage& bitmap)
{
    if (bitmap.width() > KMaxTextureSide || bitmap.height() > KMaxTextureSide)
        throw EFileError(QStringLiteral("The image is too large for a texture (%1 x %2 pixels)")
                             .arg(bitmap.width())
                             .arg(bitmap.height()));
    if (pixels.empty())
        return 0;
    return CreateTexture(quint16(bitmap.width()), quint16(bitmap.height()), KTextureFormatRGBA, pixels.data());
}

// The image as GLU reads it, followed by a spare row of zeros. GLU reads past the
// end of an image whose width is a power of two and whose height is not (the
// 128 x 96 pictures of the landmarks' definitions) while it scales it: a pixel
// beyond the last row. Where the image ended at the end of mapped memory, the
// program segfaulted inside GLU, now and then, as the heap happened to lie.
std::vector<unsigned char> WithSpareRow(quint16 width, quint16 height, int bytesPerPixel, const void* pixels)
{
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    alignment = std::max(alignment, 1);
    const size_t rowBytes = size_t(width) * size_t(bytesPerPixel);
    const size_t stride = (rowBytes + size_t(alignment) - 1) / size_t(alignment) * size_t(alignment);
    const size_t bytes = stride * (size_t(height) - 1) + rowBytes;
    std::vector<unsigned char> copy(bytes + stride, 0);
    std::memcpy(copy.data(), pixels, bytes);
    return copy;
}

} // namespace

QImage LoadBmpBitmap(const QString& fileName)
{
    return ReadBitmap(fileName, "bmp");
}

QImage LoadJpegBitmap(const QString& fileName)
{
    return ReadBitmap(fileName, "jpeg");
}

std::vector<quint32> BitmapToPixels(TVector4f& average, const QImage& bitmap)
{
    average = {0, 0, 0, 1};
    const QImage image = bitmap.format() == QImage::Format_RGB32 ? bitmap : bitmap.convertToFormat(QImage::Format_RGB32);
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0)
        return {};
    std::vector<quint32> pixels(size_t(w) * size_t(h));
    quint64 sumR = 0, sumG = 0, sumB = 0;
    for (int r = 0; r < h; ++r) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(r));
        quint32* out = pixels.data() + size_t(h - 1 - r) * size_t(w);
        for (int c = 0; c < w; ++c) {
            const quint32 red = qRed(line[c]), green = qGreen(line[c]), blue = qBlue(line[c]);
            out[c] = red | (green << 8) | (blue << 16) | KAlphaMask;
            sumR += red;
            sumG += green;
            sumB += blue;
        }
    }
    const double scale = double(w) * double(h) * 256.0;
    average = {float(double(sumR) / scale), float(double(sumG) / scale), float(double(sumB) / scale), 1.0f};
    return pixels;
}

void KeyBackground(std::vector<quint32>& pixels, int width, int height)
{
    if (width <= 0 || height <= 0 || pixels.size() < size_t(width) * size_t(height))
        return;
    auto at = [&](int row, int col) -> quint32& { return pixels[size_t(row) * size_t(width) + size_t(col)]; };

    // The image's top-left corner is at the end of the array (row 0 is the bottom).
    const int rows = std::min(KKeyBlock, height);
    const int cols = std::min(KKeyBlock, width);
    qint64 sumR = 0, sumG = 0, sumB = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const quint32 p = at(height - 1 - r, c);
            sumR += Red(p);
            sumG += Green(p);
            sumB += Blue(p);
        }
    const double n = double(rows * cols);
    const int keyR = int(std::nearbyint(double(sumR) / n));
    const int keyG = int(std::nearbyint(double(sumG) / n));
    const int keyB = int(std::nearbyint(double(sumB) / n));

    for (quint32& p : pixels)
        if (std::abs(Red(p) - keyR) < KKeyTolerance && std::abs(Green(p) - keyG) < KKeyTolerance &&
            std::abs(Blue(p) - keyB) < KKeyTolerance)
            p = WithAlpha(p, 0);

    // A soft edge around the keyed-out area; edged pixels keep counting as
    // opaque for their neighbours, so the edge stays one pixel wide.
    for (int r = 2; r <= height - 3; ++r)
        for (int c = 2; c <= width - 3; ++c) {
            quint32& p = at(r, c);
            if (Alpha(p) == 0)
                continue;
            bool touches = false;
            for (int dr = -1; dr <= 1 && !touches; ++dr)
                for (int dc = -1; dc <= 1 && !touches; ++dc)
                    touches = Alpha(at(r + dr, c + dc)) == 0;
            if (touches)
                p = WithAlpha(p, KSoftEdgeAlpha);
        }
}

quint32 BitmapToTexture(TVector4f& average, const QImage& bitmap)
{
    const std::vector<quint32> pixels = BitmapToPixels(average, bitmap);
    return UploadPixels(pixels, bitmap);
}

quint32 BitmapToKeyedTexture(TVector4f& average, const QImage& bitmap)
{
    std::vector<quint32> pixels = BitmapToPixels(average, bitmap);
    KeyBackground(pixels, bitmap.width(), bitmap.height());
    return UploadPixels(pixels, bitmap);
}

quint32 CreateTexture(quint16 width, quint16 height, quint32 format, const void* pixels)
{
    if (!HaveContext() || width == 0 || height == 0 || !pixels)
        return 0;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // GLU scales the image to power-of-two sides while it builds the levels.
    const bool rgba = format == GL_RGBA;
    const std::vector<unsigned char> image = WithSpareRow(width, height, rgba ? 4 : 3, pixels);
    if (rgba)
        gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    else
        gluBuild2DMipmaps(GL_TEXTURE_2D, 3, width, height, GL_RGB, GL_UNSIGNED_BYTE, image.data());
    return name;
}

quint32 LoadJpegTexture(const QString& fileName)
{
    TVector4f average;
    return BitmapToTexture(average, LoadJpegBitmap(fileName));
}

void DeleteTexture(quint32 textureId)
{
    if (textureId == 0 || !HaveContext())
        return;
    const GLuint name = textureId;
    glDeleteTextures(1, &name);
}
