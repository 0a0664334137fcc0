/*
 * Checks the string class: construction from null and from string ids, cutting at a character, raw
 * buffer access, formatting, appending and comparison. The buffer tests write through a plain
 * pointer, so the string must find its length again from the first NUL on later use. Comparison
 * has an unusual convention: non-zero means equal.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kw/strings.h"
#include "platform/kwclass/kw_string.h"

namespace {

TEST(KWCStringTest, EmptyStringsGiveEmptyTextNeverNull) {
  KWCString none;
  KWCString fromNull(static_cast<const char*>(nullptr));
  ASSERT_NE(none.Get(), nullptr);
  EXPECT_STREQ(none.Get(), "");
  EXPECT_STREQ(fromNull.Get(), "");
  EXPECT_TRUE(fromNull.IsEmpty());
}

TEST(KWCStringTest, TextOfStringId) {
  const char table[] = "990001 \"Render done\"\n";
  // The size leaves out the literal's closing NUL, and the result 1 matches the single entry in
  // the table.
  ASSERT_EQ(ParseStringTableKW(table, sizeof table - 1, "kwclass test"), 1);
  EXPECT_STREQ(KWCString(int32_t{990001}).Get(), "Render done");
  EXPECT_TRUE(KWCString(int32_t{990002}).IsEmpty());
}

TEST(KWCStringTest, LeftOfAndTrimAt) {
  struct Case {
    const char* text;
    char at;
    const char* left;
  };
  // The cut falls at the first match, so "a.b.c" gives "a"; without a match the whole text stays.
  const Case cases[] = {
      {"name.ext", '.', "name"}, {"a.b.c", '.', "a"}, {"plain", '.', "plain"},
      {".hidden", '.', ""},      {"", '.', ""},       {"trail.", '.', "trail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const KWCString text(c.text);
    EXPECT_STREQ(text.LeftOf(c.at).Get(), c.left);
    EXPECT_STREQ(text.Get(), c.text);  // LeftOf leaves the original alone
    // TrimAt changes the string it is called on, so it gets a copy of its own.
    KWCString trimmed(c.text);
    trimmed.TrimAt(c.at);
    EXPECT_STREQ(trimmed.Get(), c.left);
    EXPECT_EQ(trimmed.Length(), std::strlen(c.left));
  }
}

TEST(KWCStringTest, StringBufferTextEndsAtFirstNul) {
  KWCString text("old text");
  char* buffer = text.GetStringBuffer(4);
  EXPECT_STREQ(buffer, "old text");  // the current text is kept in the buffer
  // Eight bytes replace the eight characters of "old text". The NUL at index 3 ends the text, so
  // the later append must write there and not after "junk".
  std::memcpy(buffer, "new\0junk", 8);
  EXPECT_EQ(text.Length(), 3u);
  EXPECT_STREQ(text.Get(), "new");
  text += '!';
  EXPECT_STREQ(text.Get(), "new!");
}

TEST(KWCStringTest, StringBufferFilledToTheEndWithoutNul) {
  KWCString text;
  char* buffer = text.GetStringBuffer(5);
  std::memset(buffer, 'x', 5);  // the caller may use all n bytes; byte n stays the terminator
  text.ReleaseBuffer();
  EXPECT_STREQ(text.Get(), "xxxxx");
  KWCString copy(text);
  EXPECT_TRUE(copy == "xxxxx");
}

TEST(KWCStringTest, StringBufferSurvivesMoveAndCopy) {
  KWCString text;
  std::strcpy(text.GetStringBuffer(16), "abc");
  // No ReleaseBuffer came before the move, so the move itself must pick up text written through
  // the pointer.
  KWCString moved(std::move(text));
  EXPECT_STREQ(moved.Get(), "abc");
  EXPECT_TRUE(text.IsEmpty());
}

TEST(KWCStringTest, FormatAndAppend) {
  KWCString text;
  text.Format("%s %d of %d", "Frame", 3, 10);
  EXPECT_STREQ(text.Get(), "Frame 3 of 10");
  // The argument points into the string being replaced, so its text must be read before the old
  // buffer is overwritten or freed.
  text.Format("<%s>", text.Get());  // formatting from its own text
  EXPECT_STREQ(text.Get(), "<Frame 3 of 10>");
  text = "a";
  text += "bc";
  text += KWCString("d");
  text += 'e';
  EXPECT_STREQ(text.Get(), "abcde");
  text.Reset();
  EXPECT_TRUE(text.IsEmpty());
}

TEST(KWCStringTest, CompareAnswersNonZeroWhenEqual) {
  const KWCString text("Layer");
  // The reverse of strcmp: equal texts answer non-zero, different ones 0. Null compares as equal
  // to the empty string but not to "Layer".
  EXPECT_NE(text.Compare("Layer"), 0);
  EXPECT_EQ(text.Compare("layer"), 0);
  EXPECT_EQ(text.Compare("Layer2"), 0);
  EXPECT_EQ(text.Compare(nullptr), 0);
  EXPECT_NE(KWCString().Compare(nullptr), 0);
  EXPECT_NE(text.CompareNoCase("lAYER"), 0);
  EXPECT_EQ(text.CompareNoCase("Layers"), 0);
  // Only ASCII letters fold: Latin-1 bytes compare as they are.
  EXPECT_EQ(KWCString("\xC9").CompareNoCase("\xE9"), 0);
  EXPECT_TRUE(text == KWCString("Layer"));
  EXPECT_TRUE(text != "Other");
}

}  // namespace
