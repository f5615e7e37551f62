// ClipboardText.h - reading the clipboard's plain text.
#pragma once

#include <windows.h>
#include <stddef.h>

// Copies the clipboard's CF_TEXT into dest, cut to capacity - 1 bytes and terminated.
// Returns 1 when text was copied, 0 when there was none or the clipboard could not be opened;
// then dest is left exactly as it was. window may be NULL: the clipboard is then opened for the
// calling task. The clipboard is held open only for the copy and never changed.
int ReadClipboardText(char* dest, size_t capacity, HWND window);
