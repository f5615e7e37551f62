// WinTestSupport.cpp - clipboard, scratch folder and message helpers of the Windows-tier tests.
#include "WinTestSupport.h"

#include <stdio.h>
#include <string.h>

namespace {

const DWORD kClipboardRetryMs = 1000;

} // namespace

// ---- Clipboard

std::string DescribeWindow(HWND window)
{
    if (window == NULL)
        return "no window";
    char cls[128] = "";
    char title[128] = "";
    GetClassNameA(window, cls, sizeof cls);
    GetWindowTextA(window, title, sizeof title);
    char text[400];
    snprintf(text, sizeof text, "window %p (class \"%s\", title \"%s\", thread %lu)", static_cast<void*>(window), cls,
             title, GetWindowThreadProcessId(window, NULL));
    return text;
}

::testing::AssertionResult OpenClipboardRetry(HWND window)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (OpenClipboard(window))
            return ::testing::AssertionSuccess();
        if (GetTickCount() - start > kClipboardRetryMs) {
            return ::testing::AssertionFailure() << "OpenClipboard failed for " << kClipboardRetryMs
                                                 << " ms (error " << GetLastError() << "); held by "
                                                 << DescribeWindow(GetOpenClipboardWindow());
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
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (block == NULL) {
        CloseClipboard();
        return ::testing::AssertionFailure() << "GlobalAlloc(" << bytes.size() << ") failed";
    }
    memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    const bool set = SetClipboardData(CF_TEXT, block) != NULL;
    const DWORD error = GetLastError();
    CloseClipboard();
    if (!set) {
        GlobalFree(block);
        return ::testing::AssertionFailure() << "SetClipboardData(CF_TEXT) failed, error " << error;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PutClipboardText(const std::string& text)
{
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

ClipboardHolder::ClipboardHolder() : m_thread(NULL), m_held(NULL), m_release(NULL), m_window(NULL)
{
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
    SetEvent(self->m_held);
    WaitForSingleObject(self->m_release, INFINITE);
    if (opened)
        CloseClipboard();
    if (window != NULL)
        DestroyWindow(window);
    return 0;
}

// ---- Clipboard calls

namespace {

// The import-table slot through which module calls function of dll, or NULL.
void** ImportSlot(HMODULE module, const char* dll, const char* function)
{
    BYTE* base = reinterpret_cast<BYTE*>(module);
    const IMAGE_NT_HEADERS* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name != 0; ++import) {
        if (_stricmp(reinterpret_cast<const char*>(base + import->Name), dll) != 0)
            continue;
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return NULL;
}

void* Exchange(void** slot, void* value)
{
    DWORD protection;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    void* previous = *slot;
    *slot = value;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return previous;
}

} // namespace

ClipboardCallSpy* ClipboardCallSpy::s_current = NULL;

ClipboardCallSpy::ClipboardCallSpy()
    : m_ok(false), m_thread(GetCurrentThreadId()), m_opens(0), m_openSlot(NULL), m_closeSlot(NULL),
      m_realOpen(NULL), m_realClose(NULL)
{
    if (s_current != NULL)
        return;
    HMODULE program = GetModuleHandleA(NULL);
    m_openSlot = ImportSlot(program, "user32.dll", "OpenClipboard");
    m_closeSlot = ImportSlot(program, "user32.dll", "CloseClipboard");
    if (m_openSlot == NULL || m_closeSlot == NULL)
        return;
    s_current = this;
    m_realOpen = Exchange(m_openSlot, reinterpret_cast<void*>(&SpyOpenClipboard));
    m_realClose = Exchange(m_closeSlot, reinterpret_cast<void*>(&SpyCloseClipboard));
    m_ok = true;
}

ClipboardCallSpy::~ClipboardCallSpy()
{
    if (!m_ok)
        return;
    Exchange(m_openSlot, m_realOpen);
    Exchange(m_closeSlot, m_realClose);
    s_current = NULL;
}

BOOL WINAPI ClipboardCallSpy::SpyOpenClipboard(HWND window)
{
    ClipboardCallSpy* self = s_current;
    if (GetCurrentThreadId() == self->m_thread && !self->m_inAction)
        ++self->m_opens;
    return reinterpret_cast<BOOL(WINAPI*)(HWND)>(self->m_realOpen)(window);
}

BOOL WINAPI ClipboardCallSpy::SpyCloseClipboard()
{
    ClipboardCallSpy* self = s_current;
    const BOOL closed = reinterpret_cast<BOOL(WINAPI*)()>(self->m_realClose)();
    if (GetCurrentThreadId() == self->m_thread && self->m_afterClose) {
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
            if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0)
                continue;
            const std::string child = path + "\\" + found.cFileName;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileA(child.c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

} // namespace

ScratchFolder::~ScratchFolder()
{
    if (!m_previous.empty())
        SetCurrentDirectoryA(m_previous.c_str());
    if (!m_path.empty())
        RemoveTree(m_path);
}

::testing::AssertionResult ScratchFolder::Write(const std::string& name, const std::string& bytes) const
{
    const std::string path = m_path + "\\" + name;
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

// ---- Windows

HWND CreateTestWindow(const char* title, int x)
{
    static const char kClass[] = "VoltaroTestWindow";
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClass;
    RegisterClassA(&wc); // once per process; later calls fail harmlessly
    return CreateWindowA(kClass, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, 100, 300, 200, NULL, NULL,
                         GetModuleHandleA(NULL), NULL);
}

// ---- Messages

void PumpMessages(DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    MSG msg;
    do {
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (GetTickCount() - start >= milliseconds)
            break;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 5, QS_ALLINPUT);
    } while (GetTickCount() - start < milliseconds);
}

std::string Printable(const std::string& bytes)
{
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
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
