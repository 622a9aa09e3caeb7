// Prints a table row by the names of its fields, for the PrintTo of a row
// type that has no name of its own: a failing row then shows
// "rows=9 columns=9 result=-6" where GoogleTest would print a byte dump.
// Each value is printed as GoogleTest prints it (texts quoted, wide texts
// as L"...", arrays and vectors in braces).
#pragma once

#include <gtest/gtest.h>

#include <ostream>

namespace rowprint {

inline void Fields(std::ostream*) {}

template <typename T, typename... Rest>
void Fields(std::ostream* os, const char* name, const T& value, const Rest&... rest) {
    *os << name << '=' << ::testing::PrintToString(value);
    if (sizeof...(rest) > 0) *os << ' ';
    Fields(os, rest...);
}

}  // namespace rowprint
