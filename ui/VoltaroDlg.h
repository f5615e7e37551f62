// VoltaroDlg.h - the main dialog: the clipboard watcher's home, its poll timer and its buttons.
//
// Classes: CVoltaroDlg
#pragma once

#include "afxwin.h"
#include "Watcher.h"
#include "res/resource.h"

// The watcher's state comes first among the members (from WatchState), then the controls and
// the icon.
class CVoltaroDlg : public CDialog, public WatchState {
public:
    explicit CVoltaroDlg(CWnd* pParent = NULL);
    ~CVoltaroDlg() override;

protected:
    DECLARE_MESSAGE_MAP()
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    // Message handlers
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnTimer(UINT_PTR nIDEvent);
    void OnStop();
    void OnStart();
    void OnHowTo();

    // A restore that the window manager sends while the minimised dialog is disabled under a box
    // of its own: the dialog is shown beside the box, which keeps the activation.
    void ShowBesideBox();
    // Minimises the dialog again once the boxes beside which the window manager showed it
    // (ShowBesideBox) are all answered.
    void MinimiseAgainIfBoxesAnswered();
    // The newest of the dialog's own boxes that is shown, or NULL.
    HWND ShownBox() const;

    CButton m_btnStart;
    CButton m_btnStop;
    HICON m_hIcon;
    // Beside the watcher's state: the clipboard as of the watcher's last read, so that a tick
    // opens the clipboard only when something was copied.
    ClipboardSeen m_clipSeen;
    // The window manager showed the minimised dialog beside a box of its own.
    bool m_bShownForBox = false;
};
