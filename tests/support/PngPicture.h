// A picture in one colour as PNG bytes: what the service sends as a graph.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace testing_support {

inline QByteArray pngBytes(int width, int height, QRgb colour = qRgb(10, 200, 30))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace testing_support
