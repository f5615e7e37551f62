// Lookup.h - looking a query up in "lem.voc" and telling the user.
#pragma once

#include "DictScan.h"

class CWnd;

// Shows the first line of "lem.voc" (current directory) that begins with query in a notice owned
// by owner, or the no-entry notice, and returns when the user has dismissed it. query is
// normalised, non-empty and at most 255 bytes. A found entry's file stays open, shared for reading
// and writing, until its notice is dismissed.
void LookupEntry(const char* query, CWnd* owner);
