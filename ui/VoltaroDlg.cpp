// VoltaroDlg.cpp - the main dialog and the About box.
#include "VoltaroDlg.h"

// ------------------------------------------------------------------------------------------------
// CAboutDlg: a passive box, opened from the system menu

class CAboutDlg : public CDialog {
public:
    CAboutDlg() : CDialog(IDD_ABOUTBOX) {}
    ~CAboutDlg() override {}

protected:
    DECLARE_MESSAGE_MAP()
    void DoDataExchange(CDataExchange* pDX) override { CDialog::DoDataExchange(pDX); }
};

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()

// ------------------------------------------------------------------------------------------------
// CVoltaroDlg

BEGIN_MESSAGE_MAP(CVoltaroDlg, CDialog)
    // void OnSysCommand(UINT nID, LPARAM lParam)
    ON_WM_SYSCOMMAND()
    // void OnPaint()
    ON_WM_PAINT()
    // HCURSOR OnQueryDragIcon()
    ON_WM_QUERYDRAGICON()
    // void OnTimer(UINT_PTR nIDEvent)
    ON_WM_TIMER()
    // void OnStop()
    ON_BN_CLICKED(IDC_STOP, &CVoltaroDlg::OnStop)
    // void OnStart()
    ON_BN_CLICKED(IDC_START, &CVoltaroDlg::OnStart)
    // void OnHowTo()
    ON_BN_CLICKED(IDC_HOWTO, &CVoltaroDlg::OnHowTo)
END_MESSAGE_MAP()

// WatchState starts with both texts empty; m_bPrimed is reset in OnInitDialog.
CVoltaroDlg::CVoltaroDlg(CWnd* pParent) : CDialog(IDD_MAIN_DIALOG, pParent)
{
    m_szCurrent[0] = '\0';
    m_szLast[0] = '\0';
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

CVoltaroDlg::~CVoltaroDlg()
{
}

void CVoltaroDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_START, m_btnStart);
    DDX_Control(pDX, IDC_STOP, m_btnStop);
}

BOOL CVoltaroDlg::OnInitDialog()
{
    // Binds the buttons (first data exchange); EnableWindow below relies on it.
    CDialog::OnInitDialog();

    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu != NULL) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // The first tick only records what is on the clipboard now.
    m_bPrimed = false;

    // Watching is on from the start; the template has Stop disabled.
    SetTimer(ID_POLL_TIMER, POLL_PERIOD_MS, NULL);
    m_btnStop.EnableWindow(TRUE);

    // Out of the way: the user works in another program and only sees the notices.
    ShowWindow(SW_SHOWMINIMIZED);
    return TRUE;
}

void CVoltaroDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    // The system uses the low four bits of system commands itself.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else if ((nID & 0xFFF0) == SC_RESTORE && IsIconic() && !IsWindowEnabled()) {
        ShowBesideBox();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CVoltaroDlg::ShowBesideBox()
{
    // Some window managers (metacity, GNOME Shell's) show a minimised window whenever a window it
    // owns comes up, as every notice does. The system ignores a restore sent to a disabled window,
    // as this one is under its notice, so the window manager would show a window that is never
    // painted. Shown as the window manager shows it, without taking the activation from the
    // notice, until its boxes are answered.
    m_bShownForBox = true;
    ShowWindow(SW_SHOWNOACTIVATE);
    // Wine makes the window active before passing the restore on, but a disabled window takes no
    // keys, and the box that the window manager gave the keyboard would not answer Return. The
    // activation goes back to the newest box (the keyboard stays where the window manager put it).
    HWND box = ShownBox();
    if (box != NULL && ::GetActiveWindow() == m_hWnd)
        ::SetActiveWindow(box);
}

void CVoltaroDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, (WPARAM)dc.GetSafeHdc(), 0);

        int cxIcon = GetSystemMetrics(SM_CXICON);
        int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        // Centred, half a pixel rounding up; the division truncates toward zero, so a client
        // area smaller than the icon (a minimised window has none) gives a negative position.
        int x = (rect.Width() - cxIcon + 1) / 2;
        int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CVoltaroDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

void CVoltaroDlg::OnTimer(UINT_PTR nIDEvent)
{
    WatcherTick(*this, m_clipSeen, this);
    MinimiseAgainIfBoxesAnswered();
    CDialog::OnTimer(nIDEvent);
}

HWND CVoltaroDlg::ShownBox() const
{
    // The top-level windows in their Z order, topmost first: the first shown one of our own is the
    // box that came up last (each notice opens above the ones before it).
    for (HWND window = ::GetTopWindow(NULL); window != NULL; window = ::GetWindow(window, GW_HWNDNEXT)) {
        if (::GetWindow(window, GW_OWNER) == m_hWnd && ::IsWindowVisible(window))
            return window;
    }
    return NULL;
}

void CVoltaroDlg::MinimiseAgainIfBoxesAnswered()
{
    if (!m_bShownForBox)
        return;
    if (IsIconic() || !IsWindowVisible()) { // minimised meanwhile, or closed under its boxes
        m_bShownForBox = false;
        return;
    }
    // The dialog being enabled is not enough: closing a notice that opened over another enables
    // it while the older one is still open, and minimising the dialog then would hide that one
    // with it.
    if (ShownBox() != NULL)
        return;
    m_bShownForBox = false;
    ShowWindow(SW_SHOWMINNOACTIVE);
}

void CVoltaroDlg::OnStop()
{
    KillTimer(ID_POLL_TIMER);
    m_btnStop.EnableWindow(FALSE);
}

void CVoltaroDlg::OnStart()
{
    // While watching already, this replaces the running timer with a fresh one.
    SetTimer(ID_POLL_TIMER, POLL_PERIOD_MS, NULL);
    m_btnStop.EnableWindow(TRUE);
}

void CVoltaroDlg::OnHowTo()
{
    MessageBox("Spostati nei tuoi file di editor, seleziona il testo che vuoi tradurre e clicca i tasti ctrl e c "
               "in contemporanea",
               "Voltaro", MB_ICONEXCLAMATION);
}
