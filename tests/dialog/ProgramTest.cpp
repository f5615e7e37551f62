// The built voltaro.exe as a process, driven from outside: its start state whatever the command
// line, F1 asking the help viewer for the file named like it, and the ways of closing it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HelpViewerStandIn.h"
#include "WinTestSupport.h"

extern std::string g_programPath;

namespace {

const char kMainCaption[] = "Quirimel";
const char kAboutCaption[] = "Informazioni sul Lemvoc";
const int kStop = 1000;
const int kStart = 1001;
const WPARAM kAboutCommand = 0x0010;

// The executable's path with ".HLP" for ".exe".
std::string HelpFileOf(const std::string& program)
{
    std::string file = program;
    size_t dot = file.find_last_of('.');
    size_t slash = file.find_last_of("\\/");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        file.erase(dot);
    return file + ".HLP";
}

// voltaro.exe started in a folder of its own with a small dictionary.
class RunningProgram {
public:
    RunningProgram()
    {
        EXPECT_TRUE(m_folder.Ok());
        EXPECT_TRUE(m_folder.Write("lem.voc", "Cane dog\r\nCasa house\r\n"));
    }

    ~RunningProgram()
    {
        if (m_process.hProcess == NULL)
            return;
        // Close whatever is open, then the dialog; as a last resort end the process. A program
        // whose dialog never came up has failed its test already: it is only ended.
        for (int attempt = 0; m_dialog != NULL && attempt < 50 && !Ended(0); ++attempt) {
            for (HWND hwnd : TopLevelWindows(m_process.dwProcessId)) {
                if (hwnd != m_dialog)
                    PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            }
            PostMessageA(m_dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            Ended(200);
        }
        if (!Ended(0)) {
            if (m_dialog != NULL)
                ADD_FAILURE() << "voltaro.exe did not end";
            TerminateProcess(m_process.hProcess, 1);
            WaitForSingleObject(m_process.hProcess, 5000);
        }
        CloseHandle(m_process.hProcess);
        CloseHandle(m_process.hThread);
    }

    // Starts the program with arguments; returns its main dialog once it is there.
    HWND Start(const std::string& arguments = "")
    {
        std::string commandLine = "\"" + g_programPath + "\"" + (arguments.empty() ? "" : " " + arguments);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        std::vector<char> buffer(commandLine.begin(), commandLine.end());
        buffer.push_back('\0');
        if (!CreateProcessA(NULL, buffer.data(), NULL, NULL, FALSE, 0, NULL, m_folder.Path().c_str(), &startup,
                            &m_process)) {
            m_why = "could not start " + g_programPath + ": error " + std::to_string(GetLastError());
            return NULL;
        }
        if (!WaitUntil([&] { return (m_dialog = FindDialog(m_process.dwProcessId, kMainCaption)) != NULL; }, 10000))
            m_why = "the main dialog \"" + std::string(kMainCaption) + "\" did not appear within 10 s";
        return m_dialog;
    }

    // Why Start returned no dialog.
    const std::string& Why() const { return m_why; }

    bool Ended(DWORD timeoutMs = 5000)
    {
        return WaitUntil([&] { return WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0; }, timeoutMs);
    }

    DWORD Id() const { return m_process.dwProcessId; }
    HWND Dialog() const { return m_dialog; }

    HWND WaitForAbout()
    {
        HWND about = NULL;
        WaitUntil([&] { return (about = FindDialog(Id(), kAboutCaption)) != NULL; });
        return about;
    }

private:
    ScratchFolder m_folder;
    PROCESS_INFORMATION m_process = {};
    HWND m_dialog = NULL;
    std::string m_why;
};

// Real keyboard input, for the modifier keys' state to be what the program sees.
void SendKeys(const std::vector<WORD>& modifiers, WORD key)
{
    std::vector<INPUT> inputs;
    auto add = [&](WORD vk, DWORD flags) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = flags;
        inputs.push_back(input);
    };
    for (WORD m : modifiers)
        add(m, 0);
    add(key, 0);
    add(key, KEYEVENTF_KEYUP);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
        add(*m, KEYEVENTF_KEYUP);
    SendInput((UINT)inputs.size(), inputs.data(), sizeof(INPUT));
}

bool MakeForeground(HWND hwnd)
{
    return WaitUntil([&] {
        if (GetForegroundWindow() == hwnd)
            return true;
        SetForegroundWindow(hwnd);
        return false;
    });
}

// ---- Start, whatever the command line -------------------------------------------------------

class ArgumentsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ArgumentsTest, StartsMinimisedWatchingAndLooksUpOnlyNewText)
{
    ASSERT_TRUE(PutClipboardText("casa"));
    RunningProgram program;
    HWND dialog = program.Start(GetParam());
    ASSERT_NE(nullptr, dialog) << program.Why();

    // Some ticks later: still minimised (not shown normally when the modal loop first ran idle),
    // and the word on the clipboard at start was not looked up.
    PumpMessages(800);
    EXPECT_TRUE(IsIconic(dialog));
    EXPECT_TRUE(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, kStop)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, kStart)));
    EXPECT_EQ(nullptr, FindMessageBox(program.Id()));

    // The next word is looked up, in the folder the program was started in.
    ASSERT_TRUE(PutClipboardText("cane"));
    HWND box = WaitForMessageBox(program.Id());
    ASSERT_NE(nullptr, box);
    BoxInfo info = ReadMessageBox(box);
    EXPECT_EQ(0u, info.text.find("Cane dog")) << info.text;
    EXPECT_EQ(dialog, info.owner);
    EXPECT_TRUE(AnswerMessageBox(box));
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ArgumentsTest,
                         ::testing::Values("", "casa", "/? --help lem.voc", "\"C:\\some folder\\x.voc\" -1"));

// ---- Help -----------------------------------------------------------------------------------

TEST(HelpTest, F1InTheMainDialogAsksForTheMainDialogsContext)
{
    HelpViewerStandIn viewer;
    RunningProgram program;
    HWND dialog = program.Start();
    ASSERT_NE(nullptr, dialog) << program.Why();

    PostMessageA(dialog, WM_KEYDOWN, VK_F1, 0x003B0001);
    PostMessageA(dialog, WM_KEYUP, VK_F1, 0xC03B0001);
    ASSERT_TRUE(WaitUntil([&] { return !viewer.Requests().empty(); })) << "no help request";
    PumpMessages(300);
    ASSERT_EQ(1u, viewer.Requests().size());
    const HelpViewerStandIn::Request& request = viewer.Requests()[0];
    EXPECT_EQ((UINT)HELP_CONTEXT, request.command);
    EXPECT_EQ(0x20000 + 102, request.data);
    EXPECT_STRCASEEQ(HelpFileOf(g_programPath).c_str(), request.file.c_str());
    EXPECT_EQ("voltaro.HLP", request.file.substr(request.file.find_last_of('\\') + 1));
    EXPECT_EQ(dialog, request.caller);
}

struct ModifierCase {
    std::vector<WORD> modifiers;
    bool asksForHelp;
};

class AboutHelpTest : public ::testing::TestWithParam<ModifierCase> {};

TEST_P(AboutHelpTest, F1AloneInTheAboutBoxAsksForTheAboutBoxsContext)
{
    HelpViewerStandIn viewer;
    RunningProgram program;
    HWND dialog = program.Start();
    ASSERT_NE(nullptr, dialog) << program.Why();
    PostMessageA(dialog, WM_SYSCOMMAND, kAboutCommand, 0);
    HWND about = program.WaitForAbout();
    ASSERT_NE(nullptr, about);
    ASSERT_TRUE(MakeForeground(about));

    SendKeys(GetParam().modifiers, VK_F1);
    if (GetParam().asksForHelp) {
        ASSERT_TRUE(WaitUntil([&] { return !viewer.Requests().empty(); })) << "no help request";
        PumpMessages(300);
        ASSERT_EQ(1u, viewer.Requests().size());
        const HelpViewerStandIn::Request& request = viewer.Requests()[0];
        EXPECT_EQ((UINT)HELP_CONTEXT, request.command);
        EXPECT_EQ(0x20000 + 100, request.data);
        EXPECT_STRCASEEQ(HelpFileOf(g_programPath).c_str(), request.file.c_str());
        EXPECT_EQ(dialog, request.caller) << "help is asked for on behalf of the main window";
    } else {
        PumpMessages(800);
        EXPECT_TRUE(viewer.Requests().empty());
    }
    // The About box is still there, and still ends normally.
    EXPECT_TRUE(IsWindow(about));
    PostMessageA(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(about); }));
}

INSTANTIATE_TEST_SUITE_P(Modifiers, AboutHelpTest,
                         ::testing::Values(ModifierCase{{}, true}, ModifierCase{{VK_SHIFT}, false},
                                           ModifierCase{{VK_CONTROL}, false},
                                           ModifierCase{{VK_SHIFT, VK_CONTROL}, false}));

// ---- Closing --------------------------------------------------------------------------------

enum class Close { Escape, CloseBox, CloseCommand };

// A point of the window's close box, found by asking the window itself.
bool FindCloseBox(HWND hwnd, POINT* pt)
{
    RECT rect;
    GetWindowRect(hwnd, &rect);
    for (int y = rect.top + 2; y < rect.top + 40; y += 2) {
        for (int x = rect.right - 2; x > rect.right - 80; x -= 2) {
            DWORD_PTR hit = 0;
            SendMessageTimeoutA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 1000, &hit);
            if (hit == HTCLOSE) {
                pt->x = x;
                pt->y = y;
                return true;
            }
        }
    }
    return false;
}

void ClickAt(POINT pt)
{
    SetCursorPos(pt.x, pt.y);
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
}

class CloseTest : public ::testing::TestWithParam<Close> {};

TEST_P(CloseTest, EndsTheProcessWithNoWindowLeft)
{
    RunningProgram program;
    HWND dialog = program.Start();
    ASSERT_NE(nullptr, dialog) << program.Why();
    PumpMessages(300);

    switch (GetParam()) {
    case Close::Escape:
        PostMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageA(dialog, WM_KEYUP, VK_ESCAPE, 0xC0010001);
        break;
    case Close::CloseBox: {
        // The user restores the dialog and clicks its close box.
        SendMessageTimeoutA(dialog, WM_SYSCOMMAND, SC_RESTORE, 0, SMTO_ABORTIFHUNG, 5000, NULL);
        ASSERT_TRUE(WaitUntil([&] { return !IsIconic(dialog); }));
        ASSERT_TRUE(MakeForeground(dialog));
        POINT pt;
        ASSERT_TRUE(FindCloseBox(dialog, &pt));
        ClickAt(pt);
        break;
    }
    case Close::CloseCommand: // Close in the system menu, or in the taskbar button's menu
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    }
    ASSERT_TRUE(program.Ended()) << "voltaro.exe still runs";
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(TopLevelWindows(program.Id()).empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseTest, ::testing::Values(Close::Escape, Close::CloseBox, Close::CloseCommand));

} // namespace
