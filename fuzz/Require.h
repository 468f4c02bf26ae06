#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the fuzzer with the property a harness found broken.
inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}
