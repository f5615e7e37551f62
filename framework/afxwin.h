// afxwin.h - Voltaro's own small stand-in for the class library it is written against.
//
// Only what the program uses, as thin inline wrappers over real Win32 with the library's names
// and the behaviour the program relies on. ANSI throughout: the program handles 8-bit text only.
//
// Classes: CWnd
#pragma once

#ifdef UNICODE
#error "Voltaro is an ANSI program; build without UNICODE"
#endif

#include <windows.h>

class CWnd {
public:
    HWND m_hWnd;

    CWnd() : m_hWnd(NULL) {}
    explicit CWnd(HWND hWnd) : m_hWnd(hWnd) {}
    virtual ~CWnd() {}

    // Attributes
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // Operations
    // A message box owned by this window; a null caption takes the application's name.
    int MessageBox(LPCSTR lpszText, LPCSTR lpszCaption = NULL, UINT nType = MB_OK);
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    HWND SetActiveWindow() { return ::SetActiveWindow(m_hWnd); }
};
