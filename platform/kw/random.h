#pragma once

#include <cstdint>

// Pseudo-random numbers in exactly 0..32767, the sequence of the linear congruential generator
// that the engine's stored results were made with. Algorithms that assume rand()'s range call
// these, never rand(): RAND_MAX differs between C libraries.

// The next value of the calling thread's generator (seed 1 until SRandKW).
int32_t RandKW();
// Restarts the calling thread's generator.
void SRandKW(uint32_t seed);

// The same generator as a value, for callers that need a stream of their own.
class KWRandom15 {
public:
  static constexpr int32_t kMax = 32767;

  explicit KWRandom15(uint32_t seed = 1) : state_(seed) {}
  void Seed(uint32_t seed) { state_ = seed; }
  int32_t Next() {
    // Unsigned arithmetic: the wrap-around is the algorithm.
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int32_t>((state_ >> 16) & 0x7fffu);
  }
  // Skips n values as n calls of Next would, in O(log n): the n-fold step is itself an affine
  // map, built by squaring. The state has period 2^32, so n counts modulo 2^32.
  void Discard(uint32_t n) {
    uint32_t mul = 1u, add = 0u;          // the map composed so far: s -> mul * s + add
    uint32_t stepMul = 214013u, stepAdd = 2531011u;  // the map of 2^k steps
    while (n != 0) {
      if (n & 1u) {
        mul *= stepMul;
        add = add * stepMul + stepAdd;
      }
      stepAdd = stepAdd * stepMul + stepAdd;
      stepMul *= stepMul;
      n >>= 1;
    }
    state_ = state_ * mul + add;
  }

private:
  uint32_t state_;
};
