// Draws the tray program's pictures into a folder:
//   dockmenu_make_pictures FOLDER
// The files in dockmenu/resources/Images are its output; run it again after a
// change here and commit the pictures with the change.
//   <style>.png, <style>_warning.png, <style>_error.png  tray pictures, 256 x 256
//   <style>_sidebar.bmp                                 the menu's edge strip (24-bit)
// The menu scales the edge strip to its own height, whatever that is, so the
// strip holds only what survives any vertical scaling: a gradient, the same
// across each row. The product's name is written by the menu over it.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>

#include <cstdio>

namespace {

struct SStyle {
    const char* name;
    QColor colour;
    int sidebarWidth;
    int sidebarHeight;
};

const SStyle kStyles[] = {
    {"drivers", QColor(22, 92, 170), 23, 352},
    {"jotpad", QColor(40, 140, 60), 23, 352},
    {"business_server", QColor(110, 50, 140), 22, 400},
    {"business_client", QColor(20, 130, 130), 22, 420},
};

bool Save(const QImage& image, const QString& path, const char* format) {
    if (image.save(path, format)) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

// A board on its stand, drawn on a 256 grid; state 0 normal, 1 warning, 2 error.
QImage TrayPicture(const SStyle& style, int state) {
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Frame and writing surface.
    p.setPen(Qt::NoPen);
    p.setBrush(style.colour);
    p.drawRoundedRect(QRectF(12, 28, 232, 164), 18, 18);
    p.setBrush(QColor(250, 250, 250));
    p.drawRoundedRect(QRectF(30, 46, 196, 128), 8, 8);
    // Pen tray and legs.
    p.setBrush(style.colour.darker(130));
    p.drawRoundedRect(QRectF(60, 196, 136, 14), 6, 6);
    p.drawRect(QRectF(84, 210, 14, 36));
    p.drawRect(QRectF(158, 210, 14, 36));
    // A stroke on the surface.
    p.setPen(QPen(style.colour, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath stroke;
    stroke.moveTo(52, 140);
    stroke.cubicTo(90, 70, 120, 160, 150, 100);
    stroke.cubicTo(165, 70, 185, 80, 200, 70);
    p.setBrush(Qt::NoBrush);
    p.drawPath(stroke);

    if (state == 1) {
        QPolygonF triangle;
        triangle << QPointF(188, 118) << QPointF(252, 234) << QPointF(124, 234);
        p.setPen(QPen(QColor(120, 80, 0), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(255, 200, 0));
        p.drawPolygon(triangle);
        p.setPen(QPen(QColor(40, 30, 0), 14, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(188, 152), QPointF(188, 196));
        p.drawPoint(QPointF(188, 218));
    } else if (state == 2) {
        p.setPen(QPen(QColor(110, 0, 0), 6));
        p.setBrush(QColor(215, 25, 25));
        p.drawEllipse(QPointF(190, 186), 60, 60);
        p.setPen(QPen(Qt::white, 18, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(166, 162), QPointF(214, 210));
        p.drawLine(QPointF(214, 162), QPointF(166, 210));
    }
    return image;
}

// A vertical strip in the style's colour, lighter at the top.
QImage SidebarPicture(const SStyle& style) {
    QImage image(style.sidebarWidth, style.sidebarHeight, QImage::Format_RGB888);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 0, style.sidebarHeight);
    gradient.setColorAt(0, style.colour.lighter(140));
    gradient.setColorAt(1, style.colour.darker(140));
    p.fillRect(image.rect(), gradient);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dockmenu_make_pictures FOLDER\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    bool ok = true;
    for (const SStyle& style : kStyles) {
        const QString base = folder + QLatin1String(style.name);
        ok &= Save(TrayPicture(style, 0), base + ".png", "PNG");
        ok &= Save(TrayPicture(style, 1), base + "_warning.png", "PNG");
        ok &= Save(TrayPicture(style, 2), base + "_error.png", "PNG");
        ok &= Save(SidebarPicture(style), base + "_sidebar.bmp", "BMP");
    }
    return ok ? 0 : 1;
}
