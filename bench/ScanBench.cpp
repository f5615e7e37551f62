// ScanBench.cpp - Google Benchmark: the block scan and the line-by-line reference in one process.
//
// A dictionary of 64 MB with CR LF line ends is written to a temporary file once (it stays in the
// page cache), then each benchmark opens it as the lookup does and scans it: a miss, a hit in the
// last lines and a hit in the first line. Throughput is the size of the file over the time of a
// whole lookup, open and close included.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>

#include "DictScan.h"
#include "ReferenceScan.h"

namespace {

const size_t kDictionarySize = 64u << 20;

// Lines shaped like the dictionary's: a capitalised headword, " - " and a few English words.
std::string MakeDictionary()
{
    static const char* const kSyllables[] = {"ca", "sa", "co", "ne", "ro", "ta", "di", "ba", "la", "mi", "pe", "tu"};
    std::mt19937 random(5);
    std::string out;
    out.reserve(kDictionarySize + 4096);
    out += "Abaco - abacus\r\n";
    while (out.size() < kDictionarySize - 100) {
        std::string word;
        for (int n = 2 + random() % 3; n > 0; --n)
            word += kSyllables[random() % 12];
        word[0] = static_cast<char>(word[0] - 'a' + 'A');
        out += word + " - ";
        for (int n = 1 + random() % 8; n > 0; --n)
            out += kSyllables[random() % 12] + std::string(random() % 2 ? "st " : "ng ");
        out += "\r\n";
    }
    out += "Voltaro - the last entry\r\n";
    return out;
}

class Dictionary {
public:
    Dictionary()
    {
        // In TMPDIR when it is set, else in the current folder.
        const char* folder = getenv("TMPDIR");
        std::string pattern = folder != nullptr && *folder != '\0' ? folder : ".";
        pattern += "/voltaro-bench-XXXXXX";
        const int fd = mkstemp(&pattern[0]);
        if (fd < 0)
            return;
        m_path = pattern;
        const std::string bytes = MakeDictionary();
        m_size = bytes.size();
        FILE* file = fdopen(fd, "wb");
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
    ~Dictionary()
    {
        if (!m_path.empty())
            unlink(m_path.c_str());
    }
    const char* path() const { return m_path.c_str(); }
    size_t size() const { return m_size; }

private:
    std::string m_path;
    size_t m_size = 0;
};

const Dictionary& TheDictionary()
{
    static Dictionary dictionary;
    return dictionary;
}

void Lookup(benchmark::State& state, int (*find)(FILE*, const char*, char*), const char* query, int expected)
{
    const Dictionary& dictionary = TheDictionary();
    static char line[LINE_BUFFER_SIZE];
    for (auto _ : state) {
        FILE* file = fopen(dictionary.path(), "rb");
        if (file == nullptr) {
            state.SkipWithError("cannot open the dictionary");
            return;
        }
        setvbuf(file, nullptr, _IONBF, 0);
        const int found = find(file, query, line);
        fclose(file);
        if (found != expected) {
            state.SkipWithError("unexpected answer");
            return;
        }
        benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(dictionary.size()));
}

void BlockScan(benchmark::State& state, const char* query, int expected)
{
    Lookup(state, FindEntry, query, expected);
}

void LineByLine(benchmark::State& state, const char* query, int expected)
{
    Lookup(state, ReferenceFindEntry, query, expected);
}

} // namespace

BENCHMARK_CAPTURE(BlockScan, miss, "Casamatta", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BlockScan, hit_at_end, "Voltaro", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BlockScan, hit_at_start, "Abaco", 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LineByLine, miss, "Casamatta", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LineByLine, hit_at_end, "Voltaro", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LineByLine, hit_at_start, "Abaco", 1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
