// Query.cpp - query folding.
//
// Deliberately not <ctype.h>: tolower/toupper depend on the current locale, and the folding must
// match the dictionary's headwords byte for byte on every system.
#include "Query.h"

void NormalizeQuery(char* text)
{
    for (char* p = text; *p != '\0'; ++p) {
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
    }
    if (text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
}
