// standin.cpp - a stand-in for voltaro.exe that shows nothing: no window, no notice; it only
// waits until it is ended. scripts/test.sh puts it in the place of the real program and runs a
// scenario of each driver tier, which must then fail: a tier that passes without the program
// tests nothing.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // Long enough for any scenario to give up waiting; short enough never to outlive a test run.
    Sleep(10 * 60 * 1000);
    return 0;
}
