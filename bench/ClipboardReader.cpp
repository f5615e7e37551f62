// ClipboardReader.cpp - the least a clipboard watcher does: read CF_TEXT each time the clipboard's
// sequence number moves, nothing else. Under Wine each read of text an X11 program copied leaves
// about a kilobyte in the reading process; this program shows that it is not Voltaro's own.
// Prints the number of reads after every hundredth.
#include <windows.h>

#include <stdio.h>

int main()
{
    DWORD seen = 0;
    int reads = 0;
    char text[256];
    for (;;) {
        DWORD sequence = GetClipboardSequenceNumber();
        if (sequence != seen && OpenClipboard(NULL)) {
            seen = sequence;
            if (HANDLE data = GetClipboardData(CF_TEXT)) {
                if (const char* p = static_cast<const char*>(GlobalLock(data))) {
                    lstrcpynA(text, p, sizeof text);
                    GlobalUnlock(data);
                }
            }
            CloseClipboard();
            if (++reads % 100 == 0) {
                printf("%d\n", reads);
                fflush(stdout);
            }
        }
        Sleep(20);
    }
}
