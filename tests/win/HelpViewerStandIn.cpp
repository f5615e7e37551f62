// HelpViewerStandIn.cpp - the help viewer's stand-in window.
#include "HelpViewerStandIn.h"

namespace {

// Wine's WinHelp tags its WM_COPYDATA with this number; the data has the Windows 95 layout.
const ULONG_PTR kWineHelpMagic = 0xA1DE505;
// This header opens the copied block and takes 16 bytes with natural alignment (2+2+4+4+2+2).
// ofsFilename counts bytes from the start of the block.
struct WineHelpData {
    WORD size;
    WORD command;
    LONG data;
    LONG reserved;
    WORD ofsFilename;
    WORD ofsData;
};

} // namespace

HelpViewerStandIn::HelpViewerStandIn()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "MS_WINHELP";
    RegisterClassA(&wc); // fails harmlessly when a previous test registered it
    // The last argument comes back as lpCreateParams in WM_NCCREATE; that is how the static
    // WindowProc finds this object.
    m_hwnd = CreateWindowA("MS_WINHELP", "help viewer stand-in", WS_POPUP, 0, 0, 1, 1, NULL, NULL,
                           GetModuleHandleA(NULL), this);
}

HelpViewerStandIn::~HelpViewerStandIn()
{
    // The window keeps a raw pointer to this object, so it has to go before the members do.
    DestroyWindow(m_hwnd);
}

LRESULT CALLBACK HelpViewerStandIn::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        CREATESTRUCTA* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)create->lpCreateParams);
    }
    // This is still NULL for a message that arrives before WM_NCCREATE; such a message goes to
    // DefWindowProcA.
    HelpViewerStandIn* self = reinterpret_cast<HelpViewerStandIn*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (message == WM_COPYDATA && self != NULL) {
        const COPYDATASTRUCT* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // The size check comes before any field is read. A shorter block, or another tag, is not
        // recorded.
        if (copy->dwData == kWineHelpMagic && copy->cbData >= sizeof(WineHelpData)) {
            const WineHelpData* help = static_cast<const WineHelpData*>(copy->lpData);
            Request request;
            request.caller = (HWND)wParam;
            request.command = help->command;
            request.data = help->data;
            // Offset 0 leaves file empty.
            if (help->ofsFilename != 0 && help->ofsFilename < copy->cbData)
                request.file.assign(static_cast<const char*>(copy->lpData) + help->ofsFilename);
            self->m_requests.push_back(request);
            return TRUE;
        }
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
