// Lookup.cpp - the dictionary lookup and its notices.
#include "Lookup.h"

#include <stdio.h>

#include "afxwin.h"

namespace {

const char kDictionaryName[] = "lem.voc";

// The notices answer a copy made in another program, which has the keyboard. The system's focus
// rules (Windows' foreground lock, a window manager's focus-stealing prevention) refuse the
// watcher's bring-to-front to a program the user is not using, and an ordinary box would open
// behind the user's program, unseen, its lookup left open. MB_SYSTEMMODAL keeps the box modal
// to its owner alone, as an ordinary box is, and adds WS_EX_TOPMOST, which puts it above the user's program
// without taking the keyboard from it; Wine gives such a box the window manager's "above" state.
// (MB_TOPMOST means the same on Windows, but Wine ignores it.) A later notice still opens above
// an earlier one: both are topmost, and the newer window goes on top.
const UINT kNoticeStyle = MB_SYSTEMMODAL;

} // namespace

void LookupEntry(const char* query, CWnd* owner)
{
    char line[LINE_BUFFER_SIZE];
    char caption[LINE_BUFFER_SIZE];
    bool found = false;

    // "rb" denies nobody read or write access (an editor may have the dictionary open), and the
    // text-mode rules are applied by our own reader. A folder of that name or a missing file
    // fails here or delivers nothing, and ends like a lookup without a match.
    FILE* file = fopen(kDictionaryName, "rb");
    if (file != NULL) {
        setvbuf(file, NULL, _IONBF, 0); // the reader buffers; don't copy every byte twice
        if (FindEntry(file, query, line)) {
            snprintf(caption, sizeof caption, "Traduci - %s", query);
            owner->MessageBox(line, caption, MB_ICONQUESTION | kNoticeStyle);
            found = true;
        }
        fclose(file);
    }
    if (!found)
        owner->MessageBox("Voce Non Trovata", "Voltaro", MB_ICONERROR | kNoticeStyle);
}
