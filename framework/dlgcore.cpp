// dlgcore.cpp - modal dialogs of the class-library stand-in.
//
// DoModal is built the way the library documents it, not on DialogBox*: the dialog is created
// modelessly from its template, its owner is disabled, and the dialog runs its own modal loop.
// That loop shows the dialog when the queue first runs idle only if it is not visible yet, so a
// dialog that shows itself minimised in OnInitDialog stays minimised; the DialogBox* loop would
// show it restored. The loop dispatches everything else normally, timer messages included, and
// turns F1 into the Help command for the main window. EndDialog ends the loop as the library's
// does: the window is hidden at once, and destroyed once the loop regains control.
#include "afxwin.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    // void OnOK()
    ON_COMMAND(IDOK, &CDialog::OnOK)
    // void OnCancel()
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
    // LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam)
    ON_MESSAGE(WM_COMMANDHELP, &CDialog::OnCommandHelp)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_lpszTemplateName(MAKEINTRESOURCEA(nIDTemplate)), m_pParentWnd(pParentWnd),
      m_bContinueModal(FALSE), m_nModalResult(-1)
{
}

CDialog::~CDialog()
{
    // Normally DoModal has destroyed the window already.
    if (m_hWnd != NULL)
        ::DestroyWindow(m_hWnd);
}

// ------------------------------------------------------------------------------------------------
// Running the dialog

INT_PTR CDialog::DoModal()
{
    HINSTANCE hInst = AfxGetResourceHandle();
    HRSRC hResource = ::FindResourceA(hInst, m_lpszTemplateName, (LPCSTR)RT_DIALOG);
    HGLOBAL hTemplate = hResource != NULL ? ::LoadResource(hInst, hResource) : NULL;
    LPCDLGTEMPLATEA pTemplate = hTemplate != NULL ? (LPCDLGTEMPLATEA)::LockResource(hTemplate) : NULL;
    if (pTemplate == NULL)
        return -1;

    // A dialog opened without a parent is owned by the main window, unless it is the main window.
    CWnd* pOwner = m_pParentWnd != NULL ? m_pParentWnd : AfxGetMainWnd();
    HWND hOwner = pOwner != NULL && pOwner != this ? pOwner->m_hWnd : NULL;
    BOOL bEnableOwner = FALSE;
    if (hOwner != NULL && ::IsWindowEnabled(hOwner)) {
        ::EnableWindow(hOwner, FALSE);
        bEnableOwner = TRUE;
    }

    m_nModalResult = -1;
    m_bContinueModal = TRUE;
    HWND hWnd = ::CreateDialogIndirectParamA(hInst, pTemplate, hOwner, DialogProc, (LPARAM)this);
    if (hWnd != NULL && m_bContinueModal)
        RunModalLoop();

    // Re-enable the owner before the dialog goes, so that activation returns to it rather than
    // to another program's window.
    if (bEnableOwner)
        ::EnableWindow(hOwner, TRUE);
    if (hWnd != NULL) {
        if (hOwner != NULL && ::GetActiveWindow() == hWnd)
            ::SetActiveWindow(hOwner);
        ::SetWindowPos(hWnd, NULL, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
        ::DestroyWindow(hWnd);
    }
    // The main window's pointer goes with its window (WM_NCDESTROY), or here if it never had one.
    CWinApp* pApp = AfxGetApp();
    if (pApp != NULL && pApp->m_pMainWnd == this)
        pApp->m_pMainWnd = NULL;
    return m_nModalResult;
}

void CDialog::RunModalLoop()
{
    MSG msg;
    BOOL bShowIdle = (GetStyle() & WS_VISIBLE) == 0;
    while (m_bContinueModal) {
        if (bShowIdle && !::PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE)) {
            bShowIdle = FALSE;
            if ((GetStyle() & WS_VISIBLE) == 0) {
                ShowWindow(SW_SHOWNORMAL);
                ::UpdateWindow(m_hWnd);
            }
            continue;
        }
        BOOL result = ::GetMessageA(&msg, NULL, 0, 0);
        if (result <= 0) {
            // WM_QUIT ends every loop: leave it in the queue for the loops outside this one.
            if (result == 0)
                ::PostQuitMessage((int)msg.wParam);
            break;
        }
        if (PreTranslateModal(&msg))
            continue;
        if (!::IsDialogMessageA(m_hWnd, &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
}

BOOL CDialog::PreTranslateModal(MSG* pMsg)
{
    // F1 alone asks for help: the library sends its Help command to the main window, whose
    // command routing reaches CWinApp::OnHelp.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_F1 && ::GetKeyState(VK_SHIFT) >= 0 &&
        ::GetKeyState(VK_CONTROL) >= 0 && ::GetKeyState(VK_MENU) >= 0) {
        CWnd* pMainWnd = AfxGetMainWnd();
        if (pMainWnd != NULL && pMainWnd->m_hWnd != NULL) {
            pMainWnd->SendMessage(WM_COMMAND, ID_HELP, 0);
            return TRUE;
        }
    }
    return FALSE;
}

void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    m_bContinueModal = FALSE;
    if (m_hWnd == NULL)
        return;
    // The system's EndDialog hides the window at once and enables its owner, whichever loop is
    // running: a dialog closed while a box of its own is open (a notice, the About box) is gone
    // from the screen, not left up until that box is answered. The window is destroyed only when
    // RunModalLoop regains control and DoModal goes on; until then it exists, hidden, and keeps
    // its timers and messages. It also posts the message that wakes a loop waiting in
    // GetMessage, should this have come in a message sent from another thread.
    ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

// ------------------------------------------------------------------------------------------------
// Overridables and default handlers

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*)
{
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

LRESULT CDialog::OnCommandHelp(WPARAM, LPARAM lParam)
{
    if (lParam == 0 && m_nIDHelp != 0)
        lParam = HID_BASE_RESOURCE + m_nIDHelp;
    if (lParam == 0)
        return FALSE;
    CWinApp* pApp = AfxGetApp();
    if (pApp == NULL)
        return FALSE;
    pApp->WinHelp((DWORD_PTR)lParam);
    return TRUE;
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode)
{
    if (CWnd::OnCmdMsg(nID, nCode))
        return TRUE;
    // Commands the dialog does not handle go on to the application object.
    if (nCode != 0)
        return FALSE;
    CWinApp* pApp = AfxGetApp();
    return pApp != NULL && pApp->OnCmdMsg(nID, nCode);
}

// ------------------------------------------------------------------------------------------------
// The dialog procedure

INT_PTR CALLBACK CDialog::DialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrA(hDlg, DWLP_USER, lParam);
        return reinterpret_cast<CDialog*>(lParam)->HandleInitDialog(hDlg);
    }
    CDialog* pDlg = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(hDlg, DWLP_USER));
    if (pDlg == NULL)
        return FALSE; // WM_SETFONT and the like, before WM_INITDIALOG
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrA(hDlg, DWLP_USER, 0);
        pDlg->m_hWnd = NULL;
        CWinApp* pApp = AfxGetApp();
        if (pApp != NULL && pApp->m_pMainWnd == pDlg)
            pApp->m_pMainWnd = NULL;
        return FALSE;
    }
    return pDlg->HandleMessage(message, wParam, lParam);
}

INT_PTR CDialog::HandleInitDialog(HWND hDlg)
{
    m_hWnd = hDlg;
    RECT before;
    ::GetWindowRect(hDlg, &before);
    BOOL bWasVisible = IsWindowVisible();

    BOOL bResult = OnInitDialog();

    // A dialog that OnInitDialog neither showed nor moved is centred, over its owner or on the
    // screen (the template itself is created wherever it says).
    RECT after;
    ::GetWindowRect(hDlg, &after);
    if (!bWasVisible && !IsWindowVisible() && ::EqualRect(&before, &after))
        CenterWindow();
    return bResult;
}

INT_PTR CDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    CurrentMessage current = {FALSE, m_pCurrentMsg};
    m_pCurrentMsg = &current;
    LRESULT lResult = 0;
    BOOL bHandled = OnWndMsg(message, wParam, lParam, &lResult);
    m_pCurrentMsg = current.pPrevious;

    // Not handled, or handed on by Default: the dialog manager's default processing follows.
    if (!bHandled || current.bDefault)
        return FALSE;
    switch (message) {
    // These messages take their result from the dialog procedure's return value.
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON: return (INT_PTR)lResult;
    default:
        if (m_hWnd != NULL)
            ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, lResult);
        return TRUE;
    }
}
