// The message-box rule against real windows: the notices and the instructions box as the program
// shows them, its two dialogs from its own templates, and dialogs of other programs. Each window
// runs on a thread of its own, as another program's would, and is judged from the test's thread;
// a hook on its thread also judges it at its first activation, which is where the notice
// recorder asks.
#include <gtest/gtest.h>

#include <windows.h>

#include <commdlg.h>

#include <map>
#include <vector>

#include "WinTestSupport.h"
#include "res/resource.h"

namespace {

const char kHowToText[] =
    "Spostati nei tuoi file di editor, seleziona il testo che vuoi tradurre e clicca i tasti ctrl e c in "
    "contemporanea";

// ---- The windows ------------------------------------------------------------------------------

// Ends a dialog on its OK or Cancel command.
INT_PTR CALLBACK EndOnCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// A dialog template in memory: a caption, one text and one push button.
std::vector<WORD> TextAndButtonTemplate(const wchar_t* caption, WORD textId, const wchar_t* text, WORD buttonId,
                                        const wchar_t* button)
{
    std::vector<WORD> t;
    auto dword = [&](DWORD v) {
        t.push_back(LOWORD(v));
        t.push_back(HIWORD(v));
    };
    auto string = [&](const wchar_t* s) {
        for (; *s != 0; ++s)
            t.push_back(*s);
        t.push_back(0);
    };
    auto align = [&] {
        if (t.size() % 2 != 0)
            t.push_back(0);
    };
    dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE);
    dword(0);
    t.push_back(2);                       // controls
    t.insert(t.end(), {10, 10, 160, 50}); // x, y, cx, cy
    t.insert(t.end(), {0, 0});            // no menu, the dialog class
    string(caption);
    struct Item {
        DWORD style;
        short x, y, cx, cy;
        WORD id;
        WORD atom; // 0x0080 button, 0x0082 static
        const wchar_t* text;
    } const items[] = {
        {WS_CHILD | WS_VISIBLE | SS_LEFT, 8, 8, 140, 10, textId, 0x0082, text},
        {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 55, 28, 50, 14, buttonId, 0x0080, button},
    };
    for (const Item& item : items) {
        align();
        dword(item.style);
        dword(0);
        t.insert(t.end(), {(WORD)item.x, (WORD)item.y, (WORD)item.cx, (WORD)item.cy, item.id, 0xFFFF, item.atom});
        string(item.text);
        t.push_back(0); // no creation data
    }
    return t;
}

void ShowTemplate(const std::vector<WORD>& t, HWND owner)
{
    DialogBoxIndirectParamA(GetModuleHandleA(NULL), reinterpret_cast<LPCDLGTEMPLATEA>(t.data()), owner, EndOnCommand,
                            0);
}

void ShowEntryNotice(HWND owner)
{
    MessageBoxA(owner, "Cane dog", "Traduci - cane", MB_ICONQUESTION | MB_SYSTEMMODAL);
}

void ShowNoEntryNotice(HWND owner)
{
    MessageBoxA(owner, "Voce Non Trovata", "Voltaro", MB_ICONERROR | MB_SYSTEMMODAL);
}

void ShowInstructions(HWND owner)
{
    MessageBoxA(owner, kHowToText, "Voltaro", MB_ICONEXCLAMATION);
}

void ShowAboutBox(HWND owner)
{
    DialogBoxParamA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDD_ABOUTBOX), owner, EndOnCommand, 0);
}

void ShowMainDialog(HWND)
{
    DialogBoxParamA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDD_MAIN_DIALOG), NULL, EndOnCommand, 0);
}

// The system's Find dialog, as an editor shows it: modeless, with its own loop here.
void ShowFindDialog(HWND owner)
{
    char what[80] = "cane";
    FINDREPLACEA find = {};
    find.lStructSize = sizeof find;
    find.hwndOwner = owner;
    find.lpstrFindWhat = what;
    find.wFindWhatLen = sizeof what;
    find.Flags = FR_DOWN;
    HWND dialog = FindTextA(&find);
    MSG msg;
    while (IsWindow(dialog) && GetMessageA(&msg, NULL, 0, 0) > 0) {
        if (!IsDialogMessageA(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

// One IDC_STATIC text and OK, as a program may make its own box.
void ShowOneLineDialog(HWND owner)
{
    ShowTemplate(TextAndButtonTemplate(L"Copia completata", 0xFFFF, L"Copia completata.", IDOK, L"OK"), owner);
}

// A status line with an id of its own, which the program updates, and Cancel.
void ShowProgressDialog(HWND owner)
{
    ShowTemplate(TextAndButtonTemplate(L"Copia in corso", 1000, L"Copia di 3 file...", IDCANCEL, L"Annulla"), owner);
}

// ---- Running one window -----------------------------------------------------------------------

// What the rule said at each window's first activation (written on the window's thread, read
// after it has ended).
std::map<HWND, bool> g_atActivation;

LRESULT CALLBACK ActivationHook(int code, WPARAM wParam, LPARAM lParam)
{
    HWND window = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_ACTIVATE && g_atActivation.count(window) == 0)
        g_atActivation[window] = IsMessageBox(window);
    return CallNextHookEx(NULL, code, wParam, lParam);
}

DWORD WINAPI WindowThreadMain(LPVOID param)
{
    void (*show)(HWND owner) = reinterpret_cast<void (*)(HWND)>(param);
    HHOOK hook = SetWindowsHookExA(WH_CBT, ActivationHook, NULL, GetCurrentThreadId());
    HWND owner = CreateTestWindow("Finestra di prova", 50);
    show(owner);
    DestroyWindow(owner);
    UnhookWindowsHookEx(hook);
    return 0;
}

// Before this rule the notice recorder took every dialog for a message box, and the dialog tests
// every dialog without the caption of one of the program's two; only probe.exe's rule, this one,
// tells the About box, the main dialog and the Find dialog from a box by what they hold. Each
// clause of the rule decides at least one row: the About box has two texts, the main dialog none,
// the Find dialog an edit field beside its one IDC_STATIC label, the progress dialog's one text
// has an id of its own.
struct WindowCase {
    const char* name;
    void (*show)(HWND owner); // runs on a thread of its own until the window is closed
    bool messageBox;
    const char* text; // what the box's text static holds
};

const WindowCase kWindows[] = {
    {"entry notice", ShowEntryNotice, true, "Cane dog"},
    {"no-entry notice", ShowNoEntryNotice, true, "Voce Non Trovata"},
    {"instructions box", ShowInstructions, true, kHowToText},
    {"About box (template 100)", ShowAboutBox, false, nullptr},
    {"main dialog (template 102)", ShowMainDialog, false, nullptr},
    {"another program's Find dialog", ShowFindDialog, false, nullptr},
    // Built like a message box, and nothing but its making tells it from one.
    {"another program's one-line dialog", ShowOneLineDialog, true, "Copia completata."},
    {"another program's progress dialog", ShowProgressDialog, false, nullptr},
};

TEST(MessageBoxRule, RealWindows)
{
    for (const WindowCase& c : kWindows) {
        SCOPED_TRACE(c.name);
        g_atActivation.clear();
        DWORD thread = 0;
        HANDLE handle = CreateThread(NULL, 0, WindowThreadMain, reinterpret_cast<LPVOID>(c.show), 0, &thread);
        ASSERT_NE(nullptr, handle);
        HWND window = NULL;
        WaitUntil([&] {
            for (HWND hwnd : TopLevelWindows(GetCurrentProcessId(), thread)) {
                if (ClassOf(hwnd) == "#32770")
                    window = hwnd;
            }
            return window != NULL;
        });
        if (window != NULL) {
            EXPECT_EQ(c.messageBox, IsMessageBox(window)) << "as shown, from another thread";
            if (c.messageBox && MessageBoxTextStatic(window) != NULL) {
                EXPECT_EQ(c.text, WindowText(MessageBoxTextStatic(window)));
            }
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        } else {
            ADD_FAILURE() << "the window did not appear";
        }
        const bool ended = WaitUntil([&] { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; });
        if (!ended) {
            ADD_FAILURE() << "the window's thread did not end";
            TerminateThread(handle, 1);
        }
        CloseHandle(handle);
        if (window != NULL && ended) {
            ASSERT_EQ(1u, g_atActivation.count(window)) << "never activated";
            EXPECT_EQ(c.messageBox, g_atActivation[window]) << "at its first activation, where the recorder asks";
        }
    }
}

} // namespace
