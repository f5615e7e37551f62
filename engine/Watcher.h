// Watcher.h - deciding, once per poll tick, whether the user has copied something new.
#pragma once

#include "ClipboardText.h"
#include "Query.h"

class CWnd;

// The watcher's whole memory; the main dialog holds it for its lifetime.
struct WatchState {
    char m_szCurrent[QUERY_BUFFER_SIZE]; // clipboard text of the latest tick, folded
    bool m_bPrimed;                      // a first tick has seen and recorded the clipboard
    char m_szLast[QUERY_BUFFER_SIZE];    // text last recorded or looked up

    WatchState() : m_szCurrent(), m_bPrimed(false), m_szLast() {}
};

// How many notices may be open at once. Every new copy while notices stay unanswered nests one
// more modal loop on the stack; past this many, ticks wait until a notice is dismissed.
constexpr int MAX_OPEN_LOOKUPS = 64;

// One poll tick: reads the clipboard, folds it, and looks a new non-empty text up, with window
// brought to the front and owning the notice. Returns when that notice has been dismissed.
// seen belongs beside state: the clipboard is read only when its sequence number has moved since
// the read recorded there (and always until a first tick has seen the clipboard), so an idle
// watcher never opens it.
void WatcherTick(WatchState& state, ClipboardSeen& seen, CWnd* window);

// Lookups whose notice is open right now (nested ticks count one each).
int OpenLookups();
