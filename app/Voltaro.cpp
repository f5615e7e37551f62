// Voltaro.cpp - the application object and start-up.
#include "Voltaro.h"

#include "CaptionRoom.h"
#include "VoltaroDlg.h"

BEGIN_MESSAGE_MAP(CVoltaroApp, CWinApp)
    // void OnHelp()
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

// No name: the library derives it from the executable's file name.
CVoltaroApp::CVoltaroApp()
{
}

CVoltaroApp::~CVoltaroApp()
{
}

// The one application object.
CVoltaroApp theApp;

BOOL CVoltaroApp::InitInstance()
{
    AfxEnableControlContainer();
    Enable3dControlsStatic();

    // Every message box of the program wide enough for its caption in a Linux desktop's title
    // bar (CaptionRoom.h); under Wine only.
    CaptionRoom room;
    CVoltaroDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    // The dialog has ended: no message pump of our own, the program ends.
    return FALSE;
}
