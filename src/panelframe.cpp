#include "panelframe.h"

#include "panelline.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleOption>
#include <QWidget>
#include <qdrawutil.h>

namespace {

constexpr int TopMargin = 3;
constexpr int Corner = 6;
constexpr int Edge = 3;
constexpr QMargins Corners(Corner, Corner, Corner, Corner);

// Fusion's frame image, 13 × 13: a shaded rounded border over a faint fill,
// whose middle row and column are what gets stretched between the 6-pixel
// corners. Black and greys as alpha << 24 | grey, the top half only: the
// bottom right is the top left turned half round, and the bottom left the
// top right.
QPixmap framePixmap()
{
    static constexpr int Size = 13;
    static constexpr quint32 topHalf[7][Size] = {
        {},
        {0, 0x0d272727, 0x345d5d5d, 0x346c6c6c, 0x32757575, 0x32757575, 0x32757575, 0x32757575,
            0x32757575, 0x32757575, 0x346c6c6c, 0x37666666, 0x0c151515},
        {0, 0x39626262, 0x1f5a5a5a, 0x0a000000, 0x08000000, 0x07000000, 0x07000000, 0x07000000,
            0x07000000, 0x08000000, 0x0a000000, 0x1e5e5e5e, 0x355b5b5b},
        {0, 0x346c6c6c, 0x09000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
            0x03000000, 0x03000000, 0x03000000, 0x09000000, 0x346c6c6c},
        {0, 0x32757575, 0x08000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
            0x03000000, 0x03000000, 0x03000000, 0x08000000, 0x32757575},
        {0, 0x32757575, 0x07000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
            0x03000000, 0x03000000, 0x03000000, 0x07000000, 0x32757575},
        {0, 0x32757575, 0x07000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
            0x03000000, 0x03000000, 0x03000000, 0x07000000, 0x32757575},
    };
    QImage image(Size, Size, QImage::Format_ARGB32);
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            if (x == 0 || y == 0)
                image.setPixel(x, y, 0);
            else
                image.setPixel(x, y, y < 7 ? topHalf[y][x] : topHalf[Size - y][Size - x]);
        }
    }
    return QPixmap::fromImage(image);
}

} // namespace

PanelFrameStyle::PanelFrameStyle(QStyle *fusion) : QProxyStyle(fusion), frame(framePixmap()) { }

void PanelFrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
    QPainter *painter, const QWidget *widget) const
{
    if (element != PE_FrameGroupBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    qDrawBorderPixmap(painter, frameRect(option->rect, option->fontMetrics), Corners, frame);
}

void PanelFrameStyle::fillBehind(PanelLine *line)
{
    const QWidget *box = line->parentWidget();
    if (line->geometry().top() < frameRect(box->rect(), box->fontMetrics()).top())
        return;
    line->setAttribute(Qt::WA_OpaquePaintEvent);
    // With the line's own painter: a painter of its own would cost as much
    // as the fill.
    line->setBackdrop([this, line](QPainter &painter, const QRegion &region) {
        paintBehind(painter, line, region);
    });
}

// Below the title, where Fusion puts it.
QRect PanelFrameStyle::frameRect(const QRect &box, const QFontMetrics &metrics) const
{
    const int top = std::max(pixelMetric(PM_ExclusiveIndicatorHeight), metrics.height()) + TopMargin;
    return box.adjusted(0, top, 0, 0);
}

void PanelFrameStyle::paintBehind(QPainter &painter, const QWidget *line, const QRegion &region) const
{
    const QWidget *box = line->parentWidget();
    const QBrush &background = box->palette().brush(QPalette::Window);
    const QRect frameArea = frameRect(box->rect(), box->fontMetrics()).translated(-line->pos());
    // Smooth, as Fusion paints the group box.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The ratio of what is painted on: the backing store, or an image that
    // the line is rendered into.
    const qreal ratio = painter.paintEngine()->paintDevice()->devicePixelRatioF();
    // Inside the border and its shade the fill is even: one colour. At a
    // ratio other than 1 the shade blends half a pixel further in.
    const int edge = ratio == 1 ? Edge : Edge + 1;
    const QRect even = frameArea.adjusted(edge, edge, -edge, -edge) & region.boundingRect();
    if (!even.isEmpty())
        painter.fillRect(even, fillOver(background.color(), ratio));
    const QRegion rest = region - even;
    if (!rest.isEmpty()) {
        painter.setClipRegion(rest);
        painter.fillRect(rest.boundingRect(), background);
        qDrawBorderPixmap(&painter, frameArea, Corners, frame);
    }
}

// The colour of the fill over background at a device pixel ratio: drawn as
// the frame draws it, for scaling rounds the faint fill differently. A frame
// just wide and tall enough to have an even middle at any ratio is enough:
// the fill costs as many pixels as it draws.
QColor PanelFrameStyle::fillOver(const QColor &background, qreal ratio) const
{
    if (background != fill.background || ratio != fill.ratio) {
        const QSize size(2 * Corner + 2, 2 * Corner + 2);
        QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(background);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        qDrawBorderPixmap(&painter, QRect(QPoint(), size), Corners, frame);
        painter.end();
        fill = {background, ratio, image.pixelColor(image.width() / 2, image.height() / 2)};
    }
    return fill.colour;
}
