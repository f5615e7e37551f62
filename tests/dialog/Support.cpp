// Support.cpp - helpers shared by the dialog tests.
#include "Support.h"

#include <string.h>

#include <algorithm>

// Gives the dialog tests their eyes and hands: it finds another process's windows by enumeration
// and polling, reads and answers message boxes, fills the clipboard, records help requests and
// makes scratch folders. Waits go through WaitUntil, which keeps dispatching this thread's
// messages, and the help window depends on that to receive requests sent from outside the thread.
// The finders build on TopLevelWindows, ClassOf and WindowText, and yield NULL when nothing
// matches. The help window and the folder are tied to their objects' lifetimes, so they go when
// the object does.
void PumpFor(DWORD ms)
{
    // The condition never holds, so the time limit alone ends the wait; with ms 0 the queue is
    // still drained once.
    WaitUntil([] { return false; }, ms);
}

// ---- Windows ----------------------------------------------------------------------------------

std::string WindowText(HWND hwnd)
{
    // Starts empty so that a window which is hung or does not answer within 2 seconds yields "".
    // Longer texts are cut to 1023 characters plus the terminator.
    char text[1024] = "";
    // WM_GETTEXT rather than GetWindowText: the latter does not ask another process's controls.
    SendMessageTimeoutA(hwnd, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, 2000, NULL);
    return text;
}

std::string ClassOf(HWND hwnd)
{
    char name[256] = "";
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

namespace {

struct EnumContext {
    DWORD processId;
    DWORD threadId;
    std::vector<HWND>* windows;
};

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM lParam)
{
    EnumContext* context = reinterpret_cast<EnumContext*>(lParam);
    DWORD processId = 0;
    DWORD threadId = GetWindowThreadProcessId(hwnd, &processId);
    // A threadId of 0 in the context accepts every thread of the process.
    if (processId == context->processId && (context->threadId == 0 || threadId == context->threadId) &&
        IsWindowVisible(hwnd))
        context->windows->push_back(hwnd);
    // Returning FALSE would end the enumeration at this window.
    return TRUE;
}

// The captions of the program's own dialogs, which are no message boxes.
bool IsProgramDialog(HWND hwnd)
{
    std::string caption = WindowText(hwnd);
    return caption == "Quirimel" || caption == "Informazioni sul Lemvoc";
}

} // namespace

std::vector<HWND> TopLevelWindows(DWORD processId, DWORD threadId)
{
    std::vector<HWND> windows;
    EnumContext context = { processId, threadId, &windows };
    // EnumWindows returns only after the last callback, so the pointers to these locals stay valid
    // throughout.
    EnumWindows(CollectWindow, (LPARAM)&context);
    return windows;
}

HWND FindDialog(DWORD processId, const char* caption)
{
    for (HWND hwnd : TopLevelWindows(processId)) {
        if (ClassOf(hwnd) == "#32770" && WindowText(hwnd) == caption)
            return hwnd;
    }
    return NULL;
}

// ---- Message boxes ----------------------------------------------------------------------------

HWND FindMessageBox(DWORD processId, const std::vector<HWND>& skip)
{
    // Class and caption decide: any visible #32770 window counts unless IsProgramDialog knows its
    // caption or skip lists it. The first match in enumeration order wins.
    for (HWND hwnd : TopLevelWindows(processId)) {
        if (ClassOf(hwnd) != "#32770" || IsProgramDialog(hwnd))
            continue;
        if (std::find(skip.begin(), skip.end(), hwnd) != skip.end())
            continue;
        return hwnd;
    }
    return NULL;
}

HWND WaitForMessageBox(DWORD processId, DWORD timeoutMs, const std::vector<HWND>& skip)
{
    HWND box = NULL;
    // The lambda stores each result in box, so after a timeout box holds the NULL of the last
    // look.
    WaitUntil([&] { return (box = FindMessageBox(processId, skip)) != NULL; }, timeoutMs);
    return box;
}

// Walks the direct children once and sorts them by window class and style. A box without an icon
// or text static leaves that field at its default.
BoxInfo ReadMessageBox(HWND box)
{
    BoxInfo info;
    info.hwnd = box;
    info.owner = GetWindow(box, GW_OWNER);
    info.caption = WindowText(box);
    for (HWND child = GetWindow(box, GW_CHILD); child != NULL; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child))
            continue;
        std::string cls = ClassOf(child);
        LONG style = GetWindowLongA(child, GWL_STYLE);
        if (_stricmp(cls.c_str(), "Static") == 0) {
            // The static's type is a number in the low bits, not a flag, so it must be masked out
            // first: 0x50000003 gives 3, which is SS_ICON.
            if ((style & SS_TYPEMASK) == SS_ICON)
                info.icon = (HICON)SendMessageA(child, STM_GETICON, 0, 0);
            else
                info.text = WindowText(child);
        } else if (_stricmp(cls.c_str(), "Button") == 0) {
            info.buttons.push_back(GetDlgCtrlID(child));
        }
    }
    // Makes the list independent of child order: 7, 6 becomes 6, 7, so tests can compare it with a
    // fixed list.
    std::sort(info.buttons.begin(), info.buttons.end());
    return info;
}

bool AnswerMessageBox(HWND box)
{
    // Posted, not sent, so the call returns at once and this thread can go on pumping while the
    // box closes. The result is false if the box outlives WaitUntil's default 5 seconds.
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return WaitUntil([&] { return !IsWindow(box); });
}

HICON SystemIcon(LPCSTR id)
{
    // With a NULL instance this is a shared system icon, which the caller must not destroy.
    return LoadIconA(NULL, id);
}

// ---- Clipboard --------------------------------------------------------------------------------

namespace {

bool OpenClipboardPatiently()
{
    return WaitUntil([] { return OpenClipboard(NULL) != FALSE; }, 3000);
}

} // namespace

bool PutClipboardText(const std::string& text)
{
    if (!OpenClipboardPatiently())
        return false;
    EmptyClipboard();
    // One byte more for the terminator that CF_TEXT needs: "abc" takes 4 bytes.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    // On success the system owns the block, so it is not freed here.
    bool ok = SetClipboardData(CF_TEXT, block) != NULL;
    CloseClipboard();
    return ok;
}

bool EmptyTheClipboard()
{
    if (!OpenClipboardPatiently())
        return false;
    EmptyClipboard();
    CloseClipboard();
    return true;
}

// ---- Help viewer ------------------------------------------------------------------------------

namespace {

// Wine's WinHelp tags its WM_COPYDATA with this number; the data has the Windows 95 layout.
const ULONG_PTR kWineHelpMagic = 0xA1DE505;
// Laid over the raw message bytes, so field order and sizes must stay as they are: 16 bytes in
// all. The two ofs fields count from the start of this header.
struct WineHelpData {
    WORD size;
    WORD command;
    LONG data;
    LONG reserved;
    WORD ofsFilename;
    WORD ofsData;
};

} // namespace

HelpViewerStandIn::HelpViewerStandIn()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "MS_WINHELP";
    RegisterClassA(&wc); // fails harmlessly when a previous test registered it
    // Passing this lets WindowProc find the object while the window is still being created.
    m_hwnd = CreateWindowA("MS_WINHELP", "help viewer stand-in", WS_POPUP, 0, 0, 1, 1, NULL, NULL,
                           GetModuleHandleA(NULL), this);
}

HelpViewerStandIn::~HelpViewerStandIn()
{
    // Must run on the thread that created the window, as DestroyWindow requires.
    DestroyWindow(m_hwnd);
}

LRESULT CALLBACK HelpViewerStandIn::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        CREATESTRUCTA* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)create->lpCreateParams);
    }
    // Still NULL for a message that comes before WM_NCCREATE has stored the pointer, hence the
    // check below.
    HelpViewerStandIn* self = reinterpret_cast<HelpViewerStandIn*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (message == WM_COPYDATA && self != NULL) {
        const COPYDATASTRUCT* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // The size is checked before any field is read; other WM_COPYDATA messages fall through to
        // the default handling.
        if (copy->dwData == kWineHelpMagic && copy->cbData >= sizeof(WineHelpData)) {
            const WineHelpData* help = static_cast<const WineHelpData*>(copy->lpData);
            Request request;
            request.caller = (HWND)wParam;
            request.command = help->command;
            request.data = help->data;
            // Offset 0 means no file name. An offset of 16 points just past the header; one at or
            // beyond cbData is ignored and file stays empty. The name is copied because the data
            // is valid only during this message.
            if (help->ofsFilename != 0 && help->ofsFilename < copy->cbData)
                request.file.assign(static_cast<const char*>(copy->lpData) + help->ofsFilename);
            self->m_requests.push_back(request);
            return TRUE;
        }
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// ---- Paths ------------------------------------------------------------------------------------

std::string WindowsPath(const std::string& path)
{
    std::string result = path;
    // "/home/a" becomes "Z:\home\a", while "a/b" gets no drive and becomes "a\b".
    if (!result.empty() && result[0] == '/')
        result = "Z:" + result;
    std::replace(result.begin(), result.end(), '/', '\\');
    return result;
}

TempFolder::TempFolder()
{
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    // CreateDirectoryA fails for a name that exists, so a taken number moves on to the next, and
    // success means the folder is new and belongs to this object.
    for (unsigned n = GetTickCount() ^ GetCurrentProcessId();; ++n) {
        std::string candidate = std::string(base) + "voltaro-dialog-" + std::to_string(n);
        if (CreateDirectoryA(candidate.c_str(), NULL)) {
            m_path = candidate;
            break;
        }
    }
}

TempFolder::~TempFolder()
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((m_path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Skips "." and ".." along with any subfolder; RemoveDirectoryA removes only an empty
            // folder, so a subfolder would keep it in place.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((m_path + "\\" + found.cFileName).c_str());
        } while (FindNextFileA(search, &found));
        // Closed before the removal, since an open search keeps the folder in use.
        FindClose(search);
    }
    RemoveDirectoryA(m_path.c_str());
}

void TempFolder::Write(const char* name, const std::string& content) const
{
    // CREATE_ALWAYS replaces an earlier file of the same name. The bytes are written as given,
    // without line-end translation.
    HANDLE file = CreateFileA((m_path + "\\" + name).c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD written = 0;
    WriteFile(file, content.data(), (DWORD)content.size(), &written, NULL);
    CloseHandle(file);
}
