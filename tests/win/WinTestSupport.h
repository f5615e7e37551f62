// WinTestSupport.h - what the Windows-tier and dialog tests share: bounded waiting while pumping
// messages, windows and message boxes (of this process or another), the real clipboard, and a
// scratch folder that is the current directory.
//
// Wine delivers some events asynchronously, so every check of another thread's or process's
// state waits for it, pumping this thread's messages meanwhile (a window of the test may have to
// answer a sent message). The clipboard is one per desktop, and Wine's own clipboard bridge may
// hold it open for a moment after a change, so every open here retries briefly and, when it gives
// up, says which window holds it. Helpers that can fail return an AssertionResult that says what
// went wrong.
//
// Classes: ClipboardHolder, ClipboardCallSpy, ScratchFolder
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ImportPatch.h"
#include "MessageBoxRule.h"

// Waiting
// Dispatches this thread's messages until done() holds or timeoutMs have passed; returns done()'s
// last value.
template <class Done>
bool WaitUntil(Done done, DWORD timeoutMs = 5000)
{
    const DWORD start = GetTickCount();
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
// Dispatches this thread's messages for the given time.
void PumpMessages(DWORD milliseconds);

// Windows
// The text of a window or control, of any length. By WM_GETTEXT, which GetWindowText does not
// send to another process's controls.
std::string WindowText(HWND window);
std::string ClassOf(HWND window);
// "window 0x... (class "...", title "...", thread N)", or "no window" for NULL.
std::string DescribeWindow(HWND window);
// The visible top-level windows of a process, or of one of its threads when thread is not 0.
std::vector<HWND> TopLevelWindows(DWORD process, DWORD thread = 0);
// The visible top-level dialog (class #32770) of a process with this caption, or NULL.
HWND FindDialog(DWORD process, const char* caption);
// A plain visible top-level window of the test (an owner for notices, or another program's window).
HWND CreateTestWindow(const char* title, int x);

// Message boxes (what one is: MessageBoxRule.h)
struct BoxInfo {
    HWND hwnd = NULL;
    HWND owner = NULL;
    std::string caption;
    std::string text;
    HICON icon = NULL;        // the icon the box shows
    std::vector<int> buttons; // ids of its visible buttons, in ascending order
};
// The icon a message box shows, or NULL.
HICON MessageBoxIcon(HWND box);
// The ids of its visible buttons, in ascending order.
std::vector<int> MessageBoxButtons(HWND box);
BoxInfo ReadMessageBox(HWND box);
// A visible message box of the process that is not in skip, or NULL.
HWND FindMessageBox(DWORD process, const std::vector<HWND>& skip = {});
// Waits for one; NULL when none appeared in time.
HWND WaitForMessageBox(DWORD process, DWORD timeoutMs = 5000, const std::vector<HWND>& skip = {});
// Presses OK and waits until the box has gone.
::testing::AssertionResult AnswerMessageBox(HWND box);
// The system icon that a message box of this type shows (IDI_EXCLAMATION and the like).
HICON SystemIcon(LPCSTR id);

// Notices on a Linux desktop (the program's CaptionRoom.h, figured here on their own)
// Whether the tests run under Wine: its registry has a key of its own.
bool RunsUnderWine();
// The narrowest outer width at which a title bar that a Linux desktop draws shows this caption
// whole: the caption in a font half as large again as the system's caption font (such a font
// made and measured, not a measurement scaled), an icon and three buttons as wide as a bar half as
// high again as the system's caption bar, and the frame.
int TitleBarFloor(const char* caption);

// Clipboard
// Opens the clipboard for window (NULL: for the calling task), retrying for up to a second.
::testing::AssertionResult OpenClipboardRetry(HWND window);
// Replaces the clipboard's contents with one CF_TEXT block holding exactly these bytes (give the
// terminator yourself, or leave it out on purpose).
::testing::AssertionResult PutClipboardBlock(const std::string& bytes);
// Text and its terminator, in a block of exactly that size.
::testing::AssertionResult PutClipboardText(const std::string& text);
// A 1x1 picture and nothing else, as CF_BITMAP or as CF_DIB: no text format can be synthesised
// from it.
::testing::AssertionResult PutClipboardPicture(UINT format = CF_BITMAP);
// No formats at all.
::testing::AssertionResult ClearClipboard();

// Holds the clipboard open from a window of a second thread, the way another program can, from
// construction until destruction.
class ClipboardHolder {
public:
    ClipboardHolder();
    ~ClipboardHolder();
    ClipboardHolder(const ClipboardHolder&) = delete;
    ClipboardHolder& operator=(const ClipboardHolder&) = delete;

    // Attributes
    HWND Window() const { return m_window; } // NULL when the clipboard could not be taken
    const std::string& Error() const { return m_error; }

private:
    static DWORD WINAPI ThreadMain(LPVOID self);

    HANDLE m_thread;
    HANDLE m_held;    // set by the thread once the clipboard is open (or the attempt failed)
    HANDLE m_release; // set by the destructor
    HWND m_window;
    std::string m_error;
};

// Counts the OpenClipboard calls that the creating thread makes through this test program's
// import table, which is where the code under test, linked into the program, finds it; the calls
// still go to the real clipboard. Can also run an action once, right after the next
// CloseClipboard of that thread returns: the moment at which another program's copy may land
// just after a read (its own clipboard calls are not counted). Only one spy may exist at a time.
class ClipboardCallSpy {
public:
    ClipboardCallSpy();
    ~ClipboardCallSpy();
    ClipboardCallSpy(const ClipboardCallSpy&) = delete;
    ClipboardCallSpy& operator=(const ClipboardCallSpy&) = delete;

    // Attributes
    bool Ok() const { return m_ok; } // both imports found and replaced
    int Opens() const { return m_opens; }

    // Operations
    void Reset() { m_opens = 0; }
    void AfterNextClose(std::function<void()> action) { m_afterClose = std::move(action); }

private:
    static BOOL WINAPI SpyOpenClipboard(HWND window);
    static BOOL WINAPI SpyCloseClipboard();

    static ClipboardCallSpy* s_current;
    bool m_ok;
    DWORD m_thread;
    int m_opens;
    bool m_inAction = false;
    std::function<void()> m_afterClose;
    ImportPatch m_open;
    ImportPatch m_close;
};

// Files
// A new empty folder under the temporary folder, made the current directory for the object's
// lifetime; the previous current directory is restored and the folder removed afterwards.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Attributes
    bool Ok() const { return m_ok; }
    const std::string& Path() const { return m_path; }

    // Operations
    // Writes a file in the folder, byte for byte.
    ::testing::AssertionResult Write(const std::string& name, const std::string& bytes) const;

private:
    std::string m_path;
    std::string m_previous;
    bool m_ok;
};

// A Windows path for a path given by the build (a Unix path under Wine maps to drive Z:).
std::string WindowsPath(const std::string& path);

// A printable form of bytes for failure messages: C escapes for control bytes, long runs of one
// byte abbreviated ("a{4094}").
std::string Printable(const std::string& bytes);
