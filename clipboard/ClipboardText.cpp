// ClipboardText.cpp - clipboard text access.
#include "ClipboardText.h"

int ReadClipboardText(char* dest, size_t capacity, HWND window, BOOL* pOpened)
{
    if (pOpened != NULL)
        *pOpened = FALSE;
    if (!OpenClipboard(window))
        return 0; // another program holds it open; try again at the next tick
    if (pOpened != NULL)
        *pOpened = TRUE;

    HANDLE data = GetClipboardData(CF_TEXT);
    if (data == NULL) {
        CloseClipboard();
        return 0;
    }
    const char* text = static_cast<const char*>(GlobalLock(data));
    if (text == NULL) {
        // Nothing readable behind the handle: count it as no text rather than read through it.
        CloseClipboard();
        return 0;
    }
    // The block may be larger than its text; the text's own terminator then ends the string
    // early, and the terminator written here bounds a block that lacks one.
    SIZE_T blockSize = GlobalSize(data);
    size_t count = blockSize < capacity ? static_cast<size_t>(blockSize) : capacity - 1;
    for (size_t i = 0; i < count; ++i)
        dest[i] = text[i];
    dest[count] = '\0';

    GlobalUnlock(data);
    CloseClipboard();
    return 1;
}

ClipboardRead ReadClipboardTextIfChanged(char* dest, size_t capacity, ClipboardSeen& seen)
{
    // Taken before opening: a copy made while we read moves the number past the one recorded,
    // so the next call reads again. An extra read is harmless; a missed copy is not. Our own
    // GetClipboardData may move it too, when it makes the owner render delayed data: that costs
    // one extra read, after which the number stands still. 0 means the number cannot be had
    // (no access to the window station's clipboard): read every time, as without it.
    const DWORD sequence = GetClipboardSequenceNumber();
    if (seen.m_bValid && sequence != 0 && sequence == seen.m_dwSequence)
        return ClipboardRead::Unchanged;

    BOOL opened = FALSE;
    const int result = ReadClipboardText(dest, capacity, NULL, &opened);
    // Only a read that saw the contents counts; one that met a clipboard held open by another
    // program did not, and the next call tries again although the number has not moved.
    if (!opened)
        return ClipboardRead::Held;
    seen.m_dwSequence = sequence;
    seen.m_bValid = true;
    return result ? ClipboardRead::Text : ClipboardRead::NoText;
}
