/*
 * Tests building a path from one channel to another and resolving such a path back to a channel. A
 * path may start with ':' for the root or with slashes that each go one level up; its components
 * are then names, ids written as ~n, or names with an id ending such as Gain[7]. The fixed tree
 * covers the special forms, along with aliases and the fallback and redirect callbacks. The last
 * test builds random trees from fixed seeds and checks that every path it builds leads back to its
 * target.
 */
#include "channels/channel_path.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "channels/channel_header.h"
#include "platform/kwclass/kw_string.h"
#include "tests/channels/channel_tree.h"

namespace {

std::string PathOf(const ChannelHeader* from, const ChannelHeader* to, int32_t byId = 0) {
  // The leftover text shows that the builder replaces the string instead of appending, even when
  // there is no target and the result is empty.
  KWCString out("stale");
  GetPathFromChannel(out, from, to, byId);
  return std::string(out.View());
}

// Root
//   A/ (1): x (3), Gain (7, renamable, not unique), sub/ (2): deep (1)
//   B/ (2): y (1)
//   a/b/ (3): q (1)
//   ~ (4), a\ (5), unnamed (6), ~12a (8), ~99999999999 (9), ~0 (10)
//   Empty/ (11)
class ChannelPaths : public ::testing::Test {
 protected:
  ChannelPaths() {
    root = tree.Folder(nullptr, "Root");
    a = tree.Folder(root, "A", 1);
    x = tree.Add(a, "x", 3);
    gain = tree.Add(a, "Gain", 7);
    // Renamable and not unique, so its name alone may not identify it and its path carries the id
    // as well.
    gain->SetRenamable(1, 0);
    sub = tree.Folder(a, "sub", 2);
    deep = tree.Add(sub, "deep", 1);
    b = tree.Folder(root, "B", 2);
    y = tree.Add(b, "y", 1);
    slashed = tree.Folder(root, "a/b", 3);
    q = tree.Add(slashed, "q", 1);
    tilde = tree.Add(root, "~", 4);
    backslash = tree.Add(root, "a\\", 5);
    unnamed = tree.Add(root, nullptr, 6);
    // With no name at all, the path has to use the id, giving ~6.
    unnamed->FreeName();
    notID = tree.Add(root, "~12a", 8);
    tooLong = tree.Add(root, "~99999999999", 9);
    zeroID = tree.Add(root, "~0", 10);
    empty = tree.Folder(root, "Empty", 11);
  }

  // Resolves against the fixture's root. Aliases and callbacks stay null unless a test passes
  // them.
  ChannelHeader* Find(ChannelHeader* start, const char* path,
                      const char* const* aliases = nullptr, ChannelLookupFunc fallback = nullptr,
                      ChannelLookupFunc redirect = nullptr) {
    return GetChannelFromPath(start, path, aliases, root, fallback, redirect);
  }

  ChannelTree tree;
  ChannelHeader *root, *a, *x, *gain, *sub, *deep, *b, *y, *slashed, *q, *tilde, *backslash,
      *unnamed, *notID, *tooLong, *zeroID, *empty;
};

TEST_F(ChannelPaths, Building) {
  struct Case {
    const ChannelHeader* from;
    const ChannelHeader* to;
    int32_t byId;
    const char* path;
  };
  const Case cases[] = {
      {nullptr, root, 0, ":"},
      {nullptr, x, 0, ":A/x"},
      {nullptr, x, 1, ":~1/~3"},
      {nullptr, gain, 0, ":A/Gain[7]"},
      {nullptr, q, 0, ":a\\/b/q"},
      {nullptr, unnamed, 0, ":~6"},
      {nullptr, tilde, 0, ":~"},
      {nullptr, backslash, 0, ":a\\"},
      {a, deep, 0, "sub/deep"},        // from an ancestor: no prefix
      {deep, a, 0, "//"},              // to an ancestor: only the way up
      {x, x, 0, ""},
      {x, y, 0, "//B/y"},              // across top-level folders: up to the root first
      {deep, y, 1, "///~2/~1"},
      {x, deep, 0, "/sub/deep"},
  };
  // Every case is checked both ways. From deep to y by id, three slashes climb through sub and A
  // to the root, then ~2 picks B and ~1 picks y.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PathOf(c.from, c.to, c.byId), c.path);
    ChannelHeader* start = const_cast<ChannelHeader*>(c.from);
    EXPECT_EQ(Find(start, c.path), c.to);
  }
  EXPECT_EQ(PathOf(x, nullptr), "");
}

TEST_F(ChannelPaths, FixedBufferTakesItsSize) {
  char buffer[8];
  // The path has 11 characters and needs 12 bytes with its end, so the call fails and leaves an
  // empty string, not a cut-off path.
  ASSERT_EQ(GetPathFromChannel(buffer, sizeof buffer, nullptr, deep, 0), 0);  // ":A/sub/deep"
  EXPECT_STREQ(buffer, "");
  ASSERT_EQ(GetPathFromChannel(buffer, 5, nullptr, x, 0), 1);  // ":A/x" and its end exactly
  EXPECT_STREQ(buffer, ":A/x");
  // One byte short is already a failure, since the terminating NUL has to fit too.
  EXPECT_EQ(GetPathFromChannel(buffer, 4, nullptr, x, 0), 0);
  EXPECT_EQ(GetPathFromChannel(buffer, sizeof buffer, nullptr, nullptr, 0), 0);
  EXPECT_EQ(GetPathFromChannel(nullptr, 8, nullptr, x, 0), 0);
}

TEST_F(ChannelPaths, Resolving) {
  struct Case {
    ChannelHeader* start;
    const char* path;
    ChannelHeader* expected;
  };
  // In "/:/A" the slash climbs from x to A, the colon jumps to the root, and A is looked up from
  // there. The literal with byte 1 is split because a hex escape would otherwise take in the digit
  // 3.
  const Case cases[] = {
      {x, "", x},
      {x, ":", root},
      {x, "/", a},
      {x, "/////", root},          // the way up stops at the root
      {x, "/:/A", a},
      {a, "Gain[7]", gain},
      {a, "Other[7]", gain},       // the id decides, whatever the name
      {a, "Gain", gain},           // without an id ending, the name
      {a, "Gain[8]", nullptr},
      {a, "x[3]", nullptr},        // only renamable channels take an id ending
      {a, "~3", x},
      {a, "\x01" "3", x},
      {root, "~", tilde},          // a lone '~' is a name
      {root, "a\\", backslash},    // a final '\' is a character
      {root, "~12a", notID},       // not an id: a name
      {root, "~99999999999", tooLong},
      {root, "~0", zeroID},
      {root, "a\\/b/q", q},
      {root, "a/b/q", nullptr},
      {root, "A//x", nullptr},     // empty component
      {root, "A/", nullptr},
      {root, "A/nope", nullptr},
      {root, "a", nullptr},        // names match exactly
      {nullptr, "A", nullptr},
      {nullptr, ":A", a},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Find(c.start, c.path), c.expected);
  }
  EXPECT_EQ(Find(root, nullptr), nullptr);
  // Without a root nothing resolves, even a path that starts from a given channel and has no
  // colon.
  EXPECT_EQ(GetChannelFromPath(root, "A", nullptr, nullptr, nullptr, nullptr), nullptr);
  // The text ends where the view ends, not at a NUL beyond it.
  EXPECT_EQ(GetChannelFromPath(root, std::string_view("A/xyz", 3), nullptr, root, nullptr,
                               nullptr),
            x);
  // Four characters make the path A/xy, and A has no child called xy.
  EXPECT_EQ(GetChannelFromPath(root, std::string_view("A/xyz", 4), nullptr, root, nullptr,
                               nullptr),
            nullptr);
}

TEST_F(ChannelPaths, AliasesFoldOnlyASCII) {
  ChannelHeader* accented = tree.Add(root, "\xC3\xA9t\xC3\xA9", 12);  // UTF-8 "été"
  // The table holds pairs of alias and real name and ends with a null pointer: LAYER stands for A.
  const char* const aliases[] = {"LAYER", "A", "summer", "\xC3\xA9t\xC3\xA9", nullptr};
  EXPECT_EQ(Find(root, "layer/x", aliases), x);
  EXPECT_EQ(Find(root, "SUMMER", aliases), accented);
  EXPECT_EQ(Find(root, "\xC3\xA9t\xC3\xA9", aliases), accented);
  EXPECT_EQ(Find(root, "\xC3\x89T\xC3\x89", aliases), nullptr);  // "ÉTÉ" is another name
}

// The callback gets no context argument, so its recorded calls and its answer live in globals.
// Each step must reset them, or entries from the previous one would be counted.
std::vector<std::pair<ChannelHeader*, uint32_t>> lookups;
ChannelHeader* redirectTarget = nullptr;

ChannelHeader* Record(ChannelHeader* channel, uint32_t id) {
  lookups.emplace_back(channel, id);
  return redirectTarget;
}

TEST_F(ChannelPaths, FallbackAndRedirectArguments) {
  lookups.clear();
  redirectTarget = nullptr;
  // The callback answers null here, so the lookup still fails, but the call is recorded.
  EXPECT_EQ(Find(a, "~99", nullptr, Record), nullptr);
  EXPECT_EQ(Find(empty, "~99", nullptr, Record), nullptr);
  EXPECT_EQ(Find(a, "nope", nullptr, Record), nullptr);  // names never fall back
  ASSERT_EQ(lookups.size(), 2u);
  EXPECT_EQ(lookups[0], std::make_pair(sub, 99u));  // the folder's last child
  // This folder has no children, so the folder itself is passed.
  EXPECT_EQ(lookups[1], std::make_pair(empty, 99u));

  lookups.clear();
  redirectTarget = y;
  // The redirect's answer wins even though ~3 exists under A and would give x.
  EXPECT_EQ(Find(x, "/~3", nullptr, nullptr, Record), y);
  EXPECT_EQ(Find(x, "/nope", nullptr, nullptr, Record), y);
  ASSERT_EQ(lookups.size(), 2u);
  EXPECT_EQ(lookups[0], std::make_pair(a, 3u));  // the channel the prefix reached
  // A component that is a name is passed with id 0.
  EXPECT_EQ(lookups[1], std::make_pair(a, 0u));

  lookups.clear();
  redirectTarget = nullptr;
  // A null answer from the redirect leaves the normal lookup in charge.
  EXPECT_EQ(Find(root, "A/x", nullptr, nullptr, Record), x);
  EXPECT_EQ(lookups.size(), 2u);  // asked for every component, with the base it started from
  EXPECT_EQ(lookups[1], std::make_pair(root, 0u));
}

// Read back as text, ":c" would jump to the root and "Gain[7]" would find the channel with id 7.
// The slash in "p/q" is escaped for folders but not for other channels. In these cases the builder
// writes the id instead of the name.
TEST_F(ChannelPaths, NamesThatWouldBeMisreadAreWrittenByID) {
  ChannelHeader* colon = tree.Folder(root, ":c", 20);
  ChannelHeader* inColon = tree.Add(colon, ":d", 1);
  ChannelHeader* numeric = tree.Add(root, "~4", 21);  // would name the channel "~" by id
  ChannelHeader* shadowed = tree.Add(a, "Gain[7]", 22);
  ChannelHeader* slash = tree.Add(root, "p/q", 23);
  EXPECT_EQ(PathOf(nullptr, colon), ":~20");
  EXPECT_EQ(PathOf(nullptr, inColon), ":~20/:d");  // only a first component is at risk
  EXPECT_EQ(PathOf(root, colon), "~20");
  EXPECT_EQ(PathOf(nullptr, numeric), ":~21");
  EXPECT_EQ(PathOf(nullptr, shadowed), ":A/~22");
  EXPECT_EQ(PathOf(nullptr, slash), ":~23");
  for (ChannelHeader* to : {colon, inColon, numeric, shadowed, slash}) {
    // The temporary string lives until the end of the whole expression, so its pointer is valid
    // during the lookup.
    EXPECT_EQ(Find(x, PathOf(x, to).c_str()), to);
  }
}

TEST_F(ChannelPaths, NoDepthOrLengthLimit) {
  const std::string longName(700, 'n');
  ChannelHeader* folder = a;
  // Each folder goes inside the previous one, giving 40 levels of 700 characters, over 28000 in
  // all.
  for (int level = 0; level < 40; ++level) {
    folder = tree.Folder(folder, longName.c_str(), 1);
  }
  const std::string path = PathOf(nullptr, folder);
  EXPECT_GT(path.size(), 40u * 700u);
  EXPECT_EQ(Find(y, path.c_str()), folder);
  // The way back needs 41 slashes, 40 to reach A and one more to the root, followed by B/y.
  EXPECT_EQ(Find(folder, PathOf(folder, y).c_str()), y);
}

// Names the path form can carry: escapable characters in folder names only, no '/' and no
// '\' before '"', '/' or '\' in other names, nothing starting with '~' or the byte 1.
std::string RandomName(std::mt19937& rng, bool folder) {
  // The two sets differ just in '/', which the path form can carry in folder names alone.
  static const std::string kFolderChars = "abcXYZ019 ()[]:.\"/\\~\x01\xC3\xA9-_";
  static const std::string kOtherChars = "abcXYZ019 ()[]:.\"\\~\x01\xC3\xA9-_";
  const std::string& chars = folder ? kFolderChars : kOtherChars;
  std::uniform_int_distribution<size_t> length(1, 6), pick(0, chars.size() - 1);
  std::string name;
  // The length is at least 1, so the first character tested below exists.
  for (size_t n = length(rng); name.size() < n;) name += chars[pick(rng)];
  while (name[0] == '~' || name[0] == '\x01') name[0] = 'k';
  if (!folder) {
    // Works from left to right and leaves a final backslash alone: three backslashes in a row
    // become two e's and a backslash.
    for (size_t i = 0; i + 1 < name.size(); ++i) {
      if (name[i] == '\\' && (name[i + 1] == '"' || name[i + 1] == '\\')) name[i] = 'e';
    }
  }
  return name;
}

// Grows a tree of 60 channels below a root. The same seed gives the same tree, so a failure can be
// repeated.
struct RandomTree {
  explicit RandomTree(uint32_t seed) : rng(seed) {
    root = tree.Folder(nullptr, "Root");
    // The root is listed before any channel is added, so there is a parent to pick and the size
    // minus one below cannot wrap around.
    folders.push_back(root);
    for (int i = 0; i < 60; ++i) AddOne();
  }

  void AddOne() {
    std::uniform_int_distribution<size_t> pickFolder(0, folders.size() - 1);
    ChannelHeader* parent = folders[pickFolder(rng)];
    const bool folder = rng() % 3 == 0;
    // Of the six kinds, 0 is unnamed, 1 is renamable, and 2 to 5 keep a unique name.
    const uint32_t kind = rng() % 6;
    ChannelHeader* c = folder ? tree.Folder(parent, "tmp") : tree.Add(parent, "tmp");
    if (kind == 0) {
      c->FreeName();  // unnamed
    } else if (kind == 1) {
      // Duplicates do no harm to the lookup, because the id ending decides which channel is meant.
      c->SetRenamable(1, 0);  // renamable, non-unique: duplicates allowed
      c->SetName(RandomName(rng, folder).c_str());
    } else {
      // Unique among the siblings: a taken name gets its counter.
      c->SetUseUniqueName(1);
      c->SetName(RandomName(rng, folder).c_str());
    }
    if (folder) folders.push_back(c);
    channels.push_back(c);
  }

  std::mt19937 rng;
  ChannelTree tree;
  ChannelHeader* root = nullptr;
  std::vector<ChannelHeader*> folders;
  std::vector<ChannelHeader*> channels;
};

TEST(ChannelPathProperty, BuiltPathsResolveBack) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    RandomTree t(seed);
    // Seeded apart from the tree's own generator, so the choice of channels does not repeat the
    // numbers that shaped the tree.
    std::mt19937 rng(seed * 7919u);
    std::uniform_int_distribution<size_t> pick(0, t.channels.size() - 1);
    for (int trial = 0; trial < 200; ++trial) {
      ChannelHeader* to = t.channels[pick(rng)];
      // The three starts cover a path from the root, a single component from the parent, and a way
      // up and across from a random channel.
      ChannelHeader* candidates[] = {nullptr, to->parent, t.channels[pick(rng)]};
      for (ChannelHeader* from : candidates) {
        for (int32_t byId : {0, 1}) {
          KWCString path;
          GetPathFromChannel(path, from, to, byId);
          SCOPED_TRACE(testing::Message() << "seed " << seed << " path '" << path.Get() << "'");
          EXPECT_EQ(GetChannelFromPath(from, path.Get(), nullptr, t.root, nullptr, nullptr), to);
        }
      }
    }
  }
}

}  // namespace
