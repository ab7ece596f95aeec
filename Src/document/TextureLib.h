#pragma once
// Images into OpenGL textures: decoding BMP and JPEG files into 32-bit or grey
// bitmaps, the RGBA pixel array with its average colour, the background keying
// of photos and the upload with mipmaps. The GL routines work in the caller's
// current context; without one they make no texture and return 0.

#include "Picture.h"

#include <QImage>
#include <QString>
#include <vector>

// GL_RGBA and GL_LUMINANCE, so that callers need no GL header to pass them.
constexpr quint32 KTextureFormatRGBA = 0x1908;
constexpr quint32 KTextureFormatLuminance = 0x1909;

// The largest width or height a texture takes (sizes travel as 16-bit values).
constexpr int KMaxTextureSide = 65535;

// The file decoded by the BMP or the JPEG decoder (whatever its content) as a
// 32-bit bitmap (QImage::Format_RGB32), or as 8-bit grey (Format_Grayscale8)
// when the file holds grey values only (a grey JPEG, a BMP of a grey palette).
// Throws EFileError when it cannot be read or decoded, and before decoding when
// its header declares no size, more than InputLimits::MaxPictureSide or
// MaxPicturePixels, more pixels than its file can hold (MaxPicturePixelsPerByte)
// or than the memory free (FreeMemory) can show; also when its data ends before
// its declared rows are filled (a file cut short, a padded or run-length file
// that stops early): such a picture would be made of nothing.
QImage LoadBmpBitmap(const QString& fileName);
QImage LoadJpegBitmap(const QString& fileName);

// The pixel array of a bitmap: one value per pixel, red in the lowest byte, then
// green, blue and alpha 255; row 0 is the bitmap's bottom row. average becomes
// the mean red, green, blue (sum / (pixels * 256)) and 1. An empty bitmap gives
// an empty array and average (0, 0, 0, 1).
std::vector<quint32> BitmapToPixels(TVector4f& average, const QImage& bitmap);

// Keys out the background of a photo's pixel array (width x height, as made by
// BitmapToPixels): the colour of the image's top-left 4 x 4 corner (clipped to
// the image) becomes transparent within 19 per channel, and opaque pixels that
// touch a transparent one, away from the two outermost rows and columns, get alpha 64.
void KeyBackground(std::vector<quint32>& pixels, int width, int height);

// The texture of an X-ray or model picture; average as BitmapToPixels. A grey
// bitmap becomes an 8-bit luminance texture, any other an RGBA one. The bitmap
// is given up once its pixels are copied for GL: a caller that hands it over
// (std::move) holds no second copy of a large picture while it is uploaded.
// Returns 0 (average still set) without a current context or for an empty bitmap.
// Throws EFileError when a side exceeds KMaxTextureSide.
quint32 BitmapToTexture(TVector4f& average, QImage bitmap);
// The texture of a photo with its background keyed out, always RGBA; otherwise
// as BitmapToTexture.
quint32 BitmapToKeyedTexture(TVector4f& average, QImage bitmap);

// A linear, mipmapped texture in modulate mode from width x height pixels:
// RGBA bytes for KTextureFormatRGBA, grey bytes for KTextureFormatLuminance, RGB
// bytes for any other format. Returns
// the texture name; 0 without a current context, for a zero size or null pixels.
quint32 CreateTexture(quint16 width, quint16 height, quint32 format, const void* pixels);

// LoadJpegBitmap then BitmapToTexture, the average dropped. Throws as LoadJpegBitmap.
quint32 LoadJpegTexture(const QString& fileName);

// Deletes a texture of the current context; nothing for 0 or without a context.
void DeleteTexture(quint32 textureId);
