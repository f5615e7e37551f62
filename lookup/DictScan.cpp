// DictScan.cpp - the block scan behind FindEntry.
//
// Reading line by line costs a copy, a cut and a compare per line; a dictionary of a few hundred
// megabytes then takes longer than the fifth of a second the program promises. Instead the file
// is read in large blocks into one static buffer and searched sixteen bytes at a time for a line
// feed followed by the query's first two bytes. Only those candidates are compared exactly.
//
// Why this gives the line-by-line answer: text mode changes nothing inside a line except that a
// CR right before its LF disappears (every raw LF ends a line, and a CR merges only with an LF
// that follows it at once). So, in raw offsets, pieces start at the file's start, after every
// LF, and, in a line longer than one piece, every 4095 bytes from the line's start, as long as
// that is still before the line's translated end. The search keeps where the current line's next
// piece would start, so that the pieces of long lines are compared too, in file order. Everything after the first
// 0x1A, and everything after a short read, is cut off as soon as the block is read.
#include "DictScan.h"

#include <emmintrin.h>
#include <stdint.h>
#include <string.h>

// The fuzzer builds with a tiny block so that block boundaries fall everywhere.
#ifndef VOLTARO_SCAN_BLOCK
#define VOLTARO_SCAN_BLOCK (256 * 1024)
#endif

namespace {

typedef ptrdiff_t Pos; // offset in the buffer; the current line may have begun before it

const Pos kPiece = LINE_BUFFER_SIZE - 1;
const Pos kChunk = 64;
const Pos kBlock = VOLTARO_SCAN_BLOCK;
// Kept read ahead of the chunk being searched, so that a candidate's piece is complete in the
// buffer, up to the CR LF behind its 4095th byte, without another read in between.
const Pos kMargin = LINE_BUFFER_SIZE + 128;
const Pos kCapacity = kMargin + kBlock;
// The search loads up to 66 bytes past a chunk's start, also in the last, partial chunk.
const Pos kPad = 2 * kChunk;

static_assert(kBlock >= 4 * kChunk, "a refill must make room for whole chunks");

// Scans never nest (see DictScan.h), so one buffer serves every lookup.
alignas(64) unsigned char g_buffer[kCapacity + kPad];

const unsigned char kCtrlZ = 0x1A;

struct Scan {
    FILE* file;
    const unsigned char* query;
    Pos length;     // of the query
    Pos end;        // bytes valid in g_buffer
    bool ended;     // nothing more comes: end of file, short read, read error or 0x1A
    Pos nextPiece;  // the next piece start inside the current line that is still to be compared
};

Pos FindCtrlZ(const unsigned char* data, Pos size)
{
    const __m128i ctrlZ = _mm_set1_epi8(static_cast<char>(kCtrlZ));
    Pos i = 0;
    for (; i + kChunk <= size; i += kChunk) {
        const __m128i* p = reinterpret_cast<const __m128i*>(data + i);
        __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(_mm_loadu_si128(p), ctrlZ), _mm_cmpeq_epi8(_mm_loadu_si128(p + 1), ctrlZ)),
            _mm_or_si128(_mm_cmpeq_epi8(_mm_loadu_si128(p + 2), ctrlZ), _mm_cmpeq_epi8(_mm_loadu_si128(p + 3), ctrlZ)));
        if (_mm_movemask_epi8(hits) != 0)
            break;
    }
    for (; i < size; ++i) {
        if (data[i] == kCtrlZ)
            return i;
    }
    return size;
}

// Keeps the bytes from keep on at the front of the buffer and fills the rest from the file.
void Refill(Scan& scan, Pos keep)
{
    const Pos kept = scan.end - keep;
    memmove(g_buffer, g_buffer + keep, static_cast<size_t>(kept));
    scan.nextPiece -= keep;
    const size_t wanted = static_cast<size_t>(kCapacity - kept);
    const size_t got = fread(g_buffer + kept, 1, wanted, scan.file);
    // fread delivers less only at the end of the file or on an error; either ends the reading.
    if (got < wanted)
        scan.ended = true;
    const Pos valid = FindCtrlZ(g_buffer + kept, static_cast<Pos>(got));
    if (valid < static_cast<Pos>(got))
        scan.ended = true;
    scan.end = kept + valid;
}

// Whether the piece that starts at p begins with the query, after text-mode translation.
// A LF in the query can only be its last byte (FindEntry checks), so the comparison never runs
// past the piece's end; a query of at most 4095 bytes never reaches the piece's length limit.
bool PieceBegins(const Scan& scan, Pos p)
{
    if (p >= scan.end)
        return false; // no piece here at all
    Pos r = p;
    for (Pos j = 0; j < scan.length; ++j) {
        if (r >= scan.end)
            return false;
        unsigned char c = g_buffer[r++];
        if (c == '\r' && r < scan.end && g_buffer[r] == '\n') {
            c = '\n';
            ++r;
        }
        if (c != scan.query[j])
            return false;
    }
    return true;
}

// Copies the piece that starts at p, translated and up to its first NUL, as the notice text.
void CopyPiece(const Scan& scan, Pos p, char* line)
{
    Pos r = p;
    Pos j = 0;
    while (j < kPiece && r < scan.end) {
        unsigned char c = g_buffer[r++];
        if (c == '\r' && r < scan.end && g_buffer[r] == '\n') {
            c = '\n';
            ++r;
        }
        line[j++] = static_cast<char>(c);
        if (c == '\n' || c == '\0')
            break;
    }
    line[j] = '\0';
}

// Compares the pieces of the current line that start before limit, where the line is still open.
bool OpenLinePieces(Scan& scan, Pos limit, Pos* hit)
{
    for (; scan.nextPiece < limit; scan.nextPiece += kPiece) {
        if (PieceBegins(scan, scan.nextPiece)) {
            *hit = scan.nextPiece;
            return true;
        }
    }
    return false;
}

// One chunk of 64 bytes at i: lines has a bit for every LF, candidates for every LF followed by
// the query's first bytes. Works through them in file order.
bool SearchChunk(Scan& scan, Pos i, uint64_t lines, uint64_t candidates, Pos* hit)
{
    if (lines == 0)
        return false;
    // The current line ends at the chunk's first LF. If it is longer than a piece, its later
    // pieces come before any candidate; a piece cannot start on the LF of a CR LF, whose CR has
    // already brought the LF into the piece before.
    const Pos lineEnd = i + __builtin_ctzll(lines);
    for (; scan.nextPiece <= lineEnd; scan.nextPiece += kPiece) {
        if (scan.nextPiece == lineEnd && g_buffer[lineEnd - 1] == '\r')
            break;
        if (PieceBegins(scan, scan.nextPiece)) {
            *hit = scan.nextPiece;
            return true;
        }
    }
    for (; candidates != 0; candidates &= candidates - 1) {
        const Pos p = i + __builtin_ctzll(candidates) + 1;
        if (PieceBegins(scan, p)) {
            *hit = p;
            return true;
        }
    }
    const Pos lineStart = i + kChunk - __builtin_clzll(lines); // behind the chunk's last LF
    scan.nextPiece = lineStart + kPiece;
    return false;
}

// kFirst, kSecond: whether candidates are filtered on the query's first and second byte. A LF
// there is not filtered on, since it may stand for a raw CR LF.
template <bool kFirst, bool kSecond>
bool Search(Scan& scan, Pos* hit)
{
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i first = _mm_set1_epi8(kFirst ? static_cast<char>(scan.query[0]) : 0);
    const __m128i second = _mm_set1_epi8(kSecond ? static_cast<char>(scan.query[1]) : 0);
    Pos pos = 0;
    for (;;) {
        // While more may come, search only chunks with the margin read behind them; at the end,
        // the rest, with the bits behind the end cleared.
        const Pos stop = scan.ended ? scan.end : scan.end - kMargin - kChunk + 1;
        for (; pos < stop; pos += kChunk) {
            uint64_t lines = 0;
            uint64_t candidates = 0;
            for (int k = 0; k < 4; ++k) {
                const unsigned char* p = g_buffer + pos + 16 * k;
                const __m128i feeds = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lineFeed);
                __m128i matches = feeds;
                if (kFirst)
                    matches = _mm_and_si128(matches, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), first));
                if (kSecond)
                    matches = _mm_and_si128(matches, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), second));
                lines |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(feeds))) << (16 * k);
                candidates |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(matches))) << (16 * k);
            }
            if (scan.end - pos < kChunk) {
                const uint64_t valid = (uint64_t(1) << (scan.end - pos)) - 1;
                lines &= valid;
                candidates &= valid;
            }
            if (SearchChunk(scan, pos, lines, candidates, hit))
                return true;
        }
        if (scan.ended) {
            // The last line has no LF; its later pieces reach up to the end.
            return OpenLinePieces(scan, scan.end, hit);
        }
        // The line open at pos may be longer than a piece: its pieces before pos are compared
        // now, while they are in the buffer. Keep one byte behind pos to see a CR before a LF.
        if (OpenLinePieces(scan, pos, hit))
            return true;
        Refill(scan, pos - 1);
        pos = 1;
    }
}

} // namespace

int FindEntry(FILE* file, const char* query, char* line)
{
    Scan scan;
    scan.file = file;
    scan.query = reinterpret_cast<const unsigned char*>(query);
    scan.length = static_cast<Pos>(strlen(query));
    scan.end = 0;
    scan.ended = false;
    scan.nextPiece = kPiece;

    // A piece holds at most 4095 bytes and ends at its first LF: a longer query, or one with a
    // LF before its last byte, never matches.
    if (scan.length > kPiece)
        return 0;
    const void* lineFeed = memchr(query, '\n', static_cast<size_t>(scan.length));
    if (lineFeed != NULL && lineFeed != query + scan.length - 1)
        return 0;

    Refill(scan, 0);
    Pos hit = 0;
    bool found;
    if (PieceBegins(scan, 0))
        found = true;
    else if (scan.length == 0)
        found = false; // an empty query matches the first piece or nothing
    else if (scan.query[0] == '\n')
        found = Search<false, false>(scan, &hit); // the query is "\n": an empty line
    else if (scan.length == 1 || scan.query[1] == '\n')
        found = Search<true, false>(scan, &hit);
    else
        found = Search<true, true>(scan, &hit);
    if (!found)
        return 0;
    CopyPiece(scan, hit, line);
    return 1;
}
