#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "channels/channel_header.h"
#include "channels/channel_path.h"
#include "channels/root_channel.h"
#include "fuzz/fuzz_entry.h"
#include "platform/kwclass/kw_string.h"

// Channel paths and names come from workspace, undo and clipboard scripts and from
// expressions: any bytes must resolve without reading past the text, only ever to a channel of
// the tree, and any name set on a channel must give a path that leads back to it.
namespace {

struct Tree {
  Tree() {
    root.InitHeader(nullptr, "Root", 1, true);
    layer.InitHeader(&root, "Layer", 1, true);
    gain.InitHeader(&layer, "Gain", 7, false);
    gain.SetRenamable(1, 0);
    value.InitHeader(&layer, "value", 2, false);
    other.InitHeader(&root, "Other", 2, true);
    leaf.InitHeader(&other, "leaf", 1, false);
    renamed.InitHeader(&other, "x", 2, false);
    named.InitHeader(&other, "y", 3, true);
  }

  std::vector<ChannelHeader*> All() {
    return {&root, &layer, &gain, &value, &other, &leaf, &renamed, &named};
  }

  ChannelHeader root, layer, gain, value, other, leaf, renamed, named;
};

ChannelHeader* Lookup(ChannelHeader* channel, uint32_t id) { return id % 2 ? channel : nullptr; }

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

// Splits the input at newlines into at most `count` pieces.
std::vector<std::string> Pieces(const uint8_t* data, size_t size, size_t count) {
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n' && pieces.size() < count) {
      pieces.emplace_back();
      continue;
    }
    pieces.back() += static_cast<char>(data[i]);
  }
  pieces.resize(count);
  return pieces;
}

void ResolveArbitraryPath(Tree& tree, const std::string& path, const std::string& alias,
                          const std::string& replacement) {
  const char* const aliases[] = {alias.c_str(), replacement.c_str(), nullptr};
  for (ChannelHeader* start : {static_cast<ChannelHeader*>(nullptr), &tree.root, &tree.gain,
                               &tree.other}) {
    // A view with no NUL after it: reading past its end would be caught by the sanitizer.
    std::vector<char> exact(path.begin(), path.end());
    const std::string_view view(exact.data(), exact.size());
    Check(InTree(tree, GetChannelFromPath(start, view, aliases, &tree.root, Lookup, nullptr)));
    Check(InTree(tree, GetChannelFromPath(start, view, nullptr, &tree.root, nullptr, Lookup)));
    // The root channel's own lookup, which scripts and expressions reach.
    Check(InTree(tree, FindRootPathChannel(&tree.root, start, view)));
  }
}

void RoundTripNames(Tree& tree, const std::string& folderName, const std::string& leafName) {
  tree.named.SetName(folderName.c_str());
  tree.leaf.SetName(leafName.c_str());
  tree.renamed.SetRenamable(1, 0);
  tree.renamed.SetName(leafName.c_str());
  tree.value.SetUseUniqueName(1);
  tree.value.SetName(leafName.c_str());
  std::string cleaned = leafName;
  ChannelHeader::RemoveInvalidChar(cleaned.data());
  for (ChannelHeader* to : tree.All()) {
    for (ChannelHeader* from : {static_cast<ChannelHeader*>(nullptr), &tree.root, &tree.gain,
                                &tree.leaf, &tree.named}) {
      for (int32_t byId : {0, 1}) {
        KWCString path;
        GetPathFromChannel(path, from, to, byId);
        Check(GetChannelFromPath(from, path.Get(), nullptr, &tree.root, nullptr, nullptr) == to);
      }
    }
  }
}

}  // namespace

VANDREL_FUZZ_TARGET(channel_path) {
  const std::vector<std::string> pieces = Pieces(data, size, 4);
  Tree tree;
  ResolveArbitraryPath(tree, pieces[0], pieces[1], pieces[2]);
  RoundTripNames(tree, pieces[0], pieces[3]);
  return 0;
}
