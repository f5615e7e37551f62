// afxwin.cpp - the out-of-line parts of the class-library stand-in.
#include "afxwin.h"

namespace {

// The application's name as the library derives it when none is given: the executable's file
// name without its extension. Used only as the caption of message boxes that give none.
LPCSTR AppName()
{
    static char name[MAX_PATH];
    if (name[0] == '\0') {
        char path[MAX_PATH];
        DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
            return "";
        const char* base = path;
        for (const char* p = path; *p != '\0'; ++p) {
            if (*p == '\\' || *p == '/')
                base = p + 1;
        }
        lstrcpynA(name, base, MAX_PATH);
        char* dot = NULL;
        for (char* p = name; *p != '\0'; ++p) {
            if (*p == '.')
                dot = p;
        }
        if (dot != NULL)
            *dot = '\0';
    }
    return name;
}

} // namespace

int CWnd::MessageBox(LPCSTR lpszText, LPCSTR lpszCaption, UINT nType)
{
    return ::MessageBoxA(m_hWnd, lpszText, lpszCaption != NULL ? lpszCaption : AppName(), nType);
}
