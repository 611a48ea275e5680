/*
 * Prints the broken promise to standard error, then aborts so the fuzzer keeps the input.
 */
#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>

namespace Fuzz {

void fail(const char* promise)
{
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

} // namespace Fuzz
