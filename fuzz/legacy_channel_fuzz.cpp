#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/legacy_channel_reader.h"
#include "fuzz/fuzz_entry.h"
#include "platform/kw/files.h"
#include "tests/support/test_operator.h"

// Legacy channel files come from anywhere: chunk after chunk of any bytes must read into a
// channel tree without a crash or undefined behaviour, every chunk must leave the file further
// on, every channel answered must be one of the tree, and the keys read must stay in frame
// order and evaluate. Each chunk is a selector byte (bit 0: keys or heading; bit 1: with a
// lookup; bit 2: with aliases), a length and a body.
namespace {

class FuzzOperator : public TestOperatorBase {
 public:
  FuzzOperator() : TestOperatorBase(1) {}
  void SetTrimInfo(ChannelHeader*, TrimInfo* info) override { trim = *info; }
  void SetThingEnableState(ChannelHeader*, int32_t state) override { enabled = state; }

  TrimInfo trim;
  int32_t enabled = 1;
};

class FuzzFolder : public ZPChannelFolder {
 public:
  FuzzFolder(ZPChannelFolder* parent, const char* name, bool supported)
      : ZPChannelFolder(parent, name, 0), supported_(supported) {
    SetGetEnableGadget(1);
    trimInfo = &trim;
  }
  bool IsEnableStateSupported() const override { return supported_; }
  void SetEnableState(int32_t state) override { enabled = state; }

  TrimInfo trim;
  int32_t enabled = 1;

 private:
  bool supported_;
};

// root/ Layer/ (x, y, z linked with y) Group/ (w), Other (value)
struct Tree {
  Tree() {
    info.min = -std::numeric_limits<double>::infinity();
    info.max = std::numeric_limits<double>::infinity();
    bounded.infoFlags = 0x1;
    bounded.min = -10.0;
    bounded.max = 10.0;
    y.Link(0);
    z.Link(0);
    root.SetOperators(&op);
  }

  std::vector<ChannelHeader*> All() { return {&root, &layer, &x, &y, &z, &group, &w, &other}; }

  FuzzOperator op;
  ChannelInfo info;
  ChannelInfo bounded;
  double values[5] = {};
  ZPChannelFolder root{nullptr, "root", 1};
  FuzzFolder layer{&root, "Layer", true};
  ZPChannel x{&layer, "x", &values[0], &info, 0, 1};
  ZPChannel y{&layer, "y", &values[1], &info, 0, 2};
  ZPChannel z{&layer, "z", &values[2], &bounded, 0, 3};
  FuzzFolder group{&layer, "Group", false};
  ZPChannel w{&group, "w", &values[3], &info, 0, 1};
  ZPChannel other{&root, "Other", &values[4], &bounded, 0, 2};
};

Tree* lookupTree = nullptr;

ChannelHeader* Lookup(ChannelHeader* channel, uint32_t id) {
  if (!channel) return nullptr;
  return id % 2 ? channel : (lookupTree ? &lookupTree->w : nullptr);
}

void Check(bool condition) {
  if (!condition) std::abort();
}

bool InTree(Tree& tree, ChannelHeader* channel) {
  if (!channel) return true;
  for (ChannelHeader* c : tree.All()) {
    if (c == channel) return true;
  }
  return false;
}

void CheckKeys(ChannelHeader* channel) {
  const ChannelData* previous = nullptr;
  for (MinNode* n = channel->keys.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
    const auto* key = static_cast<const ChannelData*>(n);
    Check(!previous || previous->frame < key->frame);
    Check(IsKnownInterpolation(key->interpolation));
    // A key's value came from a packed number: it packs again unless it is huge, and reads
    // back to itself up to the seven decimals kept.
    uint8_t buffer[kBCDMaxBytes];
    KWFile* file = OpenFileinMemoryKW(buffer, sizeof buffer, kwFileReadWrite);
    if (WriteBCD(file, key->value)) {
      double back = 0.0;
      SeekFileKW(file, 0, kwSeekSet);
      Check(ReadBCD(file, &back) > 0);
      Check(std::fabs(back - key->value) <= 1e-7 + std::fabs(key->value) * 1e-15);
    } else {
      Check(std::fabs(key->value) >= 1e100);
    }
    CloseFileKW(file);
    previous = key;
  }
  if (previous) {
    for (double frame : {-1e6, -1.5, 0.0, 2.25, 1e6}) GetChannelValue(channel, frame, 0);
  }
}

}  // namespace

VANDREL_FUZZ_TARGET(legacy_channel) {
  std::vector<uint8_t> bytes(data, data + size);
  KWFile* file = OpenFileinMemoryKW(bytes.data(), bytes.size(), kwFileRead);
  if (!file) return 0;
  Tree tree;
  lookupTree = &tree;
  const char* const aliases[] = {"Old", "Layer", "v", "x", nullptr};
  ChannelHeader* current = nullptr;
  int64_t position = 0;
  uint8_t selector = 0;
  int32_t length = 0;
  while (ReadFileKW(file, &selector, 1) && ReadLong(file, &length)) {
    ChannelLookupFunc lookup = (selector & 0x2) ? &Lookup : nullptr;
    const char* const* names = (selector & 0x4) ? aliases : nullptr;
    ChannelHeader* channel =
        (selector & 0x1)
            ? ReadChannel(file, length, &current, names, &tree.root, lookup)
            : ReadChannelHeading(file, length, &current, names, &tree.root, lookup);
    Check(InTree(tree, channel));
    Check(InTree(tree, current));
    if (channel && (selector & 0x1)) CheckKeys(channel);
    const int64_t after = SeekFileKW(file, 0, kwSeekCurrent);
    Check(after > position && after <= static_cast<int64_t>(bytes.size()));
    position = after;
  }
  lookupTree = nullptr;
  CloseFileKW(file);
  return 0;
}
