// The watcher and the lookup on real Win32: the clipboard, an owner window, and message boxes that
// the test answers (see NoticeRecorder.h). Each tick here stands for one timer message of the
// program; the dictionary is a small "lem.voc" in a scratch folder made the current directory.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "NoticeRecorder.h"
#include "Watcher.h"
#include "WinTestSupport.h"
#include "afxwin.h"

namespace {

#define TIMES3(s) s s s
#define TIMES4(s) s s s s
#define TIMES5(s) s s s s s
#define TIMES7(s) s s s s s s s
#define ABC_84 TIMES7(TIMES4(TIMES3("abc")))

// A copied text of 300 bytes; the watcher keeps its first 255, folded.
constexpr char kLongCopy[] = "abc" ABC_84 TIMES3(TIMES5("abc"));
constexpr char kLongQuery[] = "Abc" ABC_84;
static_assert(sizeof kLongCopy == 300 + 1, "300 bytes");
static_assert(sizeof kLongQuery == 255 + 1, "255 bytes");

// The entry for the long query continues differently from the 300-byte copy, so that only the
// query cut to 255 bytes finds it.
constexpr char kDictionary[] = "Cane\til cane, dog\r\n"
                               "Casa\tla casa, home\r\n"
                               "Abc" ABC_84 " fine\r\n"
                               "Uva\tgrapes"; // last line without a line feed

struct ExpectedNotice {
    const char* text;
    const char* caption;
    UINT type;
};

constexpr ExpectedNotice kCasa = {"Casa\tla casa, home\n", "Traduci - Casa", MB_ICONQUESTION | MB_OK};
constexpr ExpectedNotice kCane = {"Cane\til cane, dog\n", "Traduci - Cane", MB_ICONQUESTION | MB_OK};
constexpr ExpectedNotice kLong = {"Abc" ABC_84 " fine\n", "Traduci - Abc" ABC_84, MB_ICONQUESTION | MB_OK};
constexpr ExpectedNotice kUva = {"Uva\tgrapes", "Traduci - Uva", MB_ICONQUESTION | MB_OK};
constexpr ExpectedNotice kNotFound = {"Voce Non Trovata", "Voltaro", MB_ICONERROR | MB_OK};

static_assert(MB_ICONQUESTION == 0x20 && MB_ICONERROR == 0x10 && MB_OK == 0, "the types the notices use");

enum class Clip {
    End,       // no more steps
    Text,      // the text alone on the clipboard
    Nothing,   // an empty clipboard
    Picture,   // a picture only
    Held,      // the text, but held open by another window during the tick
    Unchanged, // nothing copied since the last tick
};

struct Step {
    Clip clip;
    const char* text;
    const ExpectedNotice* notice; // NULL: the tick shows nothing
    int opens = 1;                // how often the tick opens the clipboard
};

struct Sequence {
    const char* name;
    Step steps[6];
};

// Each sequence starts from a fresh watcher; every step is one copy (or none) followed by one tick.
constexpr Sequence kSequences[] = {
    {"first tick records without a lookup",
     {{Clip::Text, "casa", nullptr}, {Clip::Text, "casa", nullptr}, {Clip::Text, "cane", &kCane}}},
    {"empty clipboard at start", {{Clip::Nothing, nullptr, nullptr}, {Clip::Text, "casa", &kCasa}}},
    {"empty text at start", {{Clip::Text, "", nullptr}, {Clip::Text, "casa", &kCasa}}},
    {"picture at start", {{Clip::Picture, nullptr, nullptr}, {Clip::Text, "casa", &kCasa}}},
    {"same text twice",
     {{Clip::Nothing, nullptr, nullptr}, {Clip::Text, "casa", &kCasa}, {Clip::Text, "casa", nullptr}}},
    {"casa then CASA",
     {{Clip::Nothing, nullptr, nullptr}, {Clip::Text, "casa", &kCasa}, {Clip::Text, "CASA", nullptr}}},
    {"A, B, A",
     {{Clip::Nothing, nullptr, nullptr},
      {Clip::Text, "casa", &kCasa},
      {Clip::Text, "cane", &kCane},
      {Clip::Text, "casa", &kCasa}}},
    {"picture after A, then A",
     {{Clip::Nothing, nullptr, nullptr},
      {Clip::Text, "casa", &kCasa},
      {Clip::Picture, nullptr, nullptr},
      {Clip::Text, "casa", nullptr}}},
    {"empty text, then the earlier word",
     {{Clip::Nothing, nullptr, nullptr},
      {Clip::Text, "casa", &kCasa},
      {Clip::Text, "", nullptr},
      {Clip::Text, "casa", &kCasa}}},
    {"300 bytes give a 255-byte query", {{Clip::Nothing, nullptr, nullptr}, {Clip::Text, kLongCopy, &kLong}}},
    {"clipboard held open by another window, then free",
     {{Clip::Nothing, nullptr, nullptr},
      {Clip::Text, "casa", &kCasa},
      {Clip::Held, "cane", nullptr},
      {Clip::Text, "cane", &kCane}}},
    {"a word not in the dictionary, once",
     {{Clip::Nothing, nullptr, nullptr}, {Clip::Text, "zebra", &kNotFound}, {Clip::Text, "zebra", nullptr}}},
    {"last line without a line feed", {{Clip::Nothing, nullptr, nullptr}, {Clip::Text, "uva", &kUva}}},
    {"a copied line break is part of the query",
     {{Clip::Nothing, nullptr, nullptr}, {Clip::Text, "casa\r\n", &kNotFound}}},
    {"an unchanged clipboard is left closed",
     {{Clip::Text, "casa", nullptr},
      {Clip::Unchanged, nullptr, nullptr, 0},
      {Clip::Text, "cane", &kCane},
      {Clip::Unchanged, nullptr, nullptr, 0},
      {Clip::Unchanged, nullptr, nullptr, 0}}},
    // At the first tick the read meets the clipboard held open: nothing is recorded yet, so the
    // first tick that sees the clipboard records it, whatever it holds by then.
    {"held open by another window at start, then free",
     {{Clip::Held, "casa", nullptr},
      {Clip::Unchanged, nullptr, nullptr},
      {Clip::Unchanged, nullptr, nullptr, 0},
      {Clip::Text, "cane", &kCane}}},
    {"held open by another window at start, then another text copied before the next tick",
     {{Clip::Held, "casa", nullptr},
      {Clip::Text, "cane", nullptr},
      {Clip::Unchanged, nullptr, nullptr, 0},
      {Clip::Text, "casa", &kCasa}}},
    {"held open by another window, then free with nothing new copied",
     {{Clip::Nothing, nullptr, nullptr},
      {Clip::Text, "casa", &kCasa},
      {Clip::Held, "cane", nullptr},
      {Clip::Unchanged, nullptr, &kCane},
      {Clip::Unchanged, nullptr, nullptr, 0}}},
};

// The notice as shown equals the expected one, owned by owner, which it disables, and topmost
// (so that it shows above the program the user copied in); or both side by side.
::testing::AssertionResult NoticeMatches(const ExpectedNotice& expected, const Notice& actual, HWND owner)
{
    if (actual.owner == owner && actual.text == expected.text && actual.caption == expected.caption &&
        actual.type == expected.type && actual.topmost && !actual.ownerEnabled)
        return ::testing::AssertionSuccess();
    char type[2][16];
    snprintf(type[0], sizeof type[0], "0x%X", expected.type);
    snprintf(type[1], sizeof type[1], "0x%X", actual.type);
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "notice differs\n"
            << "  owner:    expected " << DescribeWindow(owner) << "\n            actual   "
            << DescribeWindow(actual.owner) << "\n"
            << "  text:     expected \"" << Printable(expected.text) << "\"\n            actual   \""
            << Printable(actual.text) << "\"\n"
            << "  caption:  expected \"" << Printable(expected.caption) << "\"\n            actual   \""
            << Printable(actual.caption) << "\"\n"
            << "  type:     expected " << type[0] << ", actual " << type[1] << " (buttons:";
    for (int id : actual.buttons)
        failure << " " << id;
    failure << ")\n"
            << "  topmost:  expected 1, actual " << actual.topmost << "\n"
            << "  owner disabled: expected 1, actual " << !actual.ownerEnabled;
    return failure;
}

class WatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Ok());
        ASSERT_TRUE(m_folder.Write("lem.voc", std::string(kDictionary, sizeof kDictionary - 1)));
        ASSERT_TRUE(m_recorder.Ok());
        ASSERT_TRUE(m_spy.Ok()) << "cannot watch this program's calls to the clipboard";
        m_ownerWindow = CreateTestWindow("Voltaro test owner", 100);
        ASSERT_NE(HWND(NULL), m_ownerWindow);
        m_owner.m_hWnd = m_ownerWindow;
        PumpMessages(20);
        ASSERT_TRUE(ClearClipboard());
    }

    void TearDown() override
    {
        m_owner.m_hWnd = NULL;
        if (m_ownerWindow != NULL)
            DestroyWindow(m_ownerWindow);
        if (m_otherWindow != NULL)
            DestroyWindow(m_otherWindow);
        PumpMessages(10);
        EXPECT_EQ(0, OpenLookups());
    }

    // One timer message's worth of work, bracketed in the event list.
    void Tick()
    {
        m_recorder.Record(EventKind::TickBegin);
        WatcherTick(m_state, m_seen, &m_owner);
        m_recorder.Record(EventKind::TickEnd);
    }

    ::testing::AssertionResult Copy(Clip clip, const char* text)
    {
        switch (clip) {
        case Clip::Text:
        case Clip::Held: return PutClipboardText(text);
        case Clip::Nothing: return ClearClipboard();
        case Clip::Picture: return PutClipboardPicture();
        case Clip::Unchanged: return ::testing::AssertionSuccess();
        case Clip::End: break;
        }
        return ::testing::AssertionFailure() << "no clipboard action";
    }

    ScratchFolder m_folder;
    NoticeRecorder m_recorder;
    ClipboardCallSpy m_spy;
    HWND m_ownerWindow = NULL;
    HWND m_otherWindow = NULL;
    CWnd m_owner;
    WatchState m_state;
    ClipboardSeen m_seen;
};

TEST_F(WatcherTest, SequencesOfCopies)
{
    for (const Sequence& sequence : kSequences) {
        SCOPED_TRACE(sequence.name);
        m_state = WatchState();
        m_seen = ClipboardSeen();
        m_recorder.Clear();
        for (int i = 0; sequence.steps[i].clip != Clip::End; ++i) {
            const Step& step = sequence.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            ASSERT_TRUE(Copy(step.clip, step.text));
            const size_t before = m_recorder.Notices().size();
            const DWORD clipboardSequence = GetClipboardSequenceNumber();
            m_spy.Reset();
            if (step.clip == Clip::Held) {
                ClipboardHolder holder;
                ASSERT_NE(HWND(NULL), holder.Window()) << holder.Error();
                Tick();
            } else {
                Tick();
            }
            EXPECT_EQ(step.opens, m_spy.Opens()) << "times the tick opened the clipboard";
            EXPECT_EQ(clipboardSequence, GetClipboardSequenceNumber()) << "the tick changed the clipboard";
            EXPECT_STREQ(m_state.m_szCurrent, m_state.m_szLast);
            EXPECT_EQ(0, OpenLookups());

            const std::vector<Notice>& notices = m_recorder.Notices();
            const size_t shown = notices.size() - before;
            if (step.notice == nullptr) {
                EXPECT_EQ(0u, shown) << "unexpected notice \"" << Printable(notices.back().text) << "\"";
            } else {
                ASSERT_EQ(1u, shown) << "expected the notice \"" << Printable(step.notice->text) << "\"";
                EXPECT_TRUE(NoticeMatches(*step.notice, notices.back(), m_ownerWindow));
            }
        }
    }
}

// While A's notice is open, ticks go on: one with nothing new copied does nothing; then B is
// copied and a tick runs: B's notice comes over A's, dismissing it returns to A's, and A's
// dictionary file stays open until A's notice is dismissed.
TEST_F(WatcherTest, NestedTickWhileANoticeIsOpen)
{
    Tick(); // primes on the empty clipboard
    ASSERT_TRUE(PutClipboardText("casa"));
    m_recorder.Clear();
    m_recorder.OnNotice([this](int index) {
        m_recorder.ProbeFile("lem.voc");
        if (index == 0) {
            Tick(); // a timer message with nothing new copied: nothing happens
            EXPECT_TRUE(PutClipboardText("cane"));
            Tick();
            m_recorder.ProbeFrontmost();
            m_recorder.ProbeFile("lem.voc");
        }
    });
    Tick();
    m_recorder.ProbeFile("lem.voc");

    constexpr Event kExpected[] = {
        {EventKind::TickBegin, -1},  {EventKind::Shown, 0},      // A's notice
        {EventKind::FileLocked, -1},                             // with A's file open
        {EventKind::TickBegin, -1},                              // a tick inside A's notice, no new copy
        {EventKind::TickEnd, -1},    {EventKind::TickBegin, -1}, // the nested tick after B is copied
        {EventKind::Shown, 1},                                   // B's notice, over A's
        {EventKind::FileLocked, -1}, {EventKind::Dismissed, 1},
        {EventKind::TickEnd, -1},    {EventKind::Frontmost, 0}, // back to A's notice
        {EventKind::FileLocked, -1},                            // A's file is still open
        {EventKind::Dismissed, 0},   {EventKind::TickEnd, -1},
        {EventKind::FileFree, -1}, // and closed once A's notice is gone
    };
    EXPECT_TRUE(EventsMatch(kExpected, m_recorder.Events()));
    const std::vector<Notice>& notices = m_recorder.Notices();
    ASSERT_EQ(2u, notices.size());
    EXPECT_TRUE(NoticeMatches(kCasa, notices[0], m_ownerWindow));
    EXPECT_TRUE(NoticeMatches(kCane, notices[1], m_ownerWindow));
    EXPECT_STREQ("Cane", m_state.m_szLast);
}

// The no-entry notice comes after the file is closed; an entry's notice while it is open, shared
// for reading and writing so that an editor can keep working on the dictionary.
TEST_F(WatcherTest, FileOpenOnlyWhileAnEntryIsShown)
{
    Tick();
    bool sharedOpenWorked = false;
    m_recorder.OnNotice([&](int) {
        m_recorder.ProbeFile("lem.voc");
        HANDLE editor = CreateFileA("lem.voc", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        sharedOpenWorked = editor != INVALID_HANDLE_VALUE;
        if (sharedOpenWorked)
            CloseHandle(editor);
    });
    m_recorder.Clear();
    ASSERT_TRUE(PutClipboardText("zebra"));
    Tick();
    ASSERT_TRUE(PutClipboardText("casa"));
    Tick();
    EXPECT_TRUE(sharedOpenWorked) << "the lookup denies others read or write access";

    constexpr Event kExpected[] = {
        {EventKind::TickBegin, -1}, {EventKind::Shown, 0},      {EventKind::FileFree, -1}, {EventKind::Dismissed, 0},
        {EventKind::TickEnd, -1},   {EventKind::TickBegin, -1}, {EventKind::Shown, 1},     {EventKind::FileLocked, -1},
        {EventKind::Dismissed, 1},  {EventKind::TickEnd, -1},
    };
    EXPECT_TRUE(EventsMatch(kExpected, m_recorder.Events()));
    ASSERT_EQ(2u, m_recorder.Notices().size());
    EXPECT_TRUE(NoticeMatches(kNotFound, m_recorder.Notices()[0], m_ownerWindow));
    EXPECT_TRUE(NoticeMatches(kCasa, m_recorder.Notices()[1], m_ownerWindow));
}

// The owner is brought to the front before its notice appears: another window of the test is in
// front first, so that a missing step shows.
TEST_F(WatcherTest, OwnerBroughtToTheFrontBeforeTheNotice)
{
    Tick();
    m_otherWindow = CreateTestWindow("Voltaro test editor", 200);
    ASSERT_NE(HWND(NULL), m_otherWindow);
    SetForegroundWindow(m_otherWindow);
    PumpMessages(20);
    ASSERT_EQ(m_otherWindow, GetForegroundWindow()) << "cannot put another window in front";
    ASSERT_EQ(m_otherWindow, GetActiveWindow());

    ASSERT_TRUE(PutClipboardText("casa"));
    bool otherEnabled = false;
    m_recorder.OnNotice([&](int) { otherEnabled = IsWindowEnabled(m_otherWindow) != 0; });
    Tick();
    // Modal to its owner alone: the program's other windows stay usable.
    EXPECT_TRUE(otherEnabled) << "the notice disabled a window it does not belong to";
    ASSERT_EQ(1u, m_recorder.Notices().size());
    const Notice& notice = m_recorder.Notices()[0];
    EXPECT_EQ(m_ownerWindow, notice.foreground) << "foreground: " << DescribeWindow(notice.foreground);
    EXPECT_EQ(m_ownerWindow, notice.active) << "active: " << DescribeWindow(notice.active);
    EXPECT_TRUE(NoticeMatches(kCasa, notice, m_ownerWindow));
}

TEST_F(WatcherTest, MinimisedOwnerStaysMinimised)
{
    ShowWindow(m_ownerWindow, SW_MINIMIZE);
    PumpMessages(20);
    ASSERT_TRUE(IsIconic(m_ownerWindow));
    Tick();
    ASSERT_TRUE(PutClipboardText("casa"));
    Tick();
    ASSERT_TRUE(PutClipboardText("zebra"));
    Tick();
    PumpMessages(20);
    EXPECT_TRUE(IsIconic(m_ownerWindow));
    ASSERT_EQ(2u, m_recorder.Notices().size());
    for (const Notice& notice : m_recorder.Notices())
        EXPECT_TRUE(notice.ownerIconic) << "owner restored before \"" << Printable(notice.text) << "\"";
    EXPECT_TRUE(NoticeMatches(kCasa, m_recorder.Notices()[0], m_ownerWindow));
    EXPECT_TRUE(NoticeMatches(kNotFound, m_recorder.Notices()[1], m_ownerWindow));
}

// A dictionary that cannot be read gives the no-entry notice and nothing worse.
TEST_F(WatcherTest, UnreadableDictionary)
{
    enum class Trouble { Missing, Folder, LockedByAnother, Empty };
    constexpr struct {
        const char* name;
        Trouble trouble;
    } kCases[] = {
        {"missing", Trouble::Missing},
        {"a folder of that name", Trouble::Folder},
        {"held open exclusively by another program", Trouble::LockedByAnother},
        {"empty", Trouble::Empty},
    };
    const char* words[] = {"casa", "cane", "uva", "casa"};
    Tick();
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
        SCOPED_TRACE(kCases[i].name);
        ASSERT_TRUE(DeleteFileA("lem.voc"));
        HANDLE lock = INVALID_HANDLE_VALUE;
        switch (kCases[i].trouble) {
        case Trouble::Missing: break;
        case Trouble::Folder: ASSERT_TRUE(CreateDirectoryA("lem.voc", NULL)); break;
        case Trouble::LockedByAnother:
            ASSERT_TRUE(m_folder.Write("lem.voc", std::string(kDictionary, sizeof kDictionary - 1)));
            lock = CreateFileA("lem.voc", GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
            ASSERT_NE(INVALID_HANDLE_VALUE, lock);
            break;
        case Trouble::Empty: ASSERT_TRUE(m_folder.Write("lem.voc", "")); break;
        }
        m_recorder.Clear();
        ASSERT_TRUE(PutClipboardText(words[i]));
        Tick();
        if (lock != INVALID_HANDLE_VALUE)
            CloseHandle(lock);
        if (kCases[i].trouble == Trouble::Folder) {
            ASSERT_TRUE(RemoveDirectoryA("lem.voc"));
        }
        ASSERT_TRUE(m_folder.Write("lem.voc", ""));
        ASSERT_EQ(1u, m_recorder.Notices().size());
        EXPECT_TRUE(NoticeMatches(kNotFound, m_recorder.Notices()[0], m_ownerWindow));
    }
}

} // namespace
