// Test seams of the single-instance component (QtSingleApplication.h). Only
// tests and the peer program they start include this header; production code
// never calls these.
#pragma once

namespace QtSingleApplicationTesting {

// The folder under which the per-user folder is made (must end with '/');
// null restores "/tmp/".
void SetFallbackBase(const char* base);

}  // namespace QtSingleApplicationTesting
