#pragma once

// Infinity and not-a-number, as the tests feed them to the code under test.

#include <limits>

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
