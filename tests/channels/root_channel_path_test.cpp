/*
 * Checks how FindRootPathChannel turns a text path into a node of a channel tree. A leading colon
 * starts at the root, leading slashes or backslashes climb towards it, and the rest is followed
 * child by child, by name or by id. The fixture builds one small tree, and the tests expect an
 * exact node or null.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "channels/channel_header.h"
#include "channels/root_channel.h"
#include "tests/channels/channel_tree.h"

namespace {

// root/Layer/{Gain[7] renamable, value ~12, Sub/{leaf}} and root/Other, made as the channel
// classes make them.
class RootPathTest : public ::testing::Test {
 protected:
  RootPathTest() {
    root = tree.Folder(nullptr, "root", 1);
    layer = tree.Folder(root, "Layer", 1);
    gain = tree.Add(layer, "Gain", 7);
    gain->SetRenamable(1, 0);
    value = tree.Add(layer, "value", 12);
    sub = tree.Folder(layer, "Sub", 13);
    leaf = tree.Add(sub, "leaf", 1);
    other = tree.Folder(root, "Other", 2);
  }

  ChannelHeader* Find(ChannelHeader* start, std::string_view path) {
    return FindRootPathChannel(root, start, path);
  }

  ChannelTree tree;
  ChannelHeader *root, *layer, *gain, *value, *sub, *leaf, *other;
};

TEST_F(RootPathTest, PrefixMovesUpOrToTheRoot) {
  for (ChannelHeader* start : {root, layer, sub, leaf, other}) {
    EXPECT_EQ(Find(start, ":Layer/Sub/leaf"), leaf);
    EXPECT_EQ(Find(start, ":"), root);
  }
  EXPECT_EQ(Find(leaf, "/leaf"), leaf);  // the parent's child
  EXPECT_EQ(Find(sub, "/Gain"), gain);
  EXPECT_EQ(Find(leaf, "//"), layer);
  // The literal holds three backslashes: the first climbs from Layer to the root, and the other
  // two have nowhere further to go.
  EXPECT_EQ(Find(layer, "\\\\\\"), root);  // stays at the topmost node
  EXPECT_EQ(Find(sub, ""), sub);
  EXPECT_EQ(Find(nullptr, ":Layer"), nullptr);
}

TEST_F(RootPathTest, MalformedPathsGiveNull) {
  struct Case {
    std::string path;
    const char* why;
  };
  // 4294967297 is 2^32 + 1 and would wrap to 1, the id of Layer. The length 12 in the last case
  // keeps the text behind the NUL, which would otherwise end the string at "Layer/va".
  const Case cases[] = {
      {"Layer//Sub", "empty component"},
      {"Layer/", "separator at the end"},
      {"Layer/Gain/x", "below a value channel"},
      {"Layer/gain", "names are case-sensitive"},
      {"Nothing", "no such child"},
      {"~99", "no such id"},
      {"~1a", "digits only: not 59"},
      {"~4294967297", "overflows 32 bits: not id 1"},
      {"Layer/~+12", "a sign is not a digit"},
      {std::string("Layer/va\0lue", 12), "embedded NUL"},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(root, c.path), nullptr) << c.why;
}

TEST_F(RootPathTest, ComponentsSelectById) {
  EXPECT_EQ(Find(root, "Layer/~12"), value);
  // The literal is split because a hex escape takes in all hex digits that follow; joined, the 12
  // would become part of the escape.
  EXPECT_EQ(Find(root, std::string("Layer/\x01") + "12"), value);
  // Ids repeat across levels: Layer and leaf both have 1, so each step searches only the children
  // of the node reached so far.
  EXPECT_EQ(Find(root, "~1/~13/~1"), leaf);
  EXPECT_EQ(Find(root, "Layer/Gain[7]"), gain);
  EXPECT_EQ(Find(root, "Layer/Renamed[7]"), gain);  // the id wins over the name
  EXPECT_EQ(Find(root, "Layer/Gain"), gain);
  EXPECT_EQ(Find(root, "Layer/value[12]"), nullptr);  // not renamable: the name must match
}

TEST_F(RootPathTest, InvalidIdsAreMatchedAsNames) {
  tree.Add(layer, "~1a", 40);
  ChannelHeader* zero = tree.Add(layer, "~0", 41);
  // The child's real id is 40, so only a comparison of the whole text with its name can find it.
  EXPECT_EQ(Find(root, "Layer/~1a")->GetID(), 40u);
  EXPECT_EQ(Find(root, "Layer/~0"), zero);
}

TEST_F(RootPathTest, LongComponentsNeedNoBuffer) {
  const std::string longName(5000, 'n');
  ChannelHeader* named = tree.Add(other, longName.c_str(), 3);
  EXPECT_EQ(Find(root, "Other/" + longName), named);
  EXPECT_EQ(Find(root, "Other/~" + std::string(5000, '9')), nullptr);
}

}  // namespace
