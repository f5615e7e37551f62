// Our text-mode reading against the real C runtime's, on awkward files.
//
// The dictionary is read by our own code (so that Linux and Windows give one answer), and that code
// claims to read exactly what fopen(name, "r") followed by fgets(line, 4096, file) reads. Here the
// claim meets the real thing: the C runtime this executable is linked against (msvcrt.dll, under
// Wine its own implementation) reads each file in text mode, piece by piece, and so does the plain
// reader kept beside the tests (tests/reference), over the same bytes; the program's own scan,
// which searches in blocks, must then give the answers that the C runtime's pieces give.
//
// What is compared. fgets does not say how long a piece is, and a piece may hold NUL bytes. Before
// every fgets the buffer is filled with a sentinel byte (0x01) that no file here contains; fgets
// writes the piece and one terminator, so the piece ends one byte before the first sentinel left.
// Every piece is thus known byte for byte, embedded NULs included, and the two lists of pieces are
// compared whole, with their number.
// The scan is then asked for queries taken from the pieces; the expected answer is the first piece
// of the C runtime's list that begins with the query, counted up to the piece's first NUL.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "DictScan.h"
#include "ReferenceScan.h"
#include "WinTestSupport.h"

namespace {

const size_t kFgetsLimit = 4096; // what the lookup passes to fgets
const char kSentinel = '\x01';

struct AwkwardFile {
    std::string name;
    std::string bytes;
};

std::string Bytes(char c, size_t count)
{
    return std::string(count, c);
}

// Short CR LF lines up to exactly offset bytes, so that whatever is appended next starts at that
// raw file offset (a boundary of the C runtime's 4096-byte buffer, or of 512).
std::string FillTo(size_t offset)
{
    std::string text;
    while (text.size() + 6 <= offset)
        text += "Abcd\r\n";
    text += Bytes('x', offset - text.size());
    return text;
}

// Bytes from a small fixed generator, heavy in CR, LF and NUL, with 0x1A only when asked.
std::string Scrambled(unsigned seed, size_t size, bool withCtrlZ)
{
    static const char alphabet[] = "abcdeCasa \r\r\r\n\n\0\0\t";
    std::string text;
    unsigned state = seed;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        const unsigned r = (state >> 16) & 0x7FFF;
        if (r % 97 == 0) {
            text += Bytes('L', 3000 + r % 3000); // now and then a line longer than a piece
        } else {
            text += alphabet[r % (sizeof alphabet - 1)];
        }
    }
    text.resize(size);
    if (withCtrlZ)
        text[size * 3 / 4] = '\x1A';
    return text;
}

std::vector<AwkwardFile> Files()
{
    const std::string a4094 = Bytes('a', 4094);
    const std::string a4095 = Bytes('a', 4095);
    return {
        {"CR LF lines", "Casa dimora\r\nCane\r\n"},
        {"last line without LF", "Casa\r\nCane"},
        {"LF only", "Casa\nCane\n\n"},
        {"CR CR LF", "a\r\r\nb\r\r\r\nc\n"},
        {"lone CR inside a line and at the end of the file", "a\rb\r\nc\r"},
        {"a lone CR alone", "\r"},
        {"CR LF alone", "\r\n"},
        {"empty file", ""},
        {"CR just before 0x1A", std::string("Casa\r\x1A"
                                            "Dopo\r\n")},
        {"0x1A right after CR LF", std::string("Casa\r\n\x1A"
                                               "Dopo\r\n")},
        {"0x1A as the first byte", std::string("\x1A"
                                               "Casa\r\n")},
        {"LF CR", "a\n\rb\n\r"},
        {"NUL followed by a long tail", std::string("Casa\0", 5) + Bytes('t', 5000) + "\r\nCane\r\n"},
        {"NUL at the start of a line", std::string("\0Casa\r\nCasa\r\n", 13)},
        {"NUL just before CR LF", std::string("Casa\0\r\nCane\0", 12)},
        // Boundaries of a 4095-byte piece (the translated text).
        {"lone CR as the last byte of a piece", a4094 + "\rb\r\n"},
        {"CR LF ending a full piece", a4094 + "\r\n"},
        {"CR LF straddling a piece boundary", a4095 + "\r\nb\r\n"},
        {"lone CR right after a full piece", a4095 + "\rb\n"},
        {"line of 4095 bytes", a4095 + "\n"},
        {"line of 4096 bytes", Bytes('a', 4096) + "\n"},
        {"line of 8190 bytes", Bytes('a', 8190) + "\r\nb\r\n"},
        {"line of 8191 bytes", Bytes('a', 8191) + "\r\nb\r\n"},
        {"line of 8192 bytes without LF", Bytes('a', 8192)},
        // Boundaries of the C runtime's own read buffer (the raw file).
        {"CR LF split at raw offset 4096", FillTo(4095) + "\r\nCane\r\n"},
        {"lone CR at raw offset 4095", FillTo(4095) + "\rCane\r\n"},
        {"CR at raw offset 4095, 0x1A behind it", FillTo(4095) + "\r\x1A" + "Cane\r\n"},
        {"CR as the last byte, at raw offset 4095", FillTo(4095) + "\r"},
        {"0x1A at raw offset 4096", FillTo(4096) + "\x1A" + "Cane\r\n"},
        {"CR LF split at raw offset 512", FillTo(511) + "\r\nCane\r\n"},
        {"CR LF split at raw offset 8192", FillTo(8191) + "\r\nCane\r\n"},
        {"CR CR LF across raw offset 4096", FillTo(4094) + "\r\r\nCane\r\n"},
        {"LF CR LF across raw offset 4096", FillTo(4094) + "\n\r\nCane\r\n"},
        {"scrambled 1", Scrambled(1, 20000, false)},
        {"scrambled 2", Scrambled(2, 20000, false)},
        {"scrambled 3, with 0x1A", Scrambled(3, 30000, true)},
    };
}

// Reads the whole file as fopen(name, "r") and fgets(buffer, 4096, file) deliver it.
::testing::AssertionResult ReadWithCrt(const char* name, std::vector<std::string>& pieces)
{
    FILE* file = fopen(name, "r");
    if (file == NULL)
        return ::testing::AssertionFailure() << "fopen(\"r\") failed";
    char buffer[kFgetsLimit + 16];
    for (;;) {
        memset(buffer, kSentinel, sizeof buffer);
        if (fgets(buffer, static_cast<int>(kFgetsLimit), file) == NULL)
            break;
        const char* sentinel = static_cast<const char*>(memchr(buffer, kSentinel, sizeof buffer));
        const size_t written = sentinel - buffer; // piece and terminator
        if (written == 0 || written > kFgetsLimit || buffer[written - 1] != '\0') {
            fclose(file);
            return ::testing::AssertionFailure() << "fgets wrote " << written << " bytes, not a terminated piece";
        }
        pieces.push_back(std::string(buffer, written - 1));
    }
    fclose(file);
    return ::testing::AssertionSuccess();
}

// Reads the whole file with our text-mode reader, over a binary unbuffered stream as the lookup
// opens it.
::testing::AssertionResult ReadWithOurReader(const char* name, std::vector<std::string>& pieces)
{
    FILE* file = fopen(name, "rb");
    if (file == NULL)
        return ::testing::AssertionFailure() << "fopen(\"rb\") failed";
    setvbuf(file, NULL, _IONBF, 0);
    static TextModeReader reader;
    TextModeOpen(reader, file);
    char buffer[kFgetsLimit];
    for (;;) {
        const size_t length = TextModeGets(reader, buffer, kFgetsLimit);
        if (length == 0)
            break;
        pieces.push_back(std::string(buffer, length));
    }
    fclose(file);
    return ::testing::AssertionSuccess();
}

std::string Describe(const std::vector<std::string>& pieces, size_t index)
{
    if (index >= pieces.size())
        return "(none)";
    return std::to_string(pieces[index].size()) + " bytes \"" + Printable(pieces[index]) + "\"";
}

// Equal lists of pieces, or the first difference with the pieces around it from both sides.
::testing::AssertionResult SamePieces(const std::vector<std::string>& crt, const std::vector<std::string>& ours)
{
    size_t first = 0;
    while (first < crt.size() && first < ours.size() && crt[first] == ours[first])
        ++first;
    if (first == crt.size() && first == ours.size())
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "C runtime: " << crt.size() << " pieces, ours: " << ours.size() << "; first difference at piece "
            << first << "\n";
    const size_t from = first >= 2 ? first - 2 : 0;
    for (size_t i = from; i < first + 3 && (i < crt.size() || i < ours.size()); ++i) {
        failure << (i == first ? "=> " : "   ") << "piece " << i << "\n      C runtime: " << Describe(crt, i)
                << "\n      ours:      " << Describe(ours, i) << "\n";
    }
    return failure;
}

std::string UpToNul(const std::string& piece)
{
    return piece.substr(0, piece.find('\0'));
}

// Queries worth asking of a file: from a sample of its pieces, the first byte and the whole piece
// (up to its NUL, at most 255 bytes), and a word that is nowhere.
std::vector<std::string> QueriesFor(const std::vector<std::string>& pieces)
{
    std::vector<std::string> queries = {"Zzz"};
    const size_t step = pieces.size() / 40 + 1;
    for (size_t i = 0; i < pieces.size(); i += step) {
        const std::string text = UpToNul(pieces[i]);
        if (text.empty())
            continue;
        queries.push_back(text.substr(0, 1));
        queries.push_back(text.substr(0, 255));
    }
    return queries;
}

TEST(TextModeAgainstCrt, PiecesAndScanAnswers)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.Ok());
    for (const AwkwardFile& file : Files()) {
        SCOPED_TRACE(file.name);
        ASSERT_EQ(std::string::npos, file.bytes.find(kSentinel)) << "the fixture holds the sentinel byte";
        ASSERT_TRUE(folder.Write("lem.voc", file.bytes));

        std::vector<std::string> crt;
        ASSERT_TRUE(ReadWithCrt("lem.voc", crt));
        std::vector<std::string> ours;
        ASSERT_TRUE(ReadWithOurReader("lem.voc", ours));
        EXPECT_TRUE(SamePieces(crt, ours));

        for (const std::string& query : QueriesFor(crt)) {
            std::string expected;
            bool found = false;
            for (const std::string& piece : crt) {
                const std::string text = UpToNul(piece);
                if (text.compare(0, query.size(), query) == 0) {
                    expected = text;
                    found = true;
                    break;
                }
            }
            FILE* stream = fopen("lem.voc", "rb");
            ASSERT_NE(nullptr, stream);
            setvbuf(stream, NULL, _IONBF, 0);
            char line[LINE_BUFFER_SIZE];
            memset(line, kSentinel, sizeof line);
            const int result = FindEntry(stream, query.c_str(), line);
            fclose(stream);
            EXPECT_EQ(found ? 1 : 0, result) << "query \"" << Printable(query) << "\"";
            if (found && result == 1) {
                EXPECT_EQ(Printable(expected), Printable(line)) << "query \"" << Printable(query) << "\"";
            }
        }
    }
}

// The comparison is only as good as the C runtime's side: make sure it really reads in text mode
// and in pieces, so that agreement above is not agreement with a binary read.
TEST(TextModeAgainstCrt, CrtReadsInTextModeAndPieces)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(folder.Write("lem.voc", std::string("a\r\nb\rc\r\n\x1A"
                                                    "d\n") +
                                            Bytes('e', 5000)));
    std::vector<std::string> crt;
    ASSERT_TRUE(ReadWithCrt("lem.voc", crt));
    const std::vector<std::string> expected = {"a\n", "b\rc\n"};
    EXPECT_TRUE(SamePieces(expected, crt));

    ASSERT_TRUE(folder.Write("lem.voc", Bytes('a', 5000) + "\r\n"));
    crt.clear();
    ASSERT_TRUE(ReadWithCrt("lem.voc", crt));
    const std::vector<std::string> pieces = {Bytes('a', 4095), Bytes('a', 905) + "\n"};
    EXPECT_TRUE(SamePieces(pieces, crt));
}

} // namespace
