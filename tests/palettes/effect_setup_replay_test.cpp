/*
 * Registers the replay test for the effect_setup fuzz target.
 */
#include "tests/support/fuzz_replay.h"

VANDREL_FUZZ_REPLAY_TEST(effect_setup)
