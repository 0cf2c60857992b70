/*
 * Draws the program's pictures in code onto transparent pixmaps: tool bar pictures chosen by name,
 * the program icon at any size, and the splash picture. The helpers clockFace and barCode each
 * draw into a rectangle the caller gives, so the same shapes serve the 20 x 20 tool bar pictures
 * and an icon of any size. Each picture opens its own antialiased painter on a fresh blank pixmap.
 */
#include "app/Vazerirurezid_mainU_FramePictures.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QPixmap blank(int w, int h)
{
    QPixmap p(w, h);
    // A new QPixmap's pixels are undefined, so without this fill the corners outside the drawn
    // shapes would show garbage.
    p.fill(Qt::transparent);
    return p;
}

void clockFace(QPainter& g, const QRectF& r)
{
    // The outline width scales with the face: a face 16 wide gets a pen of about 1.33.
    g.setPen(QPen(QColor(40, 40, 40), r.width() / 12));
    g.setBrush(Qt::white);
    g.drawEllipse(r);
    const QPointF c = r.center();
    // The two hands point to twelve (up to 20% below the top) and to three (to 25% short of the
    // right edge).
    g.drawLine(c, QPointF(c.x(), r.top() + r.height() * 0.2));
    g.drawLine(c, QPointF(r.right() - r.width() * 0.25, c.y()));
}

void barCode(QPainter& g, const QRectF& r)
{
    // Bar and gap widths in units, alternating and starting with a black bar. They sum to 18 of
    // the 20 units, so the code stops two units short of the right edge.
    static const int bars[] = {2, 1, 1, 3, 1, 2, 1, 1, 3, 1, 2};
    double x = r.left();
    // With the tool bar's 16-wide rectangle one unit is 0.8 pixels.
    const double unit = r.width() / 20;
    bool black = true;
    for (int b : bars) {
        if (black)
            g.fillRect(QRectF(x, r.top(), b * unit, r.height()), QColor(20, 20, 20));
        x += b * unit;
        black = !black;
    }
}

} // namespace

QPixmap ToolbarPicture(const std::string& name)
{
    QPixmap pix = blank(20, 20);
    QPainter g(&pix);
    g.setRenderHint(QPainter::Antialiasing);
    // A name matching no branch returns the blank transparent 20 x 20 pixmap.
    if (name == "exit") {
        g.setPen(QPen(QColor(120, 70, 20), 1.5));
        g.setBrush(QColor(190, 130, 60));
        g.drawRect(QRectF(4, 2, 9, 16));
        g.setPen(QPen(QColor(200, 0, 0), 2.5));
        g.drawLine(QPointF(10, 10), QPointF(18, 10));
        g.drawLine(QPointF(15, 6.5), QPointF(18, 10));
        g.drawLine(QPointF(15, 13.5), QPointF(18, 10));
    } else if (name == "read" || name == "clear") {
        barCode(g, QRectF(2, 2, 16, 9));
        if (name == "read") {
            g.setPen(QPen(QColor(0, 120, 0), 2.5));
            g.drawLine(QPointF(10, 11), QPointF(10, 18));
            g.drawLine(QPointF(6.5, 14.5), QPointF(10, 18));
            g.drawLine(QPointF(13.5, 14.5), QPointF(10, 18));
        } else {
            g.setPen(QPen(QColor(200, 0, 0), 2.5));
            g.drawLine(QPointF(6, 12), QPointF(14, 19));
            g.drawLine(QPointF(14, 12), QPointF(6, 19));
        }
    } else if (name == "export") {
        g.setPen(QPen(QColor(60, 60, 60), 1));
        g.setBrush(Qt::white);
        g.drawRect(QRectF(2, 2, 10, 15));
        for (int y = 5; y < 16; y += 3)
            g.drawLine(QPointF(4, y), QPointF(10, y));
        g.setPen(QPen(QColor(0, 70, 190), 2.5));
        g.drawLine(QPointF(9, 12), QPointF(18, 12));
        g.drawLine(QPointF(15, 8.5), QPointF(18, 12));
        g.drawLine(QPointF(15, 15.5), QPointF(18, 12));
    } else if (name == "clock") {
        clockFace(g, QRectF(2, 2, 16, 16));
    } else if (name == "reorganize") {
        g.setPen(QPen(QColor(0, 90, 160), 2));
        g.setBrush(Qt::NoBrush);
        // Qt takes angles in sixteenths of a degree. The two 150-degree arcs leave 30-degree gaps,
        // and the short lines below form the arrow tips.
        g.drawArc(QRectF(3, 3, 14, 14), 30 * 16, 150 * 16);
        g.drawArc(QRectF(3, 3, 14, 14), 210 * 16, 150 * 16);
        g.drawLine(QPointF(15.5, 6), QPointF(16.5, 2));
        g.drawLine(QPointF(4.5, 14), QPointF(3.5, 18));
    } else if (name == "info") {
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(0, 90, 190));
        g.drawEllipse(QRectF(1, 1, 18, 18));
        g.setBrush(Qt::white);
        g.drawEllipse(QRectF(8.5, 4, 3, 3));
        g.drawRect(QRectF(8.5, 8.5, 3, 7.5));
    }
    return pix;
}

QPixmap ProgramIconPicture(int size)
{
    QPixmap pix = blank(size, size);
    QPainter g(&pix);
    g.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // The white band covers the lower 45%. The clock, drawn last over the top 60%, overlaps it
    // slightly and stays on top.
    g.fillRect(QRectF(0, s * 0.55, s, s * 0.45), Qt::white);
    barCode(g, QRectF(s * 0.05, s * 0.6, s * 0.9, s * 0.35));
    clockFace(g, QRectF(s * 0.2, 0, s * 0.6, s * 0.6));
    return pix;
}

QPixmap SplashPicture()
{
    QPixmap pix = blank(60, 100);
    QPainter g(&pix);
    g.setRenderHint(QPainter::Antialiasing);
    // A hand scanner: head, grip, trigger and the red reading beam.
    QPainterPath body;
    body.moveTo(8, 6);
    body.lineTo(52, 6);
    body.lineTo(48, 38);
    body.lineTo(38, 44);
    body.lineTo(40, 94);
    body.lineTo(24, 94);
    body.lineTo(22, 44);
    body.lineTo(12, 38);
    body.closeSubpath();
    g.setPen(QPen(QColor(30, 30, 30), 2));
    g.setBrush(QColor(70, 80, 95));
    g.drawPath(body);
    g.setBrush(QColor(200, 30, 30));
    g.drawRect(QRectF(14, 8, 32, 5));
    g.setBrush(QColor(240, 190, 0));
    g.drawRoundedRect(QRectF(38, 50, 8, 14), 3, 3);
    return pix;
}
