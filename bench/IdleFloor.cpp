// IdleFloor.cpp - the floor of an idle poller under Wine: a Win32 program that does nothing but
// run a 200 ms timer on a window, as Voltaro's dialog does. What Voltaro costs while the user is
// not copying, beyond this, is its own.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.lpszClassName = "VoltaroIdleFloor";
    RegisterClassA(&wc);
    HWND window = CreateWindowA(wc.lpszClassName, "Voltaro idle floor", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL, NULL,
                                instance, NULL);
    ShowWindow(window, SW_SHOWMINIMIZED);
    SetTimer(window, 101, 200, NULL);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}
