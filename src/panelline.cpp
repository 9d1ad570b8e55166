#include "panelline.h"

#include "dateinfo.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QtMath>

#include <algorithm>
#include <utility>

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
        words.clear();
        glyphs = QRawFont();
        line = {};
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

namespace {

// Whether nothing in text runs right to left or steers the direction: the
// words of a line that holds such text are reordered by its bidirectional
// layout, and can't be set side by side in their logical order.
bool leftToRightOnly(const QString &text)
{
    if (HasRightToLeft(text))
        return false;
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        switch (c.direction()) {
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirLRI:
        case QChar::DirFSI:
        case QChar::DirPDF:
        case QChar::DirPDI:
            return true;
        default:
            return false;
        }
    });
}

} // namespace

std::shared_ptr<const PanelLine::Word> PanelLine::word(const QString &text)
{
    if (auto found = words.constFind(text); found != words.cend())
        return *found;
    // The words of a day's lines come back day after day; the numbers are
    // what grows the store.
    if (words.size() >= 256)
        words.clear();
    auto made = std::make_shared<Word>();
    // As QPainter::drawText lays out a label's line: in the widget's font,
    // from the left, on one line however long.
    made->layout.setText(text);
    made->layout.setFont(font());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::ManualWrap);
    made->layout.setTextOption(option);
    made->layout.setCacheEnabled(true);
    made->layout.beginLayout();
    made->layout.createLine();
    made->layout.endLayout();
    made->width = made->layout.lineAt(0).horizontalAdvance();
    if (!glyphs.isValid())
        glyphs = QRawFont::fromFont(font());
    made->ownGlyphs = std::all_of(text.cbegin(), text.cend(),
        [this](QChar c) { return c.isSurrogate() ? false : glyphs.supportsCharacter(c); });
    words.insert(text, made);
    return made;
}

// The words of a text that reads from the left, side by side with a space's
// advance between them: shaped apart, the words of a line are drawn as the
// line shaped whole draws them, for nothing shapes across a space. A text
// with a word in a fallback font, or with anything that runs right to left,
// is one piece.
PanelLine::Line PanelLine::set(const QString &text)
{
    Line result;
    result.text = text;
    const qreal space = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
    QStringList pieces = text.split(QLatin1Char(' '));
    if (!leftToRightOnly(text)
        || !std::all_of(pieces.cbegin(), pieces.cend(),
            [this](const QString &piece) { return piece.isEmpty() || word(piece)->ownGlyphs; }))
        pieces = QStringList {text};
    qreal x = 0;
    for (const QString &piece : std::as_const(pieces)) {
        if (!piece.isEmpty()) {
            const std::shared_ptr<const Word> laidOut = word(piece);
            const QTextLine wordLine = laidOut->layout.lineAt(0);
            result.ascent = std::max(result.ascent, wordLine.ascent());
            result.descent = std::max(result.descent, wordLine.descent());
            result.words.append({laidOut, x});
            x += laidOut->width;
        }
        x += space;
    }
    result.width = x - space;
    return result;
}

const PanelLine::Line &PanelLine::shown()
{
    const QString current = text();
    if (!current.isSharedWith(line.text) && current != line.text)
        line = set(current);
    return line;
}

void PanelLine::setLine(const QString &now)
{
    if (now == text())
        return;
    if (!isVisible() || !testAttribute(Qt::WA_OpaquePaintEvent) || !drawsAsLabel()
        || now.isRightToLeft() || !updatesEnabled()) {
        setText(now);
        return;
    }
    Line next = set(now);
    const QRect stretch = changedStretch(shown(), next);
    line = std::move(next);
    // QLabel repaints all of itself for a new text: held off here, so that
    // only the stretch that changed is painted.
    setAttribute(Qt::WA_UpdatesDisabled);
    setText(now);
    setAttribute(Qt::WA_UpdatesDisabled, false);
    update(stretch);
}

// The part of the line where the new text is drawn differently from the old:
// from the first word that differs or moves to the last, wider by half the
// line's height on either side for the glyphs' overhang; to the end of the
// line when the words after the change have moved.
QRect PanelLine::changedStretch(const Line &was, const Line &now) const
{
    if (was.text.isEmpty() || was.ascent != now.ascent || was.descent != now.descent)
        return rect();
    const auto same = [](const auto &a, const auto &b) {
        return a.first->layout.text() == b.first->layout.text() && a.second == b.second;
    };
    const qsizetype shorter = std::min(was.words.size(), now.words.size());
    qsizetype first = 0;
    while (first < shorter && same(was.words[first], now.words[first]))
        ++first;
    qsizetype fromEnd = 0;
    while (fromEnd < shorter - first
        && same(was.words[was.words.size() - 1 - fromEnd], now.words[now.words.size() - 1 - fromEnd]))
        ++fromEnd;
    const auto startOf = [&](const Line &l, qsizetype i) {
        return i < l.words.size() ? l.words[i].second : l.width;
    };
    const auto endOf = [&](const Line &l, qsizetype count) {
        return count > 0 ? l.words[count - 1].second + l.words[count - 1].first->width : 0.0;
    };
    const qreal left = std::min(startOf(was, first), startOf(now, first));
    const qreal right
        = std::max(endOf(was, was.words.size() - fromEnd), endOf(now, now.words.size() - fromEnd));
    const int overhang = fontMetrics().height() / 2 + 1;
    const QRect area = contentsRect();
    const int from = area.x() + qFloor(left) - overhang;
    return QRect(from, 0, area.x() + qCeil(right) + overhang - from, height()) & rect();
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
    const Line &drawn = shown();
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    // Centred in height as the label centres it: unrounded, so that a line
    // taller than the label rises as far above it as it reaches below.
    const QRect area = contentsRect();
    const qreal baseline = area.y() + (area.height() - drawn.ascent - drawn.descent) / 2 + drawn.ascent;
    // The words that reach the dirty part, their glyphs' overhang counted.
    const QRect dirty = event->rect().adjusted(-area.height(), 0, area.height(), 0);
    for (const auto &[laidOut, x] : drawn.words) {
        if (area.x() + x > dirty.right() || area.x() + x + laidOut->width < dirty.left())
            continue;
        const QTextLine wordLine = laidOut->layout.lineAt(0);
        wordLine.draw(&painter, QPointF(area.x() + x, baseline - wordLine.ascent()));
    }
}
