// NoticeRecorder.cpp - the hook, the driver window and the event checker.
#include "NoticeRecorder.h"

#include <stdio.h>

#include "WinTestSupport.h"

namespace {

const UINT WM_APP_NOTICE = WM_APP + 1; // wParam: index of the notice to act on and answer
const char kDriverClass[] = "VoltaroTestNoticeDriver";
const size_t kMaxNotices = 1000; // past this a runaway test gets its notices closed unanswered

} // namespace

UINT TypeOf(HWND box, std::vector<int>* buttons)
{
    // The icon: the shared system icon that the box shows in its icon control.
    UINT icon = 0;
    // Icons are told apart by handle alone, which works because the system icons are shared:
    // loading one again gives the same handle. A box without an icon leaves the icon bits 0.
    const HICON shown = MessageBoxIcon(box);
    if (shown != NULL) {
        struct {
            LPCSTR id;
            UINT type;
        } const icons[] = {
            {IDI_HAND, MB_ICONHAND},
            {IDI_QUESTION, MB_ICONQUESTION},
            {IDI_EXCLAMATION, MB_ICONEXCLAMATION},
            {IDI_ASTERISK, MB_ICONASTERISK},
        };
        // This value stays when the box shows an icon that is none of the four.
        icon = kUnknownIcon;
        for (const auto& candidate : icons) {
            if (SystemIcon(candidate.id) == shown)
                icon = candidate.type;
        }
    }

    // The buttons, as the set of their ids.
    const std::vector<int> ids = MessageBoxButtons(box);
    // Vectors compare element by element, so order counts. Each row is in ascending id order
    // (IDCANCEL 2, IDYES 6, IDNO 7), and ids has to be in that order to match.
    struct {
        std::vector<int> ids;
        UINT type;
    } const sets[] = {
        {{IDOK}, MB_OK},
        {{IDOK, IDCANCEL}, MB_OKCANCEL},
        {{IDABORT, IDRETRY, IDIGNORE}, MB_ABORTRETRYIGNORE},
        {{IDCANCEL, IDYES, IDNO}, MB_YESNOCANCEL},
        {{IDYES, IDNO}, MB_YESNO},
        {{IDCANCEL, IDRETRY}, MB_RETRYCANCEL},
    };
    UINT button = kUnknownButtons;
    for (const auto& set : sets) {
        if (set.ids == ids)
            button = set.type;
    }
    if (buttons != NULL)
        *buttons = ids;
    // The two parts use separate bits: an exclamation icon (0x30) with OK and Cancel (0x01) gives
    // 0x31.
    return icon | button;
}

// ---- Recorder

NoticeRecorder* NoticeRecorder::s_current = NULL;

// The hook and window procedures are static and reach the recorder through s_current, so only one
// recorder may exist at a time. Ok() tells whether both the window and the hook were made.
NoticeRecorder::NoticeRecorder() : m_hook(NULL), m_driver(NULL)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DriverProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = kDriverClass;
    RegisterClassA(&wc); // fails harmlessly when a previous recorder registered it
    // A message-only window has no place among the top-level windows, so ProbeFrontmost does not
    // meet it.
    m_driver = CreateWindowA(kDriverClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, GetModuleHandleA(NULL), NULL);
    m_hook = SetWindowsHookExA(WH_CBT, CbtProc, NULL, GetCurrentThreadId());
    s_current = this;
}

NoticeRecorder::~NoticeRecorder()
{
    // The hook goes first, so that destroying the driver window no longer passes through CbtProc.
    if (m_hook != NULL)
        UnhookWindowsHookEx(m_hook);
    if (m_driver != NULL)
        DestroyWindow(m_driver);
    s_current = NULL;
}

int NoticeRecorder::IndexOf(HWND box) const
{
    auto it = m_open.find(box);
    return it != m_open.end() ? it->second : -1;
}

// Indexes start at 0 again, so call this only when no notice is open: a message already posted to
// the driver would still carry an old index. The action set by OnNotice stays.
void NoticeRecorder::Clear()
{
    m_notices.clear();
    m_events.clear();
    m_open.clear();
}

void NoticeRecorder::ProbeFile(const char* name)
{
    // Share mode 0 asks for exclusive use, so the open fails with a sharing violation while
    // another handle to the file is open.
    HANDLE file = CreateFileA(name, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        Record(EventKind::FileFree);
        return;
    }
    // The error is read at once, before another system call can replace it.
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION)
        Record(EventKind::FileLocked);
    else
        ADD_FAILURE() << "exclusive open of " << name << " failed with error " << error;
}

void NoticeRecorder::ProbeFrontmost()
{
    HWND front = NULL;
    // The walk goes down the z-order from the top and stops at the first visible window of this
    // thread. If that is no open notice, or there is none, IndexOf gives -1.
    for (HWND window = GetTopWindow(NULL); window != NULL && front == NULL; window = GetWindow(window, GW_HWNDNEXT)) {
        if (IsWindowVisible(window) && GetWindowThreadProcessId(window, NULL) == GetCurrentThreadId())
            front = window;
    }
    Record(EventKind::Frontmost, IndexOf(front));
}

LRESULT CALLBACK NoticeRecorder::CbtProc(int code, WPARAM wParam, LPARAM lParam)
{
    NoticeRecorder* self = s_current;
    // A negative code must be passed on without being handled.
    if (self != NULL && code >= 0) {
        HWND window = reinterpret_cast<HWND>(wParam);
        // The system calls this before the activation takes place, so OnActivate still sees the
        // previous foreground and active windows.
        if (code == HCBT_ACTIVATE && IsMessageBox(window))
            self->OnActivate(window);
        else if (code == HCBT_DESTROYWND)
            self->OnDestroy(window);
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

void NoticeRecorder::OnActivate(HWND box)
{
    if (m_open.count(box) != 0)
        return; // activated again, after a notice above it went away
    // What the notice shows is read once its modal loop runs (Answer): a topmost box is activated
    // while it is still being filled in.
    Notice notice = {};
    notice.box = box;
    notice.foreground = GetForegroundWindow();
    notice.active = GetActiveWindow();
    notice.owner = GetWindow(box, GW_OWNER);
    notice.ownerIconic = notice.owner != NULL && IsIconic(notice.owner);
    // The index is the size before the push, so the first notice is 0. Notices are not removed
    // when they close, which keeps each index valid until Clear.
    const int index = static_cast<int>(m_notices.size());
    m_notices.push_back(notice);
    m_open[box] = index;
    Record(EventKind::Shown, index);
    // Posted, not sent: the message waits until the box's modal loop fetches it, by which time the
    // box is filled in.
    PostMessageA(m_driver, WM_APP_NOTICE, index, 0);
}

void NoticeRecorder::ReadShown(Notice& notice)
{
    const HWND box = notice.box;
    HWND textControl = MessageBoxTextStatic(box);
    notice.text = textControl != NULL ? WindowText(textControl) : "<no text static>";
    notice.caption = WindowText(box);
    notice.type = TypeOf(box, &notice.buttons);
    notice.topmost = (GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    notice.ownerEnabled = notice.owner != NULL && IsWindowEnabled(notice.owner);
}

// This runs for every window the thread destroys; those not in m_open are ignored.
void NoticeRecorder::OnDestroy(HWND window)
{
    auto it = m_open.find(window);
    if (it == m_open.end())
        return;
    Record(EventKind::Dismissed, it->second);
    // Windows may reuse a handle value, and a stale entry would make OnActivate take a new box for
    // an old one.
    m_open.erase(it);
}

void NoticeRecorder::Answer(int index)
{
    ReadShown(m_notices[index]);
    // The action may open nested notices, which grow m_notices and can move its elements, so the
    // index is handed on and not a reference. With 1000 notices the action still runs; from 1001
    // on it is skipped, but OK is still pressed, so the nesting can unwind.
    if (m_action && m_notices.size() <= kMaxNotices)
        m_action(index);
    // A notice answered out of order by an action is gone from the screen already; pressing OK
    // again is what a second click would do, nothing.
    Press(index);
}

void NoticeRecorder::Press(int index)
{
    // The command the button sends when clicked.
    const HWND box = m_notices[index].box;
    // Posting returns at once; the box closes only when a message loop dispatches the command.
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

LRESULT CALLBACK NoticeRecorder::DriverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP_NOTICE && s_current != NULL) {
        s_current->Answer(static_cast<int>(wParam));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// ---- Checker

std::string Describe(const Event& event)
{
    const char* name = "?";
    switch (event.kind) {
    case EventKind::TickBegin: name = "tick begins"; break;
    case EventKind::TickEnd: name = "tick ends"; break;
    case EventKind::Shown: name = "notice shown"; break;
    case EventKind::Dismissed: name = "notice dismissed"; break;
    case EventKind::FileLocked: name = "dictionary open"; break;
    case EventKind::FileFree: name = "dictionary closed"; break;
    case EventKind::Frontmost: name = "frontmost notice"; break;
    }
    std::string text = name;
    // Only these kinds carry an index: Shown with 2 reads "notice shown 2", and Frontmost without
    // an open notice reads "frontmost notice -1".
    if (event.kind == EventKind::Shown || event.kind == EventKind::Dismissed || event.kind == EventKind::Frontmost)
        text += " " + std::to_string(event.notice);
    return text;
}

::testing::AssertionResult EventsMatch(const Event* expected, size_t count, const std::vector<Event>& actual)
{
    // After the loop this is the first differing position, or the shorter list's length when one
    // list begins with the other. With 3 expected and 2 matching actual events it is 2.
    size_t first = 0;
    while (first < count && first < actual.size() && expected[first].kind == actual[first].kind &&
           expected[first].notice == actual[first].notice)
        ++first;
    if (first == count && first == actual.size())
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "first difference at event " << first << "\n";
    char line[160];
    snprintf(line, sizeof line, "     %-28s %-28s\n", "expected", "actual");
    failure << line;
    // The loop runs to the end of the longer list; the side that has run out shows an empty
    // column.
    for (size_t i = 0; i < count || i < actual.size(); ++i) {
        const std::string left = i < count ? Describe(expected[i]) : "";
        const std::string right = i < actual.size() ? Describe(actual[i]) : "";
        snprintf(line, sizeof line, "%s%2zu %-28s %-28s\n", i == first ? "=>" : "  ", i, left.c_str(), right.c_str());
        failure << line;
    }
    return failure;
}
