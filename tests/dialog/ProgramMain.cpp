// Entry of program_tests: the first argument after GoogleTest's own is the voltaro.exe to test
// (or the test command's stand-in, with which they must fail).
#include <gtest/gtest.h>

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
    g_programPath = WindowsPath(argv[1]);
    printf("program under test: %s\n", g_programPath.c_str());
    return RUN_ALL_TESTS();
}
