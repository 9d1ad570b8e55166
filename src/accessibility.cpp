#include "accessibility.h"

#include "calwin.h"
#include "caption.h"
#include "monthgrid.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QPointer>

namespace {

QString longDate(const MonthGrid *grid)
{
    const QDate date = grid->selectedDate();
    const DateLocale locale = grid->dateLocale();
    return date.isValid() ? FormatDateTime(LongDateFormat(locale), QDateToDate(date), locale)
                          : QString();
}

// The selected day, for a screen reader: the days are painted, not widgets,
// so this one object stands for the day that has the focus. Its name is the
// date written out and its description what the window says about that date;
// a screen reader speaks both whenever the focus lands on it.
class SelectedDayAccessible : public QAccessibleInterface
{
public:
    explicit SelectedDayAccessible(MonthGrid *calendar) : grid(calendar) { }

    bool isValid() const override { return grid; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return grid ? grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(grid.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!grid)
            return {};
        if (t == QAccessible::Name)
            return longDate(grid);
        if (t == QAccessible::Description)
            return grid->selectionDescription();
        return {};
    }
    void setText(QAccessible::Text, const QString &) override { }

    QRect rect() const override
    {
        const QRect cell = grid ? grid->selectedDateRect() : QRect();
        return cell.isEmpty() ? QRect() : QRect(grid->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!grid) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.selectable = true;
        s.selected = true;
        s.focused = grid->hasFocus();
        s.invisible = !grid->isVisible();
        s.offscreen = grid->selectedDateRect().isEmpty();
        return s;
    }

private:
    QPointer<MonthGrid> grid;
};

// A table, as a screen reader knows a month grid, with the selected day as
// its one child.
class MonthGridAccessible : public QAccessibleWidget
{
public:
    explicit MonthGridAccessible(MonthGrid *grid) : QAccessibleWidget(grid, QAccessible::Table)
    {
        renewSelectedDay();
    }
    ~MonthGridAccessible() override { QAccessible::deleteAccessibleInterface(day); }

    // The selected day as a new object. A screen reader speaks the focus
    // only when it moves to another object, so every move brings one.
    QAccessibleInterface *renewSelectedDay()
    {
        const QAccessible::Id previous = day;
        day = QAccessible::registerAccessibleInterface(
            new SelectedDayAccessible(static_cast<MonthGrid *>(widget())));
        if (previous)
            QAccessible::deleteAccessibleInterface(previous);
        return selectedDay();
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return QStringLiteral("Calendar");
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? selectedDay() : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child == selectedDay() ? 0 : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAccessibleInterface *selected = selectedDay();
        return selected && selected->rect().contains(x, y) ? selected : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        return widget()->hasFocus() ? selectedDay() : nullptr;
    }

private:
    QAccessibleInterface *selectedDay() const { return QAccessible::accessibleInterface(day); }

    QAccessible::Id day = 0;
};

} // namespace

void FocusSelectedDay(MonthGrid *grid)
{
    auto *table = dynamic_cast<MonthGridAccessible *>(QAccessible::queryAccessibleInterface(grid));
    if (QAccessibleInterface *day = table ? table->renewSelectedDay() : nullptr) {
        QAccessibleEvent focus(day, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

namespace {

// Qt's AT-SPI bridge passes on a window's activation only once it has
// connected to the accessibility bus, which can take longer than the window
// takes to appear. A screen reader that missed the activation ignores the
// window for good, so a calendar whose window went active before the bridge
// came up announces that activation, and then its day, itself.
class LateBridgeObserver : public QAccessible::ActivationObserver
{
public:
    void accessibilityActiveChanged(bool active) override
    {
        if (!active)
            return;
        // The bridge switches accessibility on first and connects after.
        QMetaObject::invokeMethod(
            qApp,
            [] {
                auto *grid = qobject_cast<MonthGrid *>(QApplication::focusWidget());
                if (!grid || !grid->window()->isActiveWindow())
                    return;
                QAccessible::State activated;
                activated.active = true;
                QAccessibleStateChangeEvent event(grid->window(), activated);
                QAccessible::updateAccessibility(&event);
                FocusSelectedDay(grid);
            },
            Qt::QueuedConnection);
    }
};

// A top-level window to a screen reader, a frame named by its title, as the
// window manager's frame is on X11: a plain QWidget would show as an unnamed
// filler. Where a caption of the applet's own hosts the main window, the
// host is the frame instead; the main window's interface outlives that move.
class WindowAccessible : public QAccessibleWidget
{
public:
    explicit WindowAccessible(QWidget *window) : QAccessibleWidget(window, QAccessible::Window) { }

    QAccessible::Role role() const override
    {
        return widget()->isWindow() ? QAccessible::Window : QAccessible::Client;
    }
};

QAccessibleInterface *accessibleFactory(const QString &key, QObject *object)
{
    if (auto *grid = qobject_cast<MonthGrid *>(object);
        grid && key == QLatin1String(MonthGrid::staticMetaObject.className()))
        return new MonthGridAccessible(grid);
    if (auto *window = qobject_cast<TfrmCal *>(object);
        window && key == QLatin1String(TfrmCal::staticMetaObject.className()))
        return new WindowAccessible(window);
    if (auto *host = qobject_cast<CaptionedWindow *>(object);
        host && key == QLatin1String(CaptionedWindow::staticMetaObject.className()))
        return new WindowAccessible(host);
    return nullptr;
}

} // namespace

void InstallAccessibility()
{
    // Once for the run, before a screen reader can ask for any of them.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        static LateBridgeObserver lateBridge;
        QAccessible::installActivationObserver(&lateBridge);
        return true;
    }();
    Q_UNUSED(installed);
}
