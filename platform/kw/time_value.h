#pragma once

// A time: `value` frames at `rate` frames per second.
struct KWTimeValue {
  double value;
  double rate;
};
