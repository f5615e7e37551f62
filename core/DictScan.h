// DictScan.h - finding an entry in "lem.voc" as a text-mode C stream read with fgets would.
//
// FindEntry, LINE_BUFFER_SIZE.
//
// The answer is that of reading the dictionary with the Windows C runtime's text mode and
// fgets(line, 4096, file), line by line, and taking the first line that begins with the query:
//   - CR LF arrives as LF; a CR not followed by LF stays;
//   - the first byte 0x1A ends the file;
//   - one read delivers at most 4095 bytes and stops after a LF, so a longer line arrives in
//     pieces, each of which counts as a line;
//   - a line counts only up to its first NUL, both for the comparison and for the notice.
// It gets there without reading line by line: the file is read in large blocks and searched for
// a line feed followed by the query's first bytes, and only those places (and the pieces of
// lines longer than 4095 bytes) are compared exactly. The plain line-by-line reading is kept
// beside the tests, which hold the two to the same answers.
//
// Portable: no platform calls; SSE2, the x86-64 baseline.
#pragma once

#include <stddef.h>
#include <stdio.h>

// Size of the dictionary reader's line buffers: 4095 bytes of a line and the terminator.
constexpr size_t LINE_BUFFER_SIZE = 4096;

// Searches the stream from its current position for the first line that begins with query
// (byte for byte; query at most 255 bytes). On a match copies that line, up to its first NUL,
// into line (LINE_BUFFER_SIZE bytes) and returns 1; otherwise returns 0 and leaves line
// unspecified. A short read or a read error ends the file where it happens: a file that is
// truncated or rewritten meanwhile is read as far as it was actually delivered, never further.
// The stream should be unbuffered (setvbuf _IONBF): the scan reads large blocks itself.
//
// Not re-entrant: the blocks go through one static buffer, so a scan's stack stays small. Scans
// never nest: a nested lookup can only start from a notice, and a notice is shown only after the
// scan has finished and its line has been copied out.
int FindEntry(FILE* file, const char* query, char* line);
