#include "monthgrid.h"

#include "accessibility.h"
#include "dates.h"
#include "monthpage.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QtMath>

namespace {

constexpr int Gutter = 2;
// A title band, a row of weekday names and six weeks, all of one height.
constexpr int RowsPerMonth = 2 + WeeksPerPage;
constexpr int WheelNotch = 120;

// The start of part i when length is cut into n parts with gap between them.
// Integer edges keep every fill on whole pixels at any device pixel ratio.
int partStart(int length, int gap, int n, int i)
{
    return i * (length + gap) / n;
}

std::pair<int, int> part(int start, int length, int gap, int n, int i)
{
    const int from = start + partStart(length, gap, n, i);
    return {from, start + partStart(length, gap, n, i + 1) - gap - from};
}

void drawFrame(QPainter &painter, const QRect &r, const QColor &color)
{
    painter.fillRect(r.left(), r.top(), r.width(), 1, color);
    painter.fillRect(r.left(), r.bottom(), r.width(), 1, color);
    painter.fillRect(r.left(), r.top(), 1, r.height(), color);
    painter.fillRect(r.right(), r.top(), 1, r.height(), color);
}

// On whole pixels: a glyph is then rendered once for every place it starts at
// within a pixel, not once for every fraction, and the same digit looks the
// same in every cell.
void drawCentred(QPainter &painter, const QRect &r, const QStaticText &text)
{
    const QSize size = text.size().toSize();
    painter.drawStaticText(
        QPoint(r.x() + (r.width() - size.width()) / 2, r.y() + (r.height() - size.height()) / 2),
        text);
}

QStaticText preparedText(const QString &text, const QFont &font)
{
    QStaticText result(text);
    result.setTextFormat(Qt::PlainText);
    result.prepare(QTransform(), font);
    return result;
}

} // namespace

MonthGrid::MonthGrid(QWidget *parent) : QWidget(parent)
{
    InstallAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    refreshToday();
}

QDate MonthGrid::selectedDate() const
{
    return selection;
}

void MonthGrid::setSelectedDate(QDate date)
{
    refreshToday();
    if (!date.isValid() || date < DateToQDate(MinDateTime) || date > DateToQDate(MaxDateTime)
        || date == selection)
        return;
    const QDate previous = selection;
    const QDate previousFirst = firstVisible;
    selection = date;
    firstVisible = FirstVisibleAfterSelecting(firstVisible, date);
    // While the view stays, only the two days' cells change.
    if (previous.isValid() && firstVisible == previousFirst) {
        update(cellRectOf(previous));
        update(cellRectOf(date));
    } else {
        update();
    }
    announceSelection();
    emit selectedDateChanged(date);
}

QDate MonthGrid::firstVisibleMonth() const
{
    return firstVisible;
}

void MonthGrid::setDateLocale(const DateLocale &locale)
{
    names = locale;
    textsCellWidth = -1;
    if (this->locale() == locale.locale())
        update();
    else
        setLocale(locale.locale());
}

DateLocale MonthGrid::dateLocale() const
{
    return names.locale() == locale() ? names : DateLocale(locale());
}

QRect MonthGrid::selectedDateRect() const
{
    return cellRectOf(selection);
}

QString MonthGrid::selectionDescription() const
{
    return description;
}

void MonthGrid::setSelectionDescription(const QString &text)
{
    description = text;
}

QSize MonthGrid::sizeHint() const
{
    // The window's calendar area, laid out for 96 dpi.
    return {564, 606};
}

bool MonthGrid::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        refreshToday();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void MonthGrid::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRegion &dirty = event->region();
    for (const QRect &r : dirty)
        painter.fillRect(r, Qt::black);
    prepareTexts(monthRect(0).width() / DaysPerWeek);
    for (int position = 0; position < MonthsPerView; ++position) {
        if (dirty.intersects(monthRect(position)))
            paintMonth(painter, position, dirty);
    }
    for (const bool forward : {false, true}) {
        if (dirty.intersects(arrowRect(forward)))
            paintArrow(painter, forward);
    }
}

void MonthGrid::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (arrowRect(false).contains(pos)) {
        scrollRows(-1);
    } else if (arrowRect(true).contains(pos)) {
        scrollRows(1);
    } else if (const QDate date = dateAt(pos); date.isValid()) {
        setSelectedDate(date);
        emit clicked(date);
    }
}

void MonthGrid::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    // Touchpads send fractions of a notch; they add up until a whole notch,
    // and turning the other way starts afresh.
    if ((delta < 0) != (wheelRemainder < 0))
        wheelRemainder = 0;
    wheelRemainder += delta;
    const int notches = wheelRemainder / WheelNotch;
    wheelRemainder -= notches * WheelNotch;
    scrollRows(-notches);
}

void MonthGrid::keyPressEvent(QKeyEvent *event)
{
    // The window's own key table moves the selection, so every key goes on
    // to it unhandled.
    event->ignore();
}

// The grid draws no mark of its focus, so a change of focus repaints nothing:
// QWidget's own handlers would repaint all twelve months each time the
// window is activated or left.
void MonthGrid::focusInEvent(QFocusEvent *)
{
    announceSelection();
}

void MonthGrid::focusOutEvent(QFocusEvent *) { }

void MonthGrid::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::LocaleChange:
        announceSelection();
        Q_FALLTHROUGH();
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::LayoutDirectionChange:
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

QRect MonthGrid::monthRect(int position) const
{
    int column = position % MonthsPerRow;
    if (layoutDirection() == Qt::RightToLeft)
        column = MonthsPerRow - 1 - column;
    const auto [x, w] = part(0, width(), Gutter, MonthsPerRow, column);
    const auto [y, h] = part(0, height(), Gutter, MonthRows, position / MonthsPerRow);
    return {x, y, w, h};
}

QRect MonthGrid::rowRect(const QRect &month, int row) const
{
    const auto [y, h] = part(month.top(), month.height(), 0, RowsPerMonth, row);
    return {month.left(), y, month.width(), h};
}

QRect MonthGrid::cellRect(const QRect &month, int row, int column) const
{
    if (layoutDirection() == Qt::RightToLeft)
        column = DaysPerWeek - 1 - column;
    const auto [x, w] = part(month.left(), month.width(), 0, DaysPerWeek, column);
    const QRect band = rowRect(month, row);
    return {x, band.top(), w, band.height()};
}

// The arrows sit at the outer ends of the view: going back at the leading
// end of the first title band, going forward at the trailing end of the last.
QRect MonthGrid::arrowRect(bool forward) const
{
    const QRect band = rowRect(monthRect(forward ? MonthsPerView - 1 : 0), 0);
    const bool atLeft = forward == (layoutDirection() == Qt::RightToLeft);
    const int side = band.height();
    return {atLeft ? band.left() : band.right() + 1 - side, band.top(), side, side};
}

QDate MonthGrid::dateAt(QPoint pos) const
{
    for (int position = 0; position < MonthsPerView; ++position) {
        const QRect month = monthRect(position);
        if (!month.contains(pos))
            continue;
        for (int cell = 0; cell < CellsPerPage; ++cell) {
            if (cellRect(month, 2 + cell / DaysPerWeek, cell % DaysPerWeek).contains(pos))
                return DateShownInCell(firstVisible, position, cell, locale().firstDayOfWeek());
        }
    }
    return {};
}

// The cells that show date: one, or none when it is out of view.
QRect MonthGrid::cellRectOf(QDate date) const
{
    if (!date.isValid() || !firstVisible.isValid())
        return {};
    // Its own month's page, or, for the month just before or after the
    // view, the first or the last page, which show their neighbours' days.
    const qint64 offset = (qint64(date.year()) - firstVisible.year()) * 12
        + date.month() - firstVisible.month();
    const int position = offset == -1 ? 0 : offset == MonthsPerView ? MonthsPerView - 1 : int(offset);
    if (position < 0 || position >= MonthsPerView)
        return {};
    const Qt::DayOfWeek firstDay = locale().firstDayOfWeek();
    const QDate month = AddMonths(firstVisible, position);
    const int cell = month.isValid() ? CellOfDate(month, date, firstDay) : -1;
    if (cell < 0 || DateShownInCell(firstVisible, position, cell, firstDay) != date)
        return {};
    return cellRect(monthRect(position), 2 + cell / DaysPerWeek, cell % DaysPerWeek);
}

// Today is read when an event comes, not at each paint: a repaint of a few
// cells after midnight would otherwise mark the new day while the old day's
// mark stayed on the screen. Whatever the event, both days' cells repaint.
void MonthGrid::refreshToday()
{
    const QDate now = DateToQDate(Date());
    if (now == today)
        return;
    update(cellRectOf(today));
    today = now;
    update(cellRectOf(today));
}

void MonthGrid::scrollRows(int rows)
{
    const QDate first = FirstVisibleAfterScrolling(firstVisible, rows);
    if (first == firstVisible)
        return;
    firstVisible = first;
    update();
}

// The focus moves to the selected day, which makes a screen reader speak it,
// once the event at hand is done: the window writes the day's description
// after the date has moved.
void MonthGrid::announceSelection()
{
    if (announcementPending || !QAccessible::isActive())
        return;
    announcementPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            announcementPending = false;
            if (!hasFocus())
                return;
            FocusSelectedDay(this);
        },
        Qt::QueuedConnection);
}

void MonthGrid::prepareTexts(int cellWidth)
{
    if (font() == textsFont && locale() == textsLocale && cellWidth == textsCellWidth)
        return;
    textsFont = font();
    textsLocale = locale();
    textsCellWidth = cellWidth;
    titles.clear();
    const DateLocale dates = dateLocale();
    const QLocale loc = dates.locale();

    for (int day = 1; day <= 31; ++day)
        dayNumbers[day - 1] = preparedText(loc.toString(day), font());
    // The longest form of which all seven names fit a cell; the initials,
    // the shortest, where none does.
    const QList<QStringList> forms = dates.weekdayNameForms();
    for (const QStringList &form : forms) {
        bool fit = true;
        for (int day = 1; day <= DaysPerWeek; ++day) {
            dayNames[day - 1] = preparedText(form[day - 1], font());
            fit = fit && dayNames[day - 1].size().width() <= cellWidth - 2;
        }
        if (fit)
            break;
    }
}

const QStaticText &MonthGrid::title(QDate month, int width)
{
    // Columns can differ by a pixel, and a month can change column at the
    // ends of the range, so a title is kept with the width it was made for.
    auto found = titles.constFind(month);
    if (found != titles.cend() && found->width == width)
        return found->text;
    // Only the months in view and the row that scrolled out are worth keeping.
    if (titles.size() >= 2 * MonthsPerView)
        titles.clear();
    // Each candidate is measured by laying it out for drawing, so that the
    // one that fits needs no second layout.
    QStaticText laidOut;
    const QString text = FittedMonthTitle(month, dateLocale(), width, [&](const QString &title) {
        laidOut = preparedText(title, font());
        return qCeil(laidOut.size().width());
    });
    if (laidOut.text() != text)
        laidOut = preparedText(text, font());
    return titles.insert(month, {laidOut, width})->text;
}

// Only what lies in the dirty region is drawn: a key repaints two cells,
// and the painter's clip alone would still lay out and clip a whole month.
void MonthGrid::paintMonth(QPainter &painter, int position, const QRegion &dirty)
{
    const QRect area = monthRect(position);
    const QRect band = rowRect(area, 0);
    const QPalette &colors = palette();
    for (const QRect &r : dirty) {
        painter.fillRect(area & r, colors.color(QPalette::Base));
        painter.fillRect(band & r, colors.color(QPalette::Highlight));
    }

    // A month beyond the supported range keeps its blank band and nothing else.
    const QDate month = AddMonths(firstVisible, position);
    if (!month.isValid())
        return;

    painter.setFont(font());
    if (dirty.intersects(band)) {
        painter.setPen(colors.color(QPalette::HighlightedText));
        const QRect titleRect = band.adjusted(band.height(), 0, -band.height(), 0);
        drawCentred(painter, titleRect, title(month, titleRect.width()));
    }

    const QColor text = colors.color(QPalette::Text);
    const Qt::DayOfWeek firstDay = locale().firstDayOfWeek();
    painter.setPen(text);
    if (dirty.intersects(rowRect(area, 1))) {
        for (int column = 0; column < DaysPerWeek; ++column) {
            const int day = (firstDay - 1 + column) % DaysPerWeek;
            drawCentred(painter, cellRect(area, 1, column), dayNames[day]);
        }
    }

    // The month's own days fill the cells from its first weekday on, one a
    // cell; the cells before and after show a neighbour's day only where the
    // view's rules put one.
    const int leading = LeadingCells(month, firstDay);
    const int days = month.daysInMonth();
    QColor pen = text;
    for (int cell = 0; cell < CellsPerPage; ++cell) {
        const QRect r = cellRect(area, 2 + cell / DaysPerWeek, cell % DaysPerWeek);
        if (!dirty.intersects(r))
            continue;
        const bool own = cell >= leading && cell < leading + days;
        if (!own && !ShowsNeighbourDays(position, cell < leading))
            continue;
        const QDate date = own ? month.addDays(cell - leading)
                               : DateShownInCell(firstVisible, position, cell, firstDay);
        if (!date.isValid())
            continue;
        const bool selected = date == selection;
        QColor ink = own ? text : QColor(Qt::black);
        if (selected) {
            painter.fillRect(r, colors.color(QPalette::Highlight));
            ink = colors.color(QPalette::HighlightedText);
        }
        // Inset by a pixel, so that on the selection's fill it stays a frame.
        if (date == today)
            drawFrame(painter, r.adjusted(1, 1, -1, -1),
                colors.color(selected ? QPalette::HighlightedText : QPalette::Highlight));
        if (ink != pen) {
            painter.setPen(ink);
            pen = ink;
        }
        drawCentred(painter, r, dayNumbers[own ? cell - leading : date.day() - 1]);
    }
}

void MonthGrid::paintArrow(QPainter &painter, bool forward) const
{
    if (FirstVisibleAfterScrolling(firstVisible, forward ? 1 : -1) == firstVisible)
        return;
    const QRectF r = arrowRect(forward);
    const bool pointsLeft = forward == (layoutDirection() == Qt::RightToLeft);
    const qreal half = r.height() / 4;
    const QPointF c = r.center();
    const qreal tip = pointsLeft ? -half : half;
    const QPointF triangle[]
        = {{c.x() + tip, c.y()}, {c.x() - tip, c.y() - half}, {c.x() - tip, c.y() + half}};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::HighlightedText));
    painter.drawPolygon(triangle, 3);
    painter.restore();
}
