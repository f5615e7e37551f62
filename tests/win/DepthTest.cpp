// How deep notices nest, on the real code: each level is a real message box whose modal loop runs
// the next tick, as when the user keeps copying new words while the notices pile up unseen.
//
// Every level costs stack (the lookup's buffers and the platform's modal loop and dispatch), and
// the bound of open notices keeps the total inside the thread's stack. The test climbs to the
// bound, measures the stack used per level from the stack pointer of each level, and checks that
// at the bound a tick does nothing at all (no clipboard read, no notice), that the newest text is
// looked up as soon as one notice is dismissed, and that the stack left at the bound is ample.
// Then the user answers the notices under the newest one from the outermost up, out of order:
// each goes from the screen at once, and the lookups still end in the reverse order of their
// start, since each modal loop returns only through the ones above it. The figures are printed,
// for the record.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "NoticeRecorder.h"
#include "Watcher.h"
#include "WinTestSupport.h"
#include "afxwin.h"

namespace {

// Levels of stack the bound must leave unused at least: room for what the real dialog adds per
// level over this test's driver, and for the platform's own deeper paths (painting, a font load).
const int kSpareLevels = 16;

std::string Word(int level)
{
    char word[16];
    snprintf(word, sizeof word, "parola%03d", level);
    return word;
}

std::string Entry(int level)
{
    std::string entry = Word(level);
    entry[0] = 'P';
    return entry + "\tword " + std::to_string(level) + "\n";
}

// The stack pointer as near as C++ gets: the address of a local of the calling frame.
__attribute__((noinline)) uintptr_t StackPointer()
{
    volatile char marker = 0;
    return reinterpret_cast<uintptr_t>(&marker);
}

struct StackLimits {
    uintptr_t low;  // lowest address the stack may grow to (its reservation's base)
    uintptr_t high; // its top
};

StackLimits CurrentStackLimits()
{
    // GetCurrentThreadStackLimits is there from Windows 8 (and in Wine); looked up so that the
    // test does not depend on the headers' target version.
    typedef VOID(WINAPI * Limits)(PULONG_PTR, PULONG_PTR);
    Limits limits = reinterpret_cast<Limits>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetCurrentThreadStackLimits")));
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    if (limits != NULL) {
        limits(&low, &high);
    } else {
        MEMORY_BASIC_INFORMATION info;
        VirtualQuery(&info, &info, sizeof info);
        low = reinterpret_cast<ULONG_PTR>(info.AllocationBase);
    }
    return {low, high};
}

// The executable's own stack reserve, from its PE header: what a thread started by the loader gets.
SIZE_T ImageStackReserve()
{
    const BYTE* base = reinterpret_cast<const BYTE*>(GetModuleHandleA(NULL));
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->OptionalHeader.SizeOfStackReserve;
}

class DepthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Ok());
        std::string dictionary;
        for (int level = 1; level <= MAX_OPEN_LOOKUPS; ++level)
            dictionary += Entry(level);
        dictionary += "Nuovissima\tthe newest copy\n";
        ASSERT_TRUE(m_folder.Write("lem.voc", dictionary));
        ASSERT_TRUE(m_recorder.Ok());
        m_ownerWindow = CreateTestWindow("Voltaro test owner", 100);
        ASSERT_NE(HWND(NULL), m_ownerWindow);
        m_owner.m_hWnd = m_ownerWindow;
        ASSERT_TRUE(ClearClipboard());
    }

    void TearDown() override
    {
        m_owner.m_hWnd = NULL;
        DestroyWindow(m_ownerWindow);
        PumpMessages(10);
    }

    void Tick()
    {
        m_recorder.Record(EventKind::TickBegin);
        WatcherTick(m_state, m_seen, &m_owner);
        m_recorder.Record(EventKind::TickEnd);
    }

    ScratchFolder m_folder;
    NoticeRecorder m_recorder;
    HWND m_ownerWindow = NULL;
    CWnd m_owner;
    WatchState m_state;
    ClipboardSeen m_seen;
};

TEST_F(DepthTest, BoundOfOpenNoticesKeepsTheStackSafe)
{
    struct Level {
        int depth;
        uintptr_t stack;
    };
    std::vector<Level> levels;
    bool boundReached = false;
    bool newestAsked = false;
    size_t noticesAtBound = 0;

    m_recorder.OnNotice([&](int) {
        const int depth = OpenLookups();
        levels.push_back({depth, StackPointer()});
        if (!boundReached && depth < MAX_OPEN_LOOKUPS) {
            EXPECT_TRUE(PutClipboardText(Word(depth + 1)));
            Tick();
            if (depth == MAX_OPEN_LOOKUPS - 1 && boundReached && !newestAsked) {
                // The notice at the bound was just dismissed: the next tick finds the newest copy.
                newestAsked = true;
                Tick();
            }
        } else if (!boundReached) {
            // At the bound: copies go on, ticks leave the clipboard unread and show nothing.
            boundReached = true;
            noticesAtBound = m_recorder.Notices().size();
            const std::string current = m_state.m_szCurrent;
            EXPECT_TRUE(PutClipboardText("nuovissima"));
            Tick();
            Tick();
            EXPECT_EQ(noticesAtBound, m_recorder.Notices().size()) << "a notice beyond the bound";
            EXPECT_EQ(current, m_state.m_szCurrent) << "the clipboard was read at the bound";
        } else if (newestAsked) {
            // The newest copy's notice: the user answers the ones under it, the outermost first.
            // Each goes from the screen at once; its lookup goes on until the notices above it
            // have been answered and its own modal loop regains control.
            // Notice MAX_OPEN_LOOKUPS - 1, the one at the bound, was answered before this one came;
            // every notice under it must still be open, waiting for the user.
            const std::vector<Notice>& notices = m_recorder.Notices();
            for (int i = 0; i < MAX_OPEN_LOOKUPS - 1; ++i) {
                const HWND box = notices[i].box;
                if (m_recorder.IndexOf(box) != i || !IsWindowVisible(box)) {
                    ADD_FAILURE() << "notice " << i << " left the screen before the user answered it";
                    continue;
                }
                m_recorder.Press(i);
                EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(box); }, 2000))
                    << "notice " << i << " answered under others stays on the screen";
                EXPECT_TRUE(IsWindow(box)) << "notice " << i << " ended under the notices above it";
                EXPECT_EQ(MAX_OPEN_LOOKUPS, OpenLookups()) << "a lookup ended under the notices above it";
            }
        }
    });

    Tick(); // primes on the empty clipboard
    ASSERT_TRUE(PutClipboardText(Word(1)));
    Tick();
    EXPECT_EQ(0, OpenLookups());

    // The notices: one per level up to the bound, then the newest copy at the bound again.
    const std::vector<Notice>& notices = m_recorder.Notices();
    ASSERT_TRUE(boundReached) << "the bound was never reached; deepest notice " << notices.size();
    ASSERT_EQ(static_cast<size_t>(MAX_OPEN_LOOKUPS) + 1, notices.size());
    for (int i = 0; i < MAX_OPEN_LOOKUPS; ++i) {
        ASSERT_EQ(Entry(i + 1), notices[i].text) << "notice " << i;
        ASSERT_EQ(m_ownerWindow, notices[i].owner) << "notice " << i;
    }
    EXPECT_EQ("Nuovissima\tthe newest copy\n", notices[MAX_OPEN_LOOKUPS].text);
    EXPECT_EQ(MAX_OPEN_LOOKUPS, levels.back().depth);
    EXPECT_TRUE(newestAsked);

    // The notices under the newest were answered from the outermost up (each still open then),
    // yet lookups end in the reverse order of their start: each notice is dismissed (its
    // window destroyed as its modal loop returns) before the one under it.
    std::vector<int> open;
    for (const Event& event : m_recorder.Events()) {
        if (event.kind == EventKind::Shown) {
            open.push_back(event.notice);
        } else if (event.kind == EventKind::Dismissed) {
            ASSERT_FALSE(open.empty());
            EXPECT_EQ(open.back(), event.notice) << "dismissed out of order";
            open.pop_back();
        }
    }
    EXPECT_TRUE(open.empty());

    // The stack: per level from consecutive levels on the way up, left over at the bound.
    uintptr_t perLevel = 0;
    uintptr_t perLevelMin = UINTPTR_MAX;
    for (size_t i = 1; i < levels.size() && levels[i].depth == levels[i - 1].depth + 1; ++i) {
        const uintptr_t used = levels[i - 1].stack - levels[i].stack;
        perLevel = used > perLevel ? used : perLevel;
        perLevelMin = used < perLevelMin ? used : perLevelMin;
    }
    ASSERT_GT(perLevel, 0u);
    const StackLimits limits = CurrentStackLimits();
    const uintptr_t deepest = levels[MAX_OPEN_LOOKUPS - 1].stack;
    ASSERT_GT(deepest, limits.low);
    const uintptr_t reserve = limits.high - limits.low;
    const uintptr_t left = deepest - limits.low;
    const uintptr_t base = limits.high - levels.front().stack; // used below the first notice
    const uintptr_t unboundedDepth = MAX_OPEN_LOOKUPS + left / perLevel;
    printf("[ stack    ] reserve %lu KB (image header %lu KB), %lu bytes per level (least %lu), %lu KB used "
           "before the first notice, %lu KB left at %d notices: an unbounded nesting would overflow near %lu "
           "notices\n",
           static_cast<unsigned long>(reserve / 1024), static_cast<unsigned long>(ImageStackReserve() / 1024),
           static_cast<unsigned long>(perLevel), static_cast<unsigned long>(perLevelMin),
           static_cast<unsigned long>(base / 1024), static_cast<unsigned long>(left / 1024), MAX_OPEN_LOOKUPS,
           static_cast<unsigned long>(unboundedDepth));
    RecordProperty("stack_per_level", static_cast<int>(perLevel));
    RecordProperty("stack_left_at_bound", static_cast<int>(left));
    EXPECT_GE(left, kSpareLevels * perLevel) << "the bound leaves too little stack for safety";
}

} // namespace
