// What a fuzz target does when the code under test breaks a promise that
// the sanitizers cannot see: it names the promise and aborts, which
// libFuzzer reports as a crash and keeps the input as its reproducer.
#pragma once

#include <cstdio>
#include <cstdlib>

#define QRV_FUZZ_CHECK(condition, promise)                                              \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "broken promise at %s:%d: %s\n", __FILE__, __LINE__, \
                         promise);                                                      \
            std::abort();                                                               \
        }                                                                               \
    } while (0)
