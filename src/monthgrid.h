#pragma once

#include "dates.h"

#include <QDate>
#include <QHash>
#include <QStaticText>
#include <QWidget>

// Twelve consecutive months, three to a row, painted in one widget: the
// selected day filled, today outlined. The view follows the selection by
// whole rows; the arrows in the first and last title bands and the mouse
// wheel scroll it without changing the selection. Today is the day it was at
// the grid's last event or selection, so after midnight the outline moves
// with the next one.
class MonthGrid : public QWidget
{
    Q_OBJECT

public:
    explicit MonthGrid(QWidget *parent = nullptr);

    QDate selectedDate() const;

    // Selects date and scrolls it into view; an invalid date, one outside
    // 0001-01-01 to 9999-12-31 and the date already selected change nothing.
    void setSelectedDate(QDate date);

    // The first day of the first month shown (top left, or top right in a
    // right-to-left layout); invalid until a date is selected.
    QDate firstVisibleMonth() const;

    // The locale that titles, weekday names and dates are written in; it sets
    // the widget's QLocale too. A later setLocale() with another QLocale
    // replaces it with that QLocale's names.
    void setDateLocale(const DateLocale &locale);
    DateLocale dateLocale() const;

    // The selected day's cell in widget coordinates; empty while it is out
    // of view.
    QRect selectedDateRect() const;

    // What a screen reader says of the selected date after the date itself.
    QString selectionDescription() const;
    void setSelectionDescription(const QString &description);

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

signals:
    void selectedDateChanged(QDate date);
    // A day pressed with the mouse, once the selection has moved to it.
    void clicked(QDate date);

private:
    QRect monthRect(int position) const;
    QRect rowRect(const QRect &month, int row) const;
    QRect cellRect(const QRect &month, int row, int column) const;
    QRect arrowRect(bool forward) const;
    QRect cellRectOf(QDate date) const;
    QDate dateAt(QPoint pos) const;
    void refreshToday();
    void scrollRows(int rows);
    void announceSelection();
    void prepareTexts(int cellWidth);
    const QStaticText &title(QDate month, int width);
    void paintMonth(QPainter &painter, int position, const QRegion &dirty);
    void paintArrow(QPainter &painter, bool forward) const;

    QDate selection;
    QDate firstVisible;
    // The day marked as today: the day it was at the last event.
    QDate today;
    DateLocale names;
    int wheelRemainder = 0;
    QString description;
    bool announcementPending = false;

    // Laid out once for the font, locale and cell width below: the first
    // frame and every key would otherwise shape hundreds of strings.
    QFont textsFont;
    QLocale textsLocale;
    int textsCellWidth = -1;
    QStaticText dayNumbers[31];
    QStaticText dayNames[7];
    // The titles of the months shown lately, dropped with the texts above.
    struct Title
    {
        QStaticText text;
        int width;
    };
    QHash<QDate, Title> titles;
};
