#pragma once

#include <cstddef>
#include <cstdint>

// A fuzz target is written once as VANDREL_FUZZ_TARGET(topic) { ... data, size ... }.
// Built by the fuzz preset it becomes libFuzzer's entry point; linked into a test suite it is
// a plain function that the replay test runs over the topic's seed corpus.
#define VANDREL_FUZZ_ENTRY_NAME(topic) VandrelFuzz_##topic

#ifdef VANDREL_LIBFUZZER
#include <cstdlib>

#include "platform/kw/env.h"

// The targets read the build's application folder (Locale/, Data/, Host.key), wherever they
// are run from; VANDREL_APP_DIR chooses another, as it does for the application.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* chosen = std::getenv("VANDREL_APP_DIR");
  GetEnvKW().appFolder = chosen && *chosen ? chosen : VANDREL_FUZZ_APP_DIR;
  return 0;
}

// Fontconfig, set up by Qt's fonts, keeps a few hundred bytes it never frees: the only leak
// left out of the leak check, by the name of the library that makes it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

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
