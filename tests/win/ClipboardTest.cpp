// Reading the clipboard's text, on the real clipboard.
//
// Every case reads into a guarded buffer: the bytes the call may write (the capacity) are followed
// by more bytes of a fill pattern, so a write past the capacity, or any write at all on a failed
// read, shows as a changed byte.
#include <gtest/gtest.h>

#include <string.h>

#include <iostream>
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
    case Setup::HeldOpen: return PutClipboardBlock(c.block);
    case Setup::Bitmap: return PutClipboardPicture(CF_BITMAP);
    case Setup::Dib: return PutClipboardPicture(CF_DIB);
    case Setup::Nothing: return ClearClipboard();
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
        BOOL opened = 2;
        if (c.setup == Setup::HeldOpen) {
            ClipboardHolder holder;
            ASSERT_NE(HWND(NULL), holder.Window()) << holder.Error();
            ASSERT_EQ(holder.Window(), GetOpenClipboardWindow()) << DescribeWindow(GetOpenClipboardWindow());
            result = ReadClipboardText(dest, c.capacity, NULL, &opened);
        } else {
            result = ReadClipboardText(dest, c.capacity, NULL, &opened);
            EXPECT_TRUE(AnotherWindowCanOpenClipboard())
                << "clipboard left open; held by " << DescribeWindow(GetOpenClipboardWindow());
        }
        EXPECT_EQ(c.result, result);
        // Whether the contents were seen: every case but the clipboard that another window holds.
        EXPECT_EQ(c.setup == Setup::HeldOpen ? FALSE : TRUE, opened);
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

// A clipboard owner on a thread of its own that promises CF_TEXT and renders it only when asked
// (delayed rendering), as a program with a large selection does, and as Wine's bridge from the
// X11 clipboard offers what an X11 program copied.
class DelayedTextOwner {
public:
    explicit DelayedTextOwner(const char* text) : m_text(text)
    {
        m_ready = CreateEventA(NULL, TRUE, FALSE, NULL);
        m_thread = CreateThread(NULL, 0, ThreadMain, this, 0, NULL);
        WaitForSingleObject(m_ready, 5000);
    }

    ~DelayedTextOwner()
    {
        if (m_window != NULL)
            PostMessageA(m_window, WM_CLOSE, 0, 0);
        WaitForSingleObject(m_thread, 5000);
        CloseHandle(m_thread);
        CloseHandle(m_ready);
    }

    bool Ok() const { return m_offered; }
    int Renders() const { return m_renders; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        DelayedTextOwner* self = reinterpret_cast<DelayedTextOwner*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (message == WM_RENDERFORMAT && wParam == CF_TEXT && self != NULL) {
            ++self->m_renders;
            const size_t size = strlen(self->m_text) + 1;
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
            memcpy(GlobalLock(block), self->m_text, size);
            GlobalUnlock(block);
            SetClipboardData(CF_TEXT, block);
            return 0;
        }
        if (message == WM_DESTROY)
            PostQuitMessage(0);
        return DefWindowProcA(window, message, wParam, lParam);
    }

    static DWORD WINAPI ThreadMain(LPVOID param)
    {
        DelayedTextOwner* self = static_cast<DelayedTextOwner*>(param);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "VoltaroTestDelayedOwner";
        RegisterClassA(&wc);
        HWND window = CreateWindowA(wc.lpszClassName, "Voltaro test delayed owner", WS_POPUP, 0, 0, 1, 1, NULL, NULL,
                                    wc.hInstance, NULL);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        if (window != NULL && OpenClipboardRetry(window)) {
            EmptyClipboard();
            self->m_offered = SetClipboardData(CF_TEXT, NULL) == NULL && IsClipboardFormatAvailable(CF_TEXT);
            CloseClipboard();
        }
        self->m_window = window;
        SetEvent(self->m_ready);
        MSG msg;
        while (window != NULL && GetMessageA(&msg, NULL, 0, 0) > 0)
            DispatchMessageA(&msg);
        return 0;
    }

    const char* m_text;
    HANDLE m_thread;
    HANDLE m_ready;
    HWND m_window = NULL;
    volatile bool m_offered = false;
    volatile int m_renders = 0;
};

class ReadIfChanged : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_spy.Ok()) << "cannot watch this program's calls to the clipboard";
        memset(m_dest, kFill, sizeof m_dest);
    }

    // One read; returns how many times it opened the clipboard.
    int Read(ClipboardRead* result = NULL)
    {
        m_spy.Reset();
        const ClipboardRead r = ReadClipboardTextIfChanged(m_dest, 256, m_seen);
        if (result != NULL)
            *result = r;
        return m_spy.Opens();
    }

    ClipboardCallSpy m_spy;
    ClipboardSeen m_seen;
    char m_dest[kGuardedSize];
};

// While nothing is copied the clipboard is not opened at all; every copy is read once; a read
// that meets a clipboard held open by another program is tried again at the next call.
TEST_F(ReadIfChanged, OpensOnlyWhenSomethingWasCopied)
{
    ASSERT_TRUE(PutClipboardText("abc"));
    ClipboardRead result;
    EXPECT_EQ(1, Read(&result)) << "the first read must look";
    EXPECT_EQ(ClipboardRead::Text, result);
    EXPECT_STREQ("abc", m_dest);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(0, Read(&result)) << "opened an unchanged clipboard";
        EXPECT_EQ(ClipboardRead::Unchanged, result);
    }
    EXPECT_STREQ("abc", m_dest);

    ASSERT_TRUE(PutClipboardText("def"));
    EXPECT_EQ(1, Read(&result));
    EXPECT_EQ(ClipboardRead::Text, result);
    EXPECT_STREQ("def", m_dest);
    EXPECT_EQ(0, Read());

    // A copy that lands while another program holds the clipboard open.
    ASSERT_TRUE(PutClipboardText("ghi"));
    {
        ClipboardHolder holder;
        ASSERT_NE(HWND(NULL), holder.Window()) << holder.Error();
        EXPECT_EQ(1, Read(&result));
        EXPECT_EQ(ClipboardRead::Held, result);
        EXPECT_STREQ("def", m_dest);
    }
    EXPECT_EQ(1, Read(&result)) << "a read that could not open the clipboard must be tried again";
    EXPECT_EQ(ClipboardRead::Text, result);
    EXPECT_STREQ("ghi", m_dest);
    EXPECT_EQ(0, Read());

    // A picture: seen once, no text, and then left alone.
    ASSERT_TRUE(PutClipboardPicture());
    EXPECT_EQ(1, Read(&result));
    EXPECT_EQ(ClipboardRead::NoText, result);
    EXPECT_STREQ("ghi", m_dest);
    EXPECT_EQ(0, Read());
}

// A copy that lands right after our read has closed the clipboard, before the next call, is read
// at that call: the number is taken before the read, never after it.
TEST_F(ReadIfChanged, CopyRightAfterTheReadIsNotMissed)
{
    ASSERT_TRUE(PutClipboardText("abc"));
    bool copied = false;
    m_spy.AfterNextClose([&] { copied = PutClipboardText("xyz"); });
    EXPECT_EQ(1, Read());
    ASSERT_TRUE(copied);
    EXPECT_STREQ("abc", m_dest);
    EXPECT_EQ(1, Read());
    EXPECT_STREQ("xyz", m_dest);
    EXPECT_EQ(0, Read());
}

// Data rendered on request: our own read makes the owner render it, which may move the number.
// That costs at most one more read; then the clipboard is left alone.
TEST_F(ReadIfChanged, DelayedRenderingCostsAtMostOneMoreRead)
{
    DelayedTextOwner owner("lazy");
    ASSERT_TRUE(owner.Ok()) << "could not offer delayed CF_TEXT";
    ClipboardRead result;
    EXPECT_EQ(1, Read(&result));
    EXPECT_EQ(ClipboardRead::Text, result);
    EXPECT_STREQ("lazy", m_dest);
    EXPECT_EQ(1, owner.Renders());
    const int extra = Read();
    EXPECT_LE(extra, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0, Read()) << "still opening the clipboard after " << i + 2 << " reads";
    EXPECT_STREQ("lazy", m_dest);
    std::cout << "[ info ] a delayed render " << (extra ? "moved" : "did not move") << " the sequence number\n";
}

} // namespace
