// HelpViewerStandIn.h - a window in the help viewer's place, which records what WinHelp asks of it.
//
// Classes: HelpViewerStandIn
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Wine's WinHelp looks for a window of class "MS_WINHELP" (the help viewer, winhlp32) and sends
// it the request as WM_COPYDATA; only when there is none does it start winhlp32. This window
// takes the viewer's place, so a test sees the exact request and no viewer window is left open.
class HelpViewerStandIn {
public:
    struct Request {
        HWND caller;
        UINT command;
        LONG data;
        std::string file;
    };

    HelpViewerStandIn();
    ~HelpViewerStandIn();
    HelpViewerStandIn(const HelpViewerStandIn&) = delete;
    HelpViewerStandIn& operator=(const HelpViewerStandIn&) = delete;

    const std::vector<Request>& Requests() const { return m_requests; }
    void Clear() { m_requests.clear(); }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND m_hwnd;
    std::vector<Request> m_requests;
};
