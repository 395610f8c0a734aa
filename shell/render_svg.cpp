// Build tool: renders an SVG picture at a given size on a white ground into a file of
// raw 32-bit pixels (QImage::Format_RGB32, rows top to bottom, no header), which the
// resource compiler compresses. The program then shows a picture that only needs
// inflating: no vector rendering, and no image decoder, whose plugins Qt would load and
// ask one by one, before its first window can appear.
//   veltra_render_svg IN.svg OUT.rgb32 WIDTH HEIGHT
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s IN.svg OUT.rgb32 WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);  // fonts for the picture's text
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid() || width <= 0 || height <= 0) {
        std::fprintf(stderr, "%s: cannot render %s at %sx%s\n", argv[0], argv[1], argv[3], argv[4]);
        return 1;
    }
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    svg.render(&painter, QRectF(0, 0, width, height));
    painter.end();
    QFile out(QString::fromLocal8Bit(argv[2]));
    const auto bytes = static_cast<qint64>(image.sizeInBytes());
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char *>(image.constBits()), bytes) != bytes || !out.flush()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
