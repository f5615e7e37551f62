// CaptionRoom.cpp - widening a notice so that its caption fits the title bar (CaptionRoom.h).
#include "CaptionRoom.h"

#include <string.h>

#include "MessageBoxRule.h"

namespace {

// Widens the laid-out message box to NeededWidth of its caption (CaptionRoom::Widened), moves its
// buttons by half the growth so that they stay centred (the icon and the text keep their place at
// the left, as the system lays them out), and places it in the upper half of its monitor
// (CaptionRoom::Placed).
void MakeRoom(HWND box)
{
    char caption[512];
    GetWindowTextA(box, caption, sizeof caption);
    RECT outer;
    GetWindowRect(box, &outer);
    MONITORINFO monitor;
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoA(MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const RECT wide = CaptionRoom::Widened(outer, CaptionRoom::NeededWidth(caption), monitor.rcWork);
    const RECT placed = CaptionRoom::Placed(wide, monitor.rcWork);
    const int growth = (wide.right - wide.left) - (outer.right - outer.left);
    if (growth <= 0 && placed.top == outer.top)
        return;
    SetWindowPos(box, NULL, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (growth <= 0)
        return;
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

// The laid-out size of a box (width and height in one value) and how often it was put back.
const char kSizeProp[] = "Voltaro.LaidOutSize";
const char kRestoresProp[] = "Voltaro.SizeRestores";
const UINT_PTR kRestoreTimer = 0x564F; // on the box itself; a message box sets no timers of its own

SIZE WindowSize(HWND wnd)
{
    RECT r;
    GetWindowRect(wnd, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

bool KeptSize(HWND box, SIZE* size)
{
    const HANDLE packed = GetPropA(box, kSizeProp);
    if (packed == NULL)
        return false;
    const DWORD value = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(packed));
    *size = SIZE{LOWORD(value), HIWORD(value)};
    return true;
}

int Restores(HWND box)
{
    return static_cast<int>(reinterpret_cast<INT_PTR>(GetPropA(box, kRestoresProp)));
}

// A shown box of ours at another size than its laid-out one (kept), and not put back too often yet.
bool ResizedSinceShown(HWND box, SIZE* kept)
{
    if (!KeptSize(box, kept) || !IsWindowVisible(box))
        return false;
    const SIZE now = WindowSize(box);
    return (now.cx != kept->cx || now.cy != kept->cy) && Restores(box) < CaptionRoom::kMaxRestores;
}

void KeepSize(HWND box)
{
    const SIZE size = WindowSize(box);
    SetPropA(box, kSizeProp, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(MAKELONG(size.cx, size.cy))));
}

} // namespace

CaptionRoom::CaptionRoom()
    : m_hook(UnderWine() ? SetWindowsHookExA(WH_CALLWNDPROCRET, HookProc, NULL, GetCurrentThreadId()) : NULL)
{
}

CaptionRoom::~CaptionRoom()
{
    if (m_hook != NULL)
        UnhookWindowsHookEx(m_hook);
}

bool CaptionRoom::UnderWine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != NULL && GetProcAddress(ntdll, "wine_get_version") != NULL;
}

RECT CaptionRoom::Widened(const RECT& box, int needed, const RECT& workArea)
{
    const int width = box.right - box.left;
    const int room = workArea.right - workArea.left;
    if (needed > room)
        needed = room;
    if (width >= needed)
        return box;
    int left = box.left - (needed - width) / 2;
    if (left + needed > workArea.right)
        left = workArea.right - needed;
    if (left < workArea.left)
        left = workArea.left;
    return RECT{left, box.top, left + needed, box.bottom};
}

RECT CaptionRoom::Placed(const RECT& box, const RECT& workArea)
{
    const int height = box.bottom - box.top;
    const int half = (workArea.bottom - workArea.top) / 2;
    const int top = workArea.top + (height < half ? (half - height) / 2 : 0);
    return RECT{box.left, top, box.right, top + height};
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
    // The text and an icon and three buttons of the caption's height, all half as large again (a
    // window manager's buttons grow with its title font, as wide as they are high, or wider), and
    // the frame on both sides.
    return (text.cx + 5 * metrics.iCaptionHeight) * 3 / 2 + 2 * GetSystemMetrics(SM_CXFIXEDFRAME);
}

LRESULT CALLBACK CaptionRoom::HookProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION) {
        const CWPRETSTRUCT* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
        SIZE kept;
        // The system lays a message box out while it initialises, before it is shown; other
        // dialogs (the About box) keep the size of their templates.
        if (call->message == WM_INITDIALOG && IsMessageBox(call->hwnd)) {
            MakeRoom(call->hwnd);
            KeepSize(call->hwnd);
        } else if (call->message == WM_WINDOWPOSCHANGED && ResizedSinceShown(call->hwnd, &kept)) {
            // Not put back at once: this change may come from the window system's own event,
            // and a resize made while it is handled would not reach the window manager.
            SetTimer(call->hwnd, kRestoreTimer, USER_TIMER_MINIMUM, RestoreSize);
        } else if (call->message == WM_NCDESTROY) {
            RemovePropA(call->hwnd, kSizeProp);
            RemovePropA(call->hwnd, kRestoresProp);
        }
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

void CALLBACK CaptionRoom::RestoreSize(HWND box, UINT, UINT_PTR id, DWORD)
{
    KillTimer(box, id);
    SIZE kept;
    if (!ResizedSinceShown(box, &kept))
        return;
    SetPropA(box, kRestoresProp, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(Restores(box) + 1)));
    SetWindowPos(box, NULL, 0, 0, kept.cx, kept.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
