#include "fuzzcheck.h"

#include <cstdio>
#include <cstdlib>

// libFuzzer takes an abort for a finding and keeps the input as a crash file.
void fuzzInvariantBroken(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "Broken invariant: %s (%s:%d)\n", condition, file, line);
    std::abort();
}
