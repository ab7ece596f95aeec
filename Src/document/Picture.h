#pragma once
// The picture elements of a landmark set ("Xray", "Photo", "Model"): which image
// file they show, how it lies in the world, its OpenGL texture, and the probing
// of an image file's resolution from its BMP, JFIF or Exif header.

#include "XMLNode.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <array>
#include <memory>

// Red, green, blue and alpha, each 0 .. 1.
using TVector4f = std::array<float, 4>;

// A resolution in dots per inch.
struct TResolution {
    double X = 0;
    double Y = 0;
};

// The density units of a JFIF header (0, 1, 2 in the file).
enum JFIFUnits : quint8 { juNo = 0, juDPI = 1, juDPC = 2 };

// The result of one header probe.
class TImageInfo {
public:
    quint8 VersionMajor = 0;
    quint8 VersionMinor = 0;
    quint8 DensityUnits = juNo; // a JFIFUnits value
    double XDensity = 0;        // in the file's units
    double YDensity = 0;
    double XDensityDPI = 0;     // in dots per inch
    double YDensityDPI = 0;
    quint8 ThumbnailWidth = 0;
    quint8 ThumbnailHeight = 0;
};

// Header probes over bytes already read; they look only at what is there.
// Each returns true and fills info when the bytes state a usable resolution
// (both dots-per-inch values positive and finite); false otherwise.
bool DecodeBmpInfo(const QByteArray& head, TImageInfo& info);
bool DecodeJFIF(const QByteArray& head, TImageInfo& info);
// data: a JPEG file's bytes from its start, or an Exif block ("Exif\0\0" ...).
bool DecodeExif(const QByteArray& data, TImageInfo& info);

// The image file that a stored picture name refers to: the name itself (as a
// native path) when that file exists, else the last existing file of folder
// joined with the name's tails; empty when nothing is found or the name is empty.
QString FindImageFile(const QString& fileName, const QString& folder);

class IXMLTranslation : public virtual IXMLNode {
public:
    // The numbers of "X" and "Y"; throw EConvertError when the text is empty or
    // not a number. The setters write nothing when the child is missing.
    virtual double GetX() const = 0;
    virtual void SetX(double value) = 0;
    virtual double GetY() const = 0;
    virtual void SetY(double value) = 0;
};
using IXMLTranslationPtr = std::shared_ptr<IXMLTranslation>;

class IXMLEnvironment;
using IXMLEnvironmentPtr = std::shared_ptr<IXMLEnvironment>;

class IXMLPicture : public virtual IXMLNode {
public:
    // Whether the element is named "Photo", "Xray", "Model".
    virtual bool IsPhoto() const = 0;
    virtual bool IsXray() const = 0;
    virtual bool IsModel() const = 0;
    // Forgets the image: deletes the texture (in the current GL context), empties
    // "Filename", sets both resolutions to 72 and "Enlargement" to 0.
    virtual void Clean() = 0;
    // The text of "Filename"; empty when missing. The setter writes nothing when missing.
    virtual QString GetFilename() const = 0;
    virtual void SetFilename(const QString& fileName) = 0;
    // Loads "Filename" as it stands into a texture of the current GL context.
    // Returns the pixel size, (0, 0) when the file is missing (texture then 0) or
    // is neither BMP nor JPEG (texture unchanged). Throws EFileError when the file
    // cannot be decoded (texture then 0). An earlier texture is deleted.
    virtual QPoint Load() = 0;
    // As Load, but finds the file first beside the picture's patient document (a
    // relative name), then under the settings' image folder of the picture's kind
    // (a relative folder taken beside the settings file, DataFolder); (0, 0) and
    // texture 0 when it is found nowhere. A null environment searches no folder.
    // appPath takes part in no lookup.
    virtual QPoint LoadEx(const IXMLEnvironmentPtr& environment, const QString& appPath) = 0;
    // The file that LoadEx loads: a relative name beside the picture's patient
    // document, then under the settings' image folder of the picture's kind; a
    // relative name is never taken from the working directory. Empty when the
    // file is found nowhere.
    virtual QString FindFile(const IXMLEnvironmentPtr& environment) const = 0;
    // Does nothing.
    virtual void UpdateBitmap() = 0;
    // The resolution stated in the file's header; (72, 72) when it states none
    // or is neither BMP nor JPEG. Probes the file last found by LoadEx while
    // "Filename" is unchanged, else "Filename". Throws EFileError when a BMP or
    // JPEG file cannot be opened.
    virtual TResolution FindResolution() const = 0;
    // The "Translation" child; null when missing.
    virtual IXMLTranslationPtr GetTranslation() const = 0;
    // Number children: the getters throw EConvertError on empty or malformed
    // text; the setters write nothing when the child is missing.
    virtual double GetEnlargement() const = 0;
    // Writes the value rounded to one decimal (halves to even).
    virtual void SetEnlargement(double value) = 0;
    virtual double GetResolutionX() const = 0;
    virtual void SetResolutionX(double value) = 0;
    virtual double GetResolutionY() const = 0;
    virtual void SetResolutionY(double value) = 0;
    virtual double GetRotation() const = 0;
    virtual void SetRotation(double value) = 0;
    // True only for the exact text "True"; false for anything else or a missing child.
    virtual bool GetMirror() const = 0;
    virtual void SetMirror(bool state) = 0;
    // The average colour of the loaded image, alpha 1.
    virtual TVector4f GetAverageLuminance() const = 0;
    virtual void SetAverageLuminance(const TVector4f& value) = 0;
    // The pixel size of the loaded image; (0, 0) when none.
    virtual QPoint GetDimension() const = 0;
    // The OpenGL texture name; 0 when none.
    virtual quint32 GetTextureId() const = 0;
    virtual void SetTextureId(quint32 id) = 0;
    // A texture exists and "Filename" is exactly the path last found by LoadEx.
    virtual bool IsLoaded() const = 0;
    // A texture exists, loaded for the present "Filename" text, as it stands or as
    // LoadEx found it through the folders: loading it again would decode the same file.
    virtual bool HasImageOfFilename() const = 0;
    // A texture exists.
    virtual bool HasImage() const = 0;
};
using IXMLPicturePtr = std::shared_ptr<IXMLPicture>;

class TXMLTranslation : public TXMLNode, public virtual IXMLTranslation {
public:
    double GetX() const override;
    void SetX(double value) override;
    double GetY() const override;
    void SetY(double value) override;
};

class TXMLPicture : public TXMLNode, public virtual IXMLPicture {
public:
    bool IsPhoto() const override;
    bool IsXray() const override;
    bool IsModel() const override;
    void Clean() override;
    QString GetFilename() const override;
    void SetFilename(const QString& fileName) override;
    QPoint Load() override;
    QPoint LoadEx(const IXMLEnvironmentPtr& environment, const QString& appPath) override;
    QString FindFile(const IXMLEnvironmentPtr& environment) const override;
    void UpdateBitmap() override {}
    TResolution FindResolution() const override;
    IXMLTranslationPtr GetTranslation() const override;
    double GetEnlargement() const override;
    void SetEnlargement(double value) override;
    double GetResolutionX() const override;
    void SetResolutionX(double value) override;
    double GetResolutionY() const override;
    void SetResolutionY(double value) override;
    double GetRotation() const override;
    void SetRotation(double value) override;
    bool GetMirror() const override;
    void SetMirror(bool state) override;
    TVector4f GetAverageLuminance() const override { return FAverageLuminance; }
    void SetAverageLuminance(const TVector4f& value) override { FAverageLuminance = value; }
    QPoint GetDimension() const override { return FDimension; }
    quint32 GetTextureId() const override { return FTextureId; }
    void SetTextureId(quint32 id) override { FTextureId = id; }
    bool IsLoaded() const override;
    bool HasImageOfFilename() const override;
    bool HasImage() const override { return FTextureId != 0; }

    // Whether the name's extension, in lower case, is ".bmp"; ".jpg" or ".jpeg".
    static bool IsBmp(const QString& fileName);
    static bool IsJpg(const QString& fileName);
    // Probe one file's header. Return false when it states no usable resolution.
    // BmpInfoDecode and JFIFDecode throw EFileError when the file cannot be opened;
    // EXIFDecode returns false then.
    static bool BmpInfoDecode(const QString& fileName, TImageInfo& info);
    static bool JFIFDecode(const QString& fileName, TImageInfo& info);
    static bool EXIFDecode(const QString& fileName, TImageInfo& info);
    // The resolution that the file at path states, as FindResolution reads it.
    static TResolution FileResolution(const QString& path);

protected:
    void RegisterChildNodes() override;

private:
    // Loads a file known to exist into the texture and dimension fields.
    QPoint LoadFile(const QString& path);
    void ReleaseTexture();

    quint32 FTextureId = 0;
    QPoint FDimension;
    QString FLoadedFilename;
    // The "Filename" text at the time FLoadedFilename was found.
    QString FLoadedFrom;
    TVector4f FAverageLuminance{0, 0, 0, 1};
};
