// afxwin.cpp - windows, message maps, drawing and string resources of the class-library stand-in.
#include "afxwin.h"

// ------------------------------------------------------------------------------------------------
// CString

BOOL CString::LoadString(UINT nID)
{
    Empty();
    // LoadStringA does not report the length up front: grow the buffer until the text fits.
    for (int size = 256; size <= 65536; size *= 2) {
        LPSTR buffer = new char[size];
        int length = ::LoadStringA(AfxGetResourceHandle(), nID, buffer, size);
        // LoadStringA cuts text that doesn't fit and returns the count without the terminator, so
        // a full buffer gives size - 1. A 255-character string therefore fills the 256-byte
        // buffer, is taken as possibly cut and is loaded again into 512 bytes.
        if (length < size - 1) {
            if (length == 0) {
                delete[] buffer;
                return FALSE;
            }
            // The object now owns the buffer, and Empty releases it with delete[].
            m_pszData = buffer;
            return TRUE;
        }
        delete[] buffer;
    }
    // Text of 65535 characters or more ends here, with the string left empty.
    return FALSE;
}

void CString::Empty()
{
    delete[] m_pszData;
    // The reset lets the destructor or a later LoadString call Empty again without a double
    // delete.
    m_pszData = NULL;
}

// ------------------------------------------------------------------------------------------------
// CPaintDC

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd)
{
    // BeginPaint also validates the update region; without it Windows would keep sending WM_PAINT.
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
}

// ------------------------------------------------------------------------------------------------
// CCmdTarget: the root of every message map

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {NULL, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const
{
    // GetMessageMap is virtual, so the walk starts at the object's own class, and a derived entry
    // hides a base entry for the same message.
    for (const AFX_MSGMAP* map = GetMessageMap(); map != NULL;
         map = map->pfnGetBaseMap != NULL ? map->pfnGetBaseMap() : NULL) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->nSig != AfxSig_end; ++entry) {
            if (entry->nMessage != nMessage)
                continue;
            // Other messages match on their number alone; nCode and nID count only for commands.
            if (nMessage != WM_COMMAND)
                return entry;
            if (entry->nCode == nCode && entry->nID <= nID && nID <= entry->nLastID)
                return entry;
        }
    }
    return NULL;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode)
{
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(WM_COMMAND, (UINT)nCode, nID);
    if (entry == NULL)
        return FALSE;
    (this->*entry->pfn)();
    // TRUE means that a handler ran; it returns void, so its outcome isn't reported.
    return TRUE;
}

// ------------------------------------------------------------------------------------------------
// CWnd

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

int CWnd::MessageBox(LPCSTR lpszText, LPCSTR lpszCaption, UINT nType)
{
    if (lpszCaption == NULL) {
        CWinApp* pApp = AfxGetApp();
        // An empty caption, because MessageBoxA puts its own "Error" title in place of a null one.
        lpszCaption = pApp != NULL && pApp->m_pszAppName != NULL ? pApp->m_pszAppName : "";
    }
    return ::MessageBoxA(m_hWnd, lpszText, lpszCaption, nType);
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) const
{
    static thread_local CMenu temporary;
    HMENU hMenu = ::GetSystemMenu(m_hWnd, bRevert);
    if (hMenu == NULL)
        return NULL;
    temporary.m_hMenu = hMenu;
    return &temporary;
}

void CWnd::CenterWindow()
{
    RECT area;
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    RECT around = area;
    // A minimised owner's rectangle lies off the screen, so the work area stands in for it.
    HWND hOwner = ::GetWindow(m_hWnd, GW_OWNER);
    if (hOwner != NULL && ::IsWindowVisible(hOwner) && !::IsIconic(hOwner))
        ::GetWindowRect(hOwner, &around);

    RECT rect;
    ::GetWindowRect(m_hWnd, &rect);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    int x = (around.left + around.right) / 2 - width / 2;
    int y = (around.top + around.bottom) / 2 - height / 2;
    // Keep the whole window on the work area.
    if (x + width > area.right)
        x = area.right - width;
    // Tested after the right edge so that a window too wide keeps its left side visible: width
    // 1000 on an area 0 to 800 gives x = -200, then 0.
    if (x < area.left)
        x = area.left;
    if (y + height > area.bottom)
        y = area.bottom - height;
    if (y < area.top)
        y = area.top;
    ::SetWindowPos(m_hWnd, NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::OnTimer(UINT_PTR)
{
    Default();
}

void CWnd::OnSysCommand(UINT, LPARAM)
{
    Default();
}

void CWnd::OnPaint()
{
    Default();
}

LRESULT CWnd::Default()
{
    // Only sets a flag for the dispatcher; outside a dispatch there is no current message and the
    // call does nothing.
    if (m_pCurrentMsg != NULL)
        m_pCurrentMsg->bDefault = TRUE;
    return 0;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    *pResult = 0;
    if (message == WM_COMMAND)
        return OnCommand(wParam, lParam);

    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, 0, 0);
    if (entry == NULL)
        return FALSE;
    // nSig must name the handler's real signature, since calling through another member type is
    // undefined. Void handlers leave *pResult at 0.
    switch (entry->nSig) {
    case AfxSig_vv: (this->*AfxFromMapHandler<void (CWnd::*)()>(entry->pfn))(); break;
    case AfxSig_vup: (this->*AfxFromMapHandler<void (CWnd::*)(UINT_PTR)>(entry->pfn))(wParam); break;
    case AfxSig_vul: (this->*AfxFromMapHandler<void (CWnd::*)(UINT, LPARAM)>(entry->pfn))((UINT)wParam, lParam); break;
    case AfxSig_hv: *pResult = (LRESULT)(this->*AfxFromMapHandler<HCURSOR (CWnd::*)()>(entry->pfn))(); break;
    case AfxSig_lwl:
        *pResult = (this->*AfxFromMapHandler<LRESULT (CWnd::*)(WPARAM, LPARAM)>(entry->pfn))(wParam, lParam);
        break;
    default: return FALSE;
    }
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // For F1 as an accelerator wParam is 0x0001E146: id 0xE146 and code 1, which becomes 0 to
    // match an ON_COMMAND entry. A control's notification has a non-zero lParam, so its code 1 is
    // kept.
    UINT nID = LOWORD(wParam);
    int nCode = HIWORD(wParam);
    // An accelerator (code 1, no control) is a command like a menu item.
    if (lParam == 0 && nCode == 1)
        nCode = 0;
    return OnCmdMsg(nID, nCode);
}

// ------------------------------------------------------------------------------------------------
// Data exchange

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // Runs in both exchange directions. If the dialog has no such item the handle stays NULL, and
    // the next exchange looks again.
    if (rControl.m_hWnd == NULL)
        rControl.m_hWnd = ::GetDlgItem(pDX->m_pDlgWnd->m_hWnd, nIDC);
}
