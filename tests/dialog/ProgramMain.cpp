// Entry of program_tests: the first argument after GoogleTest's own is the voltaro.exe to test,
// unless VOLTARO_PROGRAM names another program (the test command's stand-in, which must fail).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>

#include "WinTestSupport.h"

std::string g_programPath;

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: program_tests [gtest options] path\\to\\voltaro.exe\n");
        return 2;
    }
    const char* instead = getenv("VOLTARO_PROGRAM");
    g_programPath = WindowsPath(instead && *instead ? instead : argv[1]);
    if (instead && *instead)
        printf("program under test: %s (VOLTARO_PROGRAM)\n", g_programPath.c_str());
    return RUN_ALL_TESTS();
}
