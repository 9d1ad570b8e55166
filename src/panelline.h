#pragma once

#include <QHash>
#include <QLabel>
#include <QRawFont>
#include <QTextLayout>

#include <functional>
#include <memory>

// A line of the information panel: a plain QLabel to everyone but the
// painter, so that a screen reader meets Qt's own label, with its role and
// its text as its name.
//
// A QLabel lays out and shapes its whole text on every paint, and every key
// paints both lines. This one lays out each word of its text once, keeps
// the words it has laid out, and sets a line from them; a new text repaints
// only the stretch of the line that it changes.
class PanelLine : public QLabel
{
public:
    explicit PanelLine(QWidget *parent);

    // What lies behind the line, painted first on every paint, for a line
    // that paints all of its area.
    using Backdrop = std::function<void(QPainter &painter, const QRegion &region)>;
    void setBackdrop(Backdrop paint);

    // Sets the text as QLabel::setText does, but repaints only the stretch
    // of the line that the new text changes, where the line paints all of
    // its area: "That was: 31 days ago." to "That was: 30 days ago." draws
    // two digits again, not the line.
    void setLine(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // A word laid out on its own, as it is drawn within the line.
    struct Word
    {
        QTextLayout layout;
        qreal width = 0;
        // Whether the font's own glyphs draw all of it: words that take a
        // fallback font are not set apart, as the space between them may
        // come from that font too.
        bool ownGlyphs = true;
    };
    // A text set from its words: each word where it starts, and the line's
    // height above and below its baseline.
    struct Line
    {
        QString text;
        QList<std::pair<std::shared_ptr<const Word>, qreal>> words;
        qreal ascent = 0;
        qreal descent = 0;
        qreal width = 0;
    };

    bool drawsAsLabel() const;
    std::shared_ptr<const Word> word(const QString &text);
    Line set(const QString &text);
    const Line &shown();
    QRect changedStretch(const Line &was, const Line &now) const;

    Backdrop backdrop;
    QHash<QString, std::shared_ptr<const Word>> words;
    QRawFont glyphs;
    // What is on the screen; an empty text before the first paint.
    Line line;
    bool fusion = false;
};
