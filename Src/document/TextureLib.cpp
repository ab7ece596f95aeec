#include "TextureLib.h"

#include "InputLimits.h"
#include "KalvoErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QList>
#include <QOpenGLContext>
#include <QtEndian>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

static_assert(KTextureFormatRGBA == GL_RGBA);
static_assert(KTextureFormatLuminance == GL_LUMINANCE);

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

// What showing a picture takes for each byte of its decoded image, at the worst
// moment of its load: the image, the array handed to GL, the texture's levels in
// the driver (its mipmaps a third more) and GLU's levels or its scaled copy of a
// picture whose sides are not powers of two. Measured: a 16384-square grey
// picture peaks at 3.6 times its 256 MiB, a 6000-square colour photo at 3.1.
constexpr qint64 KLoadBytesPerDecodedByte = 4;

qint64 MiBUp(qint64 bytes)
{
    return (bytes + InputLimits::MiB - 1) / InputLimits::MiB;
}

[[noreturn]] void RefusePicture(const QString& fileName, const QSize& size, const QString& why)
{
    throw EFileError(QStringLiteral("The image \"%1\" is refused: it declares %2 x %3 pixels, %4")
                         .arg(fileName)
                         .arg(size.width())
                         .arg(size.height())
                         .arg(why));
}

[[noreturn]] void RefuseShortData(const QString& fileName, const QSize& size, qint64 rows)
{
    RefusePicture(fileName, size,
                  rows >= 0 ? QStringLiteral("but its data fills only %1 of its %2 rows").arg(rows).arg(size.height())
                            : QStringLiteral("but its data ends before its %1 rows are filled").arg(size.height()));
}

// Refuses a picture whose header declares no size, more pixels than a picture
// may have or than its file can hold, or more than the memory free can show,
// before anything is decoded. bytesPerPixel: what its decoded image takes a
// pixel; decoderBytes: what its decoder needs beside. Returns the decoded bytes.
qint64 CheckDeclaredSize(const QString& fileName, const QSize& size, qint64 bytesPerPixel, qint64 decoderBytes = 0)
{
    if (!size.isValid() || size.isEmpty())
        throw EFileError(QStringLiteral("Cannot read the image \"%1\": it declares no size").arg(fileName));
    const qint64 pixels = qint64(size.width()) * size.height();
    const qint64 bytes = QFileInfo(fileName).size();
    if (size.width() > InputLimits::MaxPictureSide || size.height() > InputLimits::MaxPictureSide ||
        pixels > InputLimits::MaxPicturePixels)
        RefusePicture(fileName, size,
                      QStringLiteral("more than the %1 x %1 (%2 megapixels) a picture may have")
                          .arg(InputLimits::MaxPictureSide)
                          .arg(InputLimits::MaxPicturePixels / 1000000));
    if (pixels > bytes * InputLimits::MaxPicturePixelsPerByte)
        RefusePicture(fileName, size, QStringLiteral("more than its %1 bytes can hold").arg(bytes));
    const qint64 decoded = pixels * bytesPerPixel;
    const qint64 need = decoded * KLoadBytesPerDecodedByte + decoderBytes;
    const qint64 free = FreeMemory();
    if (free >= 0 && need > free)
        RefusePicture(fileName, size,
                      QStringLiteral("which need %1 MiB of memory to be shown, more than the %2 MiB free")
                          .arg(MiBUp(need))
                          .arg(free / InputLimits::MiB));
    return decoded;
}

// ---- BMP ----

// The fields of a BMP's headers that say how much data its pixels take.
struct TBmpLayout {
    qint64 DataOffset = 0;
    qint64 Width = 0;
    qint64 Height = 0;
    int BitsPerPixel = 0;
    quint32 Compression = 0;
};

constexpr quint32 KBmpRgb = 0, KBmpRle8 = 1, KBmpRle4 = 2, KBmpBitFields = 3, KBmpAlphaBitFields = 6;

bool ReadBmpLayout(QFile& file, TBmpLayout& layout)
{
    const QByteArray head = file.read(14 + 40);
    if (head.size() < 14 + 12 || !head.startsWith("BM"))
        return false;
    const auto* p = reinterpret_cast<const uchar*>(head.constData());
    layout.DataOffset = qFromLittleEndian<quint32>(p + 10);
    const quint32 infoSize = qFromLittleEndian<quint32>(p + 14);
    if (infoSize == 12) {
        // The old core header: 16-bit sides, never compressed.
        layout.Width = qFromLittleEndian<quint16>(p + 18);
        layout.Height = qFromLittleEndian<quint16>(p + 20);
        layout.BitsPerPixel = qFromLittleEndian<quint16>(p + 24);
        return true;
    }
    if (head.size() < 14 + 40)
        return false;
    layout.Width = qFromLittleEndian<qint32>(p + 18);
    layout.Height = std::abs(qint64(qFromLittleEndian<qint32>(p + 22))); // negative: top-down rows
    layout.BitsPerPixel = qFromLittleEndian<quint16>(p + 28);
    layout.Compression = qFromLittleEndian<quint32>(p + 30);
    return true;
}

// The bytes of a file from its present position, read in blocks.
class TByteStream {
public:
    explicit TByteStream(QFile& file)
        : FFile(file)
    {
    }
    bool Next(uchar& c)
    {
        if (FAt == FBlock.size()) {
            FBlock = FFile.read(KBlock);
            FAt = 0;
            if (FBlock.isEmpty())
                return false;
        }
        c = uchar(FBlock[FAt++]);
        return true;
    }
    bool Skip(qint64 count)
    {
        uchar c = 0;
        for (qint64 i = 0; i < count; ++i)
            if (!Next(c))
                return false;
        return true;
    }

private:
    static constexpr qint64 KBlock = 1 << 20;
    QFile& FFile;
    QByteArray FBlock;
    qsizetype FAt = 0;
};

// The pixels that the runs of a run-length BMP write, up to its end-of-bitmap
// code or the end of its file. Skipped pixels (the rest of a row, a delta) count
// as unwritten.
qint64 RlePixels(QFile& file, const TBmpLayout& layout)
{
    TByteStream in(file);
    const bool four = layout.Compression == KBmpRle4;
    const auto written = [&](qint64 x, qint64 count) { return std::clamp<qint64>(layout.Width - x, 0, count); };
    qint64 pixels = 0, x = 0, y = 0;
    uchar count = 0, code = 0;
    while (y < layout.Height && in.Next(count) && in.Next(code)) {
        if (count > 0) {
            pixels += written(x, count);
            x += count;
            continue;
        }
        if (code == 0) { // end of row
            x = 0;
            ++y;
        } else if (code == 1) { // end of bitmap
            break;
        } else if (code == 2) { // delta
            uchar dx = 0, dy = 0;
            if (!in.Next(dx) || !in.Next(dy))
                break;
            x += dx;
            y += dy;
        } else { // a run of literal pixels, padded to a word
            pixels += written(x, code);
            x += code;
            const qint64 bytes = four ? (code + 1) / 2 : code;
            if (!in.Skip(bytes + bytes % 2))
                break;
        }
    }
    return pixels;
}

// Refuses a BMP whose data ends before it fills its declared rows: a file cut
// short, or a run-length file that stops early and leaves the rest to be made
// of nothing.
void CheckBmpData(const QString& fileName, const QSize& size)
{
    QFile file(fileName);
    TBmpLayout layout;
    if (!file.open(QIODevice::ReadOnly) || !ReadBmpLayout(file, layout) || layout.Width <= 0 || layout.Height <= 0)
        return; // the decoder says what is wrong
    if (layout.Compression == KBmpRle8 || layout.Compression == KBmpRle4) {
        if (!file.seek(layout.DataOffset))
            RefuseShortData(fileName, size, 0);
        const qint64 pixels = RlePixels(file, layout);
        if (pixels < layout.Width * layout.Height)
            RefuseShortData(fileName, size, pixels / layout.Width);
    } else if (layout.Compression == KBmpRgb || layout.Compression == KBmpBitFields ||
               layout.Compression == KBmpAlphaBitFields) {
        const qint64 stride = (layout.Width * layout.BitsPerPixel + 31) / 32 * 4;
        const qint64 rows = stride > 0 ? std::max<qint64>(0, file.size() - layout.DataOffset) / stride : 0;
        if (rows < layout.Height)
            RefuseShortData(fileName, size, rows);
    }
}

bool HasGreyPalette(const QImage& image)
{
    const QList<QRgb> table = image.colorTable();
    return !table.isEmpty() &&
           std::all_of(table.begin(), table.end(), [](QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); });
}

// An 8-bit image of a grey palette as the grey values themselves.
QImage PaletteToGrey(const QImage& image)
{
    const QList<QRgb> table = image.colorTable();
    QImage grey(image.size(), QImage::Format_Grayscale8);
    if (grey.isNull())
        return grey;
    for (int r = 0; r < image.height(); ++r) {
        const uchar* in = image.constScanLine(r);
        uchar* out = grey.scanLine(r);
        for (int c = 0; c < image.width(); ++c)
            out[c] = in[c] < table.size() ? uchar(qBlue(table[in[c]])) : 0;
    }
    return grey;
}

QImage ReadBmp(const QString& fileName)
{
    QImageReader reader(fileName, "bmp");
    // The format is fixed by the file's name, as the caller chose the decoder.
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid())
        throw EFileError(QStringLiteral("Cannot read the image \"%1\": %2").arg(fileName, reader.errorString()));
    // What the decoder makes, and the 32-bit or grey copy made of anything else.
    const QImage::Format format = reader.imageFormat();
    const int bits = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    const qint64 decoderBytesPerPixel = std::max(1, bits / 8);
    const bool converted = format != QImage::Format_RGB32;
    const qint64 bytes = CheckDeclaredSize(fileName, size, decoderBytesPerPixel + (converted ? 4 : 0));
    CheckBmpData(fileName, size);
    reader.setAllocationLimit(int(std::min<qint64>(MiBUp(bytes) + 1, std::numeric_limits<int>::max())));
    QImage image = reader.read();
    if (image.isNull())
        throw EFileError(QStringLiteral("Cannot read the image \"%1\": %2").arg(fileName, reader.errorString()));
    if (image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_RGB32)
        return image;
    if (image.format() == QImage::Format_Indexed8 && HasGreyPalette(image))
        image = PaletteToGrey(image);
    else
        image = image.convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        throw EFileError(QStringLiteral("Cannot read the image \"%1\": there is not enough memory").arg(fileName));
    return image;
}

// ---- JPEG ----

struct TJpegErrors {
    jpeg_error_mgr Manager{};
    std::jmp_buf Jump{};
    char Message[JMSG_LENGTH_MAX] = {};
    // The data ended, or a marker came, before the picture's rows were all decoded.
    bool ShortData = false;
    qint64 RowsDecoded = -1;
};

extern "C" void JpegErrorExit(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<TJpegErrors*>(cinfo->err);
    cinfo->err->format_message(cinfo, errors->Message);
    std::longjmp(errors->Jump, 1);
}

// A warning ends the decoding only when the decoder needed more data than the
// file holds (it has met the end of the file or a marker) before the last row:
// the rest would be made up of nothing. The end of the file met while reading
// ahead is no such warning: a file that lacks only its end marker is whole.
extern "C" void JpegEmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    ++cinfo->err->num_warnings;
    if (cinfo->err->msg_code != JWRN_HIT_MARKER)
        return;
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->output_height == 0 || d->output_scanline >= d->output_height)
        return;
    auto* errors = reinterpret_cast<TJpegErrors*>(cinfo->err);
    errors->ShortData = true;
    // A picture of several scans is read whole before its first row comes out.
    errors->RowsDecoded = jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(d)) ? -1 : qint64(d->output_scanline);
    cinfo->err->format_message(cinfo, errors->Message);
    std::longjmp(errors->Jump, 1);
}

// Runs steps of the decoder; false when it stopped with an error (errors says which).
template <class TSteps>
bool JpegSteps(TJpegErrors& errors, const TSteps& steps)
{
    if (setjmp(errors.Jump))
        return false;
    steps();
    return true;
}

struct TJpegDecoder {
    jpeg_decompress_struct Info{};
    TJpegErrors Errors;
    std::FILE* File = nullptr;

    TJpegDecoder()
    {
        Info.err = jpeg_std_error(&Errors.Manager);
        Errors.Manager.error_exit = JpegErrorExit;
        Errors.Manager.emit_message = JpegEmitMessage;
        jpeg_create_decompress(&Info);
    }
    ~TJpegDecoder()
    {
        jpeg_destroy_decompress(&Info);
        if (File)
            std::fclose(File);
    }
    TJpegDecoder(const TJpegDecoder&) = delete;
    TJpegDecoder& operator=(const TJpegDecoder&) = delete;
};

// What the decoder keeps of a picture of several scans: every coefficient of
// every component, two bytes each.
qint64 JpegCoefficientBytes(const jpeg_decompress_struct& info)
{
    if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&info)))
        return 0;
    qint64 bytes = 0;
    for (int i = 0; i < info.num_components; ++i)
        bytes += qint64(info.comp_info[i].width_in_blocks) * info.comp_info[i].height_in_blocks * DCTSIZE2 *
                 qint64(sizeof(JCOEF));
    return bytes;
}

QImage ReadJpeg(const QString& fileName)
{
    TJpegDecoder d;
    d.File = std::fopen(QFile::encodeName(fileName).constData(), "rb");
    if (!d.File)
        throw EFileError(QStringLiteral("Cannot read the image \"%1\": %2")
                             .arg(fileName, QString::fromLocal8Bit(std::strerror(errno))));
    const auto failed = [&] {
        return EFileError(
            QStringLiteral("Cannot read the image \"%1\": %2").arg(fileName, QString::fromLocal8Bit(d.Errors.Message)));
    };
    if (!JpegSteps(d.Errors, [&] {
            jpeg_stdio_src(&d.Info, d.File);
            jpeg_read_header(&d.Info, TRUE);
            switch (d.Info.jpeg_color_space) {
            case JCS_GRAYSCALE: d.Info.out_color_space = JCS_GRAYSCALE; break;
            case JCS_CMYK:
            case JCS_YCCK: d.Info.out_color_space = JCS_CMYK; break;
            default: d.Info.out_color_space = JCS_EXT_BGRA; break;
            }
            jpeg_calc_output_dimensions(&d.Info);
        }))
        throw failed();
    const QSize size(int(std::min<JDIMENSION>(d.Info.output_width, std::numeric_limits<int>::max())),
                     int(std::min<JDIMENSION>(d.Info.output_height, std::numeric_limits<int>::max())));
    const bool grey = d.Info.out_color_space == JCS_GRAYSCALE;
    const qint64 coefficients = JpegCoefficientBytes(d.Info);
    CheckDeclaredSize(fileName, size, grey ? 1 : 4, coefficients);
    // The decoder's own arrays are held to what was counted for them.
    d.Info.mem->max_memory_to_use = long(coefficients + 64 * InputLimits::MiB);
    QImage image(size, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (image.isNull())
        throw EFileError(QStringLiteral("Cannot read the image \"%1\": there is not enough memory").arg(fileName));
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const bool cmyk = d.Info.out_color_space == JCS_CMYK;
    if (!JpegSteps(d.Errors, [&] {
            JSAMPARRAY cmykRow = cmyk ? d.Info.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&d.Info), JPOOL_IMAGE,
                                                                   d.Info.output_width * 4, 1)
                                      : nullptr;
            jpeg_start_decompress(&d.Info);
            while (d.Info.output_scanline < d.Info.output_height) {
                uchar* row = bits + stride * qsizetype(d.Info.output_scanline);
                JSAMPROW target = cmyk ? cmykRow[0] : row;
                if (jpeg_read_scanlines(&d.Info, &target, 1) != 1)
                    break;
                if (cmyk) {
                    // Stored inverted, as Adobe writes it: each ink scaled by the key.
                    auto* out = reinterpret_cast<QRgb*>(row);
                    for (JDIMENSION c = 0; c < d.Info.output_width; ++c) {
                        const uchar* in = cmykRow[0] + 4 * c;
                        const int k = in[3];
                        out[c] = qRgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
                    }
                }
            }
            jpeg_finish_decompress(&d.Info);
        })) {
        if (d.Errors.ShortData)
            RefuseShortData(fileName, size, d.Errors.RowsDecoded);
        throw failed();
    }
    return image;
}

bool HaveContext()
{
    return QOpenGLContext::currentContext() != nullptr;
}

// GLU reads past the end of an image whose width is a power of two and whose
// height is not (the 128 x 96 pictures of the landmarks' definitions) while it
// scales it: a pixel beyond the last row. Where the image ended at the end of
// mapped memory, the program segfaulted inside GLU, now and then, as the heap
// happened to lie. The program's own arrays are therefore made with a spare row
// of zeros behind their last; pixels from elsewhere are copied into such an array.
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

// A texture from rows that have a spare row behind them, read with the given row
// alignment (0: the context's own).
quint32 BuildTexture(quint16 width, quint16 height, GLenum format, const void* rows, GLint alignment)
{
    if (!HaveContext() || width == 0 || height == 0 || !rows)
        return 0;
    GLint previous = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previous);
    if (alignment > 0)
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // GLU scales the image to power-of-two sides while it builds the levels.
    const GLint internal = format == GL_RGBA ? GL_RGBA : format == GL_LUMINANCE ? GL_LUMINANCE : 3;
    gluBuild2DMipmaps(GL_TEXTURE_2D, internal, width, height, format, GL_UNSIGNED_BYTE, rows);
    if (alignment > 0)
        glPixelStorei(GL_UNPACK_ALIGNMENT, previous);
    return name;
}

void CheckTextureSides(const QImage& bitmap)
{
    if (bitmap.width() > KMaxTextureSide || bitmap.height() > KMaxTextureSide)
        throw EFileError(QStringLiteral("The image is too large for a texture (%1 x %2 pixels)")
                             .arg(bitmap.width())
                             .arg(bitmap.height()));
}

// The pixel array of BitmapToPixels with spareRows rows of zeros behind it.
std::vector<quint32> PixelArray(TVector4f& average, const QImage& bitmap, int spareRows)
{
    average = {0, 0, 0, 1};
    const int w = bitmap.width();
    const int h = bitmap.height();
    if (w <= 0 || h <= 0)
        return {};
    const bool grey = bitmap.format() == QImage::Format_Grayscale8;
    const QImage image = grey || bitmap.format() == QImage::Format_RGB32 ? bitmap : bitmap.convertToFormat(QImage::Format_RGB32);
    std::vector<quint32> pixels(size_t(w) * size_t(h + spareRows));
    quint64 sumR = 0, sumG = 0, sumB = 0;
    for (int r = 0; r < h; ++r) {
        quint32* out = pixels.data() + size_t(h - 1 - r) * size_t(w);
        if (grey) {
            const uchar* line = image.constScanLine(r);
            for (int c = 0; c < w; ++c) {
                const quint32 v = line[c];
                out[c] = v | (v << 8) | (v << 16) | KAlphaMask;
                sumR += v;
            }
            continue;
        }
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(r));
        for (int c = 0; c < w; ++c) {
            const quint32 red = qRed(line[c]), green = qGreen(line[c]), blue = qBlue(line[c]);
            out[c] = red | (green << 8) | (blue << 16) | KAlphaMask;
            sumR += red;
            sumG += green;
            sumB += blue;
        }
    }
    if (grey)
        sumG = sumB = sumR;
    const double scale = double(w) * double(h) * 256.0;
    average = {float(double(sumR) / scale), float(double(sumG) / scale), float(double(sumB) / scale), 1.0f};
    return pixels;
}

// Whether every pixel of an 8-bit grey or a 32-bit bitmap is grey.
bool IsGrey(const QImage& bitmap)
{
    if (bitmap.format() == QImage::Format_Grayscale8)
        return true;
    if (bitmap.format() != QImage::Format_RGB32)
        return false;
    for (int r = 0; r < bitmap.height(); ++r) {
        const auto* line = reinterpret_cast<const QRgb*>(bitmap.constScanLine(r));
        for (int c = 0; c < bitmap.width(); ++c)
            if (qRed(line[c]) != qBlue(line[c]) || qGreen(line[c]) != qBlue(line[c]))
                return false;
    }
    return true;
}

// The rows of a grey bitmap as a luminance texture reads them: bottom row first,
// packed without padding (GLU sizes its own scaled levels by the unpack alignment
// and reads them past their end for a padded one), a spare row behind the last;
// average as BitmapToPixels.
std::vector<uchar> GreyRows(TVector4f& average, const QImage& bitmap)
{
    const int w = bitmap.width();
    const int h = bitmap.height();
    const size_t stride = size_t(w);
    std::vector<uchar> rows(stride * (size_t(h) + 1));
    const bool eight = bitmap.format() == QImage::Format_Grayscale8;
    quint64 sum = 0;
    for (int r = 0; r < h; ++r) {
        uchar* out = rows.data() + size_t(h - 1 - r) * stride;
        if (eight) {
            std::memcpy(out, bitmap.constScanLine(r), size_t(w));
            for (int c = 0; c < w; ++c)
                sum += out[c];
            continue;
        }
        const auto* line = reinterpret_cast<const QRgb*>(bitmap.constScanLine(r));
        for (int c = 0; c < w; ++c) {
            out[c] = uchar(qBlue(line[c]));
            sum += out[c];
        }
    }
    const float mean = float(double(sum) / (double(w) * double(h) * 256.0));
    average = {mean, mean, mean, 1.0f};
    return rows;
}

// The texture of a bitmap, which is given up as soon as the array for GL is made:
// a grey picture (not keyed) as 8-bit luminance, anything else as RGBA.
quint32 PictureTexture(TVector4f& average, QImage bitmap, bool keyed)
{
    CheckTextureSides(bitmap);
    const int w = bitmap.width();
    const int h = bitmap.height();
    if (w <= 0 || h <= 0) {
        average = {0, 0, 0, 1};
        return 0;
    }
    if (!keyed && IsGrey(bitmap)) {
        const std::vector<uchar> rows = GreyRows(average, bitmap);
        bitmap = QImage();
        return BuildTexture(quint16(w), quint16(h), GL_LUMINANCE, rows.data(), 1);
    }
    std::vector<quint32> pixels = PixelArray(average, bitmap, 1);
    bitmap = QImage();
    if (keyed)
        KeyBackground(pixels, w, h);
    return BuildTexture(quint16(w), quint16(h), GL_RGBA, pixels.data(), 4);
}

} // namespace

QImage LoadBmpBitmap(const QString& fileName)
{
    return ReadBmp(fileName);
}

QImage LoadJpegBitmap(const QString& fileName)
{
    return ReadJpeg(fileName);
}

std::vector<quint32> BitmapToPixels(TVector4f& average, const QImage& bitmap)
{
    return PixelArray(average, bitmap, 0);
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

quint32 BitmapToTexture(TVector4f& average, QImage bitmap)
{
    return PictureTexture(average, std::move(bitmap), false);
}

quint32 BitmapToKeyedTexture(TVector4f& average, QImage bitmap)
{
    return PictureTexture(average, std::move(bitmap), true);
}

quint32 CreateTexture(quint16 width, quint16 height, quint32 format, const void* pixels)
{
    if (!HaveContext() || width == 0 || height == 0 || !pixels)
        return 0;
    const int bytesPerPixel = format == GL_RGBA ? 4 : format == GL_LUMINANCE ? 1 : 3;
    const GLenum dataFormat = format == GL_RGBA || format == GL_LUMINANCE ? GLenum(format) : GLenum(GL_RGB);
    const std::vector<unsigned char> image = WithSpareRow(width, height, bytesPerPixel, pixels);
    return BuildTexture(width, height, dataFormat, image.data(), 0);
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
