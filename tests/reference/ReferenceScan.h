// ReferenceScan.h - the dictionary scan written the plain way: text-mode reading, fgets, cut, compare.
//
// TextModeReader, TextModeOpen, TextModeGets, ReferenceFindEntry.
//
// This is the line-by-line reading that the program's fast scan (FindEntry) must answer exactly
// like. It is kept deliberately simple, one byte at a time, so that it can be checked by eye and
// against the real C runtime (the Windows tier compares TextModeGets with fopen "r" + fgets):
//   - CR LF arrives as LF; a CR not followed by LF stays;
//   - the first byte 0x1A ends the file;
//   - one read delivers at most 4095 bytes and stops after a LF, so a longer line arrives in
//     pieces, each of which counts as a line;
//   - a line counts only up to its first NUL, both for the comparison and for the notice.
// Portable: no platform calls.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "DictScan.h" // LINE_BUFFER_SIZE

// Text-mode reader over an open binary stream. Holds its own raw buffer, so the stream itself
// should be unbuffered to avoid copying every byte twice.
struct TextModeReader {
    FILE* file;
    size_t pos; // next unread byte in raw
    size_t end; // bytes valid in raw
    bool atEnd; // end of file, a read error or 0x1A seen: nothing more is delivered
    unsigned char raw[LINE_BUFFER_SIZE];
};

void TextModeOpen(TextModeReader& reader, FILE* file);

// Reads the next line like fgets(buffer, size, stream): at most size - 1 bytes, stopping after a
// LF, then a terminator. Returns the number of bytes stored (embedded NULs included), or 0 at the
// end of the file. size must be at least 2.
size_t TextModeGets(TextModeReader& reader, char* buffer, size_t size);

// FindEntry's contract, done line by line: reads pieces of LINE_BUFFER_SIZE - 1 bytes, cuts each
// at the query's length and compares. On a match copies the piece into line and returns 1.
int ReferenceFindEntry(FILE* file, const char* query, char* line);
