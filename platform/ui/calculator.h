#pragma once

#include <cstdint>
#include <string>

// The modal numeric entry a double click on a number opens: one field holding `value`, limited
// to minimum .. maximum, with `decimals` digits after the point and `suffix` (a unit) after
// the number; OK and Cancel. An installed sink answers in its place (tests, scripted runs);
// without a user interface and without a sink the entry answers as a cancelled one. Main
// thread only.
struct KWCalculatorRequest {
  std::string title;
  double value = 0.0;
  double minimum = 0.0;
  double maximum = 0.0;
  int32_t decimals = 0;
  std::string suffix;
};

class KWCalculatorSink {
 public:
  virtual ~KWCalculatorSink() = default;
  // 1 with `value` set when the "user" confirmed, 0 for a cancel.
  virtual int32_t Answer(const KWCalculatorRequest& request, double& value) = 0;
};

// Installs `sink` (not owned; null removes it) and answers the previous one.
KWCalculatorSink* SetCalculatorSinkKW(KWCalculatorSink* sink);

// 1 when confirmed: `value` then holds the number entered, clamped to the limits (limits given
// the wrong way round are swapped; a number that is not finite is refused as a cancel). 0
// otherwise, `value` unchanged.
int32_t DisplayCalculatorKW(const KWCalculatorRequest& request, double* value);
