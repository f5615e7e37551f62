// appmodul.cpp - WinMain, which hands over to AfxWinMain.
//
// Linked into the program as an object of its own (not from the library archive): the C runtime
// asks for WinMain only after the archives have been searched.
#include "afxwin.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow)
{
    return AfxWinMain(hInstance, hPrevInstance, lpCmdLine, nCmdShow);
}
