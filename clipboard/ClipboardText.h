// ClipboardText.h - reading the clipboard's plain text.
#pragma once

#include <windows.h>
#include <stddef.h>

// Copies the clipboard's CF_TEXT into dest, cut to capacity - 1 bytes and terminated.
// Returns 1 when text was copied, 0 when there was none or the clipboard could not be opened;
// then dest is left exactly as it was. window may be NULL: the clipboard is then opened for the
// calling task. The clipboard is held open only for the copy and never changed.
// pOpened, when given, tells the two failures apart: it is set to TRUE when the clipboard was
// opened (its contents were seen, text or not) and to FALSE when another program held it open.
int ReadClipboardText(char* dest, size_t capacity, HWND window, BOOL* pOpened = NULL);

// The clipboard's sequence number as of the last read that saw its contents. Its owner keeps it
// beside the text that read delivered.
struct ClipboardSeen {
    DWORD m_dwSequence; // GetClipboardSequenceNumber() taken before that read
    bool m_bValid;      // such a read has happened

    ClipboardSeen() : m_dwSequence(0), m_bValid(false) {}
};

// What ReadClipboardTextIfChanged came to.
enum class ClipboardRead {
    Unchanged, // the sequence number had not moved: the clipboard was not opened
    Held,      // another program held it open: nothing was seen, and the next call tries again
    NoText,    // opened and seen: it holds no text
    Text,      // opened and seen: its text was copied
};

// ReadClipboardText for the calling task, but only when the clipboard may have changed since the
// read recorded in seen (a default ClipboardSeen records none): while its sequence number stays
// the same, the clipboard is not opened at all. Every open of ours is a moment in which another
// program's copy fails (Windows) or is lost (Wine's bridge from the X11 clipboard), so a watcher
// opens it only when there is news. dest changes only when the result is Text.
ClipboardRead ReadClipboardTextIfChanged(char* dest, size_t capacity, ClipboardSeen& seen);
