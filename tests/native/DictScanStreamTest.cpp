// The block scan on large and changing dictionaries: agreement with the line-by-line reference
// across block boundaries and long lines, and a file that an editor truncates or rewrites while
// it is being read.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "DictScan.h"
#include "ReferenceScan.h"

namespace {

using Bytes = std::string;

FILE* OpenBytes(const Bytes& bytes)
{
    FILE* file = tmpfile();
    if (file == nullptr)
        return nullptr;
    fwrite(bytes.data(), 1, bytes.size(), file);
    rewind(file);
    setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

struct Answer {
    bool found;
    Bytes line;
    bool operator==(const Answer& other) const { return found == other.found && line == other.line; }
};

std::ostream& operator<<(std::ostream& out, const Answer& answer)
{
    if (!answer.found)
        return out << "(not found)";
    return out << "\"" << answer.line.substr(0, 80) << (answer.line.size() > 80 ? "...\"" : "\"") << " ("
               << answer.line.size() << " bytes)";
}

Answer Ask(int (*find)(FILE*, const char*, char*), FILE* file, const Bytes& query)
{
    char line[LINE_BUFFER_SIZE];
    if (!find(file, query.c_str(), line))
        return {false, ""};
    return {true, line};
}

Answer AskBytes(int (*find)(FILE*, const char*, char*), const Bytes& dictionary, const Bytes& query)
{
    FILE* file = OpenBytes(dictionary);
    EXPECT_NE(nullptr, file);
    if (file == nullptr)
        return {false, ""};
    Answer answer = Ask(find, file, query);
    fclose(file);
    return answer;
}

// Every piece the line-by-line reader delivers, to draw queries that hit.
std::vector<Bytes> Pieces(const Bytes& dictionary)
{
    std::vector<Bytes> pieces;
    FILE* file = OpenBytes(dictionary);
    if (file == nullptr)
        return pieces;
    TextModeReader reader;
    TextModeOpen(reader, file);
    char buffer[LINE_BUFFER_SIZE];
    for (size_t length; (length = TextModeGets(reader, buffer, sizeof buffer)) != 0;)
        pieces.emplace_back(buffer, length);
    fclose(file);
    return pieces;
}

// A dictionary of mostly ordinary entries with awkward ones mixed in: every line end there is,
// lone CRs, NULs, and lines around and far beyond one piece, some longer than a whole read block.
Bytes AwkwardDictionary(std::mt19937& random, size_t size)
{
    static const char* const kHeads[] = {"Casa", "Cane", "Ca", "Cas", "Abete", "C", "Casale"};
    static const char* const kEnds[] = {"\r\n", "\r\n", "\r\n", "\n", "\r\r\n", "\r", ""};
    static const size_t kLongLengths[] = {4093, 4094, 4095, 4096, 4097, 8189, 8190, 8191, 12285, 70000, 300000};
    auto pick = [&random](size_t count) { return static_cast<size_t>(random() % count); };
    Bytes out;
    while (out.size() < size) {
        Bytes line = kHeads[pick(7)];
        if (pick(20) == 0) {
            // A long line with headwords where its later pieces begin, and a little off them.
            const size_t length = kLongLengths[pick(sizeof kLongLengths / sizeof kLongLengths[0])];
            while (line.size() < length) {
                const size_t offset = line.size() % 4095;
                if (offset == 0 || offset == 4094)
                    line += kHeads[pick(7)];
                else
                    line += static_cast<char>('a' + pick(26));
            }
            line.resize(length);
        } else {
            for (size_t tail = pick(40); tail > 0; --tail) {
                const size_t kind = pick(40);
                line += kind == 0 ? '\0' : kind == 1 ? '\r' : static_cast<char>('a' + pick(4));
            }
        }
        out += line + kEnds[pick(7)];
    }
    return out;
}

TEST(BlockScan, AgreesWithTheReferenceOnLargeAwkwardDictionaries)
{
    int hits = 0;
    int longHits = 0;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 random(seed);
        const Bytes dictionary = AwkwardDictionary(random, 1500000);
        const std::vector<Bytes> pieces = Pieces(dictionary);
        ASSERT_FALSE(pieces.empty());
        std::vector<Bytes> queries = {"Casa", "Zucca", "C", "\n", "Casa\r\n", "Casale\r"};
        for (int i = 0; i < 14; ++i) {
            // The start of a piece, often from deep in the file and from the long lines.
            const Bytes& piece = pieces[pieces.size() / 2 + random() % (pieces.size() / 2)];
            Bytes query = piece.substr(0, 1 + random() % 12);
            query = query.substr(0, strlen(query.c_str()));
            if (!query.empty())
                queries.push_back(query);
        }
        for (const Bytes& query : queries) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", query \"" + query + "\"");
            const Answer expected = AskBytes(ReferenceFindEntry, dictionary, query);
            EXPECT_EQ(expected, AskBytes(FindEntry, dictionary, query));
            hits += expected.found;
            longHits += expected.found && expected.line.size() == LINE_BUFFER_SIZE - 1;
        }
    }
    // The comparison means something only if many queries hit, some of them in long lines.
    EXPECT_GT(hits, 60);
    EXPECT_GT(longHits, 0);
}

TEST(BlockScan, FindsThePieceOfALineLongerThanAReadBlock)
{
    // The 200th piece of a 1.2 MB line, and the first line after it.
    Bytes line(1200000, 'x');
    line.replace(199 * 4095, 7, "Duecent");
    const Bytes dictionary = "Abete\r\n" + line + "\r\nDopo\r\n";
    Answer found = AskBytes(FindEntry, dictionary, "Duecent");
    EXPECT_TRUE(found.found);
    EXPECT_EQ("Duecent" + Bytes(4088, 'x'), found.line);
    EXPECT_EQ((Answer{true, "Dopo\n"}), AskBytes(FindEntry, dictionary, "Dopo"));
    EXPECT_FALSE(AskBytes(FindEntry, dictionary, "Duecento").found);
}

#ifdef __GLIBC__

// A dictionary on disk that "an editor" replaces with other contents right after the scan's first
// read: the scan reads the old bytes it already has and whatever the file holds from then on.
struct ChangingFile {
    int fd;
    Bytes replacement;
    size_t firstRead;
    int reads;
};

ssize_t ReadAndChange(void* cookie, char* buffer, size_t size)
{
    ChangingFile& file = *static_cast<ChangingFile*>(cookie);
    ssize_t got = read(file.fd, buffer, size);
    if (file.reads++ == 0) {
        file.firstRead = got > 0 ? static_cast<size_t>(got) : 0;
        if (ftruncate(file.fd, 0) != 0 || pwrite(file.fd, file.replacement.data(), file.replacement.size(), 0) !=
                                              static_cast<ssize_t>(file.replacement.size()))
            return -1;
    }
    return got;
}

int CloseChanging(void* cookie)
{
    return close(static_cast<ChangingFile*>(cookie)->fd);
}

struct ChangeCase {
    const char* name;
    size_t replacementSize; // of the original contents kept by the editor, or
    bool otherContents;     // a new text of that size
    Bytes query;
};

Answer AskWhileChanging(int (*find)(FILE*, const char*, char*), const Bytes& original, const Bytes& replacement,
                        const Bytes& query, size_t* firstRead)
{
    FILE* backing = tmpfile();
    EXPECT_NE(nullptr, backing);
    if (backing == nullptr)
        return {false, ""};
    const int fd = dup(fileno(backing));
    fclose(backing);
    EXPECT_EQ(static_cast<ssize_t>(original.size()), write(fd, original.data(), original.size()));
    lseek(fd, 0, SEEK_SET);
    ChangingFile changing = {fd, replacement, 0, 0};
    cookie_io_functions_t io = {ReadAndChange, nullptr, nullptr, CloseChanging};
    FILE* file = fopencookie(&changing, "rb", io);
    EXPECT_NE(nullptr, file);
    if (file == nullptr)
        return {false, ""};
    // Buffered, unlike the lookup's stream: unbuffered, glibc calls a cookie stream for every byte.
    setvbuf(file, nullptr, _IOFBF, 65536);
    Answer answer = Ask(find, file, query);
    fclose(file);
    *firstRead = changing.firstRead;
    return answer;
}

TEST(BlockScan, FileTruncatedOrRewrittenWhileRead)
{
    // Entries of "Casa" everywhere behind the first megabyte; a query that would find one there
    // finds nothing once the file has shrunk, and the line cut by the truncation ends where the
    // file now ends.
    Bytes original;
    while (original.size() < 1000000 - 100)
        original += "Abete fir tree\r\n";
    original += "Abete " + Bytes(1000000 - 10 - original.size() - 8, 'x') + "\r\n";
    const size_t cut = original.size() + 10;
    while (original.size() < 4000000)
        original += "Casa lunga tagliata qui\r\n";
    original += "Zeta end\r\n";

    // First fill the scan's buffer with lines that would match, so that bytes left over from an
    // earlier lookup would show if the scan read past the end.
    ASSERT_TRUE(AskBytes(FindEntry, Bytes(600000, 'x') + "\n" + original.substr(cut - 10), "Zeta").found);

    size_t firstRead = 0;
    EXPECT_EQ((Answer{true, "Casa lunga"}),
              AskWhileChanging(FindEntry, original, original.substr(0, cut), "Casa", &firstRead));
    ASSERT_LT(firstRead, cut) << "the truncation must come while the scan still reads";
    EXPECT_GT(firstRead, 0u);
    EXPECT_FALSE(AskWhileChanging(FindEntry, original, original.substr(0, cut), "Zeta", &firstRead).found);

    // Every kind of change: what the scan answers is what the line-by-line reading answers over
    // the same bytes, the first read's old bytes followed by whatever the file holds behind them.
    Bytes other;
    while (other.size() < 3000000)
        other += "Casa altra\n" + Bytes(5000, 'y') + "\r\nZeta nuova\n";
    const ChangeCase cases[] = {
        {"cut behind the first read", cut, false, "Casa"},
        {"cut behind the first read, missing word", cut, false, "Zeta"},
        {"cut to nothing", 0, false, "Zeta"},
        {"cut inside the first read", 100, false, "Abete"},
        {"rewritten longer", 0, true, "Zeta"},
        {"rewritten, long line across the first read's end", 0, true, "Casa"},
        {"rewritten shorter", 500000, true, "Zeta"},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes replacement = c.otherContents ? other.substr(0, c.replacementSize ? c.replacementSize : Bytes::npos)
                                                  : original.substr(0, c.replacementSize);
        const Answer fast = AskWhileChanging(FindEntry, original, replacement, c.query, &firstRead);
        Bytes delivered = original.substr(0, firstRead);
        if (replacement.size() > firstRead)
            delivered += replacement.substr(firstRead);
        EXPECT_EQ(AskBytes(ReferenceFindEntry, delivered, c.query), fast);
    }
}

// A stream whose reads fail after a given number of bytes: the failure ends the file there.
struct FailingStream {
    Bytes data;
    size_t failAt;
    size_t pos;
};

ssize_t ReadUntilFailure(void* cookie, char* buffer, size_t size)
{
    FailingStream& stream = *static_cast<FailingStream*>(cookie);
    if (stream.pos >= stream.failAt)
        return -1;
    size_t count = std::min(size, stream.failAt - stream.pos);
    memcpy(buffer, stream.data.data() + stream.pos, count);
    stream.pos += count;
    return static_cast<ssize_t>(count);
}

TEST(BlockScan, ReadErrorEndsTheFile)
{
    Bytes data;
    while (data.size() < 700000)
        data += "Abete fir tree\r\n";
    const size_t failAt = data.size() + 7;
    data += "Casa dopo l'errore\r\nZeta\r\n";
    struct {
        Bytes query;
        Answer expected;
    } const cases[] = {
        {"Casa", {true, "Casa do"}},
        {"Casa dopo", {false, ""}},
        {"Zeta", {false, ""}},
        {"Abete", {true, "Abete fir tree\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        FailingStream stream = {data, failAt, 0};
        cookie_io_functions_t io = {ReadUntilFailure, nullptr, nullptr, nullptr};
        FILE* file = fopencookie(&stream, "rb", io);
        ASSERT_NE(nullptr, file);
        setvbuf(file, nullptr, _IOFBF, 65536);
        EXPECT_EQ(c.expected, Ask(FindEntry, file, c.query));
        fclose(file);
    }
}

#endif // __GLIBC__

} // namespace
