#pragma once

#include <cstddef>
#include <cstdint>

// A fuzz target is written once as VANDREL_FUZZ_TARGET(topic) { ... data, size ... }.
// Built by the fuzz preset it becomes libFuzzer's entry point; linked into a test suite it is
// a plain function that the replay test runs over the topic's seed corpus.
#define VANDREL_FUZZ_ENTRY_NAME(topic) VandrelFuzz_##topic

#ifdef VANDREL_LIBFUZZER
#define VANDREL_FUZZ_TARGET(topic)                                                   \
  int VANDREL_FUZZ_ENTRY_NAME(topic)(const uint8_t* data, size_t size);              \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {          \
    return VANDREL_FUZZ_ENTRY_NAME(topic)(data, size);                               \
  }                                                                                  \
  int VANDREL_FUZZ_ENTRY_NAME(topic)(const uint8_t* data, size_t size)
#else
#define VANDREL_FUZZ_TARGET(topic) \
  int VANDREL_FUZZ_ENTRY_NAME(topic)(const uint8_t* data, size_t size)
#endif
