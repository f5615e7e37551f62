// Notices wide enough for their captions in a Linux desktop's title bar (CaptionRoom.h): the real
// lookup opens real message boxes, which the test measures while they are open (NoticeRecorder),
// with a CaptionRoom in place as the program has one. Under Wine each must be as wide as a title
// bar in a larger font needs (TitleBarFloor, figured by the test itself); where Wine's check says
// no, as on Windows, each must be laid out exactly as the system lays out the same box alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "CaptionRoom.h"
#include "ImportPatch.h"
#include "Lookup.h"
#include "MessageBoxRule.h"
#include "NoticeRecorder.h"
#include "WinTestSupport.h"
#include "afxwin.h"

namespace {

// A short entry, whose box the system makes narrower than its caption needs on such a desktop; a
// long one, whose box is wide for its text anyway; and a miss, whose short caption still needs
// more room in such a title bar than the box the system makes for "Voce Non Trovata".
constexpr char kDictionary[] = "Ta\tx\r\n"
                               "Lungo\t"
                               "una voce lunga, molto lunga, assai piu' lunga della sua intestazione, "
                               "che da sola rende la finestra larga\r\n";

struct Case {
    const char* query;
    const char* caption;
    const char* text;
    UINT icon;
    bool narrow; // the system's own box is narrower than the caption needs on such a desktop
};

constexpr Case kCases[] = {
    {"Ta", "Traduci - Ta", "Ta\tx", MB_ICONQUESTION, true},
    {"Lungo", "Traduci - Lungo",
     "Lungo\tuna voce lunga, molto lunga, assai piu' lunga della sua intestazione, che da sola rende la finestra "
     "larga",
     MB_ICONQUESTION, false},
    {"Zzz", "Voltaro", "Voce Non Trovata", MB_ICONERROR, true},
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.query;
}

// What a notice looked like while it was open.
struct Measured {
    std::string caption;
    RECT window;    // screen
    RECT client;    // client coordinates
    RECT ok;        // the OK button, client coordinates
    RECT text;      // the text static, client coordinates
    RECT textNeeds; // what its text needs at its width, drawn in its own font (DT_CALCRECT)
    RECT work;      // the work area of the box's monitor
};

RECT ChildRect(HWND box, HWND child)
{
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(NULL, box, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

Measured Measure(HWND box)
{
    Measured m;
    m.caption = WindowText(box);
    GetWindowRect(box, &m.window);
    GetClientRect(box, &m.client);
    m.ok = ChildRect(box, GetDlgItem(box, IDOK));
    HWND text = MessageBoxTextStatic(box);
    m.text = ChildRect(box, text);
    m.textNeeds = m.text; // at the static's width: how high its text wraps
    HDC dc = GetDC(text);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(text, WM_GETFONT, 0, 0)));
    std::string s = WindowText(text);
    DrawTextA(dc, s.c_str(), -1, &m.textNeeds, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, old);
    ReleaseDC(text, dc);
    MONITORINFO monitor;
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoA(MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &monitor);
    m.work = monitor.rcWork;
    return m;
}

int Width(const RECT& r)
{
    return r.right - r.left;
}

// A layout as comparable numbers: the window's size and the places of OK and the text in it.
using Layout = std::vector<long>;
Layout LayoutOf(const Measured& m)
{
    return {Width(m.window), m.window.bottom - m.window.top, m.ok.left, m.ok.top, m.ok.right, m.text.left, m.text.top,
            m.text.right};
}

// GetProcAddress as the system's, except that it finds no Wine export: Wine's check says no.
ImportPatch* g_getProcAddress = NULL;

FARPROC WINAPI GetProcAddressWithoutWine(HMODULE module, LPCSTR name)
{
    if (!IS_INTRESOURCE(name) && strcmp(name, "wine_get_version") == 0)
        return NULL;
    return g_getProcAddress->Original<FARPROC(WINAPI*)(HMODULE, LPCSTR)>()(module, name);
}

class CaptionRoomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Ok());
        ASSERT_TRUE(m_folder.Write("lem.voc", std::string(kDictionary, sizeof kDictionary - 1)));
        ASSERT_TRUE(m_recorder.Ok());
        m_ownerWindow = CreateTestWindow("Voltaro test owner", 100);
        ASSERT_NE(HWND(NULL), m_ownerWindow);
        m_owner.m_hWnd = m_ownerWindow;
        m_recorder.OnNotice([this](int index) { m_measured.push_back(Measure(m_recorder.Notices()[index].box)); });
    }

    void TearDown() override
    {
        m_owner.m_hWnd = NULL;
        if (m_ownerWindow != NULL)
            DestroyWindow(m_ownerWindow);
    }

    // The notice of a lookup of query, measured, with a CaptionRoom in place as in the program.
    Measured LookUp(const char* query)
    {
        CaptionRoom room;
        m_measured.clear();
        LookupEntry(query, &m_owner);
        EXPECT_EQ(1u, m_measured.size());
        return m_measured.empty() ? Measured() : m_measured[0];
    }

    // The same box as the system lays it out alone: the lookup's call, without a CaptionRoom.
    Measured SystemsOwn(const Case& c)
    {
        m_measured.clear();
        MessageBoxA(m_ownerWindow, c.text, c.caption, c.icon | MB_SYSTEMMODAL);
        EXPECT_EQ(1u, m_measured.size());
        return m_measured.empty() ? Measured() : m_measured[0];
    }

    ScratchFolder m_folder;
    NoticeRecorder m_recorder;
    HWND m_ownerWindow = NULL;
    CWnd m_owner;
    std::vector<Measured> m_measured;
};

class CaptionRoomCases : public CaptionRoomTest, public ::testing::WithParamInterface<Case> {};

TEST_P(CaptionRoomCases, UnderWineTheCaptionFitsAndTheBoxStaysInOrder)
{
    if (!RunsUnderWine())
        GTEST_SKIP() << "widened under Wine only";
    const Case& c = GetParam();
    const Measured own = SystemsOwn(c);
    const Measured m = LookUp(c.query);
    EXPECT_EQ(c.caption, m.caption);
    // The fixture is what it is meant to be: a short notice the system makes too narrow, a long
    // one it makes wide enough.
    const int floor = TitleBarFloor(c.caption);
    ASSERT_EQ(c.narrow, Width(own.window) < floor) << "the system's own box is " << Width(own.window) << " px wide";

    // Room for the caption in a desktop's title bar, and not much more; never narrower than the
    // system made the box.
    const int width = Width(m.window);
    EXPECT_GE(width, std::max(floor, Width(own.window))) << "caption \"" << c.caption << "\"";
    EXPECT_LE(width, std::max(floor + floor / 4, Width(own.window))) << "caption \"" << c.caption << "\"";

    // The box is still in order: OK centred (as the system centres it, within a few pixels; left
    // where it was, it would be off by half the growth) and inside, the text whole and inside, the
    // whole box on its monitor's work area.
    const int leftMargin = m.ok.left - m.client.left;
    const int rightMargin = m.client.right - m.ok.right;
    EXPECT_LE(abs(leftMargin - rightMargin), 8)
        << "OK at " << m.ok.left << ".." << m.ok.right << " of " << m.client.right;
    EXPECT_GE(m.text.left, m.client.left);
    EXPECT_LE(m.text.right, m.client.right);
    EXPECT_GE(m.text.bottom - m.text.top, m.textNeeds.bottom - m.textNeeds.top) << "text cut";
    EXPECT_GE(m.window.left, m.work.left);
    EXPECT_LE(m.window.right, m.work.right);
    // Out of the middle of its monitor, where GNOME Shell opens new windows: in the upper half.
    EXPECT_GE(m.window.top, m.work.top);
    EXPECT_LE(m.window.bottom, m.work.top + (m.work.bottom - m.work.top) / 2)
        << "the box stands at " << m.window.top << ".." << m.window.bottom << " of a work area " << m.work.top << ".."
        << m.work.bottom;
}

// With Wine's check answering no, as on Windows: the box exactly as the system lays it out.
TEST_P(CaptionRoomCases, WhereWinesCheckSaysNoTheSystemsOwnLayoutStays)
{
    const Case& c = GetParam();
    ImportPatch patch("kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(GetProcAddressWithoutWine));
    ASSERT_TRUE(patch.Ok());
    g_getProcAddress = &patch;
    EXPECT_FALSE(CaptionRoom::UnderWine());
    const Measured own = SystemsOwn(c);
    const Measured m = LookUp(c.query);
    g_getProcAddress = NULL;
    EXPECT_EQ(c.caption, m.caption);
    EXPECT_EQ(LayoutOf(own), LayoutOf(m)) << "size w h, OK left top right, text left top right";
    EXPECT_EQ(own.window.left, m.window.left);
    EXPECT_EQ(own.window.top, m.window.top);
}

INSTANTIATE_TEST_SUITE_P(Notices, CaptionRoomCases, ::testing::ValuesIn(kCases));

TEST(CaptionRoomWineCheck, AgreesWithTheRegistry)
{
    EXPECT_EQ(RunsUnderWine(), CaptionRoom::UnderWine());
    CaptionRoom room;
    EXPECT_EQ(RunsUnderWine(), room.Active());
}

// Where a box goes: the geometry alone, on monitors anywhere in the virtual screen.
struct WidenCase {
    const char* what;
    RECT box;
    int needed;
    RECT work;
    RECT expected;
};

void PrintTo(const WidenCase& c, std::ostream* os)
{
    *os << c.what;
}

const WidenCase kWidenCases[] = {
    {"grows about its centre", {400, 300, 600, 400}, 300, {0, 0, 1280, 994}, {350, 300, 650, 400}},
    {"wide enough already", {400, 300, 600, 400}, 150, {0, 0, 1280, 994}, {400, 300, 600, 400}},
    {"exactly wide enough", {400, 300, 600, 400}, 200, {0, 0, 1280, 994}, {400, 300, 600, 400}},
    {"kept off the left edge", {10, 300, 210, 400}, 300, {0, 0, 1280, 994}, {0, 300, 300, 400}},
    {"kept off the right edge", {1070, 300, 1270, 400}, 300, {0, 0, 1280, 994}, {980, 300, 1280, 400}},
    {"on a second monitor at the right", {2000, 300, 2200, 400}, 300, {1920, 0, 3840, 1040}, {1950, 300, 2250, 400}},
    {"at that monitor's left edge", {1930, 300, 2130, 400}, 300, {1920, 0, 3840, 1040}, {1920, 300, 2220, 400}},
    {"on a monitor left of the primary", {-220, 300, -20, 400}, 300, {-1280, 0, 0, 1024}, {-300, 300, 0, 400}},
    {"never wider than the work area", {1950, 300, 2150, 400}, 5000, {1920, 0, 3840, 1040}, {1920, 300, 3840, 400}},
    {"a work area that does not start at the top", {100, 500, 300, 560}, 260, {0, 40, 1280, 1024}, {70, 500, 330, 560}},
};

class WidenedCases : public ::testing::TestWithParam<WidenCase> {};

TEST_P(WidenedCases, StaysOnItsMonitorsWorkArea)
{
    const WidenCase& c = GetParam();
    const RECT got = CaptionRoom::Widened(c.box, c.needed, c.work);
    const std::vector<long> expected = {c.expected.left, c.expected.top, c.expected.right, c.expected.bottom};
    EXPECT_EQ(expected, (std::vector<long>{got.left, got.top, got.right, got.bottom}));
}

INSTANTIATE_TEST_SUITE_P(Geometry, WidenedCases, ::testing::ValuesIn(kWidenCases));

// Where a box is placed: centred in the upper half of its monitor's work area.
struct PlaceCase {
    const char* what;
    RECT box;
    RECT work;
    RECT expected;
};

void PrintTo(const PlaceCase& c, std::ostream* os)
{
    *os << c.what;
}

const PlaceCase kPlaceCases[] = {
    {"a centred box goes up", {500, 450, 750, 560}, {0, 0, 1280, 1024}, {500, 201, 750, 311}},
    {"a box high up comes down", {500, 0, 750, 110}, {0, 0, 1280, 1024}, {500, 201, 750, 311}},
    {"a work area below a panel", {500, 450, 750, 560}, {0, 40, 1280, 1024}, {500, 231, 750, 341}},
    {"on a monitor below the primary", {500, 1500, 750, 1600}, {0, 1024, 1280, 2048}, {500, 1230, 750, 1330}},
    {"as high as half the work area", {100, 300, 400, 812}, {0, 0, 1280, 1024}, {100, 0, 400, 512}},
    {"higher than half the work area", {100, 100, 400, 900}, {0, 0, 1280, 1024}, {100, 0, 400, 800}},
};

class PlacedCases : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlacedCases, InTheUpperHalfOfItsMonitor)
{
    const PlaceCase& c = GetParam();
    const RECT got = CaptionRoom::Placed(c.box, c.work);
    const std::vector<long> expected = {c.expected.left, c.expected.top, c.expected.right, c.expected.bottom};
    EXPECT_EQ(expected, (std::vector<long>{got.left, got.top, got.right, got.bottom}));
}

INSTANTIATE_TEST_SUITE_P(Geometry, PlacedCases, ::testing::ValuesIn(kPlaceCases));

// A shown notice resized behind its back, as Wine does when it takes a late notification of one of
// the box's own resizes before it was shown for the window manager's word: to the system's first
// size (larger) or to the size before the widening (narrower).
using Size = std::pair<long, long>; // width, height (gtest prints and compares it)

Size SizeOf(HWND wnd)
{
    RECT r;
    GetWindowRect(wnd, &r);
    return {r.right - r.left, r.bottom - r.top};
}

// How long a box may take to be put back: its timer fires 10 ms after the resize.
constexpr DWORD kPutBackWithinMs = 1000;

// Resizes the box and dispatches its messages until it is back at laidOut, or for
// kPutBackWithinMs; returns the size just after the resize and the size it then has.
std::pair<Size, Size> ResizeBehindItsBack(HWND box, Size size, Size laidOut)
{
    SetWindowPos(box, NULL, 0, 0, size.first, size.second, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const Size resized = SizeOf(box);
    WaitUntil([&] { return SizeOf(box) == laidOut; }, kPutBackWithinMs);
    return {resized, SizeOf(box)};
}

TEST_F(CaptionRoomTest, AShownNoticeResizedBehindItsBackGetsItsLaidOutSizeBack)
{
    if (!RunsUnderWine())
        GTEST_SKIP() << "kept under Wine only";
    struct Stale {
        int dx, dy;
    };
    for (Stale stale : {Stale{90, 190}, Stale{-80, 0}}) {
        SCOPED_TRACE(testing::Message() << "resized by " << stale.dx << "," << stale.dy);
        Size laidOut, resized, after;
        m_recorder.OnNotice([&](int index) {
            HWND box = m_recorder.Notices()[index].box;
            laidOut = SizeOf(box);
            std::tie(resized, after) =
                ResizeBehindItsBack(box, Size(laidOut.first + stale.dx, laidOut.second + stale.dy), laidOut);
        });
        CaptionRoom room;
        LookupEntry("Ta", &m_owner);
        ASSERT_EQ(Size(laidOut.first + stale.dx, laidOut.second + stale.dy), resized) << "the resize did not take";
        EXPECT_EQ(laidOut, after);
    }
}

TEST_F(CaptionRoomTest, AWindowManagerThatInsistsOnAnotherSizeHasItsWayInTheEnd)
{
    if (!RunsUnderWine())
        GTEST_SKIP() << "kept under Wine only";
    Size laidOut, last;
    int putBack = 0;
    m_recorder.OnNotice([&](int index) {
        HWND box = m_recorder.Notices()[index].box;
        laidOut = SizeOf(box);
        // Each resize past the last put-back waits out the whole bound: two of them show that it
        // is left alone from then on.
        for (int i = 0; i < CaptionRoom::kMaxRestores + 2; ++i) {
            last = ResizeBehindItsBack(box, Size(laidOut.first - 60, laidOut.second), laidOut).second;
            if (last == laidOut)
                ++putBack;
        }
    });
    CaptionRoom room;
    LookupEntry("Ta", &m_owner);
    EXPECT_EQ(CaptionRoom::kMaxRestores, putBack);
    EXPECT_EQ(Size(laidOut.first - 60, laidOut.second), last);
}

} // namespace
