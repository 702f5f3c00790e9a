// Draws the application's SVG icon into a square PNG for the icon theme's fixed sizes, which
// panels and menus that read no SVG ask for. A build step: render_icon ICON.svg SIZE OUT.png.

#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <charconv>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    int size = 0;
    const char* sizeText = argc == 4 ? argv[2] : "";
    const char* sizeEnd = sizeText + std::strlen(sizeText);
    const auto [end, error] = std::from_chars(sizeText, sizeEnd, size);
    if (argc != 4 || error != std::errc() || end != sizeEnd || size < 1 || size > 1024) {
        std::fputs("Usage: render_icon ICON.svg SIZE OUT.png (SIZE from 1 to 1024 pixels)\n",
                   stderr);
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render_icon: %s is not an SVG image it can read.\n", argv[1]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
    }
    if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "render_icon: could not write %s.\n", argv[3]);
        return 1;
    }
    return 0;
}
