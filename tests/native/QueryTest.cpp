// Query folding: the copied text must take exactly the form of a dictionary headword.
#include <gtest/gtest.h>

#include <string>

#include "Query.h"

namespace {

struct FoldCase {
    const char* input;
    const char* expected;
};

const FoldCase kFoldCases[] = {
    {"casa", "Casa"},
    {"CASA", "Casa"},
    {"CASA ROSSA", "Casa rossa"}, // one unit, not word by word
    {"l'ACQUA", "L'acqua"},
    {" casa", " casa"}, // a blank is no letter: nothing is raised
    {"\tCASA", "\tcasa"},
    {"1CASA", "1casa"},
    {"'A'", "'a'"},
    {"\xC0\xC8gua", "\xC0\xC8gua"}, // 0x80-0xFF neither lowered nor raised
    {"citt\xC0", "Citt\xC0"},
    {"\xE8 CASA", "\xE8 casa"},
    {"@[`{", "@[`{"}, // neighbours of the letter ranges stay
    {"zZ", "Zz"},
    {"a", "A"},
    {"Casa\r\nROSSA\n", "Casa\r\nrossa\n"},
    {"", ""},
};

TEST(NormalizeQuery, FoldsLikeAHeadword)
{
    for (const FoldCase& c : kFoldCases) {
        std::string buffer(c.input);
        NormalizeQuery(&buffer[0]);
        EXPECT_EQ(std::string(c.expected), buffer.c_str()) << "input: " << c.input;
    }
}

TEST(NormalizeQuery, EveryByteValue)
{
    // Only A-Z change below the first byte; only a-z change at the first byte.
    for (int b = 1; b < 256; ++b) {
        char text[3] = {static_cast<char>(b), static_cast<char>(b), '\0'};
        NormalizeQuery(text);
        unsigned char first = static_cast<unsigned char>(text[0]);
        unsigned char second = static_cast<unsigned char>(text[1]);
        const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        EXPECT_EQ(letter ? (b | 0x20) : b, second) << "byte " << b;
        EXPECT_EQ(letter ? (b & ~0x20) : b, first) << "byte " << b;
    }
}

} // namespace
