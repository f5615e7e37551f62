// The dictionary scan: text-mode reading rules and the first-line-that-begins-with rule, for the
// plain line-by-line reference and for the program's block scan.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "DictScan.h"
#include "ReferenceScan.h"

namespace {

using Bytes = std::string;

// An unbuffered stream over the given bytes, as the lookup opens "lem.voc".
class MemoryFile {
public:
    // A failed tmpfile() leaves m_file null, so callers check get() before they read.
    explicit MemoryFile(const Bytes& bytes) : m_file(tmpfile())
    {
        if (m_file == nullptr)
            return;
        fwrite(bytes.data(), 1, bytes.size(), m_file);
        // Writing leaves the position behind the last byte; without the rewind the reader would
        // find the end of the file at once. C also asks for a repositioning between writing and
        // reading the same stream.
        rewind(m_file);
        setvbuf(m_file, nullptr, _IONBF, 0);
    }
    // Closing a tmpfile() stream also deletes the file behind it, so no case leaves anything on
    // disk.
    ~MemoryFile()
    {
        if (m_file != nullptr)
            fclose(m_file);
    }
    // The stream stays owned by this object: callers must not close it or keep it past the
    // object's lifetime.
    FILE* get() const { return m_file; }

private:
    FILE* m_file;
};

// Every piece the reader delivers, embedded NULs included.
std::vector<Bytes> ReadPieces(const Bytes& bytes)
{
    MemoryFile file(bytes);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so does not
    // compile in a function that returns one.
    EXPECT_NE(nullptr, file.get());
    TextModeReader reader;
    TextModeOpen(reader, file.get());
    std::vector<Bytes> pieces;
    char buffer[LINE_BUFFER_SIZE];
    // Length 0 can only mean the end, since an empty line still delivers its "\n" with length 1.
    // Building each piece from pointer and length keeps bytes behind a NUL.
    for (size_t length; (length = TextModeGets(reader, buffer, sizeof buffer)) != 0;)
        pieces.emplace_back(buffer, length);
    return pieces;
}

// The line is empty when nothing was found, so a miss can be compared like a hit.
struct LookupResult {
    bool found;
    Bytes line;
};

// The line buffer must hold LINE_BUFFER_SIZE bytes: the reference passes that size to its reader
// and copies the whole buffer for each piece.
typedef int (*FindFunction)(FILE* file, const char* query, char* line);

struct Scanner {
    const char* name;
    FindFunction find;
};

// Both scans run through one table of expected answers, so an error they share shows up too, which
// comparing them with each other would miss.
const Scanner kScanners[] = {
    {"reference", ReferenceFindEntry},
    {"block scan", FindEntry},
};

LookupResult Find(const Bytes& dictionary, const char* query, FindFunction find = FindEntry)
{
    MemoryFile file(dictionary);
    EXPECT_NE(nullptr, file.get());
    // Read only after a hit: on a miss the reference leaves whatever it read last in here.
    char line[LINE_BUFFER_SIZE];
    if (!find(file.get(), query, line))
        return {false, ""};
    // The conversion from char* stops at the first NUL, which is why the entry "Casa\0 tail" is
    // expected as just "Casa".
    return {true, line};
}

Bytes Repeat(char c, size_t count)
{
    return Bytes(count, c);
}

// A count of 0 gives an empty string.
Bytes Lines(const Bytes& line, size_t count)
{
    Bytes out;
    while (count-- > 0)
        out += line;
    return out;
}

struct PieceCase {
    const char* name;
    Bytes file;
    std::vector<Bytes> pieces;
};

TEST(TextModeReader, DeliversPiecesLikeTextModeFgets)
{
    // A piece holds at most 4095 bytes plus the terminator, so 5000 x and CR LF give 4095 bytes,
    // then 905 and the LF. With 4094 x the translated LF still fits; with 4095 it becomes a piece
    // of its own. Literals are split after \x1A where a following letter such as "e" would be read
    // as another hex digit, and contents with a NUL need an explicit length.
    const PieceCase cases[] = {
        {"empty file", "", {}},
        {"CR LF becomes LF", "uno\r\ndue\r\n", {"uno\n", "due\n"}},
        {"bare LF", "uno\ndue\n", {"uno\n", "due\n"}},
        {"lone CR stays", "a\rb\r\n", {"a\rb\n"}},
        {"CR CR LF", "a\r\r\n", {"a\r\n"}},
        {"CR at end of file", "a\r", {"a\r"}},
        {"CR before Ctrl+Z", "a\r\x1A\n", {"a\r"}},
        {"last line without LF", "uno\ndue", {"uno\n", "due"}},
        {"Ctrl+Z ends the file",
         "uno\ndu\x1A"
         "e\ntre\n",
         {"uno\n", "du"}},
        {"Ctrl+Z first",
         "\x1A"
         "uno\n",
         {}},
        {"NUL is data", Bytes("a\0b\n", 4), {Bytes("a\0b\n", 4)}},
        {"empty lines", "\n\r\n\n", {"\n", "\n", "\n"}},
        {"5000-byte line", Repeat('x', 5000) + "\r\n", {Repeat('x', 4095), Repeat('x', 905) + "\n"}},
        {"4094 bytes and CR LF fit one piece", Repeat('x', 4094) + "\r\nz", {Repeat('x', 4094) + "\n", "z"}},
        {"4095 bytes and CR LF", Repeat('x', 4095) + "\r\n", {Repeat('x', 4095), "\n"}},
        {"CR LF across the reader's refill", Repeat('x', 4095) + "\r\n" + "y\n", {Repeat('x', 4095), "\n", "y\n"}},
        {"CR LF across a refill mid-line",
         "ab\n" + Repeat('x', 4092) + "\r\ny\n",
         {"ab\n", Repeat('x', 4092) + "\n", "y\n"}},
        {"CR alone at a refill", "ab\n" + Repeat('x', 4092) + "\ry\n", {"ab\n", Repeat('x', 4092) + "\ry\n"}},
        {"Ctrl+Z right after a refill",
         Repeat('x', 4096) + "\x1A"
                             "zz",
         {Repeat('x', 4095), "x"}},
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing whole vectors checks number and order as well, so a surplus or missing piece
        // fails too.
        EXPECT_EQ(c.pieces, ReadPieces(c.file));
    }
}

// For a miss the expected line is empty, matching what Find returns then.
struct FindCase {
    const char* name;
    Bytes dictionary;
    Bytes query;
    bool found;
    Bytes line;
};

TEST(FindEntry, FirstLineThatBeginsWithTheQuery)
{
    // "Lungo " and 4089 x make exactly 4095 bytes, so "Secondo" opens the second piece, while
    // "pezzo" lies 8 bytes into it and must not match.
    const Bytes lungo = "Lungo " + Repeat('x', 4089) + "Secondo pezzo" + Repeat('y', 892) + "\r\n";
    // In the last case "Casa\n" and 409 lines of 10 bytes end at offset 4095, and 55 y put "Zeta"
    // at 4150. That is exactly 4095 behind the line start at offset 55, but its own line starts at
    // 4095, so a scan that counts pieces from the wrong line start would report it.
    const FindCase cases[] = {
        {"first of several prefix matches", "Casale di campagna\r\nCasa dimora\r\n", "Casa", true,
         "Casale di campagna\n"},
        {"two-letter query", "Abete fir\nCane dog\nCasa home\n", "Ca", true, "Cane dog\n"},
        {"one-letter query", "Abete fir\nCane dog\n", "C", true, "Cane dog\n"},
        {"line shorter than the query", "Cas\nCa\nCasa home\n", "Casa", true, "Casa home\n"},
        {"only shorter lines", "Cas\nC\n", "Casa", false, ""},
        {"headword in capitals", "CASA house\n", "Casa", false, ""},
        {"capitals matched by one letter", "CASA house\n", "C", true, "CASA house\n"},
        {"case-sensitive", "casa house\n", "Casa", false, ""},
        {"leading blanks are not skipped", " Casa house\n", "Casa", false, ""},
        {"CR LF inside the query", "Casa\r\nrossa\r\n", "Casa\r\nrossa", false, ""},
        {"bare LF inside the query", "Casa\nrossa\n", "Casa\nrossa", false, ""},
        {"LF at the end of the query", "Casa rossa\nCasa\r\n", "Casa\n", true, "Casa\n"},
        {"LF at the end needs the whole line", "Casa rossa\n", "Casa\n", false, ""},
        {"last line without LF", "Uno one\nCasa dimora", "Casa", true, "Casa dimora"},
        {"line ends are translated", "Casa dimora\r\n", "Casa", true, "Casa dimora\n"},
        {"lone CR stays in the notice", "Casa\rdimora\r\n", "Casa", true, "Casa\rdimora\n"},
        {"text behind Ctrl+Z", "Uno one\nDopo\x1A\nDopo after\n", "Dopo ", false, ""},
        {"line before Ctrl+Z read without LF", "Uno one\nDopo x\x1A\n", "Dopo", true, "Dopo x"},
        {"NUL before the query's end", Bytes("Ca\0sa x\nCasa y\n", 15), "Casa", true, "Casa y\n"},
        {"notice text ends at NUL", Bytes("Casa\0 tail\n", 11), "Casa", true, "Casa"},
        {"second piece of a long line", lungo, "Secondo", true, "Secondo pezzo" + Repeat('y', 892) + "\n"},
        {"first piece of a long line", lungo, "Lungo", true, "Lungo " + Repeat('x', 4089)},
        {"middle of a piece never matches", lungo, "pezzo", false, ""},
        {"empty file", "", "Casa", false, ""},
        {"255-byte query", Repeat('A', 1) + Repeat('b', 300) + "\n", "A" + Repeat('b', 254), true,
         "A" + Repeat('b', 300) + "\n"},
        {"bytes 0x80-0xFF compared as they are", "Citt\xE0 city\n", "Citt\xE0", true, "Citt\xE0 city\n"},
        {"query ending in CR is not the CR of a CR LF", "Casa\r\nCasa\rx\n", "Casa\r", true, "Casa\rx\n"},
        {"CR CR LF reads as CR LF", "Casa\r\nCasa\r\r\n", "Casa\r\n", true, "Casa\r\n"},
        {"CR at the end of the file stays", "Casa\r", "Casa\r", true, "Casa\r"},
        {"CR before Ctrl+Z stays", "Casa\r\x1A\n", "Casa\r", true, "Casa\r"},
        {"query LF matches an empty line", "uno\n\r\ndue\n", "\n", true, "\n"},
        {"LF left over from a full piece", Repeat('x', 4095) + "\r\nz\n", "\n", true, "\n"},
        {"CR LF that ends a full piece leaves nothing", Repeat('x', 4094) + "\r\nz\n", "\n", false, ""},
        {"third piece of a long line", Repeat('x', 8190) + "Terzo\r\n", "Terzo", true, "Terzo\n"},
        {"piece behind the long line's LF is a new line", Repeat('x', 4000) + "\nCasa\n", "Casa", true, "Casa\n"},
        {"Ctrl+Z cuts a candidate short", "uno\nCa\x1Asa\n", "Casa", false, ""},
        {"a piece's length behind a line start, inside the last line",
         "Casa\n" + Lines("abcdefghi\n", 409) + Repeat('y', 55) + "Zeta x\n", "Zeta", false, ""},
    };
    for (const Scanner& scanner : kScanners) {
        for (const FindCase& c : cases) {
            // The trace names scan and case, since the same expectations run once for each scan.
            SCOPED_TRACE(std::string(scanner.name) + ": " + c.name);
            LookupResult result = Find(c.dictionary, c.query.c_str(), scanner.find);
            EXPECT_EQ(c.found, result.found);
            EXPECT_EQ(c.line, result.line);
        }
    }
}

TEST(FindEntry, ScansFromTheStreamsPosition)
{
    // Each lookup reads the file from its start; a second scan over a fresh stream of changed
    // contents sees the change (nothing is cached in the static reader).
    EXPECT_EQ("Casa one\n", Find("Casa one\n", "Casa").line);
    // Both contents have the same length and differ only in the last word, so bytes left from the
    // first lookup would show up as "Casa one".
    EXPECT_EQ("Casa two\n", Find("Casa two\n", "Casa").line);
}

} // namespace
