// Query.h - the form in which a copied text is looked up.
//
// Portable: no platform calls, so it builds natively for the sanitizer and fuzzing tiers too.
#pragma once

#include <stddef.h>

// Size of the two clipboard text buffers: 255 text bytes and the terminator.
constexpr size_t QUERY_BUFFER_SIZE = 256;

// Folds a NUL-terminated text in place the way dictionary headwords are written: ASCII letters
// small, then the first byte raised when it is a small ASCII letter. Bytes 0x80-0xFF are left
// alone: the "C" locale's case rules, whatever the code page.
void NormalizeQuery(char* text);
