// afxwin.h - Voltaro's own small stand-in for the class library it is written against.
//
// Only what the program uses, as thin wrappers over real Win32 with the library's names and the
// behaviour the program relies on. ANSI throughout: the program handles 8-bit text only.
//
// Two behaviours matter more than the rest and are kept as the library documents them:
//   - CDialog::DoModal runs a modal loop of its own rather than DialogBox*'s (dlgcore.cpp says
//     why).
//   - Messages reach handlers through message maps that chain to the base class's map; commands
//     a dialog does not handle go on to the application object (that is how F1's ID_HELP reaches
//     CWinApp::OnHelp).
//
// Classes: CString, CRect, CDC, CPaintDC, CMenu, CCmdTarget, CWnd, CButton, CDataExchange,
//          CDialog, CWinApp
#pragma once

#ifdef UNICODE
#error "Voltaro is an ANSI program; build without UNICODE"
#endif

#include <windows.h>

class CCmdTarget;
class CWnd;
class CDialog;
class CWinApp;
class CDataExchange;

// Standard command and resource numbers of the library.
#define ID_HELP 0xE146              // the Help command that F1 sends to the main window
#define AFX_IDS_APP_TITLE 0xE000    // the application-title string, when a program has one
#define HID_BASE_RESOURCE 0x20000UL // help contexts of dialogs: this plus the template number

// Private message: "which help context do you have?", sent by CWinApp::OnHelp to the active
// window. A dialog answers by opening help on its own context and returning TRUE. Taken from the
// range 0x0360-0x037F that the library keeps for its own messages.
#define WM_COMMANDHELP 0x0365

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// ------------------------------------------------------------------------------------------------
// Message maps

// Handler as stored in a map; cast back to its real signature (AfxSig) when it is called.
typedef void (CCmdTarget::*AFX_PMSG)();

enum AfxSig {
    AfxSig_end = 0,
    AfxSig_vv,  // void fn()                       commands, WM_PAINT
    AfxSig_vup, // void fn(UINT_PTR)               WM_TIMER
    AfxSig_vul, // void fn(UINT, LPARAM)           WM_SYSCOMMAND
    AfxSig_hv,  // HCURSOR fn()                    WM_QUERYDRAGICON
    AfxSig_lwl, // LRESULT fn(WPARAM, LPARAM)      ON_MESSAGE
};

struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // window message; WM_COMMAND for commands and control notifications
    UINT nCode;    // notification code (BN_CLICKED, or 0 for a plain command)
    UINT nID;      // command or control id
    UINT nLastID;  // last id of a range; equals nID for one id
    UINT nSig;     // AfxSig
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)(); // the base class's map; NULL ends the chain
    const AFX_MSGMAP_ENTRY* lpEntries;    // ends with an AfxSig_end entry
};

// The formatter cannot see that these macros build class members and a table: left as written.
// clang-format off
#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
    virtual const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }              \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                                \
    {                                                                                              \
        [[maybe_unused]] typedef theClass ThisClass;                                               \
        typedef baseClass TheBaseClass;                                                            \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                                          \
            { 0, 0, 0, 0, AfxSig_end, nullptr }                                                    \
        };                                                                                         \
        static const AFX_MSGMAP map = { &TheBaseClass::GetThisMessageMap, &entries[0] };           \
        return &map;                                                                               \
    }
// clang-format on

// A map stores every handler as AFX_PMSG and the dispatcher casts it back to the type it had,
// by its AfxSig; the static_cast in AFX_MAP_HANDLER checks the handler's signature.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
template <class T>
inline AFX_PMSG AfxToMapHandler(T pfn)
{
    return reinterpret_cast<AFX_PMSG>(pfn);
}
template <class T>
inline T AfxFromMapHandler(AFX_PMSG pfn)
{
    return reinterpret_cast<T>(pfn);
}
#pragma GCC diagnostic pop
#define AFX_MAP_HANDLER(type, fn) AfxToMapHandler(static_cast<type>(fn))

// clang-format off
// void memberFxn()
#define ON_COMMAND(id, memberFxn)                                                                  \
    { WM_COMMAND, 0, (UINT)(id), (UINT)(id), AfxSig_vv, static_cast<AFX_PMSG>(memberFxn) },
// void memberFxn()
#define ON_BN_CLICKED(id, memberFxn)                                                               \
    { WM_COMMAND, BN_CLICKED, (UINT)(id), (UINT)(id), AfxSig_vv, static_cast<AFX_PMSG>(memberFxn) },
// LRESULT memberFxn(WPARAM wParam, LPARAM lParam)
#define ON_MESSAGE(message, memberFxn)                                                             \
    { (message), 0, 0, 0, AfxSig_lwl, AFX_MAP_HANDLER(LRESULT (CWnd::*)(WPARAM, LPARAM), memberFxn) },
// void OnTimer(UINT_PTR nIDEvent)
#define ON_WM_TIMER()                                                                              \
    { WM_TIMER, 0, 0, 0, AfxSig_vup, AFX_MAP_HANDLER(void (CWnd::*)(UINT_PTR), &ThisClass::OnTimer) },
// void OnSysCommand(UINT nID, LPARAM lParam)
#define ON_WM_SYSCOMMAND()                                                                         \
    { WM_SYSCOMMAND, 0, 0, 0, AfxSig_vul,                                                          \
      AFX_MAP_HANDLER(void (CWnd::*)(UINT, LPARAM), &ThisClass::OnSysCommand) },
// void OnPaint()
#define ON_WM_PAINT()                                                                              \
    { WM_PAINT, 0, 0, 0, AfxSig_vv, AFX_MAP_HANDLER(void (CWnd::*)(), &ThisClass::OnPaint) },
// HCURSOR OnQueryDragIcon()
#define ON_WM_QUERYDRAGICON()                                                                      \
    { WM_QUERYDRAGICON, 0, 0, 0, AfxSig_hv,                                                        \
      AFX_MAP_HANDLER(HCURSOR (CWnd::*)(), &ThisClass::OnQueryDragIcon) },
// clang-format on

// ------------------------------------------------------------------------------------------------
// Simple value classes

// Text on the heap, as little of it as the program needs: a string resource, read as a C string.
class CString {
public:
    CString() : m_pszData(NULL) {}
    ~CString() { Empty(); }
    CString(const CString&) = delete;
    CString& operator=(const CString&) = delete;

    // Attributes
    BOOL IsEmpty() const { return m_pszData == NULL || m_pszData[0] == '\0'; }
    operator LPCSTR() const { return m_pszData != NULL ? m_pszData : ""; }

    // Operations
    // Loads string nID of the program's resources; FALSE (and empty) when there is none.
    BOOL LoadString(UINT nID);
    void Empty();

private:
    LPSTR m_pszData;
};

class CRect : public RECT {
public:
    CRect() { left = top = right = bottom = 0; }
    CRect(int l, int t, int r, int b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }

    // Attributes
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// ------------------------------------------------------------------------------------------------
// Drawing

class CDC {
public:
    HDC m_hDC;

    CDC() : m_hDC(NULL) {}
    virtual ~CDC() {}

    // Attributes
    HDC GetSafeHdc() const { return m_hDC; }

    // Operations
    BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }
};

// The device context of one WM_PAINT: BeginPaint on construction, EndPaint on destruction.
class CPaintDC : public CDC {
public:
    PAINTSTRUCT m_ps;

    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;

protected:
    HWND m_hWnd;
};

// ------------------------------------------------------------------------------------------------
// Menus

// A menu handle it does not own (the system menu belongs to its window).
class CMenu {
public:
    HMENU m_hMenu;

    CMenu() : m_hMenu(NULL) {}

    // Operations
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCSTR lpszNewItem = NULL)
    {
        return ::AppendMenuA(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
    }
};

// ------------------------------------------------------------------------------------------------
// Command targets and windows

class CCmdTarget {
public:
    virtual ~CCmdTarget() {}

    // Runs the handler of command nID with notification nCode (0 for a menu command or
    // accelerator, BN_CLICKED for a button); FALSE when this target has none.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // The first entry for nMessage (and, for WM_COMMAND, nCode and nID), from this class's map
    // outward through the base classes' maps.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const;
};

class CWnd : public CCmdTarget {
public:
    HWND m_hWnd;

    CWnd() : m_hWnd(NULL), m_pCurrentMsg(NULL) {}
    explicit CWnd(HWND hWnd) : m_hWnd(hWnd), m_pCurrentMsg(NULL) {}
    ~CWnd() override {}

    // Attributes
    DWORD GetStyle() const { return (DWORD)::GetWindowLongPtrA(m_hWnd, GWL_STYLE); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    void GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }

    // Operations
    // A message box owned by this window; a null caption takes the application's name.
    int MessageBox(LPCSTR lpszText, LPCSTR lpszCaption = NULL, UINT nType = MB_OK);
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    HWND SetActiveWindow() { return ::SetActiveWindow(m_hWnd); }
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer)
    {
        return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
    }
    BOOL KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }
    HICON SetIcon(HICON hIcon, BOOL bBigIcon)
    {
        return (HICON)::SendMessageA(m_hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, (LPARAM)hIcon);
    }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return ::SendMessageA(m_hWnd, message, wParam, lParam);
    }
    // The window's system menu, or NULL when it has none; valid until the next call on this
    // thread, as the library's temporary objects are.
    CMenu* GetSystemMenu(BOOL bRevert) const;
    // Centres the window over its owner, or over the work area when the owner is hidden or
    // minimised.
    void CenterWindow();

protected:
    // Default handlers: leave the message to the window's default processing.
    void OnTimer(UINT_PTR nIDEvent);
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();

    // What the dispatcher keeps of the message being handled: whether the handler asked for
    // default processing, and the message it interrupted (handlers nest through modal loops).
    struct CurrentMessage {
        BOOL bDefault; // a handler asked for default processing (Default)
        CurrentMessage* pPrevious;
    };

    // Leaves the message being handled to the window's default processing. Windows of this
    // library are dialogs, so that is the dialog manager's (DefDlgProc), which runs as soon as the
    // handler returns.
    LRESULT Default();

    // Runs the handler of the map for message; FALSE when there is none. WM_COMMAND goes to
    // OnCommand.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

    CurrentMessage* m_pCurrentMsg;

    friend class CDialog;
};

class CButton : public CWnd {
public:
    CButton() {}
};

// ------------------------------------------------------------------------------------------------
// Dialogs

// The context of one DoDataExchange call.
class CDataExchange {
public:
    BOOL m_bSaveAndValidate; // TRUE: controls to members; FALSE: members to controls
    CWnd* m_pDlgWnd;

    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
};

// Binds rControl to dialog item nIDC on the first exchange, only while rControl is still unbound.
// The control is attached, not subclassed: the program's control objects handle no messages.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = NULL);
    ~CDialog() override;

    // Operations
    // Runs the dialog on its template until EndDialog; returns the value given to EndDialog, or
    // -1 when the dialog could not be created.
    virtual INT_PTR DoModal();
    // Ends the modal loop with nResult. The window is hidden at once and destroyed when its loop
    // regains control (later, when this comes from a box's modal loop nested inside it).
    void EndDialog(int nResult);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Overridables
    virtual BOOL OnInitDialog();

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnOK();
    virtual void OnCancel();
    LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam);

    BOOL OnCmdMsg(UINT nID, int nCode) override;

    UINT m_nIDHelp; // help context offset: the template number
    LPCSTR m_lpszTemplateName;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

private:
    static INT_PTR CALLBACK DialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleInitDialog(HWND hDlg);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void RunModalLoop();
    static BOOL PreTranslateModal(MSG* pMsg);

    BOOL m_bContinueModal;
    int m_nModalResult;
};

// ------------------------------------------------------------------------------------------------
// The application

class CWinApp : public CCmdTarget {
public:
    // Registers the one application object; a null name is derived at start-up.
    explicit CWinApp(LPCSTR lpszAppName = NULL);
    ~CWinApp() override;

    // Attributes
    CWnd* m_pMainWnd; // owner of parentless windows; target of ID_HELP
    HINSTANCE m_hInstance;
    LPCSTR m_pszAppName;      // caption of message boxes that give none
    LPCSTR m_pszHelpFilePath; // the executable's path with ".HLP" for its extension

    // Overridables
    virtual BOOL InitInstance();
    virtual int Run();
    virtual int ExitInstance();
    // Asks the system help viewer for context dwData of the application's help file.
    virtual void WinHelp(DWORD_PTR dwData, UINT nCmd = HELP_CONTEXT);

    // Operations
    HICON LoadIcon(UINT nIDResource) const;
    // Asks for 3-D dialog controls: nothing to do on Windows 4.0 and later, where the system
    // draws dialogs in 3-D itself; there is no 3-D control library for earlier versions here.
    BOOL Enable3dControlsStatic();

    // Sets the instance, application name and help file path; called by AfxWinMain. (The
    // command line is not kept: the program ignores its arguments.)
    void InitApplication(HINSTANCE hInstance);

    // Command handlers
    void OnHelp();

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

private:
    char m_szAppName[MAX_PATH];
    char m_szHelpFilePath[MAX_PATH];
};

// ------------------------------------------------------------------------------------------------
// Global functions

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetResourceHandle();
// The library's hosting of ActiveX controls in dialogs. The program's dialogs hold none and no
// COM is involved anywhere, so there is nothing to enable.
void AfxEnableControlContainer();
// The library's entry: finds the application object, runs InitInstance, then Run or ExitInstance.
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
