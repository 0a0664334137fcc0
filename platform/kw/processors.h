#pragma once

#include <cstdint>

// How many processors renders may use: the machine's processors when the application allows
// multiprocessing, else 1 (the application object sets the environment's count at start-up).
// Processing sections split their work into this many slices.
//
// The count can be replaced by a test double, so that the splitting is tested for any
// number of processors on any machine.
class KWProcessorCount {
 public:
  virtual ~KWProcessorCount() = default;
  virtual int32_t InUse() = 0;
};

// The installed count (at least 1); by default the environment's processors in use.
int32_t GetProcessorsInUseKW();

// Installs `count` (not owned; null puts the environment's count back) and answers the one
// that was installed (null for the environment's).
KWProcessorCount* SetProcessorCountKW(KWProcessorCount* count);
