// appcore.cpp - the application object and the entry of the class-library stand-in.
#include "afxwin.h"

namespace {

// The one application object, registered by its constructor during static initialisation.
CWinApp* g_pApp = NULL;

// The executable's full path; an empty string when it cannot be had.
void ModulePath(char (&path)[MAX_PATH])
{
    DWORD length = ::GetModuleFileNameA(NULL, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        path[0] = '\0';
}

// Where the extension of the file name in path begins (its '.'), or the terminator.
char* FindExtension(char* path)
{
    char* dot = NULL;
    char* p = path;
    for (; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/')
            dot = NULL;
        else if (*p == '.')
            dot = p;
    }
    return dot != NULL ? dot : p;
}

} // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR lpszAppName)
    : m_pMainWnd(NULL), m_hInstance(NULL), m_pszAppName(lpszAppName), m_pszHelpFilePath(NULL), m_szAppName(),
      m_szHelpFilePath()
{
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    if (g_pApp == this)
        g_pApp = NULL;
}

void CWinApp::InitApplication(HINSTANCE hInstance)
{
    m_hInstance = hInstance;

    char path[MAX_PATH];
    ModulePath(path);

    // No name given: the application-title string, else the executable's name without extension.
    if (m_pszAppName == NULL) {
        if (::LoadStringA(hInstance, AFX_IDS_APP_TITLE, m_szAppName, MAX_PATH) == 0) {
            const char* base = path;
            for (const char* p = path; *p != '\0'; ++p) {
                if (*p == '\\' || *p == '/')
                    base = p + 1;
            }
            lstrcpynA(m_szAppName, base, MAX_PATH);
            *FindExtension(m_szAppName) = '\0';
        }
        m_pszAppName = m_szAppName;
    }

    // The help file is named like the executable, beside it, with the extension ".HLP".
    lstrcpynA(m_szHelpFilePath, path, MAX_PATH);
    char* extension = FindExtension(m_szHelpFilePath);
    if (extension - m_szHelpFilePath + 5 <= MAX_PATH - 1)
        lstrcpyA(extension, ".HLP");
    m_pszHelpFilePath = m_szHelpFilePath;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::Run()
{
    MSG msg;
    while (::GetMessageA(&msg, NULL, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return ExitInstance();
}

int CWinApp::ExitInstance()
{
    return 0;
}

HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nIDResource));
}

BOOL CWinApp::Enable3dControlsStatic()
{
    DWORD version = ::GetVersion();
    return LOBYTE(LOWORD(version)) >= 4;
}

void CWinApp::WinHelp(DWORD_PTR dwData, UINT nCmd)
{
    CWnd* pMainWnd = AfxGetMainWnd();
    ::WinHelpA(pMainWnd != NULL ? pMainWnd->m_hWnd : NULL, m_pszHelpFilePath, nCmd, dwData);
}

void CWinApp::OnHelp()
{
    // The active window names the help context: a dialog answers WM_COMMANDHELP with its
    // template's context; a window that does not answer passes the question to its owner.
    HWND hWnd = ::GetActiveWindow();
    if (hWnd == NULL && m_pMainWnd != NULL)
        hWnd = m_pMainWnd->m_hWnd;
    for (; hWnd != NULL; hWnd = ::GetWindow(hWnd, GW_OWNER)) {
        if (::SendMessageA(hWnd, WM_COMMANDHELP, 0, 0))
            return;
    }
    // Nobody has a context: open the help file's contents.
    WinHelp(0, HELP_CONTENTS);
}

// ------------------------------------------------------------------------------------------------
// Global functions

CWinApp* AfxGetApp()
{
    return g_pApp;
}

CWnd* AfxGetMainWnd()
{
    return g_pApp != NULL ? g_pApp->m_pMainWnd : NULL;
}

HINSTANCE AfxGetResourceHandle()
{
    if (g_pApp != NULL && g_pApp->m_hInstance != NULL)
        return g_pApp->m_hInstance;
    return ::GetModuleHandleA(NULL);
}

void AfxEnableControlContainer()
{
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    CWinApp* pApp = AfxGetApp();
    if (pApp == NULL)
        return -1;
    pApp->InitApplication(hInstance);
    // A program that does its work in InitInstance returns FALSE from it and ends here.
    if (!pApp->InitInstance())
        return pApp->ExitInstance();
    return pApp->Run();
}
