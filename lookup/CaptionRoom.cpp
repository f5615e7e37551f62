// CaptionRoom.cpp - widening a notice so that its caption fits the title bar (CaptionRoom.h).
#include "CaptionRoom.h"

#include <string.h>

namespace {

// Widens the laid-out message box to NeededWidth of its caption, about its own centre, and moves
// its buttons by half the growth so that they stay centred; the icon and the text keep their
// place at the left, as the system lays them out.
void MakeRoom(HWND box)
{
    char caption[512];
    GetWindowTextA(box, caption, sizeof caption);
    RECT outer;
    GetWindowRect(box, &outer);
    const int width = outer.right - outer.left;
    // Never wider than the screen (a caption of a 255-byte query would be), and on it.
    const int screen = GetSystemMetrics(SM_CXSCREEN);
    int needed = CaptionRoom::NeededWidth(caption);
    if (needed > screen)
        needed = screen;
    if (width >= needed)
        return;
    const int growth = needed - width;
    int left = outer.left - growth / 2;
    if (left + needed > screen)
        left = screen - needed;
    if (left < 0)
        left = 0;
    SetWindowPos(box, NULL, left, outer.top, needed, outer.bottom - outer.top, SWP_NOZORDER | SWP_NOACTIVATE);
    for (HWND child = GetWindow(box, GW_CHILD); child != NULL; child = GetWindow(child, GW_HWNDNEXT)) {
        char cls[16];
        GetClassNameA(child, cls, sizeof cls);
        if (lstrcmpiA(cls, "Button") != 0)
            continue;
        RECT r;
        GetWindowRect(child, &r);
        MapWindowPoints(NULL, box, reinterpret_cast<POINT*>(&r), 2);
        SetWindowPos(child, NULL, r.left + growth / 2, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

} // namespace

CaptionRoom::CaptionRoom() : m_hook(SetWindowsHookExA(WH_CALLWNDPROCRET, HookProc, NULL, GetCurrentThreadId()))
{
}

CaptionRoom::~CaptionRoom()
{
    if (m_hook != NULL)
        UnhookWindowsHookEx(m_hook);
}

int CaptionRoom::NeededWidth(const char* caption)
{
    NONCLIENTMETRICSA metrics;
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return 0;
    HFONT font = CreateFontIndirectA(&metrics.lfCaptionFont);
    HDC dc = GetDC(NULL);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE text = {0, 0};
    GetTextExtentPoint32A(dc, caption, static_cast<int>(strlen(caption)), &text);
    SelectObject(dc, old);
    ReleaseDC(NULL, dc);
    DeleteObject(font);
    // The text half as large again; an icon and three buttons of the caption's height (a
    // window manager's are as wide as they are high, or wider), and the frame on both sides.
    return text.cx * 3 / 2 + 5 * metrics.iCaptionHeight + 2 * GetSystemMetrics(SM_CXFIXEDFRAME);
}

LRESULT CALLBACK CaptionRoom::HookProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION) {
        const CWPRETSTRUCT* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
        char cls[16];
        // A message box is a dialog of the system's class; the system lays it out while it
        // initialises, before it is shown.
        if (call->message == WM_INITDIALOG && GetClassNameA(call->hwnd, cls, sizeof cls) && strcmp(cls, "#32770") == 0)
            MakeRoom(call->hwnd);
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}
