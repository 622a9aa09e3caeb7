// Test seam of the report writer. Only tests include this header; production
// code never calls it.
#pragma once

#include <ctime>
#include <functional>

namespace ReportWriterTesting {

// The clock the header's date line reads; tests pin it. An empty function
// restores the real clock.
void SetClock(std::function<time_t()> clock);

}  // namespace ReportWriterTesting
