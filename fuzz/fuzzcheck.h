#pragma once

// An invariant of a reader that the fuzz targets check on every input. A
// broken one ends the fuzz run with the input that broke it (fuzzfailure.cpp);
// the regression test turns it into a test failure instead. Unlike assert()
// it is checked in every build type.
[[noreturn]] void fuzzInvariantBroken(const char *condition, const char *file, int line);

#define FUZZ_CHECK(condition) ((condition) ? void() : fuzzInvariantBroken(#condition, __FILE__, __LINE__))
