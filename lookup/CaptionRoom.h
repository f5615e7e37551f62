// CaptionRoom.h - room in a notice's title bar for its caption, as a Linux desktop draws it.
//
// Under Wine on a Linux desktop the window manager draws a notice's title bar itself: in its own
// font, which on GNOME Shell and KDE Plasma is half as large again as the caption font the system
// sizes a message box for, and beside its own icon and buttons. A notice sized for a short text
// showed its caption cut ("Traduci - Ta..."). While a CaptionRoom lives, each message box the
// thread opens is widened, once the system has laid it out and before it is shown, to hold its
// caption in such a title bar; its buttons stay centred. A box wide enough already is left alone.
//
// Classes: CaptionRoom
#pragma once

#include <windows.h>

class CaptionRoom {
public:
    CaptionRoom();
    ~CaptionRoom();
    CaptionRoom(const CaptionRoom&) = delete;
    CaptionRoom& operator=(const CaptionRoom&) = delete;

    // The outer width, in pixels, that a window with this caption needs so that a title bar drawn
    // in a font half as large again as the system's caption font, beside an icon and three
    // buttons, shows the whole caption.
    static int NeededWidth(const char* caption);

private:
    static LRESULT CALLBACK HookProc(int code, WPARAM wParam, LPARAM lParam);
    HHOOK m_hook;
};
