// ScanCli.cpp - one dictionary lookup as a whole process, for timing it beside grep and cat.
//
//   scan_cli [--reference] [--time N] DICTIONARY QUERY          (N up to 1000)
//
// Opens the dictionary as the program's lookup does (binary, unbuffered, our own text-mode
// rules), runs the scan and prints the entry, or "Voce Non Trovata"; the exit status is 0 when an
// entry was found and 1 when none was, 2 on a usage error. With --reference the plain
// line-by-line reader answers instead of the block scan. With --time N the lookup (open, scan,
// close) runs N times more and the median time of one is printed on stderr: the same figure on
// Linux and, built for Windows, under Wine, without a process start in it.
// Only the C library, so that the process starts as lightly as grep's.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include "DictScan.h"
#include "ReferenceScan.h"

namespace {

typedef int (*FindFunction)(FILE*, const char*, char*);

char g_line[LINE_BUFFER_SIZE];
const int kMaxRepeat = 1000;
double g_ms[kMaxRepeat];

double NowMs()
{
#ifdef _WIN32
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
#else
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return 1000.0 * static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e6;
#endif
}

int CompareDoubles(const void* a, const void* b)
{
    const double x = *static_cast<const double*>(a);
    const double y = *static_cast<const double*>(b);
    return x < y ? -1 : x > y;
}

int Lookup(FindFunction find, const char* path, const char* query)
{
    int found = 0;
    FILE* file = fopen(path, "rb");
    if (file != NULL) {
        setvbuf(file, NULL, _IONBF, 0);
        found = find(file, query, g_line);
        fclose(file);
    }
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    FindFunction find = FindEntry;
    int repeat = 0;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] == '-'; ++arg) {
        if (strcmp(argv[arg], "--reference") == 0)
            find = ReferenceFindEntry;
        else if (strcmp(argv[arg], "--time") == 0 && arg + 1 < argc)
            repeat = atoi(argv[++arg]);
        else
            break;
    }
    if (argc != arg + 2 || repeat < 0 || repeat > kMaxRepeat) {
        fprintf(stderr, "usage: scan_cli [--reference] [--time N] DICTIONARY QUERY\n");
        return 2;
    }
    const char* path = argv[arg];
    const char* query = argv[arg + 1];

    const int found = Lookup(find, path, query);
    fputs(found ? g_line : "Voce Non Trovata\n", stdout);

    if (repeat > 0) {
        for (int i = 0; i < repeat; ++i) {
            const double start = NowMs();
            Lookup(find, path, query);
            g_ms[i] = NowMs() - start;
        }
        qsort(g_ms, static_cast<size_t>(repeat), sizeof g_ms[0], CompareDoubles);
        fprintf(stderr, "lookup: median %.2f ms, min %.2f ms, max %.2f ms over %d\n", g_ms[repeat / 2], g_ms[0],
                g_ms[repeat - 1], repeat);
    }
    return found ? 0 : 1;
}
