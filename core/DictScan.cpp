// DictScan.cpp - the block scan behind FindEntry.
//
// Changing this file: the answer must stay that of the line-by-line reading (tests/reference).
// It rests on four invariants, each stated again beside the member of BlockScan that keeps it:
//   1. Where a piece may start, in raw offsets: at the file's start; behind every LF; inside a
//      line longer than a piece, every 4095 bytes from the line's start while that is before the
//      line's translated end (so never on the LF of a CR LF). Nothing behind the first 0x1A.
//   2. Pieces are compared in file order; the first that begins with the query is the answer.
//   3. m_nextPiece, the next start of the third kind, is exact only while following. While
//      skimming, every line that ends is one piece at most, so the pieces behind LFs are all
//      there is to compare; kShortLineGap is how far skimming may go without a LF.
//   4. The buffer holds a candidate's whole piece (kMargin read ahead of the search), and a
//      refill keeps the byte before the search's position: it may be the CR of a CR LF.
// Before merging, run the native tests, the Windows text-mode test (the scan against the C
// runtime, under Wine), and the fuzzer for ten minutes rather than CTest's one, from the top:
//     . scripts/lib.sh && build_native && f=$VOLTARO_BUILD/native/tests/fuzz
//     "$f/scan_fuzzer" -max_total_time=600 -max_len=4096 -timeout=20 -print_final_stats=1 "$f/corpus" tests/fuzz/corpus
// and time it beside the code it replaces, in one run, with clang and with g++ (which builds the
// Windows program): BASE=main bench/compare.sh, then the same with COMPILER=gcc.
//
// Why a block scan: reading line by line costs a copy, a cut and a compare per line; a dictionary
// of a few hundred megabytes then takes longer than the fifth of a second the program promises.
// Instead the file is read in large blocks into one static buffer and searched 64 bytes at a
// time for a line feed followed by the query's first two bytes (a candidate). Only candidates,
// and the later pieces of lines longer than a piece, are compared exactly.
//
// Why it gives the line-by-line answer: text mode changes nothing inside a line except that a CR
// right before its LF disappears (every raw LF ends a line, and a CR merges only with an LF that
// follows it at once). So pieces start where invariant 1 says, and a piece begins with the query
// when its raw bytes, CR LF read as LF, do.
//
// Why it is fast: ordinary lines are short, and a chunk of 64 bytes without a candidate and
// without 0x1A needs only to be known to hold a line feed; the search then merely remembers the
// chunk (skimming). Only where a line could have grown longer than a piece does it find that
// line's exact start and follow the line's pieces, in file order with the candidates, until the
// next line feed.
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
// How far a chunk without LF may lie behind the last chunk with one (last) for skimming to go on
// past it. The line open at the chunk began behind last's last LF, at last + 1 or later; should it
// end in the next chunk, it ends by chunk + 2 * kChunk - 1, so it holds at most
// (chunk - last) + 2 * kChunk - 1 <= kPiece bytes, its LF included: one piece, as skimming needs.
const Pos kShortLineGap = kPiece - 2 * kChunk + 1;

static_assert(kBlock >= 4 * kChunk, "a refill must make room for whole chunks");

// Scans never nest (see DictScan.h), so one buffer serves every lookup.
alignas(64) unsigned char g_buffer[kCapacity + kPad];

const unsigned char kCtrlZ = 0x1A;

// Chunks ----------------------------------------------------------------------------------------
//
// Written so that g++ -O2 (the Windows program's compiler) keeps the masks in registers: named
// vectors rather than an array, loads from one base pointer, separate masks rather than one
// struct of three. Otherwise it keeps them in memory, and the scan takes 1.4 to 1.6 times as long.

// One comparison over the 64 bytes of a chunk: four 16-byte vectors, 0xFF where it holds.
struct ChunkMask {
    __m128i v0, v1, v2, v3;

    bool Any() const { return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3))) != 0; }
    // Bit k set where the comparison holds for the chunk's byte k.
    uint64_t Bits() const
    {
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v0))) |
               static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v1))) << 16 |
               static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v2))) << 32 |
               static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v3))) << 48;
    }
};

inline ChunkMask operator&(const ChunkMask& a, const ChunkMask& b)
{
    return {_mm_and_si128(a.v0, b.v0), _mm_and_si128(a.v1, b.v1), _mm_and_si128(a.v2, b.v2), _mm_and_si128(a.v3, b.v3)};
}

inline __m128i BytesEqual16(const unsigned char* p, __m128i c)
{
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), c);
}

// The 64 bytes from i that equal the byte in every lane of c.
inline ChunkMask BytesEqual(Pos i, __m128i c)
{
    const unsigned char* p = g_buffer + i;
    return {BytesEqual16(p, c), BytesEqual16(p + 16, c), BytesEqual16(p + 32, c), BytesEqual16(p + 48, c)};
}

// What the search looks for in the chunk at i: its LFs; its 0x1A bytes; and the candidates,
// BlockScan::Candidates.
inline ChunkMask LineFeeds(Pos i)
{
    return BytesEqual(i, _mm_set1_epi8('\n'));
}

inline ChunkMask CtrlZs(Pos i)
{
    return BytesEqual(i, _mm_set1_epi8(static_cast<char>(kCtrlZ)));
}

// The offset of the first byte marked in the bits of the chunk at i, and the one behind the last.
inline Pos FirstMarked(Pos i, uint64_t bits)
{
    return i + __builtin_ctzll(bits);
}

inline Pos BehindLastMarked(Pos i, uint64_t bits)
{
    return i + kChunk - __builtin_clzll(bits);
}

// The scan --------------------------------------------------------------------------------------

// One lookup's scan of the file. kFiltered: on how many of the query's first bytes (0 to 2) a
// candidate is filtered; a LF there is not filtered on, since it may stand for a raw CR LF.
//
// The search goes through the buffer chunk by chunk, skimming (Skim) or following (FollowChunk)
// as m_skimming says. It skims after each whole chunk with a LF; it follows from the start of
// every block, where a line may have grown longer than a piece (kShortLineGap), where the file
// ends, and where a 0x1A is.
template <int kFiltered>
class BlockScan {
public:
    BlockScan(FILE* file, const unsigned char* query, Pos length)
        : m_file(file), m_end(0), m_ended(false), m_query(query), m_length(length),
          m_first(_mm_set1_epi8(kFiltered >= 1 ? static_cast<char>(query[0]) : 0)),
          m_second(_mm_set1_epi8(kFiltered >= 2 ? static_cast<char>(query[1]) : 0)), m_nextPiece(0), m_skimming(false),
          m_lastChunkWithLf(0)
    {
        StartLine(0);
    }

    // Searches the file from its current position; on a match copies the piece as the notice text.
    bool Find(char* line)
    {
        Refill(0);
        if (m_end == 0 || g_buffer[0] == kCtrlZ)
            return false; // no piece at all
        Pos hit = 0;
        // The piece at the file's start has no LF before it; an empty query matches it too.
        if (!PieceBegins(0) && !Search(&hit))
            return false;
        CopyPiece(hit, line);
        return true;
    }

private:
    // What has been read
    FILE* const m_file;
    Pos m_end;    // bytes valid in g_buffer (a 0x1A found moves it back)
    bool m_ended; // nothing more comes: end of file, short read, read error or 0x1A

    // What is looked for
    const unsigned char* const m_query; // holds no 0x1A: such a query never matches
    const Pos m_length;
    const __m128i m_first;  // the query's first byte in every lane, where candidates are filtered on it
    const __m128i m_second; // its second byte

    // The search. The current line is the one open at the start of the chunk being searched.
    // Following: m_nextPiece is where the current line's next piece not yet compared starts, the
    // line's start plus a multiple of kPiece; it is compared where the line ends, before the
    // candidates behind that.
    // Skimming: every line that ends in the chunk is known to be one piece at most, so only the
    // candidates are compared. m_nextPiece is stale; Follow() sets it again from m_lastChunkWithLf,
    // the last chunk that held a LF, since the current line began behind that chunk's last LF.
    Pos m_nextPiece;
    bool m_skimming;
    Pos m_lastChunkWithLf;

    enum SkimResult {
        kSkimmed, // nothing to compare, or no candidate matched
        kMatched, // a candidate matched
        kFollow,  // the chunk needs following: a 0x1A, the end of the file, or a line that may outgrow a piece
    };

    // Reading -----------------------------------------------------------------------------------

    // Keeps the bytes from keep on at the front of the buffer and fills the rest from the file.
    // The search follows when it refills, so m_nextPiece is the only offset to move with them.
    void Refill(Pos keep)
    {
        const Pos kept = m_end - keep;
        memmove(g_buffer, g_buffer + keep, static_cast<size_t>(kept));
        m_nextPiece -= keep;
        const size_t wanted = static_cast<size_t>(kCapacity - kept);
        const size_t got = fread(g_buffer + kept, 1, wanted, m_file);
        // fread delivers less only at the end of the file or on an error; either ends the reading.
        if (got < wanted)
            m_ended = true;
        m_end = kept + static_cast<Pos>(got);
    }

    // Chunks from here on wait for the next refill: while more may come, the search takes only
    // chunks with the margin read behind them; at the end, the rest.
    Pos SearchEnd() const { return m_ended ? m_end : m_end - kMargin - kChunk + 1; }

    // Pieces ------------------------------------------------------------------------------------

    // The byte at *r (before m_end) as text mode delivers it, a CR LF as one LF; moves *r behind it.
    unsigned char ReadTranslated(Pos* r) const
    {
        const unsigned char c = g_buffer[(*r)++];
        if (c == '\r' && *r < m_end && g_buffer[*r] == '\n') {
            ++*r;
            return '\n';
        }
        return c;
    }

    // Whether the piece that starts at p begins with the query, after text-mode translation.
    // A LF in the query can only be its last byte (FindEntry checks), so the comparison never runs
    // past the piece's end; a query of at most 4095 bytes never reaches the piece's length limit.
    // A 0x1A not yet found by the search needs no care: the query holds none, so it never compares
    // equal, and a CR before it stays a CR.
    bool PieceBegins(Pos p) const
    {
        Pos r = p;
        for (Pos j = 0; j < m_length; ++j) {
            if (r >= m_end || ReadTranslated(&r) != m_query[j])
                return false;
        }
        return true;
    }

    // The pieces that start behind the LFs marked in candidates, in file order.
    bool CandidateBegins(Pos i, uint64_t candidates, Pos* hit) const
    {
        for (; candidates != 0; candidates &= candidates - 1) {
            const Pos p = FirstMarked(i, candidates) + 1;
            if (PieceBegins(p)) {
                *hit = p;
                return true;
            }
        }
        return false;
    }

    // The current line's later pieces that start before limit.
    bool LaterPieceBegins(Pos limit, Pos* hit)
    {
        for (; m_nextPiece < limit; m_nextPiece += kPiece) {
            if (PieceBegins(m_nextPiece)) {
                *hit = m_nextPiece;
                return true;
            }
        }
        return false;
    }

    // Copies the piece that starts at p, translated and up to its first NUL, as the notice text.
    void CopyPiece(Pos p, char* line) const
    {
        Pos r = p;
        Pos j = 0;
        while (j < kPiece && r < m_end && g_buffer[r] != kCtrlZ) {
            const unsigned char c = ReadTranslated(&r);
            line[j++] = static_cast<char>(c);
            if (c == '\n' || c == '\0')
                break;
        }
        line[j] = '\0';
    }

    // Searching ---------------------------------------------------------------------------------

    // The LFs of the chunk at i that the query's first bytes follow: a piece that may match
    // starts behind each.
    ChunkMask Candidates(Pos i, const ChunkMask& lineFeeds) const
    {
        ChunkMask candidates = lineFeeds;
        if (kFiltered >= 1)
            candidates = candidates & BytesEqual(i + 1, m_first);
        if (kFiltered >= 2)
            candidates = candidates & BytesEqual(i + 2, m_second);
        return candidates;
    }

    // Searches the file behind its first byte, block by block, for the first piece that begins
    // with the query.
    bool Search(Pos* hit)
    {
        Pos i = 0;
        for (;;) {
            // Only whole chunks are skimmed, so that bytes behind the end never count; the last,
            // partial one is followed. The search's end moves only where FollowChunk finds a 0x1A;
            // it is kept in a local, since g++ -O3 computes it again for every chunk otherwise.
            for (Pos end = SearchEnd(); i < end; i += kChunk) {
                if (m_skimming && i + kChunk <= m_end) {
                    const SkimResult result = Skim(i, hit);
                    if (result == kMatched)
                        return true;
                    if (result == kSkimmed)
                        continue;
                }
                if (FollowChunk(i, hit))
                    return true;
                end = SearchEnd();
            }
            Follow();
            if (m_ended)
                return LaterPieceBegins(m_end, hit); // the last line has no LF: its pieces reach up to the end
            // The line open at i may be longer than a piece: its pieces before i are compared now,
            // while they are in the buffer. Keep one byte behind i to see a CR before a LF.
            if (LaterPieceBegins(i, hit))
                return true;
            Refill(i - 1);
            i = 1;
        }
    }

    // The chunk at i while skimming: its candidates are compared at once, since no later piece of
    // a long line can come before them. A chunk without LF keeps skimming only within
    // kShortLineGap of the last chunk with one.
    SkimResult Skim(Pos i, Pos* hit)
    {
        if (CtrlZs(i).Any())
            return kFollow; // the file ends in this chunk
        const ChunkMask lineFeeds = LineFeeds(i);
        const ChunkMask candidates = Candidates(i, lineFeeds);
        if (candidates.Any()) {
            if (CandidateBegins(i, candidates.Bits(), hit))
                return kMatched;
        } else if (!lineFeeds.Any()) {
            return i - m_lastChunkWithLf <= kShortLineGap ? kSkimmed : kFollow;
        }
        m_lastChunkWithLf = i; // a chunk with a candidate has a LF too
        return kSkimmed;
    }

    // Leaves skimming: the current line began behind the last LF of the chunk at m_lastChunkWithLf,
    // since every chunk skimmed after it was without LF.
    void Follow()
    {
        if (!m_skimming)
            return;
        StartLine(BehindLastMarked(m_lastChunkWithLf, LineFeeds(m_lastChunkWithLf).Bits()));
        m_skimming = false;
    }

    // The line that starts at lineStart becomes the current one; its first piece is a candidate
    // (or the file's start), its later pieces are m_nextPiece's.
    void StartLine(Pos lineStart) { m_nextPiece = lineStart + kPiece; }

    // The chunk at i while following: the current line's later pieces up to the chunk's first LF,
    // then the candidates; a whole chunk with a LF lets the search skim again.
    // Out of line: few chunks need it (a block's first, those in long lines, the file's last),
    // and inlined it costs the skimming loop registers; g++ -O3 then spills there, and the scan
    // takes a tenth longer.
    __attribute__((noinline)) bool FollowChunk(Pos i, Pos* hit)
    {
        Follow();
        const ChunkMask lineFeedMask = LineFeeds(i);
        uint64_t lineFeeds = lineFeedMask.Bits();
        uint64_t candidates = Candidates(i, lineFeedMask).Bits();
        const uint64_t ctrlZs = CtrlZs(i).Bits();
        if (ctrlZs != 0 && FirstMarked(i, ctrlZs) < m_end) {
            m_end = FirstMarked(i, ctrlZs); // the file ends at its first 0x1A
            m_ended = true;
        }
        if (m_end - i < kChunk) {
            const uint64_t valid = (uint64_t(1) << (m_end - i)) - 1; // no bits behind the end
            lineFeeds &= valid;
            candidates &= valid;
        }
        if (lineFeeds == 0)
            return false; // the current line goes on
        // The current line ends at the chunk's first LF. A piece cannot start on the LF of a
        // CR LF, whose CR has already brought the LF into the piece before.
        const Pos lineEnd = FirstMarked(i, lineFeeds);
        const bool crLf = lineEnd > 0 && g_buffer[lineEnd - 1] == '\r';
        if (LaterPieceBegins(crLf ? lineEnd : lineEnd + 1, hit) || CandidateBegins(i, candidates, hit))
            return true;
        StartLine(BehindLastMarked(i, lineFeeds));
        if (i + kChunk <= m_end) {
            m_skimming = true;
            m_lastChunkWithLf = i;
        }
        return false;
    }
};

template <int kFiltered>
int Find(FILE* file, const unsigned char* query, Pos length, char* line)
{
    BlockScan<kFiltered> scan(file, query, length);
    return scan.Find(line) ? 1 : 0;
}

} // namespace

int FindEntry(FILE* file, const char* query, char* line)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(query);
    const Pos length = static_cast<Pos>(strlen(query));
    // A piece holds at most 4095 bytes, ends at its first LF and never holds a 0x1A: a longer
    // query, one with a LF before its last byte, or one with a 0x1A never matches.
    if (length > kPiece || memchr(query, kCtrlZ, static_cast<size_t>(length)) != NULL)
        return 0;
    const void* lineFeed = memchr(query, '\n', static_cast<size_t>(length));
    if (lineFeed != NULL && lineFeed != query + length - 1)
        return 0;

    if (bytes[0] == '\n')
        return Find<0>(file, bytes, length, line); // the query is "\n": an empty line
    if (length < 2 || bytes[1] == '\n')
        return Find<1>(file, bytes, length, line); // also the empty query, which the file's start matches
    return Find<2>(file, bytes, length, line);
}
