// copier.exe - another Windows program copying text the way an editor's Ctrl+C does: open the
// clipboard once for its window, without retrying, empty it, put CF_TEXT on it, close it. When a clipboard
// watcher happens to hold the clipboard open at that moment, the copy fails, as the user's Ctrl+C
// would; counting those failures over many copies measures how much the watcher gets in the way.
//
//   copier <count> <interval-ms> <text>
//
// Prints "copies=N failed=F" and, per failed copy, "failed <index> <holder>" where holder is the
// class of the window that had the clipboard open (empty when none was named). Exit status 0.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool CopyOnce(HWND window, const char* text)
{
    if (!OpenClipboard(window))
        return false;
    bool ok = false;
    if (EmptyClipboard()) {
        size_t size = strlen(text) + 1;
        if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size)) {
            memcpy(GlobalLock(block), text, size);
            GlobalUnlock(block);
            ok = SetClipboardData(CF_TEXT, block) != nullptr;
            if (!ok)
                GlobalFree(block);
        }
    }
    CloseClipboard();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: copier <count> <interval-ms> <text>\n");
        return 2;
    }
    int count = atoi(argv[1]);
    DWORD interval = (DWORD)atoi(argv[2]);
    // An editor opens the clipboard for its own window (and under Wine an open without a window
    // would not even meet another open without one).
    HWND window = CreateWindowA("STATIC", "Voltaro test copier", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    if (!window) {
        fprintf(stderr, "copier: no window\n");
        return 1;
    }
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        if (!CopyOnce(window, argv[3])) {
            ++failed;
            char holder[256] = "";
            if (HWND open = GetOpenClipboardWindow())
                GetClassNameA(open, holder, sizeof holder);
            printf("failed %d %s\n", i, holder);
        }
        Sleep(interval);
    }
    printf("copies=%d failed=%d\n", count, failed);
    DestroyWindow(window);
    return 0;
}
