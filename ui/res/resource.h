// resource.h - identifiers of Voltaro's resources and commands.
#pragma once

#define IDD_ABOUTBOX 100    // About box template
#define IDS_ABOUTBOX 101    // text of the About item in the system menu
#define IDD_MAIN_DIALOG 102 // main dialog template
#define IDR_MAINFRAME 128   // application icon

#define IDC_STOP 1000  // Stop button
#define IDC_START 1001 // Start button
#define IDC_HOWTO 1002 // "?" button

#define IDM_ABOUTBOX 0x0010 // system-menu command of the About item

#define ID_POLL_TIMER 101  // the clipboard poll timer
#define POLL_PERIOD_MS 200 // its period

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
