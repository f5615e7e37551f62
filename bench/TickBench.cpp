// TickBench.cpp - what an idle poll tick costs: WatcherTick with the clipboard unchanged.
//
//   tick_bench [N]
//
// Puts a word on the clipboard, primes a WatchState as the dialog's first tick does, then runs N
// ticks (default 5000) with nothing new on the clipboard and prints the process's CPU time
// (GetProcessTimes, user + kernel) and the wall time per tick, and the CPU time that makes per
// hour at five ticks a second. Under Wine the clipboard is kept by the wineserver, whose share is
// not in this process's times: measure the running program from outside for the whole cost.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Watcher.h"

namespace {

bool PutText(const char* text)
{
    const size_t size = strlen(text) + 1;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (memory == NULL)
        return false;
    memcpy(GlobalLock(memory), text, size);
    GlobalUnlock(memory);
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (OpenClipboard(NULL)) {
            EmptyClipboard();
            const bool put = SetClipboardData(CF_TEXT, memory) != NULL;
            CloseClipboard();
            if (!put)
                GlobalFree(memory);
            return put;
        }
        Sleep(20);
    }
    GlobalFree(memory);
    return false;
}

double CpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    ULARGE_INTEGER k, u;
    k.LowPart = kernel.dwLowDateTime;
    k.HighPart = kernel.dwHighDateTime;
    u.LowPart = user.dwLowDateTime;
    u.HighPart = user.dwHighDateTime;
    return static_cast<double>(k.QuadPart + u.QuadPart) / 1e7;
}

double WallSeconds()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

} // namespace

int main(int argc, char** argv)
{
    const int ticks = argc > 1 ? atoi(argv[1]) : 5000;
    if (ticks <= 0 || !PutText("CASA")) {
        fprintf(stderr, "usage: tick_bench [N]; the clipboard must be available\n");
        return 2;
    }
    // The first tick records the text; from then on nothing is new and no notice is shown, so
    // no window is needed.
    WatchState state;
    ClipboardSeen seen;
    WatcherTick(state, seen, NULL);
    if (!state.m_bPrimed || strcmp(state.m_szLast, "Casa") != 0) {
        fprintf(stderr, "the first tick did not record the clipboard's text\n");
        return 1;
    }
    const double cpu0 = CpuSeconds();
    const double wall0 = WallSeconds();
    for (int i = 0; i < ticks; ++i)
        WatcherTick(state, seen, NULL);
    const double cpu = CpuSeconds() - cpu0;
    const double wall = WallSeconds() - wall0;
    printf("%d idle ticks: CPU %.1f us per tick (this process), wall %.1f us per tick; "
           "at 5 ticks a second: %.2f s of CPU per hour\n",
           ticks, 1e6 * cpu / ticks, 1e6 * wall / ticks, cpu / ticks * 5 * 3600);
    return 0;
}
