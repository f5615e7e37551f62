// Reading the clipboard's text, on the real clipboard.
#include <gtest/gtest.h>

#include <string>

#include "ClipboardText.h"

namespace {

void PutText(const std::string& text)
{
    ASSERT_TRUE(OpenClipboard(NULL));
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
}

TEST(ReadClipboardText, CopiesText)
{
    PutText("abc");
    char dest[256] = "old";
    EXPECT_EQ(1, ReadClipboardText(dest, sizeof dest, NULL));
    EXPECT_STREQ("abc", dest);
}

} // namespace
