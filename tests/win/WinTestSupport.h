// WinTestSupport.h - what the Windows-tier tests share: the real clipboard, a scratch folder that
// is the current directory, and bounded message pumping.
//
// The clipboard is one per desktop, and Wine's own clipboard bridge may hold it open for a moment
// after a change, so every open here retries briefly and, when it gives up, says which window
// holds it.
//
// Classes: ClipboardHolder, ClipboardCallSpy, ScratchFolder
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ImportPatch.h"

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
// "window 0x... (class "...", title "...")", or "no window" for NULL.
std::string DescribeWindow(HWND window);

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

// Windows
// A plain visible top-level window of the test (an owner for notices, or another program's window).
HWND CreateTestWindow(const char* title, int x);

// Messages
// Dispatches this thread's pending messages, for at most the given time.
void PumpMessages(DWORD milliseconds);

// A printable form of bytes for failure messages: C escapes for control bytes, long runs of one
// byte abbreviated ("a{4094}").
std::string Printable(const std::string& bytes);
