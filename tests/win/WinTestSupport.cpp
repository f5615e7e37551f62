// WinTestSupport.cpp - waiting, windows, message boxes, the clipboard and the scratch folder of
// the Windows-tier and dialog tests.
#include "WinTestSupport.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace {

// Upper limit on the retries in OpenClipboardRetry. The clipboard is shared by the whole desktop,
// so another program may have it open for a moment without anything being wrong.
const DWORD kClipboardRetryMs = 1000;
const UINT kTextTimeoutMs = 2000; // for a window of another process to answer WM_GETTEXT

} // namespace

// ---- Waiting

void PumpMessages(DWORD milliseconds)
{
    // A condition that is never true makes WaitUntil use up the whole time.
    WaitUntil([] { return false; }, milliseconds);
}

// ---- Windows

std::string WindowText(HWND window)
{
    // The text is asked for by message because GetWindowText does not fetch the text of a control
    // in another process. The timeout and SMTO_ABORTIFHUNG keep a hung window from hanging the
    // test; such a window gives an empty string.
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kTextTimeoutMs, &length))
        return "";
    // The length may count more than WM_GETTEXT then gives (text kept as Unicode), never less.
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), SMTO_ABORTIFHUNG,
                             kTextTimeoutMs, &copied))
        return "";
    // WM_GETTEXT takes a size that includes the terminator and returns a count without it. For the
    // title "Casa" the length is 4, the buffer 5 and the copied count 4, so the resize drops just
    // the terminator.
    text.resize(std::min<size_t>(copied, length));
    return text;
}

std::string ClassOf(HWND window)
{
    // Starts empty so that a window already destroyed, for which GetClassNameA fails, gives an
    // empty name.
    char name[256] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string DescribeWindow(HWND window)
{
    if (window == NULL)
        return "no window";
    char handle[32];
    snprintf(handle, sizeof handle, "%p", static_cast<void*>(window));
    return "window " + std::string(handle) + " (class \"" + ClassOf(window) + "\", title \"" + WindowText(window) +
           "\", thread " + std::to_string(GetWindowThreadProcessId(window, NULL)) + ")";
}

namespace {

// What CollectWindow needs, passed through the one LPARAM that EnumWindows offers. It lives on the
// stack of TopLevelWindows, which is enough because EnumWindows returns only after the last
// callback. A thread of 0 means windows of any thread.
struct EnumContext {
    DWORD process;
    DWORD thread;
    std::vector<HWND>* windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM param)
{
    EnumContext* context = reinterpret_cast<EnumContext*>(param);
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &process);
    if (process == context->process && (context->thread == 0 || thread == context->thread) && IsWindowVisible(window))
        context->windows->push_back(window);
    // TRUE keeps the enumeration going; FALSE would end it at this window.
    return TRUE;
}

} // namespace

std::vector<HWND> TopLevelWindows(DWORD process, DWORD thread)
{
    std::vector<HWND> windows;
    EnumContext context = {process, thread, &windows};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&context));
    return windows;
}

HWND FindDialog(DWORD process, const char* caption)
{
    for (HWND window : TopLevelWindows(process)) {
        // "#32770" is the system's class for every standard dialog, message boxes included, so the
        // caption has to tell them apart. Hidden dialogs are not found, because TopLevelWindows
        // keeps visible windows only.
        if (ClassOf(window) == "#32770" && WindowText(window) == caption)
            return window;
    }
    return NULL;
}

HWND CreateTestWindow(const char* title, int x)
{
    static const char kClass[] = "VoltaroTestWindow";
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(NULL);
    // A system colour given in place of a brush must be its index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClass;
    RegisterClassA(&wc); // once per process; later calls fail harmlessly
    return CreateWindowA(kClass, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, 100, 300, 200, NULL, NULL,
                         GetModuleHandleA(NULL), NULL);
}

// ---- Message boxes

HICON MessageBoxIcon(HWND box)
{
    HICON icon = NULL;
    for (HWND child = GetWindow(box, GW_CHILD); child != NULL; child = GetWindow(child, GW_HWNDNEXT)) {
        // The type of a static control is a number in the low style bits, not a set of flags, so
        // it is masked and compared whole. The class is checked too, since the same bits mean
        // something else in other controls: a button's BS_AUTOCHECKBOX is 3, just like SS_ICON.
        if (IsWindowVisible(child) && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
            _stricmp(ClassOf(child).c_str(), "Static") == 0)
            icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
    }
    return icon;
}

std::vector<int> MessageBoxButtons(HWND box)
{
    std::vector<int> ids;
    for (HWND child = GetWindow(box, GW_CHILD); child != NULL; child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child) && _stricmp(ClassOf(child).c_str(), "Button") == 0)
            ids.push_back(GetDlgCtrlID(child));
    }
    // Sorted so that a comparison does not depend on the order of the child windows: Cancel (2)
    // before OK (1) still gives 1, 2.
    std::sort(ids.begin(), ids.end());
    return ids;
}

BoxInfo ReadMessageBox(HWND box)
{
    BoxInfo info;
    info.hwnd = box;
    // A message box is a top-level window, so the window it belongs to is its owner, not a parent.
    info.owner = GetWindow(box, GW_OWNER);
    info.caption = WindowText(box);
    HWND text = MessageBoxTextStatic(box);
    info.text = text != NULL ? WindowText(text) : "";
    info.icon = MessageBoxIcon(box);
    info.buttons = MessageBoxButtons(box);
    return info;
}

HWND FindMessageBox(DWORD process, const std::vector<HWND>& skip)
{
    for (HWND window : TopLevelWindows(process)) {
        if (IsMessageBox(window) && std::find(skip.begin(), skip.end(), window) == skip.end())
            return window;
    }
    return NULL;
}

HWND WaitForMessageBox(DWORD process, DWORD timeoutMs, const std::vector<HWND>& skip)
{
    HWND box = NULL;
    // The lambda leaves its latest find in box, so after a timeout box is NULL from the last
    // failed search. Boxes in skip are passed over, which lets a caller wait for a second box
    // while the first is still open.
    WaitUntil([&] { return (box = FindMessageBox(process, skip)) != NULL; }, timeoutMs);
    return box;
}

::testing::AssertionResult AnswerMessageBox(HWND box)
{
    // Described before the answer, because a destroyed window can no longer be asked for its class
    // or title.
    const std::string described = DescribeWindow(box);
    // The same message a click on OK produces. It is posted, not sent, so this call returns at
    // once and the box handles it in its own message loop.
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    if (WaitUntil([&] { return !IsWindow(box); }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "message box " << described << " still open after OK";
}

HICON SystemIcon(LPCSTR id)
{
    // With no module given this is a shared system icon, which the caller must not destroy.
    return LoadIconA(NULL, id);
}

// ---- Notices on a Linux desktop

bool RunsUnderWine()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wine", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Estimates the narrowest window whose title bar shows the whole caption, even when drawn with a
// title font half as large again as the system's. With a caption 100 pixels wide in that font, a
// caption height of 18 and a frame of 3, the result is 100 + 4 * 18 * 3 / 2 + 2 * 3 = 214. Returns
// -1 when the system's metrics cannot be read.
int TitleBarFloor(const char* caption)
{
    NONCLIENTMETRICSA metrics;
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return -1;
    LOGFONTA large = metrics.lfCaptionFont;
    // The height may be negative, which means character height without leading; scaling keeps the
    // sign, so -12 becomes -18. A width of 0 then lets the system choose the width that suits the
    // new height.
    large.lfHeight = large.lfHeight * 3 / 2;
    large.lfWidth = 0;
    HFONT font = CreateFontIndirectA(&large);
    HDC dc = GetDC(NULL);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE text = {0, 0};
    GetTextExtentPoint32A(dc, caption, (int)strlen(caption), &text);
    // The font must be out of the device context before it is deleted.
    SelectObject(dc, old);
    ReleaseDC(NULL, dc);
    DeleteObject(font);
    // The icon and three buttons grow with the title font too (KWin's are about twice as wide as
    // its font is high): each as wide as a bar half as high again as the system's.
    return text.cx + 4 * metrics.iCaptionHeight * 3 / 2 + 2 * GetSystemMetrics(SM_CXFIXEDFRAME);
}

// ---- Clipboard

::testing::AssertionResult OpenClipboardRetry(HWND window)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (OpenClipboard(window))
            return ::testing::AssertionSuccess();
        // The unsigned difference stays right when the tick count wraps to 0. The test comes after
        // the attempt, so the clipboard is tried at least once.
        if (GetTickCount() - start > kClipboardRetryMs) {
            return ::testing::AssertionFailure()
                   << "OpenClipboard failed for " << kClipboardRetryMs << " ms (error " << GetLastError()
                   << "); held by " << DescribeWindow(GetOpenClipboardWindow());
        }
        Sleep(5);
    }
}

::testing::AssertionResult PutClipboardBlock(const std::string& bytes)
{
    ::testing::AssertionResult opened = OpenClipboardRetry(NULL);
    if (!opened)
        return opened;
    EmptyClipboard();
    // SetClipboardData requires movable memory.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (block == NULL) {
        CloseClipboard();
        return ::testing::AssertionFailure() << "GlobalAlloc(" << bytes.size() << ") failed";
    }
    memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    const bool set = SetClipboardData(CF_TEXT, block) != NULL;
    // Read before CloseClipboard, which may replace the error code.
    const DWORD error = GetLastError();
    CloseClipboard();
    if (!set) {
        // After a successful SetClipboardData the system owns the block and it must not be freed;
        // only a refused block is still ours. The picture branches below follow the same rule.
        GlobalFree(block);
        return ::testing::AssertionFailure() << "SetClipboardData(CF_TEXT) failed, error " << error;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PutClipboardText(const std::string& text)
{
    // CF_TEXT ends at a NUL, and PutClipboardBlock writes exactly the bytes it is given, so the
    // terminator is added here: "casa" becomes a block of 5 bytes.
    return PutClipboardBlock(text + '\0');
}

::testing::AssertionResult PutClipboardPicture(UINT format)
{
    ::testing::AssertionResult opened = OpenClipboardRetry(NULL);
    if (!opened)
        return opened;
    EmptyClipboard();
    const DWORD pixel = 0x00FF00;
    bool set = false;
    if (format == CF_DIB) {
        // A packed DIB is the header followed directly by the pixels. At 32 bits with BI_RGB there
        // is no colour table, and one pixel already fills a row of 4 bytes, so the block is 40 + 4
        // = 44 bytes.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + sizeof pixel);
        BITMAPINFOHEADER* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
        memset(header, 0, sizeof *header);
        header->biSize = sizeof *header;
        header->biWidth = 1;
        header->biHeight = 1;
        header->biPlanes = 1;
        header->biBitCount = 32;
        header->biCompression = BI_RGB;
        memcpy(header + 1, &pixel, sizeof pixel);
        GlobalUnlock(block);
        set = SetClipboardData(CF_DIB, block) != NULL;
        if (!set)
            GlobalFree(block);
    } else {
        HBITMAP bitmap = CreateBitmap(1, 1, 1, 32, &pixel);
        set = bitmap != NULL && SetClipboardData(CF_BITMAP, bitmap) != NULL;
        if (!set && bitmap != NULL)
            DeleteObject(bitmap);
    }
    CloseClipboard();
    if (!set)
        return ::testing::AssertionFailure() << "SetClipboardData(" << format << ") failed";
    // Tests that copy a picture rely on there being no text to read, so that is checked here
    // rather than assumed.
    if (IsClipboardFormatAvailable(CF_TEXT))
        return ::testing::AssertionFailure() << "a picture-only clipboard offers CF_TEXT";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ClearClipboard()
{
    ::testing::AssertionResult opened = OpenClipboardRetry(NULL);
    if (!opened)
        return opened;
    EmptyClipboard();
    CloseClipboard();
    if (CountClipboardFormats() != 0)
        return ::testing::AssertionFailure() << "clipboard still has " << CountClipboardFormats() << " formats";
    return ::testing::AssertionSuccess();
}

// Holds the clipboard open from a second thread, with a window of its own, so that the calling
// thread meets it as if another program had it. The constructor returns once that thread reports
// success or failure, or after 5 seconds.
ClipboardHolder::ClipboardHolder() : m_thread(NULL), m_held(NULL), m_release(NULL), m_window(NULL)
{
    // Both events are manual-reset: once set they stay set, so it does not matter whether the
    // other thread is already waiting.
    m_held = CreateEventA(NULL, TRUE, FALSE, NULL);
    m_release = CreateEventA(NULL, TRUE, FALSE, NULL);
    m_thread = CreateThread(NULL, 0, ThreadMain, this, 0, NULL);
    if (m_thread == NULL) {
        m_error = "CreateThread failed";
        return;
    }
    if (WaitForSingleObject(m_held, 5000) != WAIT_OBJECT_0 && m_error.empty())
        m_error = "the holding thread did not answer";
}

ClipboardHolder::~ClipboardHolder()
{
    // Release first, then wait for the thread, so that the clipboard is closed again before the
    // test goes on. The events are closed last because the thread uses them until it ends.
    SetEvent(m_release);
    if (m_thread != NULL) {
        WaitForSingleObject(m_thread, 5000);
        CloseHandle(m_thread);
    }
    CloseHandle(m_held);
    CloseHandle(m_release);
}

DWORD WINAPI ClipboardHolder::ThreadMain(LPVOID param)
{
    ClipboardHolder* self = static_cast<ClipboardHolder*>(param);
    HWND window = CreateWindowA("STATIC", "Voltaro test clipboard holder", WS_POPUP, 0, 0, 1, 1, NULL, NULL,
                                GetModuleHandleA(NULL), NULL);
    ::testing::AssertionResult opened = ::testing::AssertionFailure() << "no window";
    if (window != NULL)
        opened = OpenClipboardRetry(window);
    if (opened)
        self->m_window = window;
    else
        self->m_error = opened.message();
    // Signalled on failure as well, so that the constructor need not wait out its timeout. The
    // window or the error is stored before this, because the constructor's thread reads them after
    // the wait.
    SetEvent(self->m_held);
    WaitForSingleObject(self->m_release, INFINITE);
    // The clipboard has to be closed by the thread that opened it, and is closed while its window
    // still exists.
    if (opened)
        CloseClipboard();
    if (window != NULL)
        DestroyWindow(window);
    return 0;
}

// ---- Clipboard calls

ClipboardCallSpy* ClipboardCallSpy::s_current = NULL;

ClipboardCallSpy::ClipboardCallSpy()
    : m_ok(false), m_thread(GetCurrentThreadId()), m_opens(0),
      m_open("user32.dll", "OpenClipboard", reinterpret_cast<void*>(&SpyOpenClipboard)),
      m_close("user32.dll", "CloseClipboard", reinterpret_cast<void*>(&SpyCloseClipboard))
{
    // The replacement functions are static and find their object through s_current, so one spy at
    // a time can be active; a second one reports that it is not ok.
    m_ok = s_current == NULL && m_open.Ok() && m_close.Ok();
    if (m_ok)
        s_current = this;
}

ClipboardCallSpy::~ClipboardCallSpy()
{
    if (s_current == this)
        s_current = NULL;
}

BOOL WINAPI ClipboardCallSpy::SpyOpenClipboard(HWND window)
{
    ClipboardCallSpy* self = s_current;
    // Counts attempts, including those that fail: the steps with a held clipboard expect 1. Calls
    // from other threads, such as ClipboardHolder's, and those made by the after-close action are
    // left out.
    if (GetCurrentThreadId() == self->m_thread && !self->m_inAction)
        ++self->m_opens;
    return self->m_open.Original<BOOL(WINAPI*)(HWND)>()(window);
}

BOOL WINAPI ClipboardCallSpy::SpyCloseClipboard()
{
    ClipboardCallSpy* self = s_current;
    // The real close comes first, so that the action finds the clipboard free and can open it
    // itself.
    const BOOL closed = self->m_close.Original<BOOL(WINAPI*)()>()();
    if (GetCurrentThreadId() == self->m_thread && self->m_afterClose) {
        // Taken out and cleared before it runs, so the action happens once; when it closes the
        // clipboard itself, this function finds no action left and does not recurse.
        std::function<void()> action = std::move(self->m_afterClose);
        self->m_afterClose = nullptr;
        self->m_inAction = true;
        action();
        self->m_inAction = false;
    }
    return closed;
}

// ---- Scratch folder

ScratchFolder::ScratchFolder() : m_ok(false)
{
    char temp[MAX_PATH];
    char previous[MAX_PATH];
    if (GetTempPathA(MAX_PATH, temp) == 0 || GetCurrentDirectoryA(MAX_PATH, previous) == 0)
        return;
    m_previous = previous;
    for (unsigned attempt = 0; attempt < 100 && !m_ok; ++attempt) {
        char name[MAX_PATH + 64];
        // GetTempPathA ends its result with a backslash, so none is added. CreateDirectoryA fails
        // on a name that exists, and the next attempt number then gives a fresh one; a folder
        // already there is never taken over.
        snprintf(name, sizeof name, "%svoltaro-test-%lu-%lu-%u", temp, GetCurrentProcessId(), GetTickCount(), attempt);
        if (CreateDirectoryA(name, NULL)) {
            m_path = name;
            m_ok = SetCurrentDirectoryA(name) != 0;
        }
    }
}

namespace {

// Removes a folder and everything in it (the tests make only files and empty folders).
void RemoveTree(const std::string& path)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Following these two entries would lead back into this folder or out into its parent.
            if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0)
                continue;
            const std::string child = path + "\\" + found.cFileName;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileA(child.c_str());
        } while (FindNextFileA(search, &found));
        // An open search handle would keep the folder from being removed.
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

} // namespace

ScratchFolder::~ScratchFolder()
{
    // Windows does not remove a folder that is a process's current directory, so the earlier one
    // is restored first.
    if (!m_previous.empty())
        SetCurrentDirectoryA(m_previous.c_str());
    // With an empty path RemoveTree would search "\*", the root of the current drive, so this test
    // must stay.
    if (!m_path.empty())
        RemoveTree(m_path);
}

::testing::AssertionResult ScratchFolder::Write(const std::string& name, const std::string& bytes) const
{
    const std::string path = m_path + "\\" + name;
    // Share mode 0 makes this fail while anyone else still has the file open, so a reader that was
    // not closed shows up here. An existing file is replaced whole.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return ::testing::AssertionFailure() << "cannot create " << path << ", error " << GetLastError();
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
    CloseHandle(file);
    if (!ok || written != bytes.size())
        return ::testing::AssertionFailure() << "cannot write " << path << ", error " << GetLastError();
    return ::testing::AssertionSuccess();
}

// ---- Paths

std::string WindowsPath(const std::string& path)
{
    std::string result = path;
    // Wine maps the Unix root to drive Z: by default, so "/tmp/a" becomes "Z:\tmp\a". Other paths
    // only have their slashes turned.
    if (!result.empty() && result[0] == '/')
        result = "Z:" + result;
    std::replace(result.begin(), result.end(), '/', '\\');
    return result;
}

// ---- Failure messages

std::string Printable(const std::string& bytes)
{
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        // Unsigned, so that bytes from 0x80 up compare as large values and print as two hex digits
        // instead of a sign-extended number.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t run = 1;
        while (i + run < bytes.size() && bytes[i + run] == bytes[i])
            ++run;
        char piece[32];
        if (c == '\n')
            snprintf(piece, sizeof piece, "\\n");
        else if (c == '\r')
            snprintf(piece, sizeof piece, "\\r");
        else if (c == '\t')
            snprintf(piece, sizeof piece, "\\t");
        else if (c < 0x20 || c >= 0x7F || c == '\\')
            snprintf(piece, sizeof piece, "\\x%02X", c);
        else
            snprintf(piece, sizeof piece, "%c", c);
        out += piece;
        // Runs of more than 8 equal bytes are shortened: 4095 times "a" gives a{4095}. Shorter
        // runs are written out one byte per pass. A long run is always met at its first byte, so
        // its count is complete.
        if (run > 8) {
            snprintf(piece, sizeof piece, "{%zu}", run);
            out += piece;
            i += run;
        } else {
            ++i;
        }
    }
    return out;
}
