#pragma once

// A boundary handler for tests (platform/kw/boundary.h): installed for its lifetime, it takes
// every failure at a boundary, as the interactive application's does, and records what the
// boundaries tell it.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kw/boundary.h"

class RecordingBoundaryHandler : public KWBoundaryHandler {
 public:
  RecordingBoundaryHandler() : previous_(SetBoundaryHandlerKW(this)) {}
  ~RecordingBoundaryHandler() override { SetBoundaryHandlerKW(previous_); }
  RecordingBoundaryHandler(const RecordingBoundaryHandler&) = delete;
  RecordingBoundaryHandler& operator=(const RecordingBoundaryHandler&) = delete;

  uint64_t EnterBoundary(KWBoundaryKind kind) override {
    kinds.push_back(kind);
    return open++;
  }
  void LeaveBoundary(uint64_t mark) override {
    left.push_back(mark);
    open = mark;
  }
  void BoundaryFailed(uint64_t mark, const KWBoundaryFailure& failure,
                      const std::string& command) override {
    failed.push_back(mark);
    commands.push_back(command);
    places.push_back(failure.place);
    failures.push_back(failure.kind);
    open = mark;
  }

  // The boundaries open; each mark is the number open before it.
  uint64_t open = 0;
  std::vector<KWBoundaryKind> kinds;
  std::vector<uint64_t> left;
  std::vector<uint64_t> failed;
  std::vector<std::string> commands;
  std::vector<std::string> places;
  std::vector<KWBoundaryFailure::Kind> failures;

 private:
  KWBoundaryHandler* previous_;
};
