// DictScan.cpp - the block scan behind FindEntry.
//
// Reading line by line costs a copy, a cut and a compare per line; a dictionary of a few hundred
// megabytes then takes longer than the fifth of a second the program promises. Instead the file
// is read in large blocks into one static buffer and searched 64 bytes at a time for a line feed
// followed by the query's first two bytes. Only those candidates are compared exactly.
//
// Why this gives the line-by-line answer: text mode changes nothing inside a line except that a
// CR right before its LF disappears (every raw LF ends a line, and a CR merges only with an LF
// that follows it at once). So, in raw offsets, pieces start at the file's start, after every
// LF, and, in a line longer than one piece, every 4095 bytes from the line's start, as long as
// that is still before the line's translated end. The first 0x1A ends everything.
//
// Ordinary lines are short, and a chunk of 64 bytes without a candidate and without 0x1A needs
// only to be known to hold a line feed: the search then merely remembers the chunk. Where a
// chunk without a line feed lies far enough behind the last chunk with one that a line could
// have grown longer than a piece, the search finds that line's exact start and follows the
// line's pieces, in file order with the candidates, until the next line feed.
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
// A chunk without LF at most this far behind the last chunk with one leaves no room for a line
// longer than a piece to end in the chunk after it: (chunk - last) + kChunk + (kChunk - 1) <= kPiece.
const Pos kShortLineGap = kPiece - 2 * kChunk + 1;

static_assert(kBlock >= 4 * kChunk, "a refill must make room for whole chunks");

// Scans never nest (see DictScan.h), so one buffer serves every lookup.
alignas(64) unsigned char g_buffer[kCapacity + kPad];

const unsigned char kCtrlZ = 0x1A;

struct Scan {
    FILE* file;
    const unsigned char* query; // holds no 0x1A: such a query never matches
    Pos length;                 // of the query
    Pos end;                    // bytes valid in g_buffer (a 0x1A found moves it back)
    bool ended;                 // nothing more comes: end of file, short read, read error or 0x1A
    Pos nextPiece;              // the next piece start inside the current line still to compare
};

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
    scan.end = kept + static_cast<Pos>(got);
}

// Whether the piece that starts at p begins with the query, after text-mode translation.
// A LF in the query can only be its last byte (FindEntry checks), so the comparison never runs
// past the piece's end; a query of at most 4095 bytes never reaches the piece's length limit.
// A 0x1A not yet found by the search needs no care: the query holds none, so it never compares
// equal, and a CR before it stays a CR.
bool PieceBegins(const Scan& scan, Pos p)
{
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
    while (j < kPiece && r < scan.end && g_buffer[r] != kCtrlZ) {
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

inline __m128i Load(Pos p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(g_buffer + p));
}

inline uint64_t Bits(__m128i m0, __m128i m1, __m128i m2, __m128i m3)
{
    return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m0))) |
           static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m1))) << 16 |
           static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m2))) << 32 |
           static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m3))) << 48;
}

// The start of the line behind the last LF of the chunk at i (which has one).
Pos LineStartAfter(Pos i)
{
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const uint64_t lines = Bits(_mm_cmpeq_epi8(Load(i), lineFeed), _mm_cmpeq_epi8(Load(i + 16), lineFeed),
                                _mm_cmpeq_epi8(Load(i + 32), lineFeed), _mm_cmpeq_epi8(Load(i + 48), lineFeed));
    return i + kChunk - __builtin_clzll(lines);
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

// What the quick look at a chunk found.
enum Skim {
    kSkimmed,  // nothing to compare, or no candidate matched
    kMatched,  // a candidate matched
    kFollow,   // the chunk needs every LF counted: a 0x1A, or a line that may outgrow a piece
};

// kFirst, kSecond: whether candidates are filtered on the query's first and second byte. A LF
// there is not filtered on, since it may stand for a raw CR LF.
template <bool kFirst, bool kSecond>
bool Search(Scan& scan, Pos* hit)
{
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i ctrlZ = _mm_set1_epi8(static_cast<char>(kCtrlZ));
    const __m128i first = _mm_set1_epi8(kFirst ? static_cast<char>(scan.query[0]) : 0);
    const __m128i second = _mm_set1_epi8(kSecond ? static_cast<char>(scan.query[1]) : 0);
    // Per 16 bytes at p: LF, LF followed by the query's first bytes, 0x1A.
    auto feeds = [&](Pos p) { return _mm_cmpeq_epi8(Load(p), lineFeed); };
    auto matches = [&](Pos p, __m128i f) {
        if (kFirst)
            f = _mm_and_si128(f, _mm_cmpeq_epi8(Load(p + 1), first));
        if (kSecond)
            f = _mm_and_si128(f, _mm_cmpeq_epi8(Load(p + 2), second));
        return f;
    };
    auto ends = [&](Pos p) { return _mm_cmpeq_epi8(Load(p), ctrlZ); };

    // Either nextPiece is exact ("following"), or every line since the chunk at lastFeeds is
    // known to be shorter than a piece and nextPiece is stale.
    bool following = true;
    Pos lastFeeds = 0;

    // A whole chunk while not following.
    auto skim = [&](Pos i) {
        const __m128i f0 = feeds(i), f1 = feeds(i + 16), f2 = feeds(i + 32), f3 = feeds(i + 48);
        const __m128i m0 = matches(i, f0), m1 = matches(i + 16, f1), m2 = matches(i + 32, f2), m3 = matches(i + 48, f3);
        const __m128i stops =
            _mm_or_si128(_mm_or_si128(ends(i), ends(i + 16)), _mm_or_si128(ends(i + 32), ends(i + 48)));
        const __m128i anyMatch = _mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3));
        const __m128i special = _mm_or_si128(anyMatch, stops);
        if (_mm_movemask_epi8(special) == 0) {
            if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(f0, f1), _mm_or_si128(f2, f3))) != 0) {
                lastFeeds = i;
                return kSkimmed;
            }
            return i - lastFeeds <= kShortLineGap ? kSkimmed : kFollow;
        }
        if (_mm_movemask_epi8(stops) != 0)
            return kFollow;
        // Candidates in a chunk whose lines are all short: no piece of a long line comes first.
        for (uint64_t candidates = Bits(m0, m1, m2, m3); candidates != 0; candidates &= candidates - 1) {
            const Pos p = i + __builtin_ctzll(candidates) + 1;
            if (PieceBegins(scan, p)) {
                *hit = p;
                return kMatched;
            }
        }
        lastFeeds = i;
        return kSkimmed;
    };
    auto follow = [&]() {
        if (!following) {
            scan.nextPiece = LineStartAfter(lastFeeds) + kPiece;
            following = true;
        }
    };

    Pos pos = 0;
    for (;;) {
        // While more may come, search only chunks with the margin read behind them; at the end,
        // the rest, with the bits behind the end cleared.
        Pos stop = scan.ended ? scan.end : scan.end - kMargin - kChunk + 1;
        for (; pos < stop; pos += kChunk) {
            if (!following && pos + kChunk <= scan.end) {
                const Skim result = skim(pos);
                if (result == kMatched)
                    return true;
                if (result == kSkimmed)
                    continue;
            }
            follow();
            uint64_t lines = Bits(feeds(pos), feeds(pos + 16), feeds(pos + 32), feeds(pos + 48));
            uint64_t candidates = Bits(matches(pos, feeds(pos)), matches(pos + 16, feeds(pos + 16)),
                                       matches(pos + 32, feeds(pos + 32)), matches(pos + 48, feeds(pos + 48)));
            const uint64_t stops = Bits(ends(pos), ends(pos + 16), ends(pos + 32), ends(pos + 48));
            if (stops != 0 && pos + __builtin_ctzll(stops) < scan.end) {
                scan.end = pos + __builtin_ctzll(stops); // the file ends at its first 0x1A
                scan.ended = true;
                stop = scan.end;
            }
            if (scan.end - pos < kChunk) {
                const uint64_t valid = (uint64_t(1) << (scan.end - pos)) - 1;
                lines &= valid;
                candidates &= valid;
            }
            if (SearchChunk(scan, pos, lines, candidates, hit))
                return true;
            // A whole chunk with a LF lets the search go back to skimming; where the file ends in
            // the chunk, bytes behind the end must not count as line feeds.
            if (lines != 0 && pos + kChunk <= scan.end) {
                following = false;
                lastFeeds = pos;
            }
        }
        follow();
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

    // A piece holds at most 4095 bytes, ends at its first LF and never holds a 0x1A: a longer
    // query, one with a LF before its last byte, or one with a 0x1A never matches.
    if (scan.length > kPiece || memchr(query, kCtrlZ, static_cast<size_t>(scan.length)) != NULL)
        return 0;
    const void* lineFeed = memchr(query, '\n', static_cast<size_t>(scan.length));
    if (lineFeed != NULL && lineFeed != query + scan.length - 1)
        return 0;

    Refill(scan, 0);
    Pos hit = 0;
    bool found;
    if (scan.end == 0 || g_buffer[0] == kCtrlZ)
        found = false; // no piece at all
    else if (PieceBegins(scan, 0))
        found = true; // also an empty query: it matches the first piece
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
