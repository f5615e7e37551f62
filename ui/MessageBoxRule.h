// MessageBoxRule.h - the one answer to "is this window a message box", for the program (the
// notices it lays out for a desktop's title bar, CaptionRoom.h), its tests and probe.exe.
//
// A message box is a dialog (class "#32770") whose children are push buttons, icon statics (the
// box's icon, when it shows one) and exactly one text static, whose id is 0xFFFF (so it is on
// Windows and under Wine). An ordinary dialog has the same class, and often statics with id
// 0xFFFF as well (IDC_STATIC), but more than one text (an About box), other kinds of control (an
// edit field) or no text at all (the main dialog). Captions play no part: they say nothing about
// what kind of window carries them.
//
// Only classes, styles and ids are read, never text: the rule answers for another process's
// window without a message round trip, and for a box that is activated before its text is set.
// Plain Win32 and no test framework, since the tests and probe.exe compile this file too.
#pragma once

#include <windows.h>

// The text static of a message box, or NULL when the window is no message box.
HWND MessageBoxTextStatic(HWND window);

inline bool IsMessageBox(HWND window)
{
    return MessageBoxTextStatic(window) != NULL;
}
