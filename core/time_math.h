#pragma once

// The two tolerances that routes and the time manager share when they compare frame rates and
// move a frame number from one rate to another.

// Two frame rates count as equal when they differ by at most this much, so that 29.97 and 30
// (NTSC footage in a 30 fps composition) keep their frame numbers.
inline constexpr double kFrameRateTolerance = 0.031;

// 1 when `a` and `b` count as the same frame rate.
bool SameFrameRateZP(double a, double b);

// `value` + 1e-7, replaced by its floor when its fractional part is at most 1.1e-7: a frame
// re-expressed at another rate lands on the whole frame it stands for, not just below it,
// while a time between frames keeps the small bias.
double BiasFrameZP(double value);

// `value` frames at `fromRate` as frames at `toRate`, biased and snapped as BiasFrameZP. A
// time whose rate is 0 or less has no length in seconds: its value comes back unchanged.
double ReexpressFrameZP(double value, double fromRate, double toRate);

// Seconds of `value` frames at `rate`; 0 when the rate is 0.
double FramesToSecondsZP(double value, double rate);
