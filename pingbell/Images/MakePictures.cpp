// Draws the bubble pictures of the notifications program into a folder:
//   pingbell_make_pictures FOLDER
// The PNG files in pingbell/Images are its output; run it again after a change
// here and commit the pictures with the change.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>

#include <cstdio>
#include <functional>

namespace {

// The paint function works on a fixed 48-unit square whatever the side, so one drawing serves
// every size. Its second argument is the number of pixels per grid unit: 32 / 48 = 0.667 for a
// 32-pixel picture, 2.667 for a 128-pixel one. False means the file could not be written.
bool Draw(const QString& folder, const char* name, int side, const std::function<void(QPainter&, double)>& paint) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so whatever the drawing leaves untouched must be
    // cleared first.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn on a 48-unit grid, scaled to the picture's side.
        const double unit = side / 48.0;
        // Pen widths scale too: a pen of 2.5 becomes about 1.7 pixels at side 32.
        p.scale(unit, unit);
        paint(p, unit);
    }
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

void Warning(QPainter& p, double) {
    QPolygonF triangle;
    triangle << QPointF(24, 3) << QPointF(45, 43) << QPointF(3, 43);
    // The round join keeps the outline within 1.25 units of the corners; a mitred tip would reach
    // further up.
    p.setPen(QPen(QColor(120, 80, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(250, 190, 20));
    p.drawPolygon(triangle);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 30, 0));
    p.drawRoundedRect(QRectF(21.5, 14, 5, 17), 2.5, 2.5);
    p.drawEllipse(QPointF(24, 37), 3, 3);
}

void Battery(QPainter& p, double) {
    p.setPen(QPen(QColor(50, 50, 50), 3));
    p.setBrush(QColor(250, 250, 250));
    p.drawRoundedRect(QRectF(4, 14, 36, 20), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(50, 50, 50));
    // The terminal starts at 41, under the body outline's outer edge at 40 + 1.5 = 41.5, so no gap
    // shows.
    p.drawRect(QRectF(41, 19, 4, 10));
    // One low bar, in red.
    p.setBrush(QColor(220, 40, 30));
    p.drawRect(QRectF(8, 18, 7, 12));
}

// A mouse with one button marked: 0 left, 1 middle, 2 right.
void Mouse(QPainter& p, int button) {
    const QRectF body(11, 3, 26, 42);
    QPainterPath shell;
    // A radius of 13 is half the width of 26, which makes both ends full half circles.
    shell.addRoundedRect(body, 13, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 235, 240));
    p.drawPath(shell);
    p.setBrush(QColor(30, 120, 220));
    QPainterPath mark;
    if (button == 0) mark.addRect(QRectF(11, 3, 13, 17));
    if (button == 2) mark.addRect(QRectF(24, 3, 13, 17));
    if (button == 1) mark.addRoundedRect(QRectF(21, 7, 6, 11), 3, 3);
    // Intersecting with the shell trims the square corner of a left or right mark to the rounded
    // outline.
    p.drawPath(shell.intersected(mark));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(60, 60, 70), 2));
    p.drawPath(shell);
    p.drawLine(QPointF(11, 20), QPointF(37, 20));
    if (button != 1) p.drawLine(QPointF(24, 3), QPointF(24, 20));
    else p.drawRoundedRect(QRectF(21, 7, 6, 11), 3, 3);
}

// Every measure is a fraction of the size, with `at` as the top-left corner.
void Padlock(QPainter& p, const QPointF& at, double size) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(90, 90, 95), size * 0.16, Qt::SolidLine, Qt::FlatCap));
    // Angles are in sixteenths of a degree, so this is the upper half of the ellipse. It ends at
    // 0.35 of the size, where the two legs begin.
    p.drawArc(QRectF(at.x() + size * 0.2, at.y(), size * 0.6, size * 0.7), 0, 180 * 16);
    p.drawLine(QPointF(at.x() + size * 0.2, at.y() + size * 0.35), QPointF(at.x() + size * 0.2, at.y() + size * 0.5));
    p.drawLine(QPointF(at.x() + size * 0.8, at.y() + size * 0.35), QPointF(at.x() + size * 0.8, at.y() + size * 0.5));
    p.setPen(QPen(QColor(120, 80, 0), size * 0.05));
    p.setBrush(QColor(240, 180, 30));
    // Drawn after the shackle: the body starts at 0.45 and hides the leg ends at 0.5.
    p.drawRoundedRect(QRectF(at.x(), at.y() + size * 0.45, size, size * 0.55), size * 0.08, size * 0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 40, 0));
    p.drawEllipse(QPointF(at.x() + size * 0.5, at.y() + size * 0.68), size * 0.08, size * 0.08);
}

void BoardLock(QPainter& p, double) {
    // A board on its stand with a padlock in front.
    p.setPen(QPen(QColor(70, 70, 80), 2));
    p.setBrush(QColor(250, 250, 252));
    p.drawRect(QRectF(3, 5, 42, 28));
    p.drawLine(QPointF(24, 33), QPointF(24, 42));
    p.drawLine(QPointF(14, 44), QPointF(34, 44));
    p.setPen(QPen(QColor(30, 120, 220), 1.5));
    p.drawLine(QPointF(8, 12), QPointF(22, 12));
    p.drawLine(QPointF(8, 17), QPointF(18, 17));
    // Comes last to lie over the board; at size 20 its body spans x 24 to 44 and y 25 to 36.
    Padlock(p, QPointF(24, 16), 20);
}

void FerrypadMute(QPainter& p, double) {
    // A tablet crossed out.
    p.setPen(QPen(QColor(70, 70, 80), 2));
    p.setBrush(QColor(225, 228, 235));
    p.drawRoundedRect(QRectF(6, 9, 36, 30), 4, 4);
    p.setBrush(QColor(250, 250, 252));
    p.drawRect(QRectF(11, 14, 26, 20));
    p.setPen(QPen(QColor(210, 30, 30), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(7, 43), QPointF(41, 5));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // The result is not checked here: without the folder each save fails and reports itself.
    QDir().mkpath(folder);
    bool ok = true;
    // Unlike &&, &= still runs Draw after a failure, so one bad file does not stop the others.
    ok &= Draw(folder, "warning_32x32.png", 32, Warning);
    ok &= Draw(folder, "batteryS1.png", 48, Battery);
    // The lambda supplies the button; Mouse passed directly would take the scale as its button
    // number.
    ok &= Draw(folder, "MouseLeft_48.png", 48, [](QPainter& p, double) { Mouse(p, 0); });
    ok &= Draw(folder, "MouseMiddle_48.png", 48, [](QPainter& p, double) { Mouse(p, 1); });
    ok &= Draw(folder, "MouseRight_48.png", 48, [](QPainter& p, double) { Mouse(p, 2); });
    ok &= Draw(folder, "board_lock_128x128.png", 128, BoardLock);
    ok &= Draw(folder, "FerrypadMuteIcon_48.png", 48, FerrypadMute);
    return ok ? 0 : 1;
}
