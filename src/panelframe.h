#pragma once

#include <QColor>
#include <QPixmap>
#include <QProxyStyle>

class PanelLine;

// Fusion's group box frame for the information panel, drawn without an
// image file, and the panel's lines made opaque over it.
//
// Fusion draws a group box's frame from a PNG, and the first image read
// loads every image-format plugin to ask it about the data: more memory and
// start-up time than all the rest of the panel. This style draws the same
// frame, pixel for pixel at every scale, from pixels it holds itself.
class PanelFrameStyle : public QProxyStyle
{
public:
    // fusion: the Fusion style, which draws everything but the frame; the
    // proxy takes it over.
    explicit PanelFrameStyle(QStyle *fusion);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget) const override;

    // Makes a line of the panel opaque, so that a new text repaints only
    // the line, not the frame and the title beneath it: the line paints
    // what the frame shows there. Not for a line that reaches the title.
    void fillBehind(PanelLine *line);

private:
    QRect frameRect(const QRect &box, const QFontMetrics &metrics) const;
    void paintBehind(QPainter &painter, const QWidget *line, const QRegion &region) const;
    QColor fillOver(const QColor &background, qreal ratio) const;

    const QPixmap frame;
    mutable struct
    {
        QColor background;
        qreal ratio = 0;
        QColor colour;
    } fill;
};
