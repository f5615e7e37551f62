// DictScan.h - reading "lem.voc" the way a text-mode C stream reads it, and finding an entry.
//
// The dictionary is read with the rules of the Windows C runtime's text mode followed by
// fgets(line, 4096, file), implemented here by our own code so that the answer is the same on
// Windows and on Linux:
//   - CR LF arrives as LF; a CR not followed by LF stays;
//   - the first byte 0x1A ends the file;
//   - one read delivers at most 4095 bytes and stops after a LF, so a longer line arrives in
//     pieces, each of which counts as a line;
//   - a line counts only up to its first NUL, both for the comparison and for the notice.
//
// Portable: no platform calls.
#pragma once

#include <stddef.h>
#include <stdio.h>

// Size of the dictionary reader's line buffers: 4095 bytes of a line and the terminator.
constexpr size_t LINE_BUFFER_SIZE = 4096;

// Text-mode reader over an open binary stream. Holds its own raw buffer, so the stream itself
// should be unbuffered to avoid copying every byte twice.
struct TextModeReader {
    FILE* file;
    size_t pos;          // next unread byte in raw
    size_t end;          // bytes valid in raw
    bool atEnd;          // end of file, a read error or 0x1A seen: nothing more is delivered
    unsigned char raw[LINE_BUFFER_SIZE];
};

void TextModeOpen(TextModeReader& reader, FILE* file);

// Reads the next line like fgets(buffer, size, stream): at most size - 1 bytes, stopping after a
// LF, then a terminator. Returns the number of bytes stored (embedded NULs included), or 0 at the
// end of the file. size must be at least 2.
size_t TextModeGets(TextModeReader& reader, char* buffer, size_t size);

// Searches the stream from its current position for the first line that begins with query
// (byte for byte, query non-empty and at most 255 bytes). On a match copies that line, up to its
// first NUL, into line and returns 1; otherwise returns 0 and leaves line unspecified.
//
// Not re-entrant: it scans in one static buffer. Lookups never nest while scanning, since a
// nested lookup can only start from a notice shown after the scan has finished.
int FindEntry(FILE* file, const char* query, char* line);
