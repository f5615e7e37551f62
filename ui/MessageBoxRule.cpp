// MessageBoxRule.cpp - what tells a message box from any other window (see the header).
#include "MessageBoxRule.h"

namespace {

const int kMessageBoxTextId = 0xFFFF;

// Class names are compared as the system compares them, without regard to case.
bool HasClass(HWND window, const char* name)
{
    char cls[32] = "";
    GetClassNameA(window, cls, sizeof cls);
    return lstrcmpiA(cls, name) == 0;
}

} // namespace

HWND MessageBoxTextStatic(HWND window)
{
    if (!HasClass(window, "#32770"))
        return NULL;
    HWND text = NULL;
    int texts = 0;
    for (HWND child = GetWindow(window, GW_CHILD); child != NULL; child = GetWindow(child, GW_HWNDNEXT)) {
        if (HasClass(child, "Button"))
            continue;
        if (!HasClass(child, "Static"))
            return NULL;
        if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            continue;
        text = child;
        ++texts;
    }
    return texts == 1 && GetDlgCtrlID(text) == kMessageBoxTextId ? text : NULL;
}
