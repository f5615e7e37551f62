// ScanCli.cpp - one dictionary lookup as a whole process, for timing it beside grep and cat.
//
//   scan_cli [--reference] DICTIONARY QUERY
//
// Opens the dictionary as the program's lookup does (binary, unbuffered, our own text-mode
// rules), runs the scan and prints the entry, or "Voce Non Trovata"; the exit status is 0 when an
// entry was found and 1 when none was, 2 on a usage error. With --reference the plain
// line-by-line reader answers instead of the block scan.
#include <stdio.h>
#include <string.h>

#include "DictScan.h"
#include "ReferenceScan.h"

int main(int argc, char** argv)
{
    int (*find)(FILE*, const char*, char*) = FindEntry;
    int first = 1;
    if (argc > 1 && strcmp(argv[1], "--reference") == 0) {
        find = ReferenceFindEntry;
        first = 2;
    }
    if (argc != first + 2) {
        fprintf(stderr, "usage: scan_cli [--reference] DICTIONARY QUERY\n");
        return 2;
    }
    static char line[LINE_BUFFER_SIZE];
    int found = 0;
    FILE* file = fopen(argv[first], "rb");
    if (file != NULL) {
        setvbuf(file, NULL, _IONBF, 0);
        found = find(file, argv[first + 1], line);
        fclose(file);
    }
    fputs(found ? line : "Voce Non Trovata\n", stdout);
    return found ? 0 : 1;
}
