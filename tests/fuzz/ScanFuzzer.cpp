// ScanFuzzer.cpp - libFuzzer target: the block scan against the line-by-line reference.
//
// The input is a small program that builds a dictionary and a query, so that the fuzzer quickly
// reaches what matters: bytes mostly from a narrow alphabet heavy in CR, LF, NUL and letters that
// form headwords, runs that make lines longer than a piece or a read block, the odd 0x1A, and
// queries that are often the beginning of one of the dictionary's own pieces (found, also deep
// inside long lines) or carry CR LF and LF.
//
// Input layout: byte 0 chooses the query (bits 0-5 its length, bits 6-7 how it is made), byte 1
// picks a piece or seeds a literal query; the rest builds the dictionary, byte by byte:
//   0x00-0xEF  one byte of the alphabet below
//   0xF0 n c   a run of (n * 17 + 1) copies of alphabet byte c (up to 4336 bytes)
//   0xF1 k d c e  alphabet byte c until the current line is (k % 4 + 1) * 4095 + d % 8 - 4 bytes
//              long, then line end e % 4 (none, LF, CR LF, CR CR LF): lines that end just
//              before, on and just after a piece boundary
//   0xF2 b     byte b as it is
//   0xF3       0x1A
//   0xF4       CR LF
//   others     CR CR LF
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "DictScan.h"
#include "ReferenceScan.h"

namespace {

const char kAlphabet[16] = {'C', 'a', 's', 'a', 'C', ' ', '\r', '\r', '\n', '\n', '\n', '\0', 'x', 'C', 'a', '\r'};
const size_t kMaxDictionary = 48 * 1024;

std::string BuildDictionary(const uint8_t* data, size_t size)
{
    std::string out;
    for (size_t i = 0; i < size && out.size() < kMaxDictionary; ++i) {
        const uint8_t op = data[i];
        if (op < 0xF0) {
            out += kAlphabet[op & 15];
        } else if (op == 0xF0 && i + 2 < size) {
            out.append(data[i + 1] * 17u + 1, kAlphabet[data[i + 2] & 15]);
            i += 2;
        } else if (op == 0xF1 && i + 4 < size) {
            static const char* const kLineEnds[4] = {"", "\n", "\r\n", "\r\r\n"};
            const size_t lineStart = out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1;
            const size_t length = (data[i + 1] % 4 + 1) * 4095 + data[i + 2] % 8 - 4;
            if (out.size() - lineStart < length)
                out.append(length - (out.size() - lineStart), kAlphabet[data[i + 3] & 15]);
            out += kLineEnds[data[i + 4] % 4];
            i += 4;
        } else if (op == 0xF2 && i + 1 < size) {
            out += static_cast<char>(data[++i]);
        } else if (op == 0xF3) {
            out += '\x1A';
        } else if (op == 0xF4) {
            out += "\r\n";
        } else {
            out += "\r\r\n";
        }
    }
    if (out.size() > kMaxDictionary)
        out.resize(kMaxDictionary);
    return out;
}

FILE* Open(const std::string& bytes)
{
    // fmemopen cannot open an empty buffer on every libc; an empty file is a file of size 0.
    // Left buffered: glibc reads an unbuffered memory stream one byte per call.
    return bytes.empty() ? fopen("/dev/null", "rb") : fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
}

std::vector<std::string> Pieces(const std::string& dictionary)
{
    std::vector<std::string> pieces;
    FILE* file = Open(dictionary);
    if (file == NULL)
        return pieces;
    static TextModeReader reader;
    static char buffer[LINE_BUFFER_SIZE];
    TextModeOpen(reader, file);
    for (size_t length; (length = TextModeGets(reader, buffer, sizeof buffer)) != 0;)
        pieces.emplace_back(buffer, length);
    fclose(file);
    return pieces;
}

std::string MakeQuery(uint8_t how, uint8_t pick, const std::string& dictionary)
{
    const size_t length = how & 63;
    std::string query;
    switch (how >> 6) {
    case 0:
    case 1: { // the beginning of one of the pieces
        const std::vector<std::string> pieces = Pieces(dictionary);
        if (!pieces.empty())
            query = pieces[pick % pieces.size()].substr(0, length + 1);
        break;
    }
    case 2: // a literal over the alphabet
        for (size_t i = 0; i < length + 1; ++i)
            query += kAlphabet[(pick + i * 7 + (i * i) % 5) & 15];
        break;
    default: // a word with a line break where a copied text spanning two lines has one
        query = std::string("Casa").substr(0, 1 + length % 4) + ((pick & 1) ? "\r\n" : "\n");
        if (pick & 2)
            query += "a";
        break;
    }
    return query.substr(0, strlen(query.c_str()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const std::string dictionary = BuildDictionary(data + 2, size - 2);
    const std::string query = MakeQuery(data[0], data[1], dictionary);

    static char expected[LINE_BUFFER_SIZE];
    static char actual[LINE_BUFFER_SIZE];
    FILE* file = Open(dictionary);
    if (file == NULL)
        return 0;
    const int expectedFound = ReferenceFindEntry(file, query.c_str(), expected);
    fclose(file);
    // Fill the line with bytes that no answer holds, so that an unterminated copy shows.
    memset(actual, 0x7F, sizeof actual);
    file = Open(dictionary);
    if (file == NULL)
        return 0;
    const int actualFound = FindEntry(file, query.c_str(), actual);
    fclose(file);

    if (expectedFound != actualFound || (expectedFound && strcmp(expected, actual) != 0)) {
        fprintf(stderr, "query (%zu bytes): ", query.size());
        for (unsigned char c : query)
            fprintf(stderr, c >= 32 && c < 127 ? "%c" : "\\x%02X", c);
        fprintf(stderr, "\ndictionary: %zu bytes\nreference: %d \"%.200s\"\nblock scan: %d \"%.200s\"\n",
                dictionary.size(), expectedFound, expectedFound ? expected : "", actualFound,
                actualFound ? actual : "");
        abort();
    }
    return 0;
}
