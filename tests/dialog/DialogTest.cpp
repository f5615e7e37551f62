// The application object and the main dialog, as the program runs them, on the real Win32 of
// Wine. AfxWinMain runs on a thread of its own (the program's user-interface thread) and the test's
// thread drives the dialog from outside, as a user and other programs would: clicks, system
// commands, the clipboard. Hooks on the user-interface thread record what cannot be seen from
// outside: the timer messages it retrieves, the dialogs it creates and destroys, and the messages
// its dialog is sent while painting.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "ImportPatch.h"
#include "Voltaro.h"
#include "VoltaroDlg.h"
#include "WinTestSupport.h"

namespace {

const char kMainCaption[] = "Quirimel";
const char kAboutCaption[] = "Informazioni sul Lemvoc";
const char kHowToText[] =
    "Spostati nei tuoi file di editor, seleziona il testo che vuoi tradurre e clicca i tasti ctrl e c in "
    "contemporanea";

// The dictionary in the current folder during every test.
const char kDictionary[] = "Cane dog\r\nCasa house\r\nGatto cat\r\n";

// ---- What the hooks record --------------------------------------------------------------------

struct Recorder {
    CRITICAL_SECTION lock;
    HWND dialog = NULL;           // the main dialog, once known
    std::vector<DWORD> ticks;     // GetTickCount of every WM_TIMER the dialog's thread took for it
    std::vector<WPARAM> timerIds; // and the timer identifier of each
    struct Created {
        HWND hwnd;
        size_t ticksBefore; // ticks taken when the dialog window was created
    };
    std::vector<Created> created; // dialog windows (#32770) created on the thread
    struct Destroyed {
        HWND hwnd;
        HWND owner;
        BOOL ownerEnabled; // the owner's state when this window was destroyed
    };
    std::vector<Destroyed> destroyed;
    struct IconErase {
        WPARAM hdc;
        LPARAM lParam;
        HWND dcWindow;  // WindowFromDC(hdc)
        int paintDepth; // inside how many WM_PAINT of the dialog
    };
    std::vector<IconErase> iconErases;
    struct IconDrawn {
        HDC hdc;
        int x, y;
        HICON icon;
    };
    std::vector<IconDrawn> iconsDrawn; // DrawIcon calls made on the program's thread
    DWORD programThread = 0;
    int paintDepth = 0;
    int paintsHandled = 0;
    // After AfxWinMain has returned: what the thread still had.
    int windowsLeft = -1;
    int timerMessagesLeft = -1;

    Recorder() { InitializeCriticalSection(&lock); }
    ~Recorder() { DeleteCriticalSection(&lock); }

    template <class F>
    auto With(F f) -> decltype(f())
    {
        EnterCriticalSection(&lock);
        auto result = f();
        LeaveCriticalSection(&lock);
        return result;
    }
};

Recorder* g_recorder = NULL;

LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && msg->message == WM_TIMER) {
        g_recorder->With([&] {
            if (msg->hwnd == g_recorder->dialog) {
                g_recorder->ticks.push_back(GetTickCount());
                g_recorder->timerIds.push_back(msg->wParam);
            }
            return 0;
        });
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

LRESULT CALLBACK CbtHook(int code, WPARAM wParam, LPARAM lParam)
{
    HWND hwnd = (HWND)wParam;
    if (code == HCBT_CREATEWND || code == HCBT_DESTROYWND) {
        char cls[64] = "";
        GetClassNameA(hwnd, cls, sizeof cls);
        if (strcmp(cls, "#32770") == 0) {
            g_recorder->With([&] {
                if (code == HCBT_CREATEWND) {
                    g_recorder->created.push_back({hwnd, g_recorder->ticks.size()});
                } else {
                    HWND owner = GetWindow(hwnd, GW_OWNER);
                    g_recorder->destroyed.push_back({hwnd, owner, owner != NULL && IsWindowEnabled(owner)});
                }
                return 0;
            });
        }
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

LRESULT CALLBACK CallWndProcHook(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION) {
        g_recorder->With([&] {
            if (sent->hwnd == g_recorder->dialog && sent->message == WM_PAINT)
                ++g_recorder->paintDepth;
            if (sent->hwnd == g_recorder->dialog && sent->message == WM_ICONERASEBKGND)
                g_recorder->iconErases.push_back(
                    {sent->wParam, sent->lParam, WindowFromDC((HDC)sent->wParam), g_recorder->paintDepth});
            return 0;
        });
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

LRESULT CALLBACK CallWndRetHook(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPRETSTRUCT* sent = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && sent->message == WM_PAINT) {
        g_recorder->With([&] {
            if (sent->hwnd == g_recorder->dialog) {
                --g_recorder->paintDepth;
                ++g_recorder->paintsHandled;
            }
            return 0;
        });
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

// The program draws through the test program's import of DrawIcon (its code is linked in).
ImportPatch* g_drawIconPatch = NULL;

BOOL WINAPI RecordingDrawIcon(HDC hdc, int x, int y, HICON icon)
{
    if (g_recorder != NULL && GetCurrentThreadId() == g_recorder->programThread)
        g_recorder->With([&] {
            g_recorder->iconsDrawn.push_back({hdc, x, y, icon});
            return 0;
        });
    return g_drawIconPatch->Original<BOOL(WINAPI*)(HDC, int, int, HICON)>()(hdc, x, y, icon);
}

BOOL CALLBACK CountWindow(HWND, LPARAM lParam)
{
    ++*reinterpret_cast<int*>(lParam);
    return TRUE;
}

// ---- The program on its own thread ------------------------------------------------------------

DWORD WINAPI ProgramThreadProc(void*)
{
    DWORD thread = GetCurrentThreadId();
    HHOOK hooks[] = {
        SetWindowsHookExA(WH_GETMESSAGE, GetMessageHook, NULL, thread),
        SetWindowsHookExA(WH_CBT, CbtHook, NULL, thread),
        SetWindowsHookExA(WH_CALLWNDPROC, CallWndProcHook, NULL, thread),
        SetWindowsHookExA(WH_CALLWNDPROCRET, CallWndRetHook, NULL, thread),
    };

    char commandLine[] = "";
    int result = AfxWinMain(GetModuleHandleA(NULL), NULL, commandLine, SW_SHOWNORMAL);

    // Whatever the dialog started must have ended with it: no window, and no timer message
    // arriving for a while (a live 200 ms timer would post several).
    int windows = 0;
    EnumThreadWindows(thread, CountWindow, (LPARAM)&windows);
    int timerMessages = 0;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 700) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TIMER)
                ++timerMessages;
        }
        Sleep(20);
    }
    g_recorder->With([&] {
        g_recorder->windowsLeft = windows;
        g_recorder->timerMessagesLeft = timerMessages;
        return 0;
    });

    for (HHOOK hook : hooks)
        UnhookWindowsHookEx(hook);
    return (DWORD)result;
}

class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lookup reads "lem.voc" in the current folder, which the scratch folder is.
        ASSERT_TRUE(m_folder.Ok());
        ASSERT_TRUE(m_folder.Write("lem.voc", kDictionary));
        g_recorder = &m_recorder;
    }

    void TearDown() override
    {
        Stop();
        g_recorder = NULL;
    }

    // Starts the program; returns its main dialog once it is there.
    HWND Start()
    {
        m_thread = CreateThread(NULL, 0, ProgramThreadProc, NULL, 0, &m_threadId);
        m_recorder.With([&] { return m_recorder.programThread = m_threadId; });
        HWND dialog = NULL;
        WaitUntil([&] {
            for (HWND hwnd : TopLevelWindows(GetCurrentProcessId(), m_threadId)) {
                if (WindowText(hwnd) == kMainCaption)
                    dialog = hwnd;
            }
            return dialog != NULL;
        });
        m_recorder.With([&] { return m_recorder.dialog = dialog; });
        m_dialog = dialog;
        return dialog;
    }

    // Ends the program however it stands: answers open boxes, closes the About box and the main
    // dialog, and waits for the thread.
    void Stop()
    {
        if (m_thread == NULL)
            return;
        DWORD start = GetTickCount();
        while (WaitForSingleObject(m_thread, 0) == WAIT_TIMEOUT && GetTickCount() - start < 15000) {
            for (HWND hwnd : TopLevelWindows(GetCurrentProcessId(), m_threadId)) {
                if (hwnd != m_dialog)
                    PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                if (IsMessageBox(hwnd))
                    PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            }
            if (IsWindow(m_dialog))
                PostMessageA(m_dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            PumpMessages(100);
        }
        if (WaitForSingleObject(m_thread, 0) == WAIT_TIMEOUT) {
            ADD_FAILURE() << "the program's thread did not end";
            TerminateThread(m_thread, 1);
        }
        CloseHandle(m_thread);
        m_thread = NULL;
    }

    // Waits for the program's thread to end by itself (the dialog was closed).
    bool WaitForEnd(DWORD timeoutMs = 5000)
    {
        return WaitUntil([&] { return WaitForSingleObject(m_thread, 0) == WAIT_OBJECT_0; }, timeoutMs);
    }

    size_t Ticks()
    {
        return m_recorder.With([&] { return m_recorder.ticks.size(); });
    }

    // Ticks that arrive in the next ms milliseconds.
    size_t TicksDuring(DWORD ms)
    {
        size_t before = Ticks();
        PumpMessages(ms);
        return Ticks() - before;
    }

    bool WaitForTicks(size_t count, DWORD timeoutMs = 3000)
    {
        size_t target = Ticks() + count;
        return WaitUntil([&] { return Ticks() >= target; }, timeoutMs);
    }

    HWND Control(int id) { return GetDlgItem(m_dialog, id); }

    // A click on a button that opens no modal box, handled before this returns.
    void Click(int id) { SendMessageA(Control(id), BM_CLICK, 0, 0); }

    HWND WaitForBox(DWORD timeoutMs = 3000, const std::vector<HWND>& skip = {})
    {
        return WaitForMessageBox(GetCurrentProcessId(), timeoutMs, skip);
    }

    // Starts the program with a text on the clipboard, copies "casa" once it watches, and returns
    // that word's notice, or NULL.
    HWND StartWithANotice()
    {
        if (!PutClipboardText("gatto") || Start() == NULL || !WaitForTicks(2) || !PutClipboardText("casa"))
            return NULL;
        return WaitForBox();
    }

    HWND WaitForAbout()
    {
        HWND about = NULL;
        WaitUntil([&] { return (about = FindDialog(GetCurrentProcessId(), kAboutCaption)) != NULL; });
        return about;
    }

    // The tick count when the window was created, or -1.
    long TicksBeforeCreating(HWND hwnd)
    {
        return m_recorder.With([&] {
            for (const Recorder::Created& c : m_recorder.created) {
                if (c.hwnd == hwnd)
                    return (long)c.ticksBefore;
            }
            return -1L;
        });
    }

    ScratchFolder m_folder;
    Recorder m_recorder;
    HANDLE m_thread = NULL;
    DWORD m_threadId = 0;
    HWND m_dialog = NULL;
};

// ---- Start ----------------------------------------------------------------------------------

TEST_F(ProgramFixture, StartsMinimisedWithTaskbarEntryAndStopEnabled)
{
    ASSERT_TRUE(ClearClipboard());
    ASSERT_NE(nullptr, Start());
    // Past the first idle moments of the modal loop (a loop that shows the dialog normally when
    // idle would have restored it by now).
    ASSERT_TRUE(WaitForTicks(3));

    EXPECT_TRUE(IsIconic(m_dialog));
    EXPECT_TRUE(IsWindowVisible(m_dialog));
    EXPECT_TRUE(GetWindowLongA(m_dialog, GWL_EXSTYLE) & WS_EX_APPWINDOW) << "no taskbar entry of its own";
    EXPECT_EQ(nullptr, GetWindow(m_dialog, GW_OWNER));
    // The template has Stop disabled; watching is on from the start.
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_STOP)));
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_START)));
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_HOWTO)));
    EXPECT_EQ(kMainCaption, WindowText(m_dialog));
}

TEST_F(ProgramFixture, RestoredItStandsAtTheTopLeftCorner)
{
    ASSERT_NE(nullptr, Start());
    // Sent: restoring opens no modal loop, and the dialog is restored when this returns.
    SendMessageA(m_dialog, WM_SYSCOMMAND, SC_RESTORE, 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsIconic(m_dialog); }));

    RECT rect;
    GetWindowRect(m_dialog, &rect);
    EXPECT_EQ(0, rect.left);
    EXPECT_EQ(0, rect.top);
    EXPECT_TRUE(IsWindowVisible(Control(IDC_STOP)));
    EXPECT_EQ("&Stop", WindowText(Control(IDC_STOP)));
}

TEST_F(ProgramFixture, SystemMenuEndsWithSeparatorAndAboutItem)
{
    ASSERT_NE(nullptr, Start());
    HMENU menu = GetSystemMenu(m_dialog, FALSE);
    ASSERT_NE(nullptr, menu);
    int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 2);

    char text[128] = "";
    MENUITEMINFOA item = {};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
    item.dwTypeData = text;
    item.cch = sizeof text;
    ASSERT_TRUE(GetMenuItemInfoA(menu, count - 1, TRUE, &item));
    EXPECT_EQ(0u, item.fType & MFT_SEPARATOR);
    EXPECT_EQ((UINT)IDM_ABOUTBOX, item.wID);
    EXPECT_STREQ("Infor&mazioni su Voltaro...", text);

    MENUITEMINFOA separator = {};
    separator.cbSize = sizeof separator;
    separator.fMask = MIIM_FTYPE;
    ASSERT_TRUE(GetMenuItemInfoA(menu, count - 2, TRUE, &separator));
    EXPECT_NE(0u, separator.fType & MFT_SEPARATOR);

    // Added once: no other item carries the About command.
    int aboutItems = 0;
    for (int i = 0; i < count; ++i)
        aboutItems += GetMenuItemID(menu, i) == IDM_ABOUTBOX;
    EXPECT_EQ(1, aboutItems);
}

TEST_F(ProgramFixture, TimerTicksEveryFifthOfASecond)
{
    ASSERT_NE(nullptr, Start());
    ASSERT_TRUE(WaitForTicks(1));
    // About five in a second; a loaded machine may deliver one more or fewer.
    size_t ticks = TicksDuring(1000);
    EXPECT_GE(ticks, 3u);
    EXPECT_LE(ticks, 7u);

    // One timer, number 101, every 200 ms: the median gap between ticks, which a loaded machine
    // stretches now and then but not in the middle.
    ASSERT_TRUE(WaitForTicks(10));
    std::vector<DWORD> times = m_recorder.With([&] { return m_recorder.ticks; });
    std::vector<WPARAM> ids = m_recorder.With([&] { return m_recorder.timerIds; });
    for (WPARAM id : ids)
        EXPECT_EQ(101u, id) << "a timer other than the poll timer";
    std::vector<DWORD> gaps;
    for (size_t i = 1; i < times.size(); ++i)
        gaps.push_back(times[i] - times[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    const DWORD median = gaps[gaps.size() / 2];
    EXPECT_GE(median, 180u) << "median of " << gaps.size() << " gaps";
    EXPECT_LE(median, 230u) << "median of " << gaps.size() << " gaps";
}

TEST_F(ProgramFixture, TextOnTheClipboardAtStartIsNotLookedUp)
{
    ASSERT_TRUE(PutClipboardText("casa"));
    ASSERT_NE(nullptr, Start());
    ASSERT_TRUE(WaitForTicks(3));
    EXPECT_EQ(nullptr, FindMessageBox(GetCurrentProcessId()))
        << ReadMessageBox(FindMessageBox(GetCurrentProcessId())).text;

    // The watcher is alive: the next text copied is looked up, in a notice owned by the dialog.
    ASSERT_TRUE(PutClipboardText("cane"));
    HWND box = WaitForBox();
    ASSERT_NE(nullptr, box);
    BoxInfo info = ReadMessageBox(box);
    EXPECT_EQ(0u, info.text.find("Cane dog")) << info.text;
    EXPECT_EQ("Traduci - Cane", info.caption);
    EXPECT_EQ(m_dialog, info.owner);
    EXPECT_TRUE(AnswerMessageBox(box));
}

TEST_F(ProgramFixture, IconsAndDragIconAreTheApplicationIcon)
{
    ASSERT_NE(nullptr, Start());
    HICON appIcon = LoadIconA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDR_MAINFRAME));
    ASSERT_NE(nullptr, appIcon);
    EXPECT_EQ((LRESULT)appIcon, SendMessageA(m_dialog, WM_QUERYDRAGICON, 0, 0));
    EXPECT_EQ((LRESULT)appIcon, SendMessageA(m_dialog, WM_GETICON, ICON_BIG, 0));
    EXPECT_EQ((LRESULT)appIcon, SendMessageA(m_dialog, WM_GETICON, ICON_SMALL, 0));
}

// ---- Stop and Start -------------------------------------------------------------------------

TEST_F(ProgramFixture, StopEndsTicksAndStartResumesThemWithTheTextCopiedMeanwhile)
{
    ASSERT_TRUE(PutClipboardText("gatto"));
    ASSERT_NE(nullptr, Start());
    ASSERT_TRUE(WaitForTicks(2));

    Click(IDC_STOP);
    EXPECT_FALSE(IsWindowEnabled(Control(IDC_STOP)));
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_START)));
    EXPECT_EQ(0u, TicksDuring(800));

    // Copied while stopped: nothing happens now...
    ASSERT_TRUE(PutClipboardText("casa"));
    PumpMessages(600);
    EXPECT_EQ(nullptr, FindMessageBox(GetCurrentProcessId()));

    // ...and the first tick after Start looks it up.
    size_t ticksAtStart = Ticks();
    Click(IDC_START);
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_STOP)));
    HWND box = WaitForBox();
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(0u, ReadMessageBox(box).text.find("Casa house")) << ReadMessageBox(box).text;
    EXPECT_EQ((long)ticksAtStart + 1, TicksBeforeCreating(box)) << "not looked up at the first tick";
    EXPECT_TRUE(AnswerMessageBox(box));

    size_t ticks = TicksDuring(1000);
    EXPECT_GE(ticks, 3u);
    EXPECT_LE(ticks, 7u);
}

TEST_F(ProgramFixture, StartWhileWatchingKeepsWatching)
{
    ASSERT_TRUE(PutClipboardText("gatto"));
    ASSERT_NE(nullptr, Start());
    ASSERT_TRUE(WaitForTicks(2));

    Click(IDC_START);
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_STOP)));
    size_t ticks = TicksDuring(1000);
    EXPECT_GE(ticks, 3u);
    EXPECT_LE(ticks, 7u);
    // The watcher's state is untouched: the text it recorded is still not looked up...
    EXPECT_EQ(nullptr, FindMessageBox(GetCurrentProcessId()));
    // ...and a new one is.
    ASSERT_TRUE(PutClipboardText("cane"));
    HWND box = WaitForBox();
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(0u, ReadMessageBox(box).text.find("Cane dog")) << ReadMessageBox(box).text;
    EXPECT_TRUE(AnswerMessageBox(box));
}

// ---- Notices on a Linux desktop -------------------------------------------------------------

// The program lays its notices out for a Linux desktop's larger title font (CaptionRoom.h) from its
// start on: the box of a short entry, which the system makes narrower, is as wide as such a title
// bar needs for "Traduci - Casa". Where Wine's check says no, CaptionRoomTest shows the system's
// own layout kept.
TEST_F(ProgramFixture, UnderWineANoticeHasRoomForItsCaptionInADesktopsTitleBar)
{
    if (!RunsUnderWine())
        GTEST_SKIP() << "widened under Wine only";
    HWND box = StartWithANotice();
    ASSERT_NE(nullptr, box);
    EXPECT_EQ("Traduci - Casa", WindowText(box));
    RECT r;
    GetWindowRect(box, &r);
    EXPECT_GE(r.right - r.left, TitleBarFloor("Traduci - Casa"));
    EXPECT_TRUE(AnswerMessageBox(box));
}

// ---- "?" ------------------------------------------------------------------------------------

TEST_F(ProgramFixture, HowToShowsTheInstructions)
{
    ASSERT_NE(nullptr, Start());
    // Posted: the click opens a modal box and returns only when it is answered.
    PostMessageA(Control(IDC_HOWTO), BM_CLICK, 0, 0);
    HWND box = WaitForBox();
    ASSERT_NE(nullptr, box);
    BoxInfo info = ReadMessageBox(box);
    EXPECT_EQ(kHowToText, info.text);
    EXPECT_EQ("Voltaro", info.caption);
    EXPECT_EQ(m_dialog, info.owner);
    // Type 0x30: exclamation icon, OK button only.
    EXPECT_EQ(SystemIcon(IDI_EXCLAMATION), info.icon);
    EXPECT_NE(SystemIcon(IDI_QUESTION), info.icon);
    EXPECT_EQ(std::vector<int>{IDOK}, info.buttons);
    EXPECT_FALSE(IsWindowEnabled(m_dialog)) << "the instructions box is modal to the dialog";
    EXPECT_TRUE(AnswerMessageBox(box));
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(m_dialog) != FALSE; }));
}

// ---- System commands and the About box ------------------------------------------------------

struct SysCommandCase {
    WPARAM command;
    bool opensAbout;
};

class SysCommandTest : public ProgramFixture, public ::testing::WithParamInterface<SysCommandCase> {};

TEST_P(SysCommandTest, AboutOnlyForItsCommandWhateverTheLowBits)
{
    ASSERT_NE(nullptr, Start());
    PostMessageA(m_dialog, WM_SYSCOMMAND, GetParam().command, 0);
    if (GetParam().opensAbout) {
        HWND about = WaitForAbout();
        ASSERT_NE(nullptr, about);
        EXPECT_EQ(m_dialog, GetWindow(about, GW_OWNER));
        EXPECT_FALSE(IsWindowEnabled(m_dialog));
        EXPECT_TRUE(IsIconic(m_dialog)) << "opening the About box must not restore the dialog";
        PostMessageA(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(about); }));
        // Enabled again before the box went, so that activation returns to the dialog.
        EXPECT_EQ(1, m_recorder.With([&] {
            int seen = 0;
            for (const Recorder::Destroyed& d : m_recorder.destroyed) {
                if (d.hwnd == about) {
                    EXPECT_EQ(m_dialog, d.owner);
                    EXPECT_TRUE(d.ownerEnabled) << "the dialog was still disabled when the About box was destroyed";
                    ++seen;
                }
            }
            return seen;
        }));
    } else {
        PumpMessages(500);
        EXPECT_EQ(nullptr, FindDialog(GetCurrentProcessId(), kAboutCaption));
    }
    EXPECT_TRUE(IsWindowEnabled(m_dialog));
    EXPECT_TRUE(IsWindow(m_dialog)) << "the dialog ended";
}

INSTANTIATE_TEST_SUITE_P(Commands, SysCommandTest,
                         ::testing::Values(SysCommandCase{0x0010, true}, SysCommandCase{0x0013, true},
                                           SysCommandCase{0x001F, true}, SysCommandCase{0x0020, false},
                                           SysCommandCase{0x0000, false}));

TEST_F(ProgramFixture, OtherSystemCommandsGetTheDefaultHandling)
{
    ASSERT_NE(nullptr, Start());
    // Sent: restoring opens no modal loop, and the dialog is restored when this returns.
    SendMessageA(m_dialog, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsIconic(m_dialog); }));
    PostMessageA(m_dialog, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(WaitUntil([&] { return IsIconic(m_dialog) != FALSE; }));
    EXPECT_EQ(nullptr, FindDialog(GetCurrentProcessId(), kAboutCaption));
}

// Some window managers show a minimised window whenever a window it owns comes up; Wine then
// makes the window active and sends it SC_RESTORE, as done here, while it is disabled under its
// notice. It must be shown as the window manager shows it (else the window manager shows an
// unpainted window), leave the keys to its newest box, and be minimised again once every box is
// answered, not while an older one is still open (it would be hidden with it).
struct ShownUnderNoticesCase {
    const char* name;
    bool nested; // a second notice opened over the first before the window manager showed it
};

class ShownUnderNoticesTest : public ProgramFixture, public ::testing::WithParamInterface<ShownUnderNoticesCase> {};

TEST_P(ShownUnderNoticesTest, IsShownBesideThemAndMinimisedAgainWhenTheyAreAnswered)
{
    HWND first = StartWithANotice();
    ASSERT_NE(nullptr, first);
    HWND newest = first;
    if (GetParam().nested) {
        ASSERT_TRUE(PutClipboardText("cane"));
        newest = WaitForBox(3000, {first});
        ASSERT_NE(nullptr, newest);
    }
    ASSERT_TRUE(IsIconic(m_dialog));
    ASSERT_FALSE(IsWindowEnabled(m_dialog));

    GUITHREADINFO gui = {};
    gui.cbSize = sizeof gui;
    auto active = [&] { return GetGUIThreadInfo(m_threadId, &gui) ? gui.hwndActive : NULL; };
    // A box takes the activation as it comes up, a moment after it is visible; the window
    // manager's restore comes after that.
    ASSERT_TRUE(WaitUntil([&] { return active() == newest; })) << DescribeWindow(active());
    SetForegroundWindow(m_dialog);
    ASSERT_TRUE(WaitUntil([&] { return active() == m_dialog; })) << DescribeWindow(active());
    SendMessageA(m_dialog, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(m_dialog)) << "left minimised inside while the window manager shows it";
    EXPECT_TRUE(IsWindowVisible(m_dialog));
    EXPECT_FALSE(IsWindowEnabled(m_dialog));
    EXPECT_EQ(newest, active()) << "the keys go to " << DescribeWindow(active());

    if (GetParam().nested) {
        EXPECT_TRUE(AnswerMessageBox(newest));
        ASSERT_TRUE(WaitForTicks(3));
        EXPECT_FALSE(IsIconic(m_dialog)) << "minimised with the older notice still open";
        EXPECT_TRUE(IsWindowVisible(first));
    }
    EXPECT_TRUE(AnswerMessageBox(first));
    EXPECT_TRUE(WaitUntil([&] { return IsIconic(m_dialog) != FALSE; }, 2000)) << "left shown after the notices";
    EXPECT_TRUE(IsWindowVisible(m_dialog));
}

INSTANTIATE_TEST_SUITE_P(Notices, ShownUnderNoticesTest,
                         ::testing::Values(ShownUnderNoticesCase{"One", false}, ShownUnderNoticesCase{"Nested", true}),
                         [](const ::testing::TestParamInfo<ShownUnderNoticesCase>& info) { return info.param.name; });

TEST_F(ProgramFixture, RestoredByTheUserItStaysRestoredAfterANotice)
{
    ASSERT_TRUE(PutClipboardText("gatto"));
    ASSERT_NE(nullptr, Start());
    ASSERT_TRUE(WaitForTicks(2));
    SendMessageA(m_dialog, WM_SYSCOMMAND, SC_RESTORE, 0);
    ASSERT_FALSE(IsIconic(m_dialog));
    ASSERT_TRUE(PutClipboardText("casa"));
    HWND box = WaitForBox();
    ASSERT_NE(nullptr, box);
    EXPECT_TRUE(AnswerMessageBox(box));
    ASSERT_TRUE(WaitForTicks(3));
    EXPECT_FALSE(IsIconic(m_dialog));
}

TEST_F(ProgramFixture, AboutBoxIsModalToTheDialogAndNoticesStillAppear)
{
    ASSERT_TRUE(PutClipboardText("gatto"));
    ASSERT_NE(nullptr, Start());
    ASSERT_TRUE(WaitForTicks(2));

    PostMessageA(m_dialog, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    HWND about = WaitForAbout();
    ASSERT_NE(nullptr, about);
    EXPECT_EQ(m_dialog, GetWindow(about, GW_OWNER));
    EXPECT_FALSE(IsWindowEnabled(m_dialog));

    // The dialog is minimised, so the box stands in the middle of the work area.
    RECT area, box;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    GetWindowRect(about, &box);
    EXPECT_NEAR((area.left + area.right) / 2, (box.left + box.right) / 2, 1);
    EXPECT_NEAR((area.top + area.bottom) / 2, (box.top + box.bottom) / 2, 1);

    // The watcher goes on: a copied word is looked up over the About box.
    ASSERT_TRUE(PutClipboardText("cane"));
    HWND notice = WaitForBox();
    ASSERT_NE(nullptr, notice);
    BoxInfo info = ReadMessageBox(notice);
    EXPECT_EQ(0u, info.text.find("Cane dog")) << info.text;
    EXPECT_EQ(m_dialog, info.owner);
    EXPECT_TRUE(AnswerMessageBox(notice));
    // The About box stays. (Dismissing the notice enables its owner again, as the system's
    // EndDialog does for every owner, disabled before or not; the program does not undo that.)
    EXPECT_TRUE(IsWindow(about));
    EXPECT_TRUE(IsWindowVisible(about));

    PostMessageA(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(about); }));
    EXPECT_TRUE(IsWindowEnabled(m_dialog));
}

TEST_F(ProgramFixture, AboutBoxIsCentredOverTheRestoredDialog)
{
    ASSERT_NE(nullptr, Start());
    // Sent: restoring opens no modal loop, and the dialog is restored when this returns.
    SendMessageA(m_dialog, WM_SYSCOMMAND, SC_RESTORE, 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsIconic(m_dialog); }));
    SetWindowPos(m_dialog, NULL, 300, 250, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    PumpMessages(100);

    PostMessageA(m_dialog, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    HWND about = WaitForAbout();
    ASSERT_NE(nullptr, about);
    RECT owner, box;
    GetWindowRect(m_dialog, &owner);
    GetWindowRect(about, &box);
    EXPECT_NEAR((owner.left + owner.right) / 2, (box.left + box.right) / 2, 1);
    EXPECT_NEAR((owner.top + owner.bottom) / 2, (box.top + box.bottom) / 2, 1);
    PostMessageA(about, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(about); }));
    EXPECT_TRUE(IsWindowEnabled(m_dialog));
}

// ---- Painting -------------------------------------------------------------------------------

TEST_F(ProgramFixture, PaintingMinimisedErasesTheIconBackgroundWithThePaintDC)
{
    ASSERT_NE(nullptr, Start());
    ASSERT_TRUE(IsIconic(m_dialog));
    m_recorder.With([&] {
        m_recorder.iconErases.clear();
        return 0;
    });

    SendMessageA(m_dialog, WM_PAINT, 0, 0);
    std::vector<Recorder::IconErase> erases = m_recorder.With([&] { return m_recorder.iconErases; });
    ASSERT_EQ(1u, erases.size());
    EXPECT_NE(0u, erases[0].hdc);
    EXPECT_EQ(0, erases[0].lParam);
    // Sent from inside the WM_PAINT, with a device context of the dialog's window.
    EXPECT_EQ(1, erases[0].paintDepth);
    EXPECT_EQ(m_dialog, erases[0].dcWindow);
}

TEST_F(ProgramFixture, PaintingMinimisedDrawsTheApplicationIconCentred)
{
    ImportPatch patch("user32.dll", "DrawIcon", reinterpret_cast<void*>(&RecordingDrawIcon));
    ASSERT_TRUE(patch.Ok()) << "cannot watch DrawIcon";
    g_drawIconPatch = &patch;
    ASSERT_NE(nullptr, Start());
    ASSERT_TRUE(IsIconic(m_dialog));
    m_recorder.With([&] {
        m_recorder.iconErases.clear();
        m_recorder.iconsDrawn.clear();
        return 0;
    });

    SendMessageA(m_dialog, WM_PAINT, 0, 0);
    std::vector<Recorder::IconDrawn> drawn = m_recorder.With([&] { return m_recorder.iconsDrawn; });
    std::vector<Recorder::IconErase> erases = m_recorder.With([&] { return m_recorder.iconErases; });
    HICON big = reinterpret_cast<HICON>(SendMessageA(m_dialog, WM_GETICON, ICON_BIG, 0));
    RECT client = {};
    GetClientRect(m_dialog, &client);
    // The program's thread calls through the patch until it has ended.
    Stop();
    g_drawIconPatch = NULL;
    // Where: centred in the client area, half a pixel rounding up, the division truncating
    // toward zero. A minimised window has no client area (none of the icon is seen; the taskbar
    // shows the icon the dialog carries), so the one case that occurs is a 32 x 32 icon in an
    // empty area: -31 / 2 = -15 on both axes. Centring that rounds down gives -16, and
    // measuring the window rather than its client area (a minimised window keeps a small title
    // bar) another position.
    ASSERT_EQ(0, client.right - client.left);
    ASSERT_EQ(0, client.bottom - client.top);
    ASSERT_EQ(32, GetSystemMetrics(SM_CXICON)) << "the expected position is for 32 x 32 icons";
    ASSERT_EQ(32, GetSystemMetrics(SM_CYICON)) << "the expected position is for 32 x 32 icons";
    // Our paint, and any the system sent meanwhile (under load Wine now and then repaints the
    // minimised window too): each erases the background once and draws the icon once.
    ASSERT_GE(drawn.size(), 1u);
    ASSERT_EQ(drawn.size(), erases.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "paint " << i + 1 << " of " << drawn.size());
        // The icon the dialog carries (m_hIcon, set as its big icon), on the paint DC whose
        // background was just erased, at the centre of the client area as it is now (above).
        EXPECT_NE(nullptr, drawn[i].icon);
        EXPECT_EQ(big, drawn[i].icon);
        EXPECT_EQ(reinterpret_cast<HDC>(erases[i].hdc), drawn[i].hdc);
        EXPECT_EQ(-15, drawn[i].x);
        EXPECT_EQ(-15, drawn[i].y);
    }
}

TEST_F(ProgramFixture, PaintingRestoredLeavesItToTheDialog)
{
    ASSERT_NE(nullptr, Start());
    // Sent: restoring opens no modal loop, and the dialog is restored when this returns.
    SendMessageA(m_dialog, WM_SYSCOMMAND, SC_RESTORE, 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsIconic(m_dialog); }));
    PumpMessages(200);
    m_recorder.With([&] {
        m_recorder.iconErases.clear();
        return 0;
    });

    InvalidateRect(m_dialog, NULL, TRUE);
    SendMessageA(m_dialog, WM_PAINT, 0, 0);
    EXPECT_TRUE(m_recorder.With([&] { return m_recorder.iconErases.empty(); }));
    // The default painting validated the window.
    EXPECT_FALSE(GetUpdateRect(m_dialog, NULL, FALSE));
}

// ---- Binding controls ------------------------------------------------------------------------

TEST(DdxControlTest, BindsOnceAndOnlyAnUnboundObject)
{
    HWND parent = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 100, 100, NULL, NULL, NULL, NULL);
    HWND first = CreateWindowA("BUTTON", "a", WS_CHILD, 0, 0, 10, 10, parent, (HMENU)11, NULL, NULL);
    HWND second = CreateWindowA("BUTTON", "b", WS_CHILD, 0, 0, 10, 10, parent, (HMENU)12, NULL, NULL);
    ASSERT_NE(nullptr, second);

    CWnd dialog(parent);
    CButton button;
    CDataExchange load(&dialog, FALSE);
    DDX_Control(&load, 11, button);
    EXPECT_EQ(first, button.m_hWnd);
    // A later exchange, in either direction and even for another id, leaves the binding alone.
    CDataExchange save(&dialog, TRUE);
    DDX_Control(&save, 12, button);
    EXPECT_EQ(first, button.m_hWnd);
    DDX_Control(&load, 12, button);
    EXPECT_EQ(first, button.m_hWnd);

    CButton other;
    DDX_Control(&save, 12, other);
    EXPECT_EQ(second, other.m_hWnd);
    DestroyWindow(parent);
}

// ---- Closing --------------------------------------------------------------------------------

enum class Close { Escape, CloseCommand, CloseMessage };

class CloseTest : public ProgramFixture, public ::testing::WithParamInterface<Close> {};

TEST_P(CloseTest, EndsTheProgramWithNoWindowAndNoTimerLeft)
{
    ASSERT_NE(nullptr, Start());
    ASSERT_TRUE(WaitForTicks(1));
    switch (GetParam()) {
    case Close::Escape:
        PostMessageA(m_dialog, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageA(m_dialog, WM_KEYUP, VK_ESCAPE, 0xC0010001);
        break;
    case Close::CloseCommand: // the Close item of the system menu, and the close box
        PostMessageA(m_dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case Close::CloseMessage: PostMessageA(m_dialog, WM_CLOSE, 0, 0); break;
    }
    ASSERT_TRUE(WaitForEnd()) << "the dialog did not end";
    DWORD exitCode = 1;
    GetExitCodeThread(m_thread, &exitCode);
    EXPECT_EQ(0u, exitCode) << "InitInstance returned TRUE and ran a message pump";
    EXPECT_FALSE(IsWindow(m_dialog));
    EXPECT_EQ(nullptr, AfxGetApp()->m_pMainWnd) << "the main window pointer outlived its dialog";
    m_recorder.With([&] {
        EXPECT_EQ(0, m_recorder.windowsLeft);
        EXPECT_EQ(0, m_recorder.timerMessagesLeft);
        return 0;
    });
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseTest, ::testing::Values(Close::Escape, Close::CloseCommand, Close::CloseMessage));

// ---- Closing while a box of the dialog is open

// The user can reach a close while a box is open: Wine enables the dialog again when a nested
// notice is answered, a window manager offers Close on the taskbar button, and any program may send
// WM_CLOSE. The dialog goes from the screen at once; its window, and the program, end once the
// last open box has been answered, in whatever order the boxes are answered.
struct CloseUnderBoxesCase {
    const char* name;
    bool about;                      // the About box is opened first
    std::vector<const char*> copies; // each copy opens a notice, over the boxes before it
    std::vector<size_t> answerOrder; // the boxes (the About box first, then the notices) by index
};

void PrintTo(const CloseUnderBoxesCase& c, std::ostream* os)
{
    *os << c.name;
}

class CloseUnderBoxesTest : public ProgramFixture, public ::testing::WithParamInterface<CloseUnderBoxesCase> {};

TEST_P(CloseUnderBoxesTest, HidesAtOnceAndEndsWithTheLastBox)
{
    const CloseUnderBoxesCase& c = GetParam();
    ASSERT_TRUE(PutClipboardText("gatto"));
    ASSERT_NE(nullptr, Start());
    ASSERT_TRUE(WaitForTicks(2));

    std::vector<HWND> boxes;
    if (c.about) {
        PostMessageA(m_dialog, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        boxes.push_back(WaitForAbout());
        ASSERT_NE(nullptr, boxes.back());
    }
    for (const char* copy : c.copies) {
        ASSERT_TRUE(PutClipboardText(copy));
        boxes.push_back(WaitForBox(3000, boxes));
        ASSERT_NE(nullptr, boxes.back()) << "no notice for " << copy;
    }

    // WM_CLOSE is what every way of closing comes to (Escape and the close box send IDCANCEL
    // straight away; the outcome is the same).
    PostMessageA(m_dialog, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(m_dialog); }, 2000))
        << "the dialog stays on the screen after Close while a box is open";
    EXPECT_TRUE(IsWindow(m_dialog)) << "destroyed under an open box";
    for (HWND box : boxes)
        EXPECT_TRUE(IsWindowVisible(box)) << "the close took " << DescribeWindow(box) << " away";

    for (size_t i = 0; i < c.answerOrder.size(); ++i) {
        const HWND box = boxes[c.answerOrder[i]];
        SCOPED_TRACE("answering box " + std::to_string(c.answerOrder[i]));
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        // Answered, a box goes from the screen at once, even one under another box; it is
        // destroyed when its own modal loop regains control.
        EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(box); }, 2000)) << "still on the screen after OK";
        if (i + 1 < c.answerOrder.size()) {
            PumpMessages(300);
            EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(m_thread, 0)) << "the program ended with a box still open";
            for (size_t j = i + 1; j < c.answerOrder.size(); ++j)
                EXPECT_TRUE(IsWindowVisible(boxes[c.answerOrder[j]])) << "box " << c.answerOrder[j] << " went too";
        }
    }
    ASSERT_TRUE(WaitForEnd()) << "the program did not end with the last box";
    EXPECT_FALSE(IsWindow(m_dialog));
    for (HWND box : boxes)
        EXPECT_FALSE(IsWindow(box));
    m_recorder.With([&] {
        EXPECT_EQ(0, m_recorder.windowsLeft);
        EXPECT_EQ(0, m_recorder.timerMessagesLeft);
        return 0;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, CloseUnderBoxesTest,
    ::testing::Values(CloseUnderBoxesCase{"one notice", false, {"casa"}, {0}},
                      CloseUnderBoxesCase{"a nested pair, newest answered first", false, {"casa", "cane"}, {1, 0}},
                      CloseUnderBoxesCase{"a nested pair, outer answered first", false, {"casa", "cane"}, {0, 1}},
                      CloseUnderBoxesCase{"the About box", true, {}, {0}},
                      CloseUnderBoxesCase{"a notice over the About box, About answered first", true, {"casa"}, {0, 1}}),
    [](const ::testing::TestParamInfo<CloseUnderBoxesCase>& info) { return "Case" + std::to_string(info.index); });

// Between the close and the end of its modal loop the dialog is hidden but still exists, and so
// does its poll timer: a timer belongs to its window and goes only when the window is destroyed.
// The open notice's modal loop goes on dispatching the timer's messages to the dialog, so ticks go
// on and a word copied meanwhile is looked up, in a notice the hidden dialog owns. Nothing of it
// outlives the window.
TEST_F(ProgramFixture, ClosedUnderANoticeItTicksOnUntilTheLastBoxIsAnswered)
{
    HWND first = StartWithANotice();
    ASSERT_NE(nullptr, first);

    PostMessageA(m_dialog, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(m_dialog); }, 2000)) << "the dialog stays on the screen";
    EXPECT_TRUE(WaitForTicks(3)) << "no ticks after the close, with the window still there";

    ASSERT_TRUE(PutClipboardText("cane"));
    HWND second = WaitForBox(3000, {first});
    ASSERT_NE(nullptr, second) << "a word copied after the close was not looked up";
    BoxInfo info = ReadMessageBox(second);
    EXPECT_EQ(0u, info.text.find("Cane dog")) << info.text;
    EXPECT_EQ(m_dialog, info.owner);
    EXPECT_TRUE(AnswerMessageBox(second));
    EXPECT_FALSE(IsWindowVisible(m_dialog)) << "shown again when the notice went";
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(m_thread, 0)) << "the program ended with a notice open";

    EXPECT_TRUE(AnswerMessageBox(first));
    ASSERT_TRUE(WaitForEnd()) << "the program did not end with the last box";
    m_recorder.With([&] {
        EXPECT_EQ(0, m_recorder.windowsLeft);
        EXPECT_EQ(0, m_recorder.timerMessagesLeft);
        return 0;
    });
}

} // namespace
