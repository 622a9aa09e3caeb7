// Runs a piece of test code in a forked child whose address space may grow
// only a little beyond the test process's: a decoder that allocates for a
// count from outside before checking it against the bytes it has fails
// there at once (std::bad_alloc), instead of taking gigabytes and seconds
// and still "refusing" the input in the end. Not usable under a sanitizer,
// whose shadow memory needs far more address space than any such bound.
#pragma once

#include <cstddef>
#include <functional>

namespace testenv {

enum class EBoundedResult {
    False,      // the code returned false
    True,       // the code returned true
    Allocated,  // an allocation failed: it asked for more than the margin
    Failed,     // the child could not be bounded, or ended otherwise (20 s at most)
};

EBoundedResult RunInBoundedAddressSpace(const std::function<bool()>& code, size_t marginBytes = size_t(256) << 20);

const char* BoundedResultText(EBoundedResult result);

}  // namespace testenv
