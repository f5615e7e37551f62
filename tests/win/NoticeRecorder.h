// NoticeRecorder.h - answering real message boxes from inside a test, and recording what happened.
//
// A notice is a real MessageBoxA with its own modal loop. A thread-local WH_CBT hook sees each
// message box (MessageBoxRule.h) when it is activated, notes the foreground and active windows of
// that moment, and posts a message to a hidden driver window. The notice's own modal loop
// dispatches that message; the recorder then reads the box as the user sees it (owner, text,
// caption, icon, buttons; a topmost box is activated before it is filled in), and the test's
// action for the notice runs inside the loop, exactly where a timer tick of the real program runs;
// then the driver presses OK. Actions may run ticks themselves, which open nested notices: these
// are answered the same way.
//
// What happened is kept as a list of events (notices shown and dismissed, ticks begun and ended,
// probes of the dictionary file and of the active window), to be compared with an expected table
// by EventsMatch, which reports the first difference and both lists side by side.
//
// Classes: NoticeRecorder
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// A notice: the desktop as it was when the notice was activated, and what the notice shows once
// its modal loop runs.
struct Notice {
    HWND box;
    HWND owner;       // GetWindow(GW_OWNER)
    std::string text; // its text static
    std::string caption;
    UINT type;                // rebuilt from what is shown: the icon's MB_ICON* | the buttons' MB_* (see TypeOf)
    std::vector<int> buttons; // control ids of the push buttons
    HWND foreground;          // at activation, before the notice takes it
    HWND active;
    bool ownerIconic;
    bool topmost;      // WS_EX_TOPMOST: above every ordinary window, whoever has the keyboard
    bool ownerEnabled; // a modal box disables its owner
};

enum class EventKind {
    TickBegin,
    TickEnd,
    Shown,      // notice N appeared
    Dismissed,  // notice N was destroyed
    FileLocked, // an exclusive open of the dictionary failed with a sharing violation
    FileFree,   // an exclusive open of the dictionary succeeded
    Frontmost,  // the frontmost visible window of the test is notice N (-1: none of the open notices)
};

struct Event {
    EventKind kind;
    int notice; // index into Notices(), or -1
};

constexpr UINT kUnknownButtons = 0x0F; // buttons that match no MB_ type
constexpr UINT kUnknownIcon = 0xF0;

class NoticeRecorder {
public:
    NoticeRecorder();
    ~NoticeRecorder();
    NoticeRecorder(const NoticeRecorder&) = delete;
    NoticeRecorder& operator=(const NoticeRecorder&) = delete;

    // Attributes
    bool Ok() const { return m_hook != NULL && m_driver != NULL; }
    const std::vector<Notice>& Notices() const { return m_notices; }
    const std::vector<Event>& Events() const { return m_events; }
    // Index of the open notice with this window, or -1.
    int IndexOf(HWND box) const;

    // Operations
    // Runs inside notice N's modal loop, before OK is pressed on it.
    void OnNotice(std::function<void(int)> action) { m_action = std::move(action); }
    void Record(EventKind kind, int notice = -1) { m_events.push_back({kind, notice}); }
    // Records FileLocked or FileFree for the file, by an exclusive open.
    void ProbeFile(const char* name);
    // Presses notice N's OK, as a click on it does. The test's actions may answer notices other
    // than their own this way, out of order; each notice's own OK is pressed after its action.
    void Press(int index);
    // Records Frontmost with the open notice that is the frontmost visible window of this thread.
    // (Not the active window: when a nested notice ends, the platform's EndDialog enables and
    // activates the common owner, although the outer notice is still open above it.)
    void ProbeFrontmost();
    void Clear();

private:
    static LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK DriverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnActivate(HWND window);
    void ReadShown(Notice& notice);
    void OnDestroy(HWND window);
    void Answer(int index);

    static NoticeRecorder* s_current;
    HHOOK m_hook;
    HWND m_driver;
    std::function<void(int)> m_action;
    std::vector<Notice> m_notices;
    std::vector<Event> m_events;
    std::map<HWND, int> m_open; // notices not yet destroyed
};

// The type a message box shows: icon bits and button bits as MessageBox takes them.
UINT TypeOf(HWND box, std::vector<int>* buttons);

std::string Describe(const Event& event);

// The recorded events equal the expected ones, or the first difference with both lists.
::testing::AssertionResult EventsMatch(const Event* expected, size_t count, const std::vector<Event>& actual);
template <size_t N>
::testing::AssertionResult EventsMatch(const Event (&expected)[N], const std::vector<Event>& actual)
{
    return EventsMatch(expected, N, actual);
}
