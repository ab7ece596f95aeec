#include "Picture.h"

#include "Environment.h"
#include "KalvoErrors.h"
#include "MathLib.h"
#include "StringLib.h"
#include "TextureLib.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>
#include <libexif/exif-utils.h>

#include <cmath>
#include <memory>

namespace {

// BMP: a 14-byte file header, then the information header whose size comes first
// and whose resolution fields (pixels per metre, signed little-endian) sit at 24 and 28.
constexpr int KBmpFileHeader = 14;
constexpr int KBmpInfoHeader = 40;
constexpr int KBmpXResolution = KBmpFileHeader + 24;
constexpr int KBmpYResolution = KBmpFileHeader + 28;
constexpr double KInchPerMetre = 0.0254;
constexpr double KCmPerInch = 2.54;

// JFIF: the identifier is looked for in the first 32 bytes; nine bytes of fields follow it.
constexpr int KJFIFSearch = 32;
constexpr char KJFIFId[] = {'J', 'F', 'I', 'F', '\0'};
constexpr int KJFIFIdLength = 5;
constexpr int KJFIFFields = 9;

constexpr double KDefaultResolution = 72;

// The 4-byte value at offset; 0 when the bytes are not all there.
qint32 LittleEndian32(const QByteArray& bytes, int offset)
{
    if (offset < 0 || bytes.size() - offset < 4)
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + offset;
    return qint32(quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24));
}

bool Usable(double dpi)
{
    return std::isfinite(dpi) && dpi > 0;
}

// Turns densities in the units of info.DensityUnits into dots per inch. A unit of
// 0 with densities 1:1 is JFIF's plain square-pixel aspect ratio, not a resolution.
bool ApplyDensityUnits(TImageInfo& info)
{
    switch (info.DensityUnits) {
    case juNo:
        if (info.XDensity == 1 && info.YDensity == 1)
            return false;
        [[fallthrough]];
    case juDPI:
        info.XDensityDPI = info.XDensity;
        info.YDensityDPI = info.YDensity;
        break;
    case juDPC:
        info.XDensityDPI = info.XDensity * KCmPerInch;
        info.YDensityDPI = info.YDensity * KCmPerInch;
        break;
    default:
        info.XDensityDPI = 0;
        info.YDensityDPI = 0;
        return false;
    }
    return Usable(info.XDensityDPI) && Usable(info.YDensityDPI);
}

QByteArray ReadHead(const QString& fileName, int length)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    return file.read(length);
}

// The value of a rational tag of the first IFD; false when the tag is missing or malformed.
bool ExifRationalTag(ExifData* data, ExifTag tag, double& value)
{
    ExifEntry* e = exif_content_get_entry(data->ifd[EXIF_IFD_0], tag);
    if (!e || e->format != EXIF_FORMAT_RATIONAL || e->components < 1 || !e->data ||
        e->size < exif_format_get_size(EXIF_FORMAT_RATIONAL))
        return false;
    const ExifRational r = exif_get_rational(e->data, exif_data_get_byte_order(data));
    value = r.denominator == 0 ? 0.0 : double(r.numerator) / double(r.denominator);
    return true;
}

// The resolution unit tag of the first IFD; 0 when missing or malformed.
int ExifUnitTag(ExifData* data)
{
    ExifEntry* e = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_RESOLUTION_UNIT);
    if (!e || e->format != EXIF_FORMAT_SHORT || e->components < 1 || !e->data ||
        e->size < exif_format_get_size(EXIF_FORMAT_SHORT))
        return 0;
    return exif_get_short(e->data, exif_data_get_byte_order(data));
}

struct TExifLoaderRelease {
    void operator()(ExifLoader* p) const { exif_loader_unref(p); }
};
struct TExifDataRelease {
    void operator()(ExifData* p) const { exif_data_unref(p); }
};
using TExifLoaderHandle = std::unique_ptr<ExifLoader, TExifLoaderRelease>;

// Reads an Exif block ("Exif\0\0" and the TIFF structure behind it).
bool DecodeExifBlock(const unsigned char* buf, unsigned int size, TImageInfo& info)
{
    info = TImageInfo();
    if (!buf || size == 0)
        return false;
    std::unique_ptr<ExifData, TExifDataRelease> data(exif_data_new());
    if (!data)
        return false;
    // Following the standard would make the reader invent the mandatory tags
    // (72 dpi among them) and force values into range; only what the file says counts.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), buf, size);

    double x = 0, y = 0;
    if (!ExifRationalTag(data.get(), EXIF_TAG_X_RESOLUTION, x) ||
        !ExifRationalTag(data.get(), EXIF_TAG_Y_RESOLUTION, y))
        return false;
    info.XDensity = x;
    info.YDensity = y;
    switch (ExifUnitTag(data.get())) {
    case 2: info.DensityUnits = juDPI; break;
    case 3: info.DensityUnits = juDPC; break;
    default: info.DensityUnits = juNo; break;
    }
    return ApplyDensityUnits(info);
}

// Reads the Exif block a loader has collected from a JPEG file.
bool DecodeLoadedExif(ExifLoader* loader, TImageInfo& info)
{
    const unsigned char* buf = nullptr;
    unsigned int size = 0;
    exif_loader_get_buf(loader, &buf, &size);
    return DecodeExifBlock(buf, size, info);
}

QString LowerExtension(const QString& fileName)
{
    const qsizetype slash = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash)
        return {};
    return fileName.mid(dot).toLower();
}

bool IsFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

bool DecodeBmpInfo(const QByteArray& head, TImageInfo& info)
{
    info = TImageInfo();
    // Older headers (12 bytes) carry no resolution where the 40-byte one has it.
    if (LittleEndian32(head, KBmpFileHeader) < KBmpInfoHeader)
        return false;
    const qint32 horizontal = LittleEndian32(head, KBmpXResolution);
    const qint32 vertical = LittleEndian32(head, KBmpYResolution);
    if (horizontal <= 0)
        return false;
    info.XDensity = horizontal;
    info.YDensity = vertical > 0 ? vertical : horizontal;
    info.XDensityDPI = info.XDensity * KInchPerMetre;
    info.YDensityDPI = info.YDensity * KInchPerMetre;
    return true;
}

bool DecodeJFIF(const QByteArray& head, TImageInfo& info)
{
    info = TImageInfo();
    const QByteArrayView id(KJFIFId, KJFIFIdLength);
    const qsizetype at = head.left(KJFIFSearch).indexOf(id);
    if (at < 0)
        return false;
    const qsizetype fields = at + KJFIFIdLength;
    if (head.size() - fields < KJFIFFields)
        return false;
    const auto* p = reinterpret_cast<const uchar*>(head.constData()) + fields;
    info.VersionMajor = p[0];
    info.VersionMinor = p[1];
    info.DensityUnits = p[2];
    info.XDensity = (p[3] << 8) | p[4];
    info.YDensity = (p[5] << 8) | p[6];
    info.ThumbnailWidth = p[7];
    info.ThumbnailHeight = p[8];
    return ApplyDensityUnits(info);
}

bool DecodeExif(const QByteArray& data, TImageInfo& info)
{
    info = TImageInfo();
    if (data.startsWith(QByteArrayView("Exif\0\0", 6)))
        return DecodeExifBlock(reinterpret_cast<const unsigned char*>(data.constData()), unsigned(data.size()), info);
    TExifLoaderHandle loader(exif_loader_new());
    if (!loader || data.isEmpty())
        return false;
    QByteArray copy = data; // the loader takes a writable buffer
    exif_loader_write(loader.get(), reinterpret_cast<unsigned char*>(copy.data()), unsigned(copy.size()));
    return DecodeLoadedExif(loader.get(), info);
}

QString FindImageFile(const QString& fileName, const QString& folder)
{
    if (fileName.isEmpty())
        return {};
    // Without a folder the tails would be joined to the root of the file system.
    if (folder.isEmpty()) {
        const QString path = NativePath(fileName);
        return IsFile(path) ? path : QString();
    }
    QString found;
    if (!FindFileAlongPath(found, fileName, folder))
        return {};
    return NativePath(found);
}

// ---- TXMLTranslation ----

double TXMLTranslation::GetX() const { return StrToFloatDot(ChildText("X")); }
void TXMLTranslation::SetX(double value) { SetChildText("X", FloatToStrDot(value)); }
double TXMLTranslation::GetY() const { return StrToFloatDot(ChildText("Y")); }
void TXMLTranslation::SetY(double value) { SetChildText("Y", FloatToStrDot(value)); }

// ---- TXMLPicture ----

void TXMLPicture::RegisterChildNodes()
{
    TXMLNode::RegisterChildNodes();
    RegisterChildNode("Translation", MakeNode<TXMLTranslation>);
}

bool TXMLPicture::IsPhoto() const { return NodeName() == QLatin1String("Photo"); }
bool TXMLPicture::IsXray() const { return NodeName() == QLatin1String("Xray"); }
bool TXMLPicture::IsModel() const { return NodeName() == QLatin1String("Model"); }

void TXMLPicture::ReleaseTexture()
{
    DeleteTexture(FTextureId);
    FTextureId = 0;
    FDimension = QPoint();
}

void TXMLPicture::Clean()
{
    ReleaseTexture();
    SetFilename(QString());
    FLoadedFilename.clear();
    FLoadedFrom.clear();
    SetResolutionX(KDefaultResolution);
    SetResolutionY(KDefaultResolution);
    SetEnlargement(0);
}

QString TXMLPicture::GetFilename() const { return ChildText("Filename"); }
void TXMLPicture::SetFilename(const QString& fileName) { SetChildText("Filename", fileName); }

QPoint TXMLPicture::LoadFile(const QString& path)
{
    const bool jpeg = IsJpg(path);
    if (!jpeg && !IsBmp(path))
        return {};
    // The earlier texture goes first, so that a failing decode leaves none behind.
    ReleaseTexture();
    QImage bitmap = jpeg ? LoadJpegBitmap(path) : LoadBmpBitmap(path);
    const QPoint size(bitmap.width(), bitmap.height());
    // Handed over: the decoded picture is dropped once its texture's pixels are made.
    FTextureId = IsPhoto() ? BitmapToKeyedTexture(FAverageLuminance, std::move(bitmap))
                           : BitmapToTexture(FAverageLuminance, std::move(bitmap));
    FDimension = size;
    return FDimension;
}

QPoint TXMLPicture::Load()
{
    const QString path = NativePath(GetFilename());
    if (!IsFile(path)) {
        ReleaseTexture();
        return {};
    }
    return LoadFile(path);
}

QString TXMLPicture::FindFile(const IXMLEnvironmentPtr& environment) const
{
    const QString fileName = GetFilename();
    if (fileName.isEmpty())
        return {};
    QString folder;
    if (environment) {
        if (IsXray())
            folder = DataFolder(environment, QStringLiteral("Data.XrayPath"));
        else if (IsPhoto())
            folder = DataFolder(environment, QStringLiteral("Data.PhotoPath"));
        else if (IsModel())
            folder = DataFolder(environment, QStringLiteral("Data.ModelPath"));
    }
    // A relative name is first the patient document's own: a patient folder moved
    // with its pictures keeps them.
    const bool relative = QDir::isRelativePath(NativePath(fileName));
    const TXMLDocument* doc = OwnerDocument();
    if (relative && doc && !doc->FileName().isEmpty()) {
        const QString beside = QFileInfo(doc->FileName()).absoluteDir().filePath(NativePath(fileName));
        if (QFileInfo(beside).isFile())
            return beside;
    }
    const QString found = FindImageFile(fileName, folder);
    // The working directory is wherever the program was started from: a relative
    // name found there would place another patient's picture.
    if (relative && QDir::isRelativePath(found))
        return {};
    return found;
}

QPoint TXMLPicture::LoadEx(const IXMLEnvironmentPtr& environment, const QString& appPath)
{
    Q_UNUSED(appPath);
    ReleaseTexture();
    const QString found = FindFile(environment);
    if (found.isEmpty())
        return {};
    FLoadedFilename = found;
    FLoadedFrom = GetFilename();
    return LoadFile(found);
}

bool TXMLPicture::IsLoaded() const
{
    return FTextureId != 0 && GetFilename() == FLoadedFilename;
}

bool TXMLPicture::HasImageOfFilename() const
{
    return IsLoaded() || (FTextureId != 0 && !FLoadedFrom.isEmpty() && GetFilename() == FLoadedFrom);
}

bool TXMLPicture::IsBmp(const QString& fileName)
{
    return LowerExtension(fileName) == QLatin1String(".bmp");
}

bool TXMLPicture::IsJpg(const QString& fileName)
{
    const QString ext = LowerExtension(fileName);
    return ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg");
}

bool TXMLPicture::BmpInfoDecode(const QString& fileName, TImageInfo& info)
{
    return DecodeBmpInfo(ReadHead(fileName, KBmpFileHeader + KBmpInfoHeader), info);
}

bool TXMLPicture::JFIFDecode(const QString& fileName, TImageInfo& info)
{
    return DecodeJFIF(ReadHead(fileName, KJFIFSearch + KJFIFFields), info);
}

bool TXMLPicture::EXIFDecode(const QString& fileName, TImageInfo& info)
{
    info = TImageInfo();
    TExifLoaderHandle loader(exif_loader_new());
    if (!loader)
        return false;
    exif_loader_write_file(loader.get(), QFile::encodeName(fileName).constData());
    return DecodeLoadedExif(loader.get(), info);
}

TResolution TXMLPicture::FindResolution() const
{
    const QString fileName = GetFilename();
    // After a load through the data folders the file lies where it was found.
    return FileResolution(!FLoadedFilename.isEmpty() && fileName == FLoadedFrom ? FLoadedFilename : NativePath(fileName));
}

TResolution TXMLPicture::FileResolution(const QString& path)
{
    TResolution result{KDefaultResolution, KDefaultResolution};
    TImageInfo info;
    bool found = false;
    if (IsBmp(path))
        found = BmpInfoDecode(path, info);
    else if (IsJpg(path))
        found = JFIFDecode(path, info) || EXIFDecode(path, info);
    if (found)
        result = {info.XDensityDPI, info.YDensityDPI};
    return result;
}

double TXMLPicture::GetEnlargement() const { return StrToFloatDot(ChildText("Enlargement")); }

void TXMLPicture::SetEnlargement(double value)
{
    SetChildText("Enlargement", FloatToStrDot(std::nearbyint(value / 0.1) * 0.1));
}

double TXMLPicture::GetResolutionX() const { return StrToFloatDot(ChildText("ResolutionX")); }
void TXMLPicture::SetResolutionX(double value) { SetChildText("ResolutionX", FloatToStrDot(value)); }
double TXMLPicture::GetResolutionY() const { return StrToFloatDot(ChildText("ResolutionY")); }
void TXMLPicture::SetResolutionY(double value) { SetChildText("ResolutionY", FloatToStrDot(value)); }
double TXMLPicture::GetRotation() const { return StrToFloatDot(ChildText("Rotation")); }
void TXMLPicture::SetRotation(double value) { SetChildText("Rotation", FloatToStrDot(value)); }

bool TXMLPicture::GetMirror() const { return ChildText("Mirror") == QLatin1String("True"); }
void TXMLPicture::SetMirror(bool state) { SetChildText("Mirror", state ? QStringLiteral("True") : QStringLiteral("False")); }

IXMLTranslationPtr TXMLPicture::GetTranslation() const { return ChildAs<IXMLTranslation>("Translation"); }
