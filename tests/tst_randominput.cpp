/*
 * Fuzzes the calendar window with 20000 random events: key presses from the window's key table or
 * elsewhere, with random modifiers, left clicks at random points, and wheel notches. After each
 * event it checks that the selected date is valid. Where the outcome can be predicted, it compares
 * the date with the independent table in stepped. It also checks that the two labels agree with
 * Oracle for that date, and that only Ctrl+C writes the long form of the earlier date to the
 * clipboard.
 */
#include "calwin.h"
#include "oracle.h"
#include "pinned.h"

#include <QClipboard>
#include <QLabel>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QWheelEvent>

#include <optional>

namespace {

// Bounds that stepped enforces: a step that would cross either end keeps the starting day.
const QDate First(1, 1, 1);
const QDate Last(9999, 12, 31);

// The key table, stated independently of the window's code: where a key
// takes a day, or nothing when the step would leave the range.
QDate stepped(int key, QDate from, QDate today)
{
    QDate to;
    switch (key) {
    case Qt::Key_H:
    case Qt::Key_T:
    case Qt::Key_Home:
        return today;
    case Qt::Key_Left:
        to = from.addDays(-1);
        break;
    case Qt::Key_Right:
        to = from.addDays(1);
        break;
    case Qt::Key_Up:
        to = from.addDays(-7);
        break;
    case Qt::Key_Down:
        to = from.addDays(7);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_Backspace:
        to = from.addMonths(-1);
        break;
    case Qt::Key_PageDown:
        to = from.addMonths(1);
        break;
    // Escape, C and every unlisted key leave the day where it was.
    default:
        return from;
    }
    // Example: from 9999-12-25, Down gives 10000-01-01, which is past Last, so from is returned.
    return to.isValid() && to >= First && to <= Last ? to : from;
}

} // namespace

class TestRandomInput : public QObject
{
    Q_OBJECT

private slots:
    void randomEventsKeepTheWindowConsistent();
};

// Seeded afresh each run, and the seed printed, so that a failure can be
// replayed: DAYVANE_SEED=<seed> tst_randominput.
void TestRandomInput::randomEventsKeepTheWindowConsistent()
{
    quint32 seed = QRandomGenerator::system()->generate();
    if (qEnvironmentVariableIsSet("DAYVANE_SEED")) {
        bool ok = false;
        seed = qEnvironmentVariable("DAYVANE_SEED").toUInt(&ok);
        QVERIFY2(ok, "DAYVANE_SEED is not a seed that this test prints");
    }
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);
    // Prints the replay hint on any early return, including a failed QVERIFY or QCOMPARE, until
    // dismissed.
    auto failure = qScopeGuard([seed] { qWarning("replay with DAYVANE_SEED=%u", seed); });

    // Today near one end of the range, so that steps run into it as well.
    const QDate today = random.bounded(3) == 0 ? QDate(9999, 11, 30)
        : random.bounded(2) == 0               ? QDate(1, 2, 15)
                                               : QDate(2026, 12, 11);
    // Pinned before the window is built; the same today feeds stepped and the oracle below.
    Pinned::setToday(today);
    TfrmCal window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto *dayOfYear = window.findChild<QLabel *>(QStringLiteral("lblDayOfYear"));
    const auto *daysUntil = window.findChild<QLabel *>(QStringLiteral("lblDaysUntil"));
    QClipboard *clipboard = QGuiApplication::clipboard();

    const int tableKeys[] = {Qt::Key_Escape, Qt::Key_H, Qt::Key_T, Qt::Key_Home, Qt::Key_Left,
        Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_Backspace,
        Qt::Key_PageDown, Qt::Key_C};
    const int otherKeys[] = {Qt::Key_End, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Return,
        Qt::Key_Space, Qt::Key_Delete, Qt::Key_Insert, Qt::Key_F1, Qt::Key_A, Qt::Key_Z, Qt::Key_0,
        Qt::Key_Minus, Qt::Key_Plus, Qt::Key_Menu, Qt::Key_Control, Qt::Key_Shift};
    const Qt::KeyboardModifier modifiers[] = {Qt::ShiftModifier, Qt::ControlModifier,
        Qt::AltModifier, Qt::MetaModifier, Qt::KeypadModifier};

    for (int i = 0; i < 20000; ++i) {
        // An event may hide the window, so it is shown again and later events can reach it.
        if (!window.isVisible()) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        const QDate before = DateToQDate(window.SelectedDate());
        // 0–4 picks table keys (half of events), 5–6 other keys, 7–8 clicks and 9 a wheel notch.
        const int kind = random.bounded(10);
        std::optional<QDate> expected;
        if (kind < 7) {
            const int key = kind < 5 ? tableKeys[random.bounded(int(std::size(tableKeys)))]
                                     : otherKeys[random.bounded(int(std::size(otherKeys)))];
            Qt::KeyboardModifiers held;
            // Each modifier is held independently with a chance of one in four.
            for (Qt::KeyboardModifier m : modifiers)
                if (random.bounded(4) == 0)
                    held |= m;
            // The marker shows any write: only Ctrl with C may replace it, and then with the date
            // from before the press.
            clipboard->setText(QStringLiteral("-"));
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
            QTest::keyClick(target, Qt::Key(key), held);
            // The table ignores modifiers, so any held combination must still step the same way.
            expected = stepped(key, before, today);
            const bool copies = key == Qt::Key_C && (held & Qt::ControlModifier);
            QCOMPARE(clipboard->text(), copies ? Oracle::longDate(before) : QStringLiteral("-"));
        } else {
            // A click sets no expected date; the validity and label checks below still apply.
            const QPoint at(random.bounded(window.width()), random.bounded(window.height()));
            QWidget *target = window.childAt(at) ? window.childAt(at) : &window;
            const QPoint local = target->mapFrom(&window, at);
            if (kind < 9) {
                QTest::mouseClick(target, Qt::LeftButton, {}, local);
            } else {
                // 120 is one standard wheel notch in eighths of a degree.
                const QPoint delta(0, (random.bounded(2) ? 1 : -1) * 120);
                QWheelEvent wheel(local, target->mapToGlobal(local), {}, delta, Qt::NoButton, {},
                    Qt::NoScrollPhase, false);
                QApplication::sendEvent(target, &wheel);
                expected = before; // the wheel scrolls the view, not the selection
            }
        }

        const TDateTime s = window.SelectedDate();
        QVERIFY2(IsValidDate(s), qPrintable(QStringLiteral("event %1").arg(i)));
        if (expected)
            QCOMPARE(DateToQDate(s), *expected);
        // The labels must match the oracle for whatever date ended up selected.
        QCOMPARE(dayOfYear->text(), Oracle::dayOfYearLine(DateToQDate(s)));
        QCOMPARE(daysUntil->text(), Oracle::daysUntilLine(DateToQDate(s), today));
    }
    // Reached only when every event passes, which keeps the replay hint silent.
    failure.dismiss();
}

DAYVANE_PINNED_MAIN(TestRandomInput, "en_US.UTF-8")
#include "tst_randominput.moc"
