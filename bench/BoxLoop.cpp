// BoxLoop.cpp - shows N message boxes like Voltaro's notices (question icon, MB_SYSTEMMODAL,
// owned by a minimised window), each answered by a timer, to see whether showing notices alone
// makes a process grow under Wine. Prints the number shown after every hundredth.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

namespace {

const char kCaption[] = "Traduci - Prova";

VOID CALLBACK PressOk(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(NULL, id);
    if (HWND box = FindWindowA("#32770", kCaption))
        PostMessageA(box, WM_COMMAND, IDOK, 0);
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? atoi(argv[1]) : 1000;
    HWND owner = CreateWindowA("STATIC", "BoxLoop owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, NULL, NULL, NULL, NULL);
    ShowWindow(owner, SW_SHOWMINIMIZED);
    for (int i = 1; i <= count; ++i) {
        SetTimer(NULL, 0, 20, PressOk);
        MessageBoxA(owner, "Prova - una riga\n", kCaption, MB_ICONQUESTION | MB_SYSTEMMODAL);
        if (i % 100 == 0) {
            printf("%d\n", i);
            fflush(stdout);
            Sleep(300);
        }
    }
    return 0;
}
