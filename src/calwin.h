#pragma once

#include "dates.h"

#include <QWidget>

#include <limits>

class MonthGrid;
class QGroupBox;
class QKeyEvent;
class PanelLine;

// The main window: the month calendar above the information panel.
class TfrmCal : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmCal(QWidget *parent = nullptr);

    // The selected date, as the calendar holds it.
    TDateTime SelectedDate() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormKeyDown(QKeyEvent *event);
    void FormCreate();
    void oCalClick();
    void oCalKeyDown(QKeyEvent *event);
    void UpdateDateInfo();

    QGroupBox *gbDateInfo;
    MonthGrid *oCal;
    PanelLine *lblDayOfYear;
    PanelLine *lblDaysUntil;

    // The selected date and today that the panel's texts were written for;
    // none before the first.
    struct
    {
        TDateTime selected = std::numeric_limits<TDateTime>::quiet_NaN();
        TDateTime today = std::numeric_limits<TDateTime>::quiet_NaN();
    } shownFor;
};
