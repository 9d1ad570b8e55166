#include "panelline.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

PanelLine::PanelLine(QWidget *parent) : QLabel(parent)
{
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    fusion = style()->name() == QLatin1String("fusion");
}

void PanelLine::setBackdrop(Backdrop paint)
{
    backdrop = std::move(paint);
    update();
}

void PanelLine::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
        layoutText.clear();
        break;
    case QEvent::StyleChange:
        fusion = style()->name() == QLatin1String("fusion");
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

// What the label paints for itself is drawn here the same way only for the
// case the panel has: an enabled line of plain text that reads from the left,
// with no frame, margin, indent or mnemonic, under the Fusion style, whose
// text is the palette's foreground in the widget's font. Anything else the
// label paints itself.
bool PanelLine::drawsAsLabel() const
{
    return fusion && isEnabled() && !text().isEmpty() && frameWidth() == 0 && margin() == 0
        && indent() <= 0 && alignment() == (Qt::AlignLeft | Qt::AlignVCenter) && !buddy()
        && !text().isRightToLeft();
}

const QTextLayout &PanelLine::laidOut()
{
    const QString shown = text();
    if (shown.isSharedWith(layoutText) || shown == layoutText)
        return layout;
    layoutText = shown;
    // As QPainter::drawText lays out a label's line: on the widget, in its
    // font, in the direction the label found, on one line however long.
    layout.setText(shown);
    layout.setFont(font());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::ManualWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    return layout;
}

void PanelLine::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (backdrop) {
        painter.save();
        backdrop(painter, event->region());
        painter.restore();
    }
    if (!drawsAsLabel()) {
        painter.end();
        QLabel::paintEvent(event);
        return;
    }
    const QTextLine line = laidOut().lineAt(0);
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    // Centred in height as the label centres it: unrounded, so that a line
    // taller than the label rises as far above it as it reaches below.
    const QRect area = contentsRect();
    const qreal height = line.ascent() + line.descent();
    line.draw(&painter, QPointF(area.x(), area.y() + (area.height() - height) / 2));
}
