// The entry of the GUI test programs. Their one QApplication lives until the
// process ends, so the web engine's threads are still running when exit
// handlers and static destructors would run, and can crash the program after
// every test has passed. The results are printed by then: end at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(status);
}
