// Reading the clipboard's text, on the real clipboard.
//
// Every case reads into a guarded buffer: the bytes the call may write (the capacity) are followed
// by more bytes of a fill pattern, so a write past the capacity, or any write at all on a failed
// read, shows as a changed byte.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "ClipboardText.h"
#include "WinTestSupport.h"

namespace {

const size_t kGuardedSize = 512;
const char kFill = '\x5A';

enum class Setup {
    Block,   // one CF_TEXT block of exactly the given bytes
    Bitmap,  // a picture only, as CF_BITMAP
    Dib,     // a picture only, as CF_DIB
    Nothing, // no formats at all
    HeldOpen // text, but the clipboard is held open by a window of another thread
};

struct ClipboardCase {
    const char* name;
    Setup setup;
    std::string block;
    size_t capacity;
    int result;
    std::string text; // expected string in dest on success
};

std::string Repeat(char c, size_t count)
{
    return std::string(count, c);
}

std::string Letters(size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

const std::vector<ClipboardCase>& Cases()
{
    static const std::vector<ClipboardCase> cases = {
        {"text", Setup::Block, std::string("abc", 4), 256, 1, "abc"},
        {"300 bytes cut to 255", Setup::Block, Letters(300) + '\0', 256, 1, Letters(255)},
        {"exactly 255 bytes", Setup::Block, Letters(255) + '\0', 256, 1, Letters(255)},
        {"256 bytes, one too many", Setup::Block, Letters(256) + '\0', 256, 1, Letters(255)},
        // The text's own terminator ends the string inside a bigger block.
        {"block larger than its text", Setup::Block, std::string("abc", 4) + Repeat('X', 60), 256, 1, "abc"},
        {"block larger than its text and the capacity", Setup::Block, std::string("abc", 4) + Repeat('X', 400), 256, 1,
         "abc"},
        // A block that lacks a terminator is bounded by the one the reader writes. (Wine puts a
        // terminator in the last byte of every text block it is given, so a short unterminated
        // block never reaches the reader there; a long one still shows that the copy stops at
        // the capacity.)
        {"block without terminator, larger than the capacity", Setup::Block, Letters(300), 256, 1, Letters(255)},
        {"empty text", Setup::Block, std::string(1, '\0'), 256, 1, ""},
        {"capacity 1", Setup::Block, std::string("abc", 4), 1, 1, ""},
        {"capacity equal to the block", Setup::Block, std::string("abc", 4), 4, 1, "abc"},
        {"capacity one short of the block", Setup::Block, std::string("abcd", 5), 4, 1, "abc"},
        {"bytes 0x80-0xFF pass unchanged", Setup::Block, std::string("\xE0\xE8\xEC\xF2\xF9\xC8", 7), 256, 1,
         "\xE0\xE8\xEC\xF2\xF9\xC8"},
        {"line break kept", Setup::Block, std::string("casa\r\nrossa", 12), 256, 1, "casa\r\nrossa"},
        {"picture only (bitmap)", Setup::Bitmap, "", 256, 0, ""},
        {"picture only (DIB)", Setup::Dib, "", 256, 0, ""},
        {"empty clipboard", Setup::Nothing, "", 256, 0, ""},
        {"held open by another window", Setup::HeldOpen, std::string("abc", 4), 256, 0, ""},
    };
    return cases;
}

::testing::AssertionResult Prepare(const ClipboardCase& c)
{
    switch (c.setup) {
    case Setup::Block:
    case Setup::HeldOpen:
        return PutClipboardBlock(c.block);
    case Setup::Bitmap:
        return PutClipboardPicture(CF_BITMAP);
    case Setup::Dib:
        return PutClipboardPicture(CF_DIB);
    case Setup::Nothing:
        return ClearClipboard();
    }
    return ::testing::AssertionFailure() << "unknown setup";
}

// Tries once, from a window of another thread, to open the clipboard: that is what another
// program does when the user copies. (The calling thread itself could reopen it even while it
// were still open; and so, under Wine, could another thread without a window, since an open with
// no window conflicts only with an open for some window.) One thread serves all the probes: under
// Wine a thread's first window costs a connection to the display.
class ClipboardProbe {
public:
    ClipboardProbe()
    {
        m_request = CreateEventA(NULL, FALSE, FALSE, NULL);
        m_done = CreateEventA(NULL, FALSE, FALSE, NULL);
        m_thread = CreateThread(NULL, 0, ThreadMain, this, 0, NULL);
    }

    ~ClipboardProbe()
    {
        m_quit = true;
        SetEvent(m_request);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        CloseHandle(m_request);
        CloseHandle(m_done);
    }

    bool CanOpen()
    {
        SetEvent(m_request);
        WaitForSingleObject(m_done, INFINITE);
        return m_opened;
    }

private:
    static DWORD WINAPI ThreadMain(LPVOID param)
    {
        ClipboardProbe* self = static_cast<ClipboardProbe*>(param);
        HWND window = CreateWindowA("STATIC", "Voltaro test clipboard probe", WS_POPUP, 0, 0, 1, 1, NULL, NULL,
                                    GetModuleHandleA(NULL), NULL);
        for (;;) {
            WaitForSingleObject(self->m_request, INFINITE);
            if (self->m_quit)
                break;
            self->m_opened = window != NULL && OpenClipboard(window);
            if (self->m_opened)
                CloseClipboard();
            SetEvent(self->m_done);
        }
        DestroyWindow(window);
        return 0;
    }

    HANDLE m_thread;
    HANDLE m_request;
    HANDLE m_done;
    volatile bool m_quit = false;
    volatile bool m_opened = false;
};

bool AnotherWindowCanOpenClipboard()
{
    static ClipboardProbe probe;
    return probe.CanOpen();
}

TEST(ReadClipboardText, Table)
{
    for (const ClipboardCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Prepare(c));

        char dest[kGuardedSize];
        memset(dest, kFill, sizeof dest);
        const DWORD sequence = GetClipboardSequenceNumber();
        int result;
        if (c.setup == Setup::HeldOpen) {
            ClipboardHolder holder;
            ASSERT_NE(HWND(NULL), holder.Window()) << holder.Error();
            ASSERT_EQ(holder.Window(), GetOpenClipboardWindow()) << DescribeWindow(GetOpenClipboardWindow());
            result = ReadClipboardText(dest, c.capacity, NULL);
        } else {
            result = ReadClipboardText(dest, c.capacity, NULL);
            EXPECT_TRUE(AnotherWindowCanOpenClipboard())
                << "clipboard left open; held by " << DescribeWindow(GetOpenClipboardWindow());
        }
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(sequence, GetClipboardSequenceNumber()) << "the read changed the clipboard";

        // On success only the capacity may be written; on failure nothing at all.
        const size_t mayWrite = result == 1 ? c.capacity : 0;
        for (size_t i = mayWrite; i < sizeof dest; ++i) {
            if (dest[i] != kFill) {
                ADD_FAILURE() << "byte " << i << " written (capacity " << c.capacity << ", result " << result << ")";
                break;
            }
        }
        if (c.result == 1 && result == 1) {
            const void* terminator = memchr(dest, '\0', c.capacity);
            ASSERT_NE(nullptr, terminator) << "no terminator within the capacity";
            EXPECT_EQ(Printable(c.text), Printable(dest));
        }
    }
}

// The probe above must be able to fail, or "closed again" would prove nothing.
TEST(ReadClipboardText, ProbeSeesAnOpenClipboard)
{
    ASSERT_TRUE(PutClipboardText("abc"));
    ASSERT_TRUE(OpenClipboardRetry(NULL));
    EXPECT_FALSE(AnotherWindowCanOpenClipboard());
    CloseClipboard();
    EXPECT_TRUE(AnotherWindowCanOpenClipboard());
}

} // namespace
