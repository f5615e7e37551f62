// probe.exe - answers one question about the desktop per call, for the end-to-end tests.
//
// The tests drive the real program from outside, as a user would: they put text on the X11
// clipboard and then need to know which windows exist, what a message box says, whether a button
// is enabled, and to press buttons or send system commands. Each call answers one question and
// exits, so a test script can combine calls freely; with a running wineserver a call costs about
// a tenth of a second. The waiting commands poll every few milliseconds inside one call, so a
// test never sleeps on a guess: it waits for a condition with a bound.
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
#include <cwchar>
#include <string>
#include <vector>

#include "MessageBoxRule.h"

namespace {

const wchar_t kUsage[] =
    L"usage: probe <command> [arguments]   (one question per call; handles are 0x... hex)\n"
    L"Exit status 0: answered; 1: not within the bound / no such window (reason on stderr); 2: usage.\n"
    L"wait-window and wait-msgbox write \"waiting\" to stderr once they watch, so a script can\n"
    L"start them first and then act (copy, press) without missing a quick window.\n"
    L"\n"
    L"Finding windows (top-level, visible):\n"
    L"  list                                  every top-level window: hwnd pid visible iconic class caption\n"
    L"  find <caption>                        hwnd of the window with exactly this caption\n"
    L"  wait-window <caption> [ms=5000]       wait for it; prints hwnd (stderr: found_at=<Unix time>)\n"
    L"  wait-gone <hwnd> [ms=5000]            wait until the window no longer exists\n"
    L"  count-windows <pid>                   number of top-level windows of a Windows process id\n"
    L"\n"
    L"Message boxes (class #32770, one text static with id 0xFFFF, buttons, an icon static):\n"
    L"  msgbox <hwnd>                         describe it (see below)\n"
    L"  wait-msgbox <caption-prefix> [ms=5000] [--not <hwnd>]...\n"
    L"                                        wait for a message box whose caption starts with the\n"
    L"                                        prefix (\"\" = any), ignoring the listed ones; describes it\n"
    L"  no-msgbox <caption-prefix> <ms> [--not <hwnd>]...\n"
    L"                                        succeeds when none appears within ms; else describes it\n"
    L"                                        and exits 1\n"
    L"  A description is key=value lines: hwnd, caption, text, owner, owner_caption,\n"
    L"  icon (question|error|exclamation|information|none|covered|unknown), icon_by (handle|\n"
    L"  pixels: how it was told apart; by pixels only a box whose icon no window covers can be\n"
    L"  told, else \"covered\"), buttons (id:text,...),\n"
    L"  found_at (Unix time in seconds when the waiting command first saw the box).\n"
    L"\n"
    L"Window state:\n"
    L"  info <hwnd>                           key=value: caption class pid owner visible iconic\n"
    L"                                        enabled foreground exstyle x y w h\n"
    L"  children <hwnd>                       one line per child: id class enabled visible text\n"
    L"  is-enabled <hwnd> [ctrl-id]           1 or 0 (the window itself without ctrl-id)\n"
    L"  is-iconic <hwnd>                      1 or 0\n"
    L"  foreground                            hwnd and caption of the foreground window\n"
    L"  control-rect <hwnd> <ctrl-id>         screen rectangle of a control: x y w h\n"
    L"  resources <pid>                       what a process holds: handles gdi user windows\n"
    L"                                        private_bytes working_set\n"
    L"\n"
    L"Acting (all post and return at once, so a modal loop opened in reply never blocks the probe):\n"
    L"  press <hwnd> <ctrl-id>                BM_CLICK on a button, as a mouse click would\n"
    L"  dismiss <hwnd> [ms=5000]              press OK (id 1) and wait until the window is gone;\n"
    L"                                        prints gone_after_ms (this one does wait)\n"
    L"  command <hwnd> <id>                   WM_COMMAND with BN_CLICKED for the id\n"
    L"  syscommand <hwnd> <cmd>               WM_SYSCOMMAND, cmd decimal or 0x hex (0x10, 0xF060 ...)\n"
    L"  key <hwnd> <vk>                       WM_KEYDOWN/WM_KEYUP of a virtual key to the window\n"
    L"  close <hwnd>                          WM_CLOSE\n"
    L"\n"
    L"Environment:\n"
    L"  acp                                   the ANSI and OEM code pages: \"acp=1252 oemcp=850\"\n"
    L"  clipboard                             CF_TEXT bytes (\\xHH escaped) and CF_UNICODETEXT\n"
    L"  wait-clipboard <text> [ms=5000]       wait until the clipboard holds the text (\"\": no text);\n"
    L"                                        prints found_at\n"
    L"  now                                   Unix time in seconds, the clock of found_at\n"
    L"\n"
    L"Long runs:\n"
    L"  watch-msgboxes <ms> [--dismiss <delay-ms>] [--stop <file>]\n"
    L"                                        for up to ms (or until the file exists), prints a line\n"
    L"                                        per message box that appears: found_at hwnd caption text\n"
    L"                                        (tab-separated, escaped); with --dismiss presses its OK\n"
    L"                                        that long after, topmost box first, and prints\n"
    L"                                        \"dismissed <hwnd>\"\n"
    L"  show-msgbox <caption> <text> <question|error|exclamation|information> [owner-caption]\n"
    L"                                        shows a message box (to check the probe itself)\n";

// ---- Output

void WriteUtf8(const std::wstring& text, FILE* to = stdout)
{
    if (text.empty())
        return;
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string bytes(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &bytes[0], n, nullptr, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), to);
    fflush(to);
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
    WriteUtf8(text);
    fputc('\n', stdout);
    fflush(stdout);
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
    *value = wcstoull(text, &end, 0);  // base 0: "0x10" and "16" both work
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
    return all;  // in Z order, topmost first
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

// Captures w x h pixels of the screen at (x, y) as 32-bit BGRX.
std::vector<DWORD> CaptureScreen(int x, int y, int w, int h)
{
    std::vector<DWORD> pixels(w * h);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(mem, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, w, h, screen, x, y, SRCCOPY);
    GdiFlush();
    memcpy(pixels.data(), bits, pixels.size() * 4);
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// Draws a system icon at its natural size on a background of one colour.
std::vector<DWORD> RenderIcon(HICON icon, int w, int h, DWORD background)
{
    std::vector<DWORD> pixels(w * h, background);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(mem, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    memcpy(bits, pixels.data(), pixels.size() * 4);
    HGDIOBJ old = SelectObject(mem, dib);
    DrawIconEx(mem, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    GdiFlush();
    memcpy(pixels.data(), bits, pixels.size() * 4);
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return pixels;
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

struct Args {
    int count;
    wchar_t** values;
    const wchar_t* at(int i) const { return i < count ? values[i] : nullptr; }
};

int Usage(const wchar_t* why = nullptr)
{
    if (why)
        WriteUtf8(std::wstring(L"probe: ") + why + L"\n\n", stderr);
    WriteUtf8(kUsage, stderr);
    return 2;
}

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

const DWORD kPollMs = 5;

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
        return Usage(L"find needs a caption");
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
        return Usage(L"wait-window <caption> [ms]");
    fputs("waiting\n", stderr);
    fflush(stderr);
    DWORD start = GetTickCount();
    for (;;) {
        if (HWND hwnd = FindByCaption(a.at(1))) {
            WriteUtf8(L"found_at=" + FormatTime(UnixNow()) + L"\n", stderr);
            Line(HexHandle(hwnd));
            return 0;
        }
        if (GetTickCount() - start >= ms)
            return Fail(std::wstring(L"no window \"") + a.at(1) + L"\" within " + Number(ms) + L" ms");
        Sleep(kPollMs);
    }
}

int CmdWaitGone(const Args& a)
{
    HWND hwnd;
    unsigned long long ms;
    if (!ArgHandle(a, 1, &hwnd) || !ArgNumber(a, 2, &ms, 5000))
        return Usage(L"wait-gone <hwnd> [ms]");
    DWORD start = GetTickCount();
    while (IsWindow(hwnd)) {
        if (GetTickCount() - start >= ms)
            return Fail(L"window " + HexHandle(hwnd) + L" still exists after " + Number(ms) + L" ms");
        Sleep(kPollMs);
    }
    return 0;
}

int CmdCountWindows(const Args& a)
{
    unsigned long long pid;
    if (!ArgNumber(a, 1, &pid, 0) || !a.at(1))
        return Usage(L"count-windows <pid>");
    unsigned long long n = 0;
    for (HWND hwnd : TopLevelWindows()) {
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        n += owner == pid;
    }
    Line(Number(n));
    return 0;
}

int CmdMsgBox(const Args& a)
{
    HWND hwnd;
    if (!ArgHandle(a, 1, &hwnd))
        return Usage(L"msgbox <hwnd>");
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
        return Usage(L"wait-msgbox <caption-prefix> [ms] [--not <hwnd>]...");
    // Tell a script that waits for us that the watch has begun (it may now copy).
    fputs("waiting\n", stderr);
    fflush(stderr);
    DWORD start = GetTickCount();
    for (;;) {
        if (HWND box = FindMessageBox(a.at(1), exclude)) {
            double seen = UnixNow();
            // A box is findable a moment before its controls are filled in.
            Sleep(20);
            DescribeMessageBox(box);
            KeyValue(L"found_at", FormatTime(seen));
            return 0;
        }
        if (GetTickCount() - start >= ms)
            return Fail(std::wstring(L"no message box \"") + a.at(1) + L"...\" within " + Number(ms) + L" ms");
        Sleep(kPollMs);
    }
}

int CmdNoMsgBox(const Args& a)
{
    unsigned long long ms;
    std::vector<HWND> exclude;
    if (!a.at(1) || !a.at(2) || !ArgNumber(a, 2, &ms, 0) || !ArgExcludes(a, 3, &exclude))
        return Usage(L"no-msgbox <caption-prefix> <ms> [--not <hwnd>]...");
    DWORD start = GetTickCount();
    do {
        if (HWND box = FindMessageBox(a.at(1), exclude)) {
            Sleep(20);
            DescribeMessageBox(box);
            return Fail(L"unexpected message box");
        }
        Sleep(kPollMs);
    } while (GetTickCount() - start < ms);
    return 0;
}

int CmdInfo(const Args& a)
{
    HWND hwnd;
    if (!ArgHandle(a, 1, &hwnd))
        return Usage(L"info <hwnd>");
    if (!IsWindow(hwnd))
        return Fail(HexHandle(hwnd) + L" is no window");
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
    return 0;
}

int CmdChildren(const Args& a)
{
    HWND hwnd;
    if (!ArgHandle(a, 1, &hwnd))
        return Usage(L"children <hwnd>");
    if (!IsWindow(hwnd))
        return Fail(HexHandle(hwnd) + L" is no window");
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
        return Usage(L"is-enabled <hwnd> [ctrl-id]");
    HWND target = a.at(2) ? GetDlgItem(hwnd, (int)id) : hwnd;
    if (!target || !IsWindow(target))
        return Fail(L"no such window or control");
    Line(IsWindowEnabled(target) ? L"1" : L"0");
    return 0;
}

int CmdIsIconic(const Args& a)
{
    HWND hwnd;
    if (!ArgHandle(a, 1, &hwnd))
        return Usage(L"is-iconic <hwnd>");
    if (!IsWindow(hwnd))
        return Fail(HexHandle(hwnd) + L" is no window");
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
    HWND hwnd;
    unsigned long long id;
    if (!ArgHandle(a, 1, &hwnd) || !a.at(2) || !ParseNumber(a.at(2), &id))
        return Usage(L"press <hwnd> <ctrl-id>");
    HWND button = GetDlgItem(hwnd, (int)id);
    if (!button)
        return Fail(L"no control " + Number(id) + L" in " + HexHandle(hwnd));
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
        return Usage(L"dismiss <hwnd> [ms]");
    HWND ok = GetDlgItem(hwnd, IDOK);
    if (!ok)
        return Fail(L"no OK button in " + HexHandle(hwnd));
    double pressed = UnixNow();
    PostMessageW(ok, BM_CLICK, 0, 0);
    DWORD start = GetTickCount();
    while (IsWindow(hwnd)) {
        if (GetTickCount() - start >= ms)
            return Fail(L"window " + HexHandle(hwnd) + L" still exists " + Number(ms) + L" ms after OK");
        Sleep(kPollMs / 5 + 1);
    }
    wchar_t buf[32];
    swprintf(buf, 32, L"%.1f", (UnixNow() - pressed) * 1000);
    KeyValue(L"gone_after_ms", buf);
    return 0;
}

int CmdControlRect(const Args& a)
{
    HWND hwnd;
    unsigned long long id;
    if (!ArgHandle(a, 1, &hwnd) || !a.at(2) || !ParseNumber(a.at(2), &id))
        return Usage(L"control-rect <hwnd> <ctrl-id>");
    HWND control = IsWindow(hwnd) ? GetDlgItem(hwnd, (int)id) : nullptr;
    RECT rc;
    if (!control || !GetWindowRect(control, &rc))
        return Fail(L"no control " + Number(id) + L" in " + HexHandle(hwnd));
    Line(std::to_wstring(rc.left) + L" " + std::to_wstring(rc.top) + L" " + std::to_wstring(rc.right - rc.left) +
         L" " + std::to_wstring(rc.bottom - rc.top));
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
        return Usage(L"resources <pid>");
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
int CmdWatchMsgBoxes(const Args& a)
{
    unsigned long long ms, dismissDelay = 0;
    bool dismiss = false;
    const wchar_t* stopFile = nullptr;
    if (!a.at(1) || !ParseNumber(a.at(1), &ms))
        return Usage(L"watch-msgboxes <ms> [--dismiss <delay-ms>] [--stop <file>]");
    for (int i = 2; i < a.count; i += 2) {
        if (wcscmp(a.at(i), L"--dismiss") == 0 && a.at(i + 1) && ParseNumber(a.at(i + 1), &dismissDelay))
            dismiss = true;
        else if (wcscmp(a.at(i), L"--stop") == 0 && a.at(i + 1))
            stopFile = a.at(i + 1);
        else
            return Usage(L"watch-msgboxes <ms> [--dismiss <delay-ms>] [--stop <file>]");
    }
    struct Seen {
        HWND hwnd;
        DWORD at;
        bool pressed;
    };
    std::vector<Seen> open;
    fputs("waiting\n", stderr);
    fflush(stderr);
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        if (stopFile && GetFileAttributesW(stopFile) != INVALID_FILE_ATTRIBUTES)
            break;
        // Forget boxes that have gone, so that a reused handle counts as a new box.
        for (size_t i = 0; i < open.size();)
            if (IsWindow(open[i].hwnd) && IsWindowVisible(open[i].hwnd))
                ++i;
            else
                open.erase(open.begin() + i);
        HWND topmostDue = nullptr;
        for (HWND hwnd : TopLevelWindows()) {
            if (!IsWindowVisible(hwnd) || !IsMessageBox(hwnd))
                continue;
            Seen* known = nullptr;
            for (Seen& s : open)
                if (s.hwnd == hwnd)
                    known = &s;
            if (!known) {
                double seen = UnixNow();
                // A box is findable a moment before its controls are filled in.
                Sleep(20);
                Line(FormatTime(seen) + L"\t" + HexHandle(hwnd) + L"\t" + Escape(WindowText(hwnd)) + L"\t" +
                     Escape(WindowText(MessageBoxTextStatic(hwnd))));
                open.push_back({hwnd, GetTickCount(), false});
                known = &open.back();
            }
            if (dismiss && !topmostDue && !known->pressed && GetTickCount() - known->at >= dismissDelay)
                topmostDue = hwnd;
        }
        if (topmostDue) {
            if (HWND ok = GetDlgItem(topmostDue, IDOK)) {
                PostMessageW(ok, BM_CLICK, 0, 0);
                for (Seen& s : open)
                    s.pressed = s.pressed || s.hwnd == topmostDue;
                Line(L"dismissed\t" + HexHandle(topmostDue));
            }
        }
        Sleep(kPollMs);
    }
    return 0;
}

int CmdCommand(const Args& a)
{
    HWND hwnd;
    unsigned long long id;
    if (!ArgHandle(a, 1, &hwnd) || !a.at(2) || !ParseNumber(a.at(2), &id))
        return Usage(L"command <hwnd> <id>");
    if (!IsWindow(hwnd))
        return Fail(HexHandle(hwnd) + L" is no window");
    PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM((WORD)id, BN_CLICKED), (LPARAM)GetDlgItem(hwnd, (int)id));
    return 0;
}

int CmdSysCommand(const Args& a)
{
    HWND hwnd;
    unsigned long long cmd;
    if (!ArgHandle(a, 1, &hwnd) || !a.at(2) || !ParseNumber(a.at(2), &cmd))
        return Usage(L"syscommand <hwnd> <cmd>");
    if (!IsWindow(hwnd))
        return Fail(HexHandle(hwnd) + L" is no window");
    PostMessageW(hwnd, WM_SYSCOMMAND, (WPARAM)cmd, 0);
    return 0;
}

int CmdKey(const Args& a)
{
    HWND hwnd;
    unsigned long long vk;
    if (!ArgHandle(a, 1, &hwnd) || !a.at(2) || !ParseNumber(a.at(2), &vk))
        return Usage(L"key <hwnd> <vk>");
    if (!IsWindow(hwnd))
        return Fail(HexHandle(hwnd) + L" is no window");
    UINT scan = MapVirtualKeyW((UINT)vk, MAPVK_VK_TO_VSC);
    PostMessageW(hwnd, WM_KEYDOWN, (WPARAM)vk, 1 | (scan << 16));
    PostMessageW(hwnd, WM_KEYUP, (WPARAM)vk, 1 | (scan << 16) | 0xC0000000);
    return 0;
}

int CmdClose(const Args& a)
{
    HWND hwnd;
    if (!ArgHandle(a, 1, &hwnd))
        return Usage(L"close <hwnd>");
    if (!IsWindow(hwnd))
        return Fail(HexHandle(hwnd) + L" is no window");
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return 0;
}

int CmdAcp(const Args&)
{
    Line(L"acp=" + Number(GetACP()) + L" oemcp=" + Number(GetOEMCP()));
    return 0;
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
int CmdWaitClipboard(const Args& a)
{
    unsigned long long ms;
    if (!a.at(1) || !ArgNumber(a, 2, &ms, 5000))
        return Usage(L"wait-clipboard <text> [ms]");
    fputs("waiting\n", stderr);
    fflush(stderr);
    DWORD start = GetTickCount();
    DWORD seen = 0;
    bool first = true;
    for (;;) {
        DWORD sequence = GetClipboardSequenceNumber();
        if (first || sequence != seen) {
            std::wstring text;
            int read = ClipboardUnicode(&text);
            // Taken after the read: opening the clipboard may itself fetch a new X11 selection.
            double at = UnixNow();
            if (read >= 0) {
                first = false;
                seen = sequence;
                if (text == a.at(1)) {
                    KeyValue(L"found_at", FormatTime(at));
                    return 0;
                }
            }
        }
        if (GetTickCount() - start >= ms)
            return Fail(std::wstring(L"the clipboard did not get \"") + a.at(1) + L"\" within " + Number(ms) + L" ms");
        Sleep(2);
    }
}

int CmdNow(const Args&)
{
    Line(FormatTime(UnixNow()));
    return 0;
}

int CmdShowMsgBox(const Args& a)
{
    if (!a.at(1) || !a.at(2) || !a.at(3))
        return Usage(L"show-msgbox <caption> <text> <icon> [owner-caption]");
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
        return Usage(L"icon: question, error, exclamation or information");
    HWND owner = a.at(4) ? FindByCaption(a.at(4)) : nullptr;
    MessageBoxW(owner, a.at(2), a.at(1), MB_OK | type);
    return 0;
}

struct Command {
    const wchar_t* name;
    int (*run)(const Args&);
};
const Command kCommands[] = {
    {L"list", CmdList},
    {L"find", CmdFind},
    {L"wait-window", CmdWaitWindow},
    {L"wait-gone", CmdWaitGone},
    {L"count-windows", CmdCountWindows},
    {L"msgbox", CmdMsgBox},
    {L"wait-msgbox", CmdWaitMsgBox},
    {L"no-msgbox", CmdNoMsgBox},
    {L"info", CmdInfo},
    {L"children", CmdChildren},
    {L"is-enabled", CmdIsEnabled},
    {L"is-iconic", CmdIsIconic},
    {L"foreground", CmdForeground},
    {L"control-rect", CmdControlRect},
    {L"resources", CmdResources},
    {L"press", CmdPress},
    {L"dismiss", CmdDismiss},
    {L"command", CmdCommand},
    {L"syscommand", CmdSysCommand},
    {L"key", CmdKey},
    {L"close", CmdClose},
    {L"acp", CmdAcp},
    {L"clipboard", CmdClipboard},
    {L"wait-clipboard", CmdWaitClipboard},
    {L"now", CmdNow},
    {L"watch-msgboxes", CmdWatchMsgBoxes},
    {L"show-msgbox", CmdShowMsgBox},
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Line ends stay LF, as a Linux script reading our output expects.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    Args args{argc - 1, argv + 1};
    if (args.count < 1)
        return Usage();
    for (const Command& c : kCommands)
        if (wcscmp(args.at(0), c.name) == 0)
            return c.run(args);
    if (wcscmp(args.at(0), L"help") == 0 || wcscmp(args.at(0), L"--help") == 0) {
        WriteUtf8(kUsage);
        return 0;
    }
    return Usage(L"unknown command");
}
