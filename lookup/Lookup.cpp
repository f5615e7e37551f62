// Lookup.cpp - the dictionary lookup and its notices.
#include "Lookup.h"

#include <stdio.h>

#include "afxwin.h"

namespace {

const char kDictionaryName[] = "lem.voc";

} // namespace

void LookupEntry(const char* query, CWnd* owner)
{
    char line[LINE_BUFFER_SIZE];
    char caption[LINE_BUFFER_SIZE];
    bool found = false;

    // "rb" denies nobody read or write access (an editor may have the dictionary open), and the
    // text-mode rules are applied by our own reader. A folder of that name or a missing file
    // fails here or delivers nothing, and ends like a lookup without a match.
    FILE* file = fopen(kDictionaryName, "rb");
    if (file != NULL) {
        setvbuf(file, NULL, _IONBF, 0); // the reader buffers; don't copy every byte twice
        if (FindEntry(file, query, line)) {
            snprintf(caption, sizeof caption, "Traduci - %s", query);
            owner->MessageBox(line, caption, MB_ICONQUESTION);
            found = true;
        }
        fclose(file);
    }
    if (!found)
        owner->MessageBox("Voce Non Trovata", "Voltaro", MB_ICONERROR);
}
