/*
 * Helpers shared by the channel tests. The tree class creates channel headers and owns them, so
 * tests can work with plain pointers as long as the tree lives. The recording operator keeps a log
 * of the trim and selection calls its channels make, and the switch class changes the global name
 * validation for one scope.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_header.h"
#include "document/operator.h"
#include "tests/support/test_operator.h"

// A channel tree for tests: owns its headers, which are set up as the channel classes do.
class ChannelTree {
 public:
  ChannelHeader* Add(ChannelHeader* parent, const char* name, uint32_t id = 0,
                     bool folder = false) {
    // Headers are held by pointer, so growing the vector does not move them and earlier results
    // stay valid.
    headers_.push_back(std::make_unique<ChannelHeader>());
    headers_.back()->InitHeader(parent, name, id, folder);
    return headers_.back().get();
  }
  ChannelHeader* Folder(ChannelHeader* parent, const char* name, uint32_t id = 0) {
    return Add(parent, name, id, true);
  }
  // A header not yet in any list, for the child-list operations.
  ChannelHeader* Loose(const char* name, uint32_t id) {
    headers_.push_back(std::make_unique<ChannelHeader>());
    headers_.back()->InitHeader(nullptr, name, id, false);
    return headers_.back().get();
  }

 private:
  std::vector<std::unique_ptr<ChannelHeader>> headers_;
};

inline std::vector<std::string> ChildNames(const ChannelHeader& folder) {
  std::vector<std::string> names;
  for (const ChannelHeader* c = folder.FirstChild(); c; c = c->NextSibling()) {
    // A std::string cannot be built from a null pointer, so an unnamed channel gets a placeholder.
    names.emplace_back(c->name ? c->name : "<null>");
  }
  return names;
}

// An operator that records what its channels ask of it.
class RecordingOperator : public TestOperatorBase {
 public:
  struct Selection {
    ChannelHeader* channel;
    uint32_t qualifier;
  };

  explicit RecordingOperator(uint32_t id = 1) : TestOperatorBase(id) {}

  int32_t GetTrimInfo(ChannelHeader* channel, TrimInfo* info) override {
    // The request is logged even when no output is wanted.
    trimAsked.push_back(channel);
    if (info) *info = trim;
    return 1;
  }
  void SetTrimInfo(ChannelHeader* channel, TrimInfo* info) override {
    trimSet.push_back(channel);
    // Stored in the same field that GetTrimInfo answers from, so a later query returns what was
    // set here.
    if (info) trim = *info;
  }
  void ChannelEntrySelected(ChannelHeader* channel, uint32_t qualifier) override {
    selections.push_back({channel, qualifier});
  }

  TrimInfo trim;
  std::vector<ChannelHeader*> trimAsked;
  std::vector<ChannelHeader*> trimSet;
  std::vector<Selection> selections;
};

// Restores the names-validation switch a test changes.
class ValidationSwitch {
 public:
  // The old value is read before the body changes it, so nested scopes unwind correctly.
  explicit ValidationSwitch(bool on) : saved_(ChannelHeader::IsNamesValidationEnable()) {
    ChannelHeader::SetNamesValidationEnable(on);
  }
  ValidationSwitch(const ValidationSwitch&) = delete;
  ValidationSwitch& operator=(const ValidationSwitch&) = delete;
  ~ValidationSwitch() { ChannelHeader::SetNamesValidationEnable(saved_); }

 private:
  bool saved_;
};
