#pragma once
// Picture elements and small image files for the picture and texture tests.

#include "Picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QtEndian>
#include <gtest/gtest.h>
#include <initializer_list>
#include <random>

namespace picture_fixtures {

inline QString DataFile(const QString& name)
{
    return QStringLiteral(KALVO_TEST_DATA "/pictures/") + name;
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

inline void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The 14-byte file header and the 40-byte information header of a BMP.
inline QByteArray BmpHeader(qint32 xPerMetre, qint32 yPerMetre, qint32 infoSize = 40)
{
    QByteArray b(54, '\0');
    b[0] = 'B';
    b[1] = 'M';
    auto put = [&b](int at, qint32 v) { qToLittleEndian<qint32>(v, b.data() + at); };
    put(2, 54);
    put(10, 54);
    put(14, infoSize);
    put(18, 1);  // width
    put(22, 1);  // height
    b[26] = 1;   // planes
    b[28] = 24;  // bits per pixel
    put(38, xPerMetre);
    put(42, yPerMetre);
    return b;
}

// A JFIF start of a JPEG file: SOI, APP0 with the given fields.
inline QByteArray JfifHeader(quint8 units, quint16 x, quint16 y)
{
    QByteArray b = QByteArray::fromHex("ffd8ffe000104a46494600") + QByteArray::fromHex("0102");
    b.append(char(units));
    b.append(char(x >> 8)).append(char(x & 0xFF));
    b.append(char(y >> 8)).append(char(y & 0xFF));
    b.append('\0').append('\0');
    return b;
}

// An image of width x height whose pixels are given row by row from the top.
inline QImage MakeImage(int width, int height, std::initializer_list<QRgb> pixels)
{
    QImage image(width, height, QImage::Format_RGB32);
    auto it = pixels.begin();
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            image.setPixel(c, r, it != pixels.end() ? *it++ : qRgb(0, 0, 0));
    return image;
}

// The 2 x 2 image with red, green on top and blue, white below.
inline QImage FourColours()
{
    return MakeImage(2, 2, {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)});
}

// A photo-like image: a white background with a dark square in the middle.
inline QImage WhiteWithSquare(int size, int from, int to, QRgb square = qRgb(40, 60, 80))
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(qRgb(255, 255, 255));
    for (int r = from; r < to; ++r)
        for (int c = from; c < to; ++c)
            image.setPixel(c, r, square);
    return image;
}

// A picture of noise, which no coder can make small: grey (8-bit) or colour.
inline QImage Noise(int width, int height, bool grey, unsigned seed = 7)
{
    QImage image(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    std::mt19937 random(seed);
    for (int r = 0; r < height; ++r) {
        uchar* line = image.scanLine(r);
        for (int c = 0; c < width; ++c)
            if (grey)
                line[c] = uchar(random());
            else
                reinterpret_cast<QRgb*>(line)[c] = qRgb(int(random() & 0xFF), int(random() & 0xFF), int(random() & 0xFF));
    }
    return image;
}

// The image as a JPEG file's bytes; progressive: coded in several scans.
inline QByteArray JpegBytes(const QImage& image, bool progressive = false, int quality = 75)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

// A picture element of the given kind with every child a new element has.
struct TPictureDoc {
    TXMLDocument doc;
    IXMLPicturePtr picture;

    explicit TPictureDoc(const QString& kind = QStringLiteral("Xray"), const QString& fileName = QString())
    {
        doc.RegisterRootClass(kind, MakeNode<TXMLPicture>);
        doc.LoadFromXML(QStringLiteral("<%1><Filename/><Mirror>False</Mirror><Enlargement>0</Enlargement>"
                                       "<Rotation>0</Rotation><ResolutionX>72</ResolutionX><ResolutionY>72</ResolutionY>"
                                       "<Translation><X>0</X><Y>0</Y></Translation></%1>")
                            .arg(kind));
        picture = doc.Root<IXMLPicture>();
        EXPECT_TRUE(picture);
        if (picture)
            picture->SetFilename(fileName);
    }
};

} // namespace picture_fixtures
