// ClipboardText.cpp - clipboard text access.
#include "ClipboardText.h"

int ReadClipboardText(char* dest, size_t capacity, HWND window)
{
    if (!OpenClipboard(window))
        return 0; // another program holds it open; try again at the next tick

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
