// restore_keys.cpp - the smallest Win32 program that starts minimised, as Voltaro's dialog does: a
// plain window of its own class, nothing of the program or its framework. It says on standard
// output when it is shown restored and which keys reach it, so that the desktop tier can tell
// whether a window the window manager restores (as a taskbar does) takes the keys typed next.
//
//     restore_keys.exe    prints "started", "restored", "key 0xNN"; ends when closed.
#include <windows.h>

#include <cstdio>

namespace {

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        if (wParam == SIZE_RESTORED) {
            std::printf("restored\n");
            std::fflush(stdout);
        }
        break;
    case WM_KEYDOWN:
        std::printf("key 0x%02X\n", static_cast<unsigned>(wParam));
        std::fflush(stdout);
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

} // namespace

int main()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.hCursor = LoadCursor(NULL, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "RestoreKeys";
    if (!RegisterClassA(&wc))
        return 1;
    HWND hwnd = CreateWindowA("RestoreKeys", "Restore keys", WS_OVERLAPPEDWINDOW, 100, 100, 320, 200, NULL, NULL,
                              wc.hInstance, NULL);
    if (hwnd == NULL)
        return 1;
    ShowWindow(hwnd, SW_SHOWMINIMIZED);
    std::printf("started\n");
    std::fflush(stdout);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
