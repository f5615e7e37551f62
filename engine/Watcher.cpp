// Watcher.cpp - the clipboard watcher.
//
// Re-entry: a notice is a modal loop that keeps delivering timer messages, so WatcherTick runs
// nested inside an earlier tick's notice. m_szLast is set before the lookup starts, so a nested
// tick sees no change unless the user has copied something else in the meantime.
#include "Watcher.h"

#include <string.h>

#include "ClipboardText.h"
#include "Lookup.h"
#include "afxwin.h"

namespace {

// One user-interface thread, so a plain counter suffices.
int g_openLookups = 0;

} // namespace

int OpenLookups()
{
    return g_openLookups;
}

void WatcherTick(WatchState& state, ClipboardSeen& seen, CWnd* window)
{
    // Too many notices open: leave the clipboard unread, so that the newest text is still new,
    // and looked up, at the first tick after a notice is dismissed.
    if (g_openLookups >= MAX_OPEN_LOOKUPS)
        return;

    // Skipping the read when nothing changed leaves m_szCurrent as the last read left it, equal to
    // m_szLast, so the tick goes on exactly as after reading the same text again. Until the
    // watcher is primed a tick records whatever is there, so it reads whatever the number says.
    if (!state.m_bPrimed)
        seen = ClipboardSeen();
    const ClipboardRead read = ReadClipboardTextIfChanged(state.m_szCurrent, QUERY_BUFFER_SIZE, seen);
    NormalizeQuery(state.m_szCurrent);

    if (strcmp(state.m_szCurrent, state.m_szLast) != 0 && state.m_szCurrent[0] != '\0' && state.m_bPrimed) {
        window->SetForegroundWindow();
        window->SetActiveWindow();
        strcpy(state.m_szLast, state.m_szCurrent);
        ++g_openLookups;
        LookupEntry(state.m_szLast, window);
        --g_openLookups;
    } else {
        // The first tick counts once its read has seen the clipboard, text or none. A read that met
        // the clipboard held open by another program (or by Wine's bridge from X11, right after a
        // change) delivered nothing, and priming on that would make the text that was there at
        // start look new at the next tick; the next tick tries again.
        if (read != ClipboardRead::Held)
            state.m_bPrimed = true;
        strcpy(state.m_szLast, state.m_szCurrent);
    }
}
