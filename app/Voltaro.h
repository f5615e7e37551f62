// Voltaro.h - the application object.
//
// Classes: CVoltaroApp
#pragma once

#include "afxwin.h"

// All the work happens in InitInstance: it runs the main dialog and ends the program with it.
class CVoltaroApp : public CWinApp {
public:
    CVoltaroApp();
    ~CVoltaroApp() override;

protected:
    DECLARE_MESSAGE_MAP()

public:
    BOOL InitInstance() override;
};

extern CVoltaroApp theApp;
