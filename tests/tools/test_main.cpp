// The main of every GoogleTest program of ours. Output is unbuffered: under
// Wine it reaches ctest through a file, and a program that dies, or is
// killed, would otherwise lose all it had printed, leaving a failure that
// shows nothing of how far it got.
#include <gmock/gmock.h>

#include <cstdio>

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
