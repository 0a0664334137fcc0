#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

// Lowers this process's address-space limit to what it maps now and `room` bytes more, so the
// next mapping of any size fails the way it does when memory really runs short; `saved`
// receives the limit to put back with setrlimit. False when the limit could not be read or set.
inline bool TightenAddressSpace(rlimit* saved, size_t room) {
  if (getrlimit(RLIMIT_AS, saved) != 0)
    return false;
  size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  if (pages == 0)
    return false;
  rlimit tight = *saved;
  tight.rlim_cur = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + room;
  return setrlimit(RLIMIT_AS, &tight) == 0;
}
