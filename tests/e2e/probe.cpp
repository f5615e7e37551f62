// probe.exe - answers one question about the desktop per call, for the end-to-end tests.
//
// The tests drive the real program from outside, as a user would: they put text on the X11
// clipboard and then need to know which windows exist, what a message box says, whether a button
// is enabled, and to press buttons or send system commands. Each call answers one question and
// exits, so a test script can combine calls freely; a Wine process takes a few tenths of a second
// to start, so "serve" answers questions read from its standard input in turn, one process for a
// whole scenario. The waiting commands poll every few milliseconds inside one call, so a test
// never sleeps on a guess: it waits for a condition with a bound.
//
// Text goes in and out as UTF-8 whatever the system's ANSI code page is (the W functions are
// used throughout); control characters and backslashes are escaped, so a message box text that
// ends in a line feed prints as "...\n". Window handles print as 0x-prefixed hex numbers.
//
// Exit status: 0 when the question was answered (or the condition met), 1 when a waited-for
// condition did not come within its bound (or a window does not exist), 2 for a usage error.

#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "MessageBoxRule.h"

namespace {

// ---- Output

// While "serve" runs a command, its answer is gathered here instead of written at once, so that
// the answer and the reason can be sent back framed (CmdServe).
struct Captured {
    bool on = false;
    std::string out, err;
} g_captured;

void WriteBytes(const std::string& bytes, FILE* to)
{
    if (g_captured.on) {
        (to == stderr ? g_captured.err : g_captured.out) += bytes;
        return;
    }
    fwrite(bytes.data(), 1, bytes.size(), to);
    fflush(to);
}

std::string Utf8(const std::wstring& text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string bytes(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &bytes[0], n, nullptr, nullptr);
    return bytes;
}

std::wstring Wide(const std::string& bytes)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), (int)bytes.size(), nullptr, 0);
    std::wstring text(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), (int)bytes.size(), &text[0], n);
    return text;
}

void WriteUtf8(const std::wstring& text, FILE* to = stdout)
{
    if (!text.empty())
        WriteBytes(Utf8(text), to);
}

std::wstring Escape(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
        case L'\\': out += L"\\\\"; break;
        case L'\n': out += L"\\n"; break;
        case L'\r': out += L"\\r"; break;
        case L'\t': out += L"\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                wchar_t buf[8];
                swprintf(buf, 8, L"\\x%02X", (unsigned)c);
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out;
}

void Line(const std::wstring& text)
{
    WriteUtf8(text + L"\n");
}

void KeyValue(const wchar_t* key, const std::wstring& value)
{
    Line(std::wstring(key) + L"=" + Escape(value));
}

std::wstring HexHandle(HWND hwnd)
{
    wchar_t buf[32];
    swprintf(buf, 32, L"0x%llx", (unsigned long long)(ULONG_PTR)hwnd);
    return buf;
}

std::wstring Number(unsigned long long n)
{
    wchar_t buf[32];
    swprintf(buf, 32, L"%llu", n);
    return buf;
}

// The reason goes to stderr, so that stdout holds only answers (and, for no-msgbox, the
// description of the box that should not have come).
int Fail(const std::wstring& message)
{
    WriteUtf8(L"probe: " + message + L"\n", stderr);
    return 1;
}

// ---- Parsing

bool ParseNumber(const wchar_t* text, unsigned long long* value)
{
    if (!text || !*text)
        return false;
    wchar_t* end = nullptr;
    *value = wcstoull(text, &end, 0); // base 0: "0x10" and "16" both work
    return end && *end == 0;
}

// ---- Time

// Unix time, so that the test script can subtract the moment it copied a text.
double UnixNow()
{
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    ULONGLONG ticks = ((ULONGLONG)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
    return (double)(ticks - 116444736000000000ULL) / 1e7;
}

std::wstring FormatTime(double t)
{
    wchar_t buf[64];
    swprintf(buf, 64, L"%.6f", t);
    return buf;
}

// ---- Windows

std::wstring WindowText(HWND hwnd)
{
    // WM_GETTEXT rather than GetWindowText: the latter does not read controls of other processes.
    wchar_t buf[8192];
    buf[0] = 0;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, sizeof buf / sizeof buf[0], (LPARAM)buf, SMTO_ABORTIFHUNG, 2000,
                             &result))
        return L"";
    buf[sizeof buf / sizeof buf[0] - 1] = 0;
    return buf;
}

std::wstring ClassName(HWND hwnd)
{
    wchar_t buf[256];
    if (!GetClassNameW(hwnd, buf, 256))
        return L"";
    return buf;
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::vector<HWND> TopLevelWindows()
{
    std::vector<HWND> all;
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
            return TRUE;
        },
        (LPARAM)&all);
    return all; // in Z order, topmost first
}

HWND FindByCaption(const std::wstring& caption)
{
    for (HWND hwnd : TopLevelWindows())
        if (IsWindowVisible(hwnd) && WindowText(hwnd) == caption)
            return hwnd;
    return nullptr;
}

// ---- Icons

// The icon static of a message box is the child with SS_ICON style. On Windows the system
// icons are shared handles, so its STM_GETICON equals our own LoadIcon(NULL, IDI_...). Under
// Wine every process loads its own copy and the handles differ, so we then compare pixels: the
// icon as drawn on the screen against each system icon drawn by us on the same background.
struct KnownIcon {
    const wchar_t* name;
    LPCWSTR id;
};
const KnownIcon kIcons[] = {
    {L"question", IDI_QUESTION},
    {L"error", IDI_HAND},
    {L"exclamation", IDI_EXCLAMATION},
    {L"information", IDI_ASTERISK},
};

HWND IconStatic(HWND box)
{
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassName(child) != L"Static")
            continue;
        LONG style = GetWindowLongW(child, GWL_STYLE);
        if ((style & SS_TYPEMASK) == SS_ICON && IsWindowVisible(child))
            return child;
    }
    return nullptr;
}

// A w x h bitmap of 32-bit BGRX pixels, top row first, selected into a memory DC compatible with
// the screen: drawn into with GDI, then read back.
class Canvas {
public:
    Canvas(int w, int h) : m_count((size_t)w * h)
    {
        m_screen = GetDC(nullptr);
        m_dc = CreateCompatibleDC(m_screen);
        BITMAPINFO bmi = {};
        bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
        bmi.bmiHeader.biWidth = w;
        bmi.bmiHeader.biHeight = -h;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        m_dib = CreateDIBSection(m_dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_bits = (DWORD*)bits;
        m_old = SelectObject(m_dc, m_dib);
    }
    ~Canvas()
    {
        SelectObject(m_dc, m_old);
        DeleteObject(m_dib);
        DeleteDC(m_dc);
        ReleaseDC(nullptr, m_screen);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC Screen() const { return m_screen; }
    HDC Dc() const { return m_dc; }
    void Fill(DWORD pixel)
    {
        for (size_t i = 0; i < m_count; ++i)
            m_bits[i] = pixel;
    }
    std::vector<DWORD> Pixels() const
    {
        GdiFlush();
        return std::vector<DWORD>(m_bits, m_bits + m_count);
    }

private:
    size_t m_count;
    HDC m_screen, m_dc;
    HBITMAP m_dib;
    HGDIOBJ m_old;
    DWORD* m_bits;
};

// Captures w x h pixels of the screen at (x, y).
std::vector<DWORD> CaptureScreen(int x, int y, int w, int h)
{
    Canvas canvas(w, h);
    BitBlt(canvas.Dc(), 0, 0, w, h, canvas.Screen(), x, y, SRCCOPY);
    return canvas.Pixels();
}

// Draws a system icon at its natural size on a background of one colour.
std::vector<DWORD> RenderIcon(HICON icon, int w, int h, DWORD background)
{
    Canvas canvas(w, h);
    canvas.Fill(background);
    DrawIconEx(canvas.Dc(), 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    return canvas.Pixels();
}

long long Distance(const std::vector<DWORD>& a, const std::vector<DWORD>& b)
{
    long long sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            int d = (int)((a[i] >> shift) & 0xFF) - (int)((b[i] >> shift) & 0xFF);
            sum += d < 0 ? -d : d;
        }
    return sum;
}

std::wstring IconKind(HWND box, std::wstring* method)
{
    *method = L"handle";
    HWND stat = IconStatic(box);
    if (!stat)
        return L"none";
    HICON shown = (HICON)SendMessageW(stat, STM_GETICON, 0, 0);
    if (!shown)
        return L"none";
    for (const KnownIcon& known : kIcons)
        if (LoadIconW(nullptr, known.id) == shown)
            return known.name;
    *method = L"pixels";

    // Pixels. The static draws its icon at its top-left corner at the icon's natural size.
    int w = GetSystemMetrics(SM_CXICON), h = GetSystemMetrics(SM_CYICON);
    RECT rc;
    GetWindowRect(stat, &rc);
    if (rc.right - rc.left < w || rc.bottom - rc.top < h)
        return L"unknown";
    rc.right = rc.left + w;
    rc.bottom = rc.top + h;
    // The screen shows the icon only where no window above the box covers it.
    for (HWND above : TopLevelWindows()) {
        if (above == box)
            break;
        RECT other, overlap;
        if (IsWindowVisible(above) && GetWindowRect(above, &other) && IntersectRect(&overlap, &other, &rc))
            return L"covered";
    }
    DWORD background = GetSysColor(COLOR_3DFACE);
    background = ((background & 0xFF) << 16) | (background & 0xFF00) | ((background >> 16) & 0xFF);
    std::vector<std::vector<DWORD>> references;
    for (const KnownIcon& known : kIcons)
        references.push_back(RenderIcon(LoadIconW(nullptr, known.id), w, h, background));
    // A box that has just opened may not be painted yet: look again for a moment.
    for (DWORD start = GetTickCount(); GetTickCount() - start < 1000; Sleep(20)) {
        std::vector<DWORD> seen = CaptureScreen(rc.left, rc.top, w, h);
        long long best = -1, second = -1;
        size_t bestIndex = 0;
        for (size_t i = 0; i < references.size(); ++i) {
            long long d = Distance(seen, references[i]);
            if (best < 0 || d < best) {
                second = best;
                best = d;
                bestIndex = i;
            } else if (second < 0 || d < second) {
                second = d;
            }
        }
        // Accept only a clear winner: near-identical to one icon, far from the others.
        long long pixelBudget = (long long)w * h * 3 * 255;
        if (best <= pixelBudget / 50 && second >= best * 4)
            return kIcons[bestIndex].name;
    }
    return L"unknown";
}

// ---- Message boxes

void DescribeMessageBox(HWND box)
{
    KeyValue(L"hwnd", HexHandle(box));
    KeyValue(L"caption", WindowText(box));
    KeyValue(L"text", WindowText(MessageBoxTextStatic(box)));
    HWND owner = GetWindow(box, GW_OWNER);
    KeyValue(L"owner", HexHandle(owner));
    KeyValue(L"owner_caption", owner ? WindowText(owner) : L"");
    std::wstring method;
    KeyValue(L"icon", IconKind(box, &method));
    KeyValue(L"icon_by", method);
    std::wstring buttons;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassName(child) != L"Button" || !IsWindowVisible(child))
            continue;
        if (!buttons.empty())
            buttons += L",";
        buttons += Number(GetDlgCtrlID(child)) + L":" + WindowText(child);
    }
    KeyValue(L"buttons", buttons);
    // Where the box and its OK stand on the screen as Wine has them (a click goes where Wine
    // believes they are).
    POINT client = {0, 0};
    ClientToScreen(box, &client);
    KeyValue(L"client_x", std::to_wstring(client.x));
    KeyValue(L"client_y", std::to_wstring(client.y));
    RECT ok;
    HWND okButton = GetDlgItem(box, IDOK);
    if (okButton != NULL && GetWindowRect(okButton, &ok))
        KeyValue(L"ok_rect", std::to_wstring(ok.left) + L" " + std::to_wstring(ok.top) + L" " +
                                 std::to_wstring(ok.right - ok.left) + L" " + std::to_wstring(ok.bottom - ok.top));
}

// Topmost visible message box whose caption starts with prefix and that is not excluded.
HWND FindMessageBox(const std::wstring& prefix, const std::vector<HWND>& exclude)
{
    for (HWND hwnd : TopLevelWindows()) {
        if (!IsWindowVisible(hwnd) || !IsMessageBox(hwnd))
            continue;
        bool excluded = false;
        for (HWND other : exclude)
            excluded = excluded || other == hwnd;
        if (!excluded && StartsWith(WindowText(hwnd), prefix))
            return hwnd;
    }
    return nullptr;
}

// ---- Commands

struct Command;

struct Args {
    const Command& command;
    int count;
    wchar_t** values;
    const wchar_t* at(int i) const { return i < count ? values[i] : nullptr; }
};

// The usage text, made from the table of commands at the end of the file.
int Usage(const std::wstring& why = L"");

// The complaint of a command called with the wrong arguments: what they should be.
int BadArgs(const Args& a, const wchar_t* why = nullptr);

bool ArgHandle(const Args& a, int i, HWND* hwnd)
{
    unsigned long long v;
    if (!ParseNumber(a.at(i), &v))
        return false;
    *hwnd = (HWND)(ULONG_PTR)v;
    return true;
}

bool ArgNumber(const Args& a, int i, unsigned long long* v, unsigned long long fallback)
{
    if (!a.at(i)) {
        *v = fallback;
        return true;
    }
    return ParseNumber(a.at(i), v);
}

// Parses "--not <hwnd>" pairs from position i on.
bool ArgExcludes(const Args& a, int i, std::vector<HWND>* exclude)
{
    for (; i < a.count; i += 2) {
        HWND hwnd;
        if (wcscmp(a.at(i), L"--not") != 0 || !ArgHandle(a, i + 1, &hwnd))
            return false;
        exclude->push_back(hwnd);
    }
    return true;
}

// The window that argument i names, which must still exist. Returns 0 with *hwnd set, or the
// status to exit with: 2 (usage) when the argument is no handle, 1 when there is no such window.
int ArgWindow(const Args& a, int i, HWND* hwnd)
{
    *hwnd = nullptr;
    if (!ArgHandle(a, i, hwnd))
        return BadArgs(a);
    if (!IsWindow(*hwnd))
        return Fail(HexHandle(*hwnd) + L" is no window");
    return 0;
}

// Arguments "<hwnd> <number>": the window, which must still exist, and the number. Returns 0, or
// the status to exit with, as ArgWindow.
int ArgWindowAndNumber(const Args& a, HWND* hwnd, unsigned long long* number)
{
    *hwnd = nullptr;
    *number = 0;
    if (!a.at(2) || !ParseNumber(a.at(2), number))
        return BadArgs(a);
    return ArgWindow(a, 1, hwnd);
}

// Arguments "<hwnd> <ctrl-id>": the control with that id in the window. Returns 0, or the status
// to exit with, as ArgWindow.
int ArgControl(const Args& a, HWND* control)
{
    HWND dialog;
    unsigned long long id;
    *control = nullptr;
    if (int status = ArgWindowAndNumber(a, &dialog, &id))
        return status;
    *control = GetDlgItem(dialog, (int)id);
    if (!*control)
        return Fail(L"no control " + Number(id) + L" in " + HexHandle(dialog));
    return 0;
}

const DWORD kPollMs = 5;

// Checks met() every interval until it holds (true) or ms have passed (false); the last check
// comes after the bound, so a condition met just in time still counts.
template <typename Condition>
bool PollFor(unsigned long long ms, DWORD interval, Condition met)
{
    for (DWORD start = GetTickCount();; Sleep(interval)) {
        if (met())
            return true;
        if (GetTickCount() - start >= ms)
            return false;
    }
}

// A waiting command says so on stderr once it watches, so that a script can start it first and
// then act (copy, press) without missing a quick window.
void SayWaiting()
{
    WriteBytes("waiting\n", stderr);
}

// Waits up to ms for the window to be destroyed. Polled finely: dismiss reports how long it took.
bool WaitGone(HWND hwnd, unsigned long long ms)
{
    return PollFor(ms, 2, [hwnd] { return !IsWindow(hwnd); });
}

int CmdList(const Args&)
{
    for (HWND hwnd : TopLevelWindows()) {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        Line(HexHandle(hwnd) + L" " + Number(pid) + L" " + (IsWindowVisible(hwnd) ? L"1" : L"0") + L" " +
             (IsIconic(hwnd) ? L"1" : L"0") + L" " + ClassName(hwnd) + L" " + Escape(WindowText(hwnd)));
    }
    return 0;
}

int CmdFind(const Args& a)
{
    if (!a.at(1))
        return BadArgs(a);
    HWND hwnd = FindByCaption(a.at(1));
    if (!hwnd)
        return Fail(std::wstring(L"no window \"") + a.at(1) + L"\"");
    Line(HexHandle(hwnd));
    return 0;
}

int CmdWaitWindow(const Args& a)
{
    unsigned long long ms;
    if (!a.at(1) || !ArgNumber(a, 2, &ms, 5000))
        return BadArgs(a);
    SayWaiting();
    HWND hwnd = nullptr;
    if (!PollFor(ms, kPollMs, [&] { return (hwnd = FindByCaption(a.at(1))) != nullptr; }))
        return Fail(std::wstring(L"no window \"") + a.at(1) + L"\" within " + Number(ms) + L" ms");
    WriteUtf8(L"found_at=" + FormatTime(UnixNow()) + L"\n", stderr);
    Line(HexHandle(hwnd));
    return 0;
}

int CmdWaitGone(const Args& a)
{
    HWND hwnd;
    unsigned long long ms;
    if (!ArgHandle(a, 1, &hwnd) || !ArgNumber(a, 2, &ms, 5000))
        return BadArgs(a);
    if (!WaitGone(hwnd, ms))
        return Fail(L"window " + HexHandle(hwnd) + L" still exists after " + Number(ms) + L" ms");
    return 0;
}

int CmdMsgBox(const Args& a)
{
    HWND hwnd;
    if (!ArgHandle(a, 1, &hwnd))
        return BadArgs(a);
    if (!IsWindow(hwnd) || !IsMessageBox(hwnd))
        return Fail(HexHandle(hwnd) + L" is not a message box");
    DescribeMessageBox(hwnd);
    return 0;
}

int CmdWaitMsgBox(const Args& a)
{
    unsigned long long ms;
    std::vector<HWND> exclude;
    if (!a.at(1) || !ArgNumber(a, 2, &ms, 5000) || !ArgExcludes(a, 3, &exclude))
        return BadArgs(a);
    SayWaiting();
    HWND box = nullptr;
    double seen = 0;
    auto found = [&] {
        box = FindMessageBox(a.at(1), exclude);
        seen = UnixNow();
        return box != nullptr;
    };
    if (!PollFor(ms, kPollMs, found))
        return Fail(std::wstring(L"no message box \"") + a.at(1) + L"...\" within " + Number(ms) + L" ms");
    // A box is findable a moment before its controls are filled in.
    Sleep(20);
    DescribeMessageBox(box);
    KeyValue(L"found_at", FormatTime(seen));
    return 0;
}

int CmdNoMsgBox(const Args& a)
{
    unsigned long long ms;
    std::vector<HWND> exclude;
    if (!a.at(1) || !a.at(2) || !ArgNumber(a, 2, &ms, 0) || !ArgExcludes(a, 3, &exclude))
        return BadArgs(a);
    HWND box = nullptr;
    if (!PollFor(ms, kPollMs, [&] { return (box = FindMessageBox(a.at(1), exclude)) != nullptr; }))
        return 0;
    Sleep(20);
    DescribeMessageBox(box);
    return Fail(L"unexpected message box");
}

int CmdInfo(const Args& a)
{
    HWND hwnd;
    if (int status = ArgWindow(a, 1, &hwnd))
        return status;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    RECT rc;
    GetWindowRect(hwnd, &rc);
    KeyValue(L"caption", WindowText(hwnd));
    KeyValue(L"class", ClassName(hwnd));
    KeyValue(L"pid", Number(pid));
    KeyValue(L"owner", HexHandle(GetWindow(hwnd, GW_OWNER)));
    KeyValue(L"visible", IsWindowVisible(hwnd) ? L"1" : L"0");
    KeyValue(L"iconic", IsIconic(hwnd) ? L"1" : L"0");
    KeyValue(L"enabled", IsWindowEnabled(hwnd) ? L"1" : L"0");
    KeyValue(L"foreground", GetForegroundWindow() == hwnd ? L"1" : L"0");
    wchar_t buf[32];
    swprintf(buf, 32, L"0x%08lx", (unsigned long)GetWindowLongW(hwnd, GWL_STYLE));
    KeyValue(L"style", buf);
    swprintf(buf, 32, L"0x%08lx", (unsigned long)GetWindowLongW(hwnd, GWL_EXSTYLE));
    KeyValue(L"exstyle", buf);
    KeyValue(L"x", std::to_wstring(rc.left));
    KeyValue(L"y", std::to_wstring(rc.top));
    KeyValue(L"w", std::to_wstring(rc.right - rc.left));
    KeyValue(L"h", std::to_wstring(rc.bottom - rc.top));
    POINT client = {0, 0};
    ClientToScreen(hwnd, &client);
    KeyValue(L"client_x", std::to_wstring(client.x));
    KeyValue(L"client_y", std::to_wstring(client.y));
    return 0;
}

int CmdChildren(const Args& a)
{
    HWND hwnd;
    if (int status = ArgWindow(a, 1, &hwnd))
        return status;
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t style[16];
        swprintf(style, 16, L"0x%08lx", (unsigned long)GetWindowLongW(child, GWL_STYLE));
        Line(Number((unsigned)GetDlgCtrlID(child)) + L" " + ClassName(child) + L" " + style + L" " +
             (IsWindowEnabled(child) ? L"1" : L"0") + L" " + (IsWindowVisible(child) ? L"1" : L"0") + L" " +
             Escape(WindowText(child)));
    }
    return 0;
}

int CmdIsEnabled(const Args& a)
{
    HWND hwnd;
    unsigned long long id = 0;
    if (!ArgHandle(a, 1, &hwnd) || (a.at(2) && !ParseNumber(a.at(2), &id)))
        return BadArgs(a);
    HWND target = a.at(2) ? GetDlgItem(hwnd, (int)id) : hwnd;
    if (!target || !IsWindow(target))
        return Fail(L"no such window or control");
    Line(IsWindowEnabled(target) ? L"1" : L"0");
    return 0;
}

int CmdIsIconic(const Args& a)
{
    HWND hwnd;
    if (int status = ArgWindow(a, 1, &hwnd))
        return status;
    Line(IsIconic(hwnd) ? L"1" : L"0");
    return 0;
}

int CmdForeground(const Args&)
{
    HWND hwnd = GetForegroundWindow();
    Line(HexHandle(hwnd) + L" " + Escape(hwnd ? WindowText(hwnd) : L""));
    return 0;
}

int CmdPress(const Args& a)
{
    HWND button;
    if (int status = ArgControl(a, &button))
        return status;
    PostMessageW(button, BM_CLICK, 0, 0);
    return 0;
}

// Presses OK and waits for the box to go: one call instead of two, and the time it took, which
// shows whether closing a window makes Wine wait for a window manager.
int CmdDismiss(const Args& a)
{
    HWND hwnd;
    unsigned long long ms;
    if (!ArgHandle(a, 1, &hwnd) || !ArgNumber(a, 2, &ms, 5000))
        return BadArgs(a);
    HWND ok = GetDlgItem(hwnd, IDOK);
    if (!ok)
        return Fail(L"no OK button in " + HexHandle(hwnd));
    double pressed = UnixNow();
    PostMessageW(ok, BM_CLICK, 0, 0);
    if (!WaitGone(hwnd, ms))
        return Fail(L"window " + HexHandle(hwnd) + L" still exists " + Number(ms) + L" ms after OK");
    wchar_t buf[32];
    swprintf(buf, 32, L"%.1f", (UnixNow() - pressed) * 1000);
    KeyValue(L"gone_after_ms", buf);
    return 0;
}

int CmdControlRect(const Args& a)
{
    HWND control;
    if (int status = ArgControl(a, &control))
        return status;
    RECT rc;
    if (!GetWindowRect(control, &rc))
        return Fail(L"control " + HexHandle(control) + L" is gone");
    Line(std::to_wstring(rc.left) + L" " + std::to_wstring(rc.top) + L" " + std::to_wstring(rc.right - rc.left) + L" " +
         std::to_wstring(rc.bottom - rc.top));
    return 0;
}

// Windows of a process, top-level and child: the USER objects that a leak of windows would show.
unsigned long long CountWindows(DWORD pid)
{
    struct Count {
        DWORD pid;
        unsigned long long n;
    } count = {pid, 0};
    auto countChild = [](HWND, LPARAM param) -> BOOL {
        ++reinterpret_cast<Count*>(param)->n;
        return TRUE;
    };
    for (HWND hwnd : TopLevelWindows()) {
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner != pid)
            continue;
        ++count.n;
        EnumChildWindows(hwnd, countChild, (LPARAM)&count);
    }
    return count.n;
}

// The system's own accounts of a process (handles, private bytes), as Task Manager shows them.
bool SystemAccount(DWORD pid, unsigned long long* handles, unsigned long long* privateBytes)
{
    typedef LONG(WINAPI * Query)(int, void*, ULONG, ULONG*);
    Query query = (Query)(void*)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation");
    if (!query)
        return false;
    std::vector<BYTE> buffer(1 << 20);
    ULONG size = 0;
    const int kSystemProcessInformation = 5;
    if (query(kSystemProcessInformation, buffer.data(), (ULONG)buffer.size(), &size) < 0)
        return false;
    for (size_t offset = 0;;) {
        const SYSTEM_PROCESS_INFORMATION* info = (const SYSTEM_PROCESS_INFORMATION*)(buffer.data() + offset);
        if ((DWORD)(ULONG_PTR)info->UniqueProcessId == pid) {
            *handles = info->HandleCount;
            *privateBytes = info->PrivatePageCount;
            return true;
        }
        if (info->NextEntryOffset == 0)
            return false;
        offset += info->NextEntryOffset;
    }
}

// What a long-running process holds, to tell a leak from a steady state. Under Wine,
// GetGuiResources answers 0 (gdi, user); windows counts the process's windows instead.
int CmdResources(const Args& a)
{
    unsigned long long pid;
    if (!a.at(1) || !ParseNumber(a.at(1), &pid))
        return BadArgs(a);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, (DWORD)pid);
    if (!process)
        return Fail(L"cannot open process " + Number(pid));
    unsigned long long handles = 0, privateBytes = 0;
    if (!SystemAccount((DWORD)pid, &handles, &privateBytes)) {
        CloseHandle(process);
        return Fail(L"the system has no account of process " + Number(pid));
    }
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(process, &memory, sizeof memory);
    KeyValue(L"handles", Number(handles));
    KeyValue(L"gdi", Number(GetGuiResources(process, GR_GDIOBJECTS)));
    KeyValue(L"user", Number(GetGuiResources(process, GR_USEROBJECTS)));
    KeyValue(L"windows", Number(CountWindows((DWORD)pid)));
    KeyValue(L"private_bytes", Number(privateBytes));
    KeyValue(L"working_set", Number(memory.WorkingSetSize));
    CloseHandle(process);
    return 0;
}

// Watches message boxes come and go over a long run (a soak of many copies) in one process, so
// that no box is missed between two probe calls and none waits for a probe to start.
// The message boxes of a long run: each one logged once when it appears, and with a dismissal
// delay, answered (topmost first, as a user answers the box in front) that long after.
class MessageBoxWatch {
public:
    explicit MessageBoxWatch(const unsigned long long* dismissDelay) : m_dismissDelay(dismissDelay) {}

    // One look at the desktop.
    void Look()
    {
        Forget();
        HWND due = nullptr;
        for (HWND hwnd : TopLevelWindows()) {
            if (!IsWindowVisible(hwnd) || !IsMessageBox(hwnd))
                continue;
            Box& box = Known(hwnd);
            if (m_dismissDelay && !due && !box.pressed && GetTickCount() - box.at >= *m_dismissDelay)
                due = hwnd;
        }
        if (due)
            Press(due);
    }

private:
    struct Box {
        HWND hwnd;
        DWORD at; // GetTickCount when it was logged
        bool pressed;
    };

    // Boxes that have gone, so that a handle used again counts as a new box.
    void Forget()
    {
        for (size_t i = 0; i < m_open.size();)
            if (IsWindow(m_open[i].hwnd) && IsWindowVisible(m_open[i].hwnd))
                ++i;
            else
                m_open.erase(m_open.begin() + i);
    }

    Box& Known(HWND hwnd)
    {
        for (Box& box : m_open)
            if (box.hwnd == hwnd)
                return box;
        double seen = UnixNow();
        // A box is findable a moment before its controls are filled in.
        Sleep(20);
        Line(FormatTime(seen) + L"\t" + HexHandle(hwnd) + L"\t" + Escape(WindowText(hwnd)) + L"\t" +
             Escape(WindowText(MessageBoxTextStatic(hwnd))));
        m_open.push_back({hwnd, GetTickCount(), false});
        return m_open.back();
    }

    void Press(HWND hwnd)
    {
        HWND ok = GetDlgItem(hwnd, IDOK);
        if (!ok)
            return;
        PostMessageW(ok, BM_CLICK, 0, 0);
        for (Box& box : m_open)
            box.pressed = box.pressed || box.hwnd == hwnd;
        Line(L"dismissed\t" + HexHandle(hwnd));
    }

    const unsigned long long* m_dismissDelay; // null: the boxes are only logged
    std::vector<Box> m_open;
};

int CmdWatchMsgBoxes(const Args& a)
{
    unsigned long long ms, dismissDelay = 0;
    bool dismiss = false;
    const wchar_t* stopFile = nullptr;
    if (!a.at(1) || !ParseNumber(a.at(1), &ms))
        return BadArgs(a);
    for (int i = 2; i < a.count; i += 2) {
        if (wcscmp(a.at(i), L"--dismiss") == 0 && a.at(i + 1) && ParseNumber(a.at(i + 1), &dismissDelay))
            dismiss = true;
        else if (wcscmp(a.at(i), L"--stop") == 0 && a.at(i + 1))
            stopFile = a.at(i + 1);
        else
            return BadArgs(a);
    }
    MessageBoxWatch watch(dismiss ? &dismissDelay : nullptr);
    SayWaiting();
    for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(kPollMs)) {
        if (stopFile && GetFileAttributesW(stopFile) != INVALID_FILE_ATTRIBUTES)
            break;
        watch.Look();
    }
    return 0;
}

int CmdSysCommand(const Args& a)
{
    HWND hwnd;
    unsigned long long cmd;
    if (int status = ArgWindowAndNumber(a, &hwnd, &cmd))
        return status;
    PostMessageW(hwnd, WM_SYSCOMMAND, (WPARAM)cmd, 0);
    return 0;
}

int CmdKey(const Args& a)
{
    HWND hwnd;
    unsigned long long vk;
    if (int status = ArgWindowAndNumber(a, &hwnd, &vk))
        return status;
    UINT scan = MapVirtualKeyW((UINT)vk, MAPVK_VK_TO_VSC);
    PostMessageW(hwnd, WM_KEYDOWN, (WPARAM)vk, 1 | (scan << 16));
    PostMessageW(hwnd, WM_KEYUP, (WPARAM)vk, 1 | (scan << 16) | 0xC0000000);
    return 0;
}

int CmdClose(const Args& a)
{
    HWND hwnd;
    if (int status = ArgWindow(a, 1, &hwnd))
        return status;
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return 0;
}

int CmdAcp(const Args&)
{
    Line(L"acp=" + Number(GetACP()) + L" oemcp=" + Number(GetOEMCP()));
    return 0;
}

// ---- Scale

// The functions of Windows 10 (1607) on, looked up so that the probe still starts where they are
// missing: a null pointer then.
template <class F>
F User32Function(const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// The probe measures in the screen's own pixels, whatever the awareness of the program it looks
// at: a probe the system scaled would see a DPI-aware program's windows at 96 dpi's sizes.
void BecomeDpiAware()
{
    auto setContext = User32Function<BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT)>("SetProcessDpiAwarenessContext");
    if (!setContext || !setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
        SetProcessDPIAware();
}

std::wstring AwarenessName(DPI_AWARENESS_CONTEXT context)
{
    auto equal =
        User32Function<BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT)>("AreDpiAwarenessContextsEqual");
    auto awareness =
        User32Function<DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT)>("GetAwarenessFromDpiAwarenessContext");
    if (!context || !equal || !awareness)
        return L"unknown";
    if (equal(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
        return L"per-monitor-v2";
    switch (awareness(context)) {
    case DPI_AWARENESS_UNAWARE: return L"unaware";
    case DPI_AWARENESS_SYSTEM_AWARE: return L"system";
    case DPI_AWARENESS_PER_MONITOR_AWARE: return L"per-monitor";
    default: return L"unknown";
    }
}

// How the system scales a window: the awareness it was created with (its thread's, which is its
// process's unless the thread chose another); the dpi the system runs at, as a DPI-aware program
// sees it; and the process's awareness where the system can tell it for another process.
int CmdDpi(const Args& a)
{
    HWND hwnd;
    if (int status = ArgWindow(a, 1, &hwnd))
        return status;
    auto windowContext = User32Function<DPI_AWARENESS_CONTEXT(WINAPI*)(HWND)>("GetWindowDpiAwarenessContext");
    auto systemDpi = User32Function<UINT(WINAPI*)()>("GetDpiForSystem");
    auto processContext = User32Function<DPI_AWARENESS_CONTEXT(WINAPI*)(HANDLE)>("GetDpiAwarenessContextForProcess");
    KeyValue(L"window_awareness", AwarenessName(windowContext ? windowContext(hwnd) : nullptr));
    KeyValue(L"system_dpi", systemDpi ? Number(systemDpi()) : L"unknown");
    std::wstring process = L"unknown";
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (HANDLE handle = processContext ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid) : nullptr) {
        process = AwarenessName(processContext(handle));
        CloseHandle(handle);
    }
    KeyValue(L"process_awareness", process);
    return 0;
}

// What a user would see wrong in a dialog's or message box's layout: a visible control that
// sticks out of the client area, two visible controls that overlap, a text that does not fit its
// control. Texts are measured in the font the window draws them in: a message box's is the
// system's message font; a dialog's is the one its template names, given as face and points
// (another process's font handle cannot be used here).
int CmdLayout(const Args& a)
{
    HWND hwnd;
    if (int status = ArgWindow(a, 1, &hwnd))
        return status;
    HFONT font = nullptr;
    auto forDpi = User32Function<BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT)>("SystemParametersInfoForDpi");
    auto systemDpi = User32Function<UINT(WINAPI*)()>("GetDpiForSystem");
    const UINT dpi = systemDpi ? systemDpi() : 96;
    if (a.at(2)) {
        unsigned long long points;
        if (!a.at(3) || !ParseNumber(a.at(3), &points))
            return BadArgs(a);
        LOGFONTW lf = {};
        lf.lfHeight = -MulDiv((int)points, (int)dpi, 72);
        lf.lfCharSet = DEFAULT_CHARSET;
        wcsncpy(lf.lfFaceName, a.at(2), LF_FACESIZE - 1);
        font = CreateFontIndirectW(&lf);
    } else if (IsMessageBox(hwnd)) {
        NONCLIENTMETRICSW metrics = {};
        metrics.cbSize = sizeof metrics;
        if (forDpi ? forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)
                   : SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
            font = CreateFontIndirectW(&metrics.lfMessageFont);
    } else {
        return BadArgs(a, L"layout <hwnd> <face> <points>: a dialog's font must be given");
    }
    RECT client;
    GetClientRect(hwnd, &client);
    struct Control {
        HWND hwnd;
        RECT rect;
        std::wstring name;
    };
    std::vector<Control> controls;
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child))
            continue;
        RECT r;
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&r), 2);
        controls.push_back({child, r,
                            ClassName(child) + L" " + Number((unsigned)GetDlgCtrlID(child)) + L" \"" +
                                Escape(WindowText(child)) + L"\""});
    }
    int problems = 0;
    auto problem = [&](const std::wstring& text) {
        Line(text);
        ++problems;
    };
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, font ? (HGDIOBJ)font : GetStockObject(DEFAULT_GUI_FONT));
    for (size_t i = 0; i < controls.size(); ++i) {
        const Control& c = controls[i];
        RECT inside;
        if (!IntersectRect(&inside, &c.rect, &client) || !EqualRect(&inside, &c.rect))
            problem(L"outside: " + c.name);
        for (size_t j = i + 1; j < controls.size(); ++j) {
            RECT both;
            if (IntersectRect(&both, &c.rect, &controls[j].rect))
                problem(L"overlap: " + c.name + L" and " + controls[j].name);
        }
        const DWORD style = (DWORD)GetWindowLongW(c.hwnd, GWL_STYLE);
        const std::wstring text = WindowText(c.hwnd);
        const std::wstring cls = ClassName(c.hwnd);
        const int width = c.rect.right - c.rect.left, height = c.rect.bottom - c.rect.top;
        RECT needs = {0, 0, width, 0};
        if (text.empty())
            continue;
        if (_wcsicmp(cls.c_str(), L"Static") == 0 && (style & SS_TYPEMASK) <= SS_RIGHT) {
            // Wrapped at the control's width, as the static draws it.
            DrawTextW(dc, text.c_str(), -1, &needs,
                      DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0));
        } else if (_wcsicmp(cls.c_str(), L"Button") == 0) {
            // One line, with room for the button's edge on both sides.
            DrawTextW(dc, text.c_str(), -1, &needs, DT_CALCRECT | DT_SINGLELINE);
            needs.right += 2 * GetSystemMetrics(SM_CXEDGE);
            needs.bottom += 2 * GetSystemMetrics(SM_CYEDGE);
        } else {
            continue;
        }
        if (needs.right > width || needs.bottom > height)
            problem(L"text cut: " + c.name + L" needs " + Number(needs.right) + L"x" + Number(needs.bottom) +
                    L", has " + Number(width) + L"x" + Number(height));
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    if (font)
        DeleteObject(font);
    if (problems == 0)
        Line(L"ok: " + Number(controls.size()) + L" controls at " + Number(dpi) + L" dpi");
    return problems == 0 ? 0 : 1;
}

int CmdClipboard(const Args&)
{
    // Retry briefly: the program under test opens the clipboard on every tick.
    bool open = false;
    for (int i = 0; i < 100 && !(open = OpenClipboard(nullptr)); ++i)
        Sleep(10);
    if (!open)
        return Fail(L"clipboard held open by another program");
    std::wstring bytes, wide;
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
        const unsigned char* p = (const unsigned char*)GlobalLock(h);
        for (; p && *p; ++p) {
            wchar_t buf[8];
            if (*p < 0x20 || *p >= 0x7F || *p == '\\')
                swprintf(buf, 8, L"\\x%02X", *p);
            else
                swprintf(buf, 8, L"%c", *p);
            bytes += buf;
        }
        GlobalUnlock(h);
    }
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        const wchar_t* p = (const wchar_t*)GlobalLock(h);
        if (p)
            wide = p;
        GlobalUnlock(h);
    }
    CloseClipboard();
    Line(L"text=" + bytes);
    KeyValue(L"unicode", wide);
    return 0;
}

// Reads the clipboard's text as Unicode: 1 with text, 0 without (empty, or other formats only),
// -1 when the clipboard is held open by another program.
int ClipboardUnicode(std::wstring* text)
{
    text->clear();
    if (!OpenClipboard(nullptr))
        return -1;
    int result = 0;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        if (const wchar_t* p = (const wchar_t*)GlobalLock(h)) {
            *text = p;
            result = 1;
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return result;
}

// Waits until the clipboard holds the text ("" waits for no text at all). Between changes it only
// watches the sequence number, so it does not keep opening the clipboard under a program that
// polls it.
// Wine imports an X11 copy into the Windows clipboard once, as the X11 clipboard changes owner,
// and drops it if another program has the clipboard open at that moment. So a wait that follows a
// copy (--since: the sequence number from before it) opens the clipboard only once the number has
// moved on, when Wine's import has begun.
int CmdClipboardSequence(const Args&)
{
    Line(Number(GetClipboardSequenceNumber()));
    return 0;
}

int CmdWaitClipboard(const Args& a)
{
    unsigned long long ms, since = 0;
    const bool hasSince = a.at(3) && wcscmp(a.at(3), L"--since") == 0;
    if (!a.at(1) || !ArgNumber(a, 2, &ms, 5000) || (a.at(3) && !hasSince) ||
        (hasSince && (!a.at(4) || !ParseNumber(a.at(4), &since) || a.at(5))))
        return BadArgs(a);
    SayWaiting();
    DWORD seen = (DWORD)since;
    bool first = !hasSince;
    double at = 0;
    auto holdsText = [&] {
        DWORD sequence = GetClipboardSequenceNumber();
        if (!first && sequence == seen)
            return false;
        std::wstring text;
        int read = ClipboardUnicode(&text);
        // Taken after the read: opening the clipboard may itself fetch a new X11 selection.
        at = UnixNow();
        if (read < 0)
            return false; // held open by another program: read it next time
        first = false;
        seen = sequence;
        return text == a.at(1);
    };
    if (!PollFor(ms, 2, holdsText))
        return Fail(std::wstring(L"the clipboard did not get \"") + a.at(1) + L"\" within " + Number(ms) + L" ms");
    KeyValue(L"found_at", FormatTime(at));
    return 0;
}

// The clipboard's text, offered as many Windows programs copy: with delayed rendering, so that
// the text is handed over (WM_RENDERFORMAT) only when a program asks for it. The moment of the
// first read is thus seen from outside the reader, and whether it opened the clipboard for a
// window of its own (Wine's bridge to the X11 clipboard does) or for its task alone. One offer per
// process.
class ClipboardOffer {
public:
    explicit ClipboardOffer(const std::wstring& text)
    {
        int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
        m_bytes.resize(n > 0 ? n : 1);
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &m_bytes[0], n, nullptr, nullptr);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VoltaroProbeClipboardOffer";
        RegisterClassW(&wc);
        s_current = this;
        m_window = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    }
    ~ClipboardOffer()
    {
        // Still the owner: the text is rendered now (WM_RENDERALLFORMATS), so it stays readable.
        if (m_window)
            DestroyWindow(m_window);
        s_current = nullptr;
    }
    ClipboardOffer(const ClipboardOffer&) = delete;
    ClipboardOffer& operator=(const ClipboardOffer&) = delete;

    // Takes the clipboard, with CF_TEXT to be rendered when asked for.
    bool Offer()
    {
        if (!m_window || !PollFor(1000, 10, [&] { return OpenClipboard(m_window) != FALSE; }))
            return false;
        EmptyClipboard();
        SetClipboardData(CF_TEXT, nullptr);
        CloseClipboard();
        m_offered = true;
        return true;
    }

    // Dispatches this thread's messages for up to ms, until the text has been read or the
    // clipboard taken over.
    void WaitForRead(unsigned long long ms)
    {
        for (DWORD start = GetTickCount(); !m_read && !m_replaced && GetTickCount() - start < ms;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
        }
    }

    // Waits until the reader has closed the clipboard again: an open of our own succeeds.
    bool WaitReaderDone(unsigned long long ms)
    {
        return PollFor(ms, 1, [&] {
            if (!OpenClipboard(m_window))
                return false;
            CloseClipboard();
            return true;
        });
    }

    bool Read() const { return m_read; }
    bool Replaced() const { return m_replaced; }
    double ReadAt() const { return m_readAt; }
    HWND Reader() const { return m_reader; }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        ClipboardOffer* self = s_current;
        switch (message) {
        case WM_RENDERFORMAT:
            // The reader has the clipboard open and waits in GetClipboardData.
            if (self && wParam == CF_TEXT) {
                if (!self->m_read) {
                    self->m_read = true;
                    self->m_readAt = UnixNow();
                    self->m_reader = GetOpenClipboardWindow();
                }
                self->Render();
            }
            return 0;
        case WM_RENDERALLFORMATS:
            if (self && OpenClipboard(hwnd)) {
                if (GetClipboardOwner() == hwnd)
                    self->Render();
                CloseClipboard();
            }
            return 0;
        case WM_DESTROYCLIPBOARD:
            if (self && self->m_offered)
                self->m_replaced = true;
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    void Render()
    {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, m_bytes.size());
        if (!block)
            return;
        memcpy(GlobalLock(block), m_bytes.data(), m_bytes.size());
        GlobalUnlock(block);
        if (!SetClipboardData(CF_TEXT, block))
            GlobalFree(block);
    }

    static ClipboardOffer* s_current;
    std::string m_bytes; // the text in the ANSI code page, terminator included
    HWND m_window = nullptr;
    bool m_offered = false;
    bool m_read = false;
    bool m_replaced = false;
    double m_readAt = 0;
    HWND m_reader = nullptr;
};

ClipboardOffer* ClipboardOffer::s_current = nullptr;

int CmdOfferClipboard(const Args& a)
{
    unsigned long long ms;
    if (!a.at(1) || !ArgNumber(a, 2, &ms, 5000))
        return BadArgs(a);
    ClipboardOffer offer(a.at(1));
    if (!offer.Offer())
        return Fail(L"cannot take the clipboard");
    SayWaiting();
    offer.WaitForRead(ms);
    if (offer.Replaced() && !offer.Read())
        return Fail(L"another program replaced the clipboard before any read it");
    if (!offer.Read())
        return Fail(L"no program read the clipboard's text within " + Number(ms) + L" ms");
    if (!offer.WaitReaderDone(ms))
        return Fail(L"the reader kept the clipboard open");
    KeyValue(L"read_at", FormatTime(offer.ReadAt()));
    KeyValue(L"reader", HexHandle(offer.Reader()));
    return 0;
}

int CmdShowMsgBox(const Args& a)
{
    if (!a.at(1) || !a.at(2) || !a.at(3))
        return BadArgs(a);
    UINT type = 0;
    std::wstring icon = a.at(3);
    if (icon == L"question")
        type = MB_ICONQUESTION;
    else if (icon == L"error")
        type = MB_ICONERROR;
    else if (icon == L"exclamation")
        type = MB_ICONEXCLAMATION;
    else if (icon == L"information")
        type = MB_ICONINFORMATION;
    else
        return BadArgs(a, L"icon: question, error, exclamation or information");
    HWND owner = a.at(4) ? FindByCaption(a.at(4)) : nullptr;
    MessageBoxW(owner, a.at(2), a.at(1), MB_OK | type);
    return 0;
}

// ---- The table of commands

// The usage text's sections, in its order.
enum class Group { Finding, MessageBoxes, State, Acting, Environment, LongRuns, ForPeople };
const wchar_t* const kGroupHeadings[] = {
    L"Finding windows (top-level, visible):",
    L"Message boxes (class #32770, one text static with id 0xFFFF, buttons, an icon static):",
    L"Window state:",
    L"Acting (all post and return at once, so a modal loop opened in reply never blocks the probe):",
    L"Environment:",
    L"Long runs:",
    L"For people at a terminal (no test or script calls these):",
};

int CmdServe(const Args& a);

struct Command {
    Group group;
    const wchar_t* name;
    const wchar_t* args;
    const wchar_t* help;
    int (*run)(const Args&);
};
const Command kCommands[] = {
    {Group::Finding, L"find", L"<caption>", L"hwnd of the window with exactly this caption", CmdFind},
    {Group::Finding, L"wait-window", L"<caption> [ms=5000]", L"wait for it; prints hwnd (stderr: found_at=<Unix time>)",
     CmdWaitWindow},
    {Group::Finding, L"wait-gone", L"<hwnd> [ms=5000]", L"wait until the window no longer exists", CmdWaitGone},
    {Group::MessageBoxes, L"msgbox", L"<hwnd>", L"describe it (see below)", CmdMsgBox},
    {Group::MessageBoxes, L"wait-msgbox", L"<caption-prefix> [ms=5000] [--not <hwnd>]...",
     L"wait for one whose caption starts with the prefix (\"\" = any), not a listed one; describe it", CmdWaitMsgBox},
    {Group::MessageBoxes, L"no-msgbox", L"<caption-prefix> <ms> [--not <hwnd>]...",
     L"succeed when none appears within ms; else describe it and exit 1", CmdNoMsgBox},
    {Group::State, L"info", L"<hwnd>",
     L"key=value: caption class pid owner visible iconic enabled foreground style exstyle x y w h client_x client_y",
     CmdInfo},
    {Group::State, L"children", L"<hwnd>", L"a line per child: id class style enabled visible text", CmdChildren},
    {Group::State, L"is-enabled", L"<hwnd> [ctrl-id]", L"1 or 0 (the window itself without ctrl-id)", CmdIsEnabled},
    {Group::State, L"is-iconic", L"<hwnd>", L"1 or 0", CmdIsIconic},
    {Group::State, L"control-rect", L"<hwnd> <ctrl-id>", L"screen rectangle of a control: x y w h", CmdControlRect},
    {Group::State, L"layout", L"<hwnd> [<face> <points>]",
     L"what is wrong in its layout, a line each: control outside, overlap, text cut (a dialog's font given); "
     L"none: \"ok\"",
     CmdLayout},
    {Group::State, L"resources", L"<pid>", L"what a process holds: handles gdi user windows private_bytes working_set",
     CmdResources},
    {Group::Acting, L"press", L"<hwnd> <ctrl-id>", L"BM_CLICK on a button, as a mouse click would", CmdPress},
    {Group::Acting, L"dismiss", L"<hwnd> [ms=5000]",
     L"press OK (id 1) and wait until the window is gone (this one waits); prints gone_after_ms", CmdDismiss},
    {Group::Acting, L"syscommand", L"<hwnd> <cmd>", L"WM_SYSCOMMAND, cmd decimal or 0x hex (0x10, 0xF060 ...)",
     CmdSysCommand},
    {Group::Acting, L"key", L"<hwnd> <vk>", L"WM_KEYDOWN and WM_KEYUP of a virtual key to the window", CmdKey},
    {Group::Acting, L"close", L"<hwnd>", L"WM_CLOSE", CmdClose},
    {Group::Environment, L"acp", L"", L"the ANSI and OEM code pages: \"acp=1252 oemcp=850\"", CmdAcp},
    {Group::Environment, L"dpi", L"<hwnd>",
     L"how the system scales the window: key=value window_awareness (unaware|system|per-monitor|per-monitor-v2) "
     L"system_dpi process_awareness (unknown where the system cannot tell)",
     CmdDpi},
    {Group::Environment, L"clipboard", L"", L"CF_TEXT bytes (\\xHH escaped) and CF_UNICODETEXT", CmdClipboard},
    {Group::Environment, L"clipboard-sequence", L"", L"the clipboard's sequence number", CmdClipboardSequence},
    {Group::Environment, L"wait-clipboard", L"<text> [ms=5000] [--since <sequence>]",
     L"wait until the clipboard holds the text (\"\": no text); prints found_at. With --since, open the clipboard "
     L"only once its sequence number is no longer that",
     CmdWaitClipboard},
    {Group::Environment, L"offer-clipboard", L"<text> [ms=5000]",
     L"put the text on the clipboard, handed over only when asked for; wait until a program has read it and "
     L"closed the clipboard; prints read_at and reader (the window it opened the clipboard for, 0x0: none)",
     CmdOfferClipboard},
    {Group::LongRuns, L"serve", L"",
     L"answer commands read from stdin, one a line, each answer framed (see below), until stdin ends", CmdServe},
    {Group::LongRuns, L"watch-msgboxes", L"<ms> [--dismiss <delay-ms>] [--stop <file>]",
     L"a line per box that appears, for ms or until the file exists (see below)", CmdWatchMsgBoxes},
    {Group::ForPeople, L"list", L"", L"every top-level window: hwnd pid visible iconic class caption", CmdList},
    {Group::ForPeople, L"foreground", L"", L"hwnd and caption of the foreground window", CmdForeground},
    {Group::ForPeople, L"show-msgbox", L"<caption> <text> <question|error|exclamation|information> [owner-caption]",
     L"show a message box, to try the other commands on", CmdShowMsgBox},
};

const wchar_t kUsageTop[] =
    L"usage: probe <command> [arguments]   (one question per call; handles are 0x... hex)\n"
    L"Exit status 0: answered; 1: not within the bound / no such window (reason on stderr); 2: usage.\n"
    L"The waiting commands (wait-..., watch-msgboxes, offer-clipboard) write \"waiting\" to stderr once they\n"
    L"watch, so a script can start them first and then act (copy, press, start a program) without missing\n"
    L"a quick window or read.\n";

const wchar_t kUsageNotes[] =
    L"\n"
    L"A message box's description is key=value lines: hwnd, caption, text, owner, owner_caption,\n"
    L"icon (question|error|exclamation|information|none|covered|unknown), icon_by (handle|pixels: how\n"
    L"it was told apart; by pixels only a box whose icon no window covers can be told, else\n"
    L"\"covered\"), buttons (id:text,...), client_x and client_y (the client area's screen origin),\n"
    L"ok_rect (OK's screen rectangle: x y w h), found_at (Unix time in seconds when the waiting\n"
    L"command first saw the box).\n"
    L"watch-msgboxes prints found_at, hwnd, caption and text of each box (tab-separated, escaped);\n"
    L"with --dismiss it presses each box's OK that long after it appeared, topmost box first, and\n"
    L"prints \"dismissed <hwnd>\".\n"
    L"serve reads a command a line: its name and arguments separated by tabs, in UTF-8, a tab, a line\n"
    L"feed or a backslash in an argument written \\t, \\n, \\\\. For each it writes \"=probe <status>\n"
    L"<stdout bytes> <stderr bytes>\" and a line feed, then those bytes: what the command would print.\n"
    L"It saves a process start per question (a few tenths of a second under Wine).\n";

std::wstring UsageText()
{
    const size_t kHelpColumn = 40, kWidth = 100;
    std::wstring text = kUsageTop;
    const Command* previous = nullptr;
    for (const Command& c : kCommands) {
        if (!previous || previous->group != c.group)
            text += std::wstring(L"\n") + kGroupHeadings[(int)c.group] + L"\n";
        previous = &c;
        std::wstring call = std::wstring(L"  ") + c.name + (*c.args ? L" " : L"") + c.args;
        // A long call gets its help on the next line; a long help goes on over more lines, all in
        // the help's column.
        const std::wstring indent(kHelpColumn, L' ');
        text += call + (call.size() + 2 > kHelpColumn ? L"\n" + indent : indent.substr(call.size()));
        std::wstring help = c.help;
        while (help.size() > kWidth - kHelpColumn) {
            size_t cut = help.rfind(L' ', kWidth - kHelpColumn);
            text += help.substr(0, cut) + L"\n" + indent;
            help.erase(0, cut + 1);
        }
        text += help + L"\n";
    }
    return text + kUsageNotes;
}

// One line of serve's input: the command's name and arguments, unescaped.
std::vector<std::wstring> ServeArgs(const std::string& line)
{
    std::vector<std::wstring> args;
    std::string field;
    for (size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == '\t') {
            args.push_back(Wide(field));
            field.clear();
        } else if (line[i] == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            field += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            field += line[i];
        }
    }
    return args;
}

int CmdServe(const Args&)
{
    _setmode(_fileno(stdin), _O_BINARY);
    std::string line;
    int c;
    while ((c = fgetc(stdin)) != EOF) {
        if (c != '\n') {
            line += (char)c;
            continue;
        }
        std::vector<std::wstring> args = ServeArgs(line);
        line.clear();
        std::vector<wchar_t*> values;
        for (std::wstring& arg : args)
            values.push_back(&arg[0]);
        g_captured = Captured();
        g_captured.on = true;
        int status = 2;
        const Command* command = nullptr;
        for (const Command& candidate : kCommands)
            if (wcscmp(values[0], candidate.name) == 0 && candidate.run != CmdServe)
                command = &candidate;
        if (command)
            status = command->run(Args{*command, (int)values.size(), values.data()});
        else
            Fail(L"unknown command " + args[0]);
        g_captured.on = false;
        const std::string head = "=probe " + std::to_string(status) + " " + std::to_string(g_captured.out.size()) +
                                 " " + std::to_string(g_captured.err.size()) + "\n";
        WriteBytes(head + g_captured.out + g_captured.err, stdout);
    }
    return 0;
}

int Usage(const std::wstring& why)
{
    if (!why.empty())
        WriteUtf8(L"probe: " + why + L"\n\n", stderr);
    WriteUtf8(UsageText(), stderr);
    return 2;
}

int BadArgs(const Args& a, const wchar_t* why)
{
    return Usage(why ? why : std::wstring(a.command.name) + L" " + a.command.args);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Line ends stay LF, as a Linux script reading our output expects.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (argc < 2)
        return Usage();
    BecomeDpiAware();
    for (const Command& c : kCommands)
        if (wcscmp(argv[1], c.name) == 0)
            return c.run(Args{c, argc - 1, argv + 1});
    if (wcscmp(argv[1], L"help") == 0 || wcscmp(argv[1], L"--help") == 0) {
        WriteUtf8(UsageText());
        return 0;
    }
    return Usage(L"unknown command");
}
