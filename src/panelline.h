#pragma once

#include <QLabel>
#include <QTextLayout>

#include <functional>

// A line of the information panel: a plain QLabel to everyone but the
// painter, so that a screen reader meets Qt's own label, with its role and
// its text as its name.
//
// A QLabel lays out and shapes its whole text on every paint, and every key
// paints both lines. This one lays its text out once for each new text and
// font, and paints what the label would paint from that layout.
class PanelLine : public QLabel
{
public:
    explicit PanelLine(QWidget *parent);

    // What lies behind the line, painted first on every paint, for a line
    // that paints all of its area.
    using Backdrop = std::function<void(QPainter &painter, const QRegion &region)>;
    void setBackdrop(Backdrop paint);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool drawsAsLabel() const;
    const QTextLayout &laidOut();

    Backdrop backdrop;
    QTextLayout layout;
    // The text and font that layout holds; an empty text before the first.
    QString layoutText;
    bool fusion = false;
};
