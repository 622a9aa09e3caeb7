// Test seam of the wide string class. Only tests include this header;
// production code never calls it.
#pragma once

namespace CAtlStringTesting {

// How many times the wide Format family has run the formatter so far (one
// pass per buffer size tried).
unsigned long WideFormatPasses();

}  // namespace CAtlStringTesting
