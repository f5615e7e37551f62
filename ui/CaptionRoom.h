// CaptionRoom.h - room in a notice's title bar for its caption, as a Linux desktop draws it, and
// a place for the notice out of the middle of the screen.
//
// Under Wine on a Linux desktop the window manager draws a notice's title bar itself: in its own
// font, which on GNOME Shell and KDE Plasma is up to half as large again as the caption font the
// system sizes a message box for, and beside its own icon and buttons, which grow with that font
// (KWin's on X11 follow the X server's DPI, where Wine keeps its own). A notice sized for a short
// text would show its caption cut ("Traduci - Ta...", "Tradu...Gatto"). While a CaptionRoom lives,
// each message box the thread opens (MessageBoxRule.h) is widened, once the system has laid it out
// and before it is shown, to hold its caption in such a title bar; its buttons stay centred, as
// Wine lays them out. A box wide enough already keeps its width, and none grows past the work
// area of its monitor. Each box opens in the upper half of its monitor (Placed), out of the
// middle, where GNOME Shell opens new windows.
//
// Each box is also kept at its laid-out size once it is shown. Under Wine on GNOME Shell a box may
// be shown at one of the sizes it had before it was shown: at the system's first, empty size (a
// large blank box), or before the widening (the caption cut, OK off centre). The window manager
// carries out a window's resizes before it is mapped late, and Wine takes the late notifications
// of them for the window manager's own word, resizing the shown box back. A message box never
// changes its size once laid out, so a change after it is shown is put back, a few times at most,
// so as never to fight a window manager that insists.
//
// On Windows the system draws the title bar in the font it sized the box for, and lays the box out
// its own way (buttons at the right): a CaptionRoom does nothing there.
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

    // Whether message boxes are widened: under Wine only.
    bool Active() const { return m_hook != NULL; }

    // Whether this process runs under Wine: its ntdll has an export that Windows' has not.
    static bool UnderWine();

    // The outer width, in pixels, that a window with this caption needs so that a title bar drawn
    // in a font half as large again as the system's caption font, beside an icon and three
    // buttons grown with it, shows the whole caption.
    static int NeededWidth(const char* caption);

    // Where a box laid out at box (screen) goes to be needed pixels wide: as wide as that but
    // never wider than the work area of its monitor, about its own centre, moved as little as
    // keeps it within that work area. A box wide enough already stays as it is.
    static RECT Widened(const RECT& box, int needed, const RECT& workArea);

    // Where a box of that size goes on its monitor: centred in the upper half of the work area
    // (at its top when taller than that half), at the same left and width. GNOME Shell opens new
    // windows in the middle of the screen, and gives none the keyboard that an always-on-top
    // window covers: a notice in the middle would keep a window that opens while it is shown (a
    // dialog of the user's program, a clipboard tool's) from getting the keyboard.
    static RECT Placed(const RECT& box, const RECT& workArea);

    // How many times a shown box's size is put back before the window manager is let have its way.
    static constexpr int kMaxRestores = 5;

private:
    static LRESULT CALLBACK HookProc(int code, WPARAM wParam, LPARAM lParam);
    static void CALLBACK RestoreSize(HWND box, UINT message, UINT_PTR id, DWORD time);
    HHOOK m_hook;
};
