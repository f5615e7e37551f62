// Notices wide enough for their captions in a Linux desktop's title bar (CaptionRoom.h): the real
// lookup opens real message boxes, which the test measures while they are open (NoticeRecorder).
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "CaptionRoom.h"
#include "Lookup.h"
#include "MessageBoxRule.h"
#include "NoticeRecorder.h"
#include "WinTestSupport.h"
#include "afxwin.h"

namespace {

// A short entry, whose box the system makes narrower than its caption needs on such a desktop; a
// long one, whose box is wide for its text anyway; and a miss (caption "Voltaro").
constexpr char kDictionary[] = "Ta\tx\r\n"
                               "Lungo\t"
                               "una voce lunga, molto lunga, assai piu' lunga della sua intestazione, "
                               "che da sola rende la finestra larga\r\n";

struct Case {
    const char* query;
    const char* caption;
};

constexpr Case kCases[] = {
    {"Ta", "Traduci - Ta"},
    {"Lungo", "Traduci - Lungo"},
    {"Zzz", "Voltaro"},
};

// What a notice looked like while it was open.
struct Measured {
    std::string caption;
    RECT window;    // screen
    RECT client;    // client coordinates
    RECT ok;        // the OK button, client coordinates
    RECT text;      // the text static, client coordinates
    RECT textNeeds; // what its text needs at its width, drawn in its own font (DT_CALCRECT)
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
    return m;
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

    ScratchFolder m_folder;
    NoticeRecorder m_recorder;
    HWND m_ownerWindow = NULL;
    CWnd m_owner;
    std::vector<Measured> m_measured;
};

class CaptionRoomCases : public CaptionRoomTest, public ::testing::WithParamInterface<Case> {};

TEST_P(CaptionRoomCases, CaptionFitsAndTheBoxStaysInOrder)
{
    const Case& c = GetParam();
    LookupEntry(c.query, &m_owner);
    ASSERT_EQ(1u, m_measured.size());
    const Measured& m = m_measured[0];
    EXPECT_EQ(c.caption, m.caption);

    // Room for the caption in a desktop's title bar.
    const int width = m.window.right - m.window.left;
    EXPECT_GE(width, CaptionRoom::NeededWidth(c.caption)) << "caption \"" << c.caption << "\"";

    // The box is still in order: OK centred (as the system centres it, within a few pixels; left
    // where it was, it would be off by half the growth) and inside, the text whole and inside.
    const int leftMargin = m.ok.left - m.client.left;
    const int rightMargin = m.client.right - m.ok.right;
    EXPECT_LE(abs(leftMargin - rightMargin), 8)
        << "OK at " << m.ok.left << ".." << m.ok.right << " of " << m.client.right;
    EXPECT_GE(m.text.left, m.client.left);
    EXPECT_LE(m.text.right, m.client.right);
    EXPECT_GE(m.text.bottom - m.text.top, m.textNeeds.bottom - m.textNeeds.top) << "text cut";
}

INSTANTIATE_TEST_SUITE_P(Notices, CaptionRoomCases, ::testing::ValuesIn(kCases));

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

// Resizes the box and pumps its messages for a while; returns the size just after the resize and
// the size after the pumping.
std::pair<Size, Size> ResizeBehindItsBack(HWND box, Size size)
{
    SetWindowPos(box, NULL, 0, 0, size.first, size.second, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const Size resized = SizeOf(box);
    PumpMessages(150);
    return {resized, SizeOf(box)};
}

TEST_F(CaptionRoomTest, AShownNoticeResizedBehindItsBackGetsItsLaidOutSizeBack)
{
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
                ResizeBehindItsBack(box, Size(laidOut.first + stale.dx, laidOut.second + stale.dy));
        });
        LookupEntry("Ta", &m_owner);
        ASSERT_EQ(Size(laidOut.first + stale.dx, laidOut.second + stale.dy), resized) << "the resize did not take";
        EXPECT_EQ(laidOut, after);
    }
}

TEST_F(CaptionRoomTest, AWindowManagerThatInsistsOnAnotherSizeHasItsWayInTheEnd)
{
    Size laidOut, last;
    int putBack = 0;
    m_recorder.OnNotice([&](int index) {
        HWND box = m_recorder.Notices()[index].box;
        laidOut = SizeOf(box);
        for (int i = 0; i < 3 * CaptionRoom::kMaxRestores; ++i) {
            last = ResizeBehindItsBack(box, Size(laidOut.first - 60, laidOut.second)).second;
            if (last == laidOut)
                ++putBack;
        }
    });
    LookupEntry("Ta", &m_owner);
    EXPECT_EQ(CaptionRoom::kMaxRestores, putBack);
    EXPECT_EQ(Size(laidOut.first - 60, laidOut.second), last);
}

} // namespace
