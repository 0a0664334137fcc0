#pragma once

// The values outside the finite numbers that the tests feed to the code under test.

#include <limits>

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
