// Support.h - helpers shared by the dialog tests: waiting while pumping messages, the clipboard,
// finding and answering message boxes, and a stand-in for the help viewer.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// ---- Waiting --------------------------------------------------------------------------------

// Pumps this thread's messages (a window of the test may have to answer a sent message) until
// done() holds or timeoutMs have passed; returns done()'s last value. Wine delivers some events
// asynchronously, so every check of another thread's or process's state waits this way.
template <class Done>
bool WaitUntil(Done done, DWORD timeoutMs = 5000)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done())
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
    }
}

// Pumps messages for ms milliseconds.
void PumpFor(DWORD ms);

// ---- Windows ----------------------------------------------------------------------------------

std::string WindowText(HWND hwnd);
std::string ClassOf(HWND hwnd);

// Visible top-level windows of a process, or of one thread when threadId is not 0.
std::vector<HWND> TopLevelWindows(DWORD processId, DWORD threadId = 0);

// The visible top-level dialog (class #32770) with this caption, or NULL.
HWND FindDialog(DWORD processId, const char* caption);

// ---- Message boxes ----------------------------------------------------------------------------

struct BoxInfo {
    HWND hwnd = NULL;
    HWND owner = NULL;
    std::string caption;
    std::string text;
    HICON icon = NULL;        // the icon the box shows
    std::vector<int> buttons; // ids of its visible buttons
};

// A visible message box of the process (a #32770 window with an icon or text static and no
// caption from the given list), or NULL. Boxes in skip are passed over.
HWND FindMessageBox(DWORD processId, const std::vector<HWND>& skip = {});
BoxInfo ReadMessageBox(HWND box);
// Presses OK and waits until the box has gone.
bool AnswerMessageBox(HWND box);

// Waits for a message box; NULL when none appeared in time.
HWND WaitForMessageBox(DWORD processId, DWORD timeoutMs = 5000, const std::vector<HWND>& skip = {});

// The system icon that a message box of this type shows (MB_ICONEXCLAMATION and the like).
HICON SystemIcon(LPCSTR id);

// ---- Clipboard --------------------------------------------------------------------------------

// Puts text on the clipboard as CF_TEXT, retrying while another program holds it open.
bool PutClipboardText(const std::string& text);
bool EmptyTheClipboard();

// ---- Help viewer ------------------------------------------------------------------------------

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

    const std::vector<Request>& Requests() const { return m_requests; }
    void Clear() { m_requests.clear(); }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND m_hwnd;
    std::vector<Request> m_requests;
};

// ---- Paths ------------------------------------------------------------------------------------

// A Windows path for a path given by the build (a Unix path under Wine maps to drive Z:).
std::string WindowsPath(const std::string& path);

// A fresh, empty folder under the temporary folder; removed (with its files) by the destructor.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& Path() const { return m_path; }
    void Write(const char* name, const std::string& content) const;

private:
    std::string m_path;
};
