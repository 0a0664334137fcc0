/*
 * Instantiates the fuzz-replay test macro from the support header for png_file.
 */
#include "tests/support/fuzz_replay.h"

VANDREL_FUZZ_REPLAY_TEST(png_file)
