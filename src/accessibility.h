#pragma once

class MonthGrid;

// How a screen reader meets the applet. The window, or the caption's window
// that hosts it where the applet draws its own caption, is a frame named by
// its title; the month grid is a table whose one child is the selected day, named
// by the date written out and described by what the panel says of it. The
// days are painted, not widgets, so nothing else would stand for them.

// Installs the accessible interfaces for the run; call it before any window
// or grid exists. Calls after the first do nothing.
void InstallAccessibility();

// Gives the screen reader's focus to grid's selected day as a new object,
// which makes it speak the day: it speaks a focus only when the focus moves.
void FocusSelectedDay(MonthGrid *grid);
