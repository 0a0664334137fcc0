/*
 * Pins down how script text is split into commands and tokens, and how tokens become numbers,
 * flags, file names, channels, GUIDs and pixels. The usual order is FindBeginning, then reads
 * until one finds nothing, then NextLine, which skips whatever is left of the current line. A
 * read's result mostly says whether a token was there, not whether it made sense; a malformed
 * number is consumed and gives zero. Most tests read from a buffer of exactly the text's length,
 * and the larger ones compare the reader with a plain split or with a second reader in lockstep.
 * The last tests cover the table of command words and the in-place letter shift.
 */
#include "document/chunk_reader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "document/token_command.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/files.h"
#include "platform/kwclass/guid.h"
#include "tests/support/bitmap_ptr.h"

namespace {

// A reader over an exact copy of the text with no NUL after it, so that AddressSanitizer sees
// any read past the end.
struct Text {
  explicit Text(std::string_view text) : bytes(text.begin(), text.end()) {}
  ZPChunkReader Reader() const {
    // An empty vector may return a null data pointer, so an empty literal stands in and the reader
    // gets a valid pointer with length 0. The reader is handed the address of these bytes, so the
    // Text has to outlive it.
    return ZPChunkReader(bytes.empty() ? "" : bytes.data(), static_cast<int64_t>(bytes.size()),
                         nullptr);
  }
  std::vector<char> bytes;
};

// The result code is dropped, so a line with no token left and an empty quoted token both come
// back as an empty string.
std::string NextString(ZPChunkReader& reader) {
  std::string out;
  reader.NextString(out);
  return out;
}

// Every command word of the text, as the interpreter sees them.
std::vector<std::string> Commands(std::string_view text) {
  Text bytes(text);
  ZPChunkReader reader = bytes.Reader();
  std::vector<std::string> words;
  // Only the command word of each line is read, so NextLine has to skip the unread arguments by
  // itself.
  for (int32_t more = reader.FindBeginning(); more; more = reader.NextLine())
    words.push_back(NextString(reader));
  return words;
}

TEST(ChunkReader, TypedReadsAfterTheCommandWord) {
  Text text("Cmd \"two words\" 1.5 on\r\nNext");
  ZPChunkReader reader = text.Reader();
  ASSERT_EQ(reader.FindBeginning(), 1);
  EXPECT_EQ(NextString(reader), "Cmd");
  EXPECT_EQ(NextString(reader), "two words");
  double real = 0;
  EXPECT_EQ(reader.NextDouble(&real), 1);
  EXPECT_EQ(real, 1.5);
  int32_t flag = 0;
  EXPECT_EQ(reader.NextBool(&flag), 1);
  EXPECT_EQ(flag, 1);
  // When the line has no more tokens, the overloads differ: a std::string keeps its old content,
  // while a character buffer is emptied.
  std::string rest = "kept";
  EXPECT_EQ(reader.NextString(rest), 0);
  EXPECT_EQ(rest, "kept");
  char buffer[8] = "x";
  EXPECT_EQ(reader.NextString(buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "");
  ASSERT_EQ(reader.NextLine(), 1);
  // The KWCString overload appends to what is there instead of replacing it.
  KWCString appended("a ");
  EXPECT_EQ(reader.NextString(appended), 1);
  EXPECT_STREQ(appended.Get(), "a Next");
  EXPECT_EQ(reader.NextLine(), 0);
}

TEST(ChunkReader, QuotedTokens) {
  struct Case {
    const char* text;
    const char* token;
  };
  // Inside quotes a star escapes only a quote or another star; before any other character, or at
  // the end of the text, it is kept. A quote in the middle of a bare token is an ordinary
  // character, and an unclosed quote runs to the end of the text.
  const Case cases[] = {
      {R"("say *"hi*" **")", "say \"hi\" *"},
      {R"("a*b")", "a*b"},
      {R"("ends*)", "ends*"},
      {R"("open at the end)", "open at the end"},
      {R"("")", ""},
      {R"(bare"quote*)", "bare\"quote*"},
      {"\"caf\xc3\xa9 \x01\"", "caf\xc3\xa9 \x01"},
  };
  for (const Case& c : cases) {
    Text text(c.text);
    ZPChunkReader reader = text.Reader();
    std::string token;
    EXPECT_EQ(reader.NextString(token), 1) << c.text;
    EXPECT_EQ(token, c.token) << c.text;
  }
}

TEST(ChunkReader, LineEndsInsideQuotesBelongToTheToken) {
  Text text("Expr \"a\r\nb\" tail\r\nNext 1\rLast\n");
  ZPChunkReader reader = text.Reader();
  ASSERT_EQ(reader.FindBeginning(), 1);
  EXPECT_EQ(NextString(reader), "Expr");
  EXPECT_EQ(NextString(reader), "a\r\nb");
  // The line on which the token ended is skipped, not the one on which it began.
  ASSERT_EQ(reader.NextLine(), 1);
  EXPECT_EQ(NextString(reader), "Next");
  // A lone CR ends a line just as LF and CR LF do. The LF after "Last" starts no further command,
  // so the following NextLine answers 0.
  ASSERT_EQ(reader.NextLine(), 1);
  EXPECT_EQ(NextString(reader), "Last");
  EXPECT_EQ(reader.NextLine(), 0);
}

TEST(ChunkReader, CommandsSkipIndentBlankLinesAndComments) {
  EXPECT_EQ(Commands("\t\tA 1\t\t// trailing\r\n\r\n// comment\r\n  \n\tB // x\r\nC\rD"),
            (std::vector<std::string>{"A", "B", "C", "D"}));
  // "//" counts only at a command position; control bytes and bytes from 0x80 start nothing.
  EXPECT_EQ(Commands("\x01\x80\xff  x//y\n/z"), (std::vector<std::string>{"x//y", "/z"}));
  EXPECT_EQ(Commands("// only a comment"), std::vector<std::string>{});
  // Many comment lines in a row must not deepen the stack.
  std::string comments;
  for (int i = 0; i < 200000; ++i) comments += "//\n";
  EXPECT_EQ(Commands(comments + "End"), std::vector<std::string>{"End"});
}

// Tokens of every length up to 40 behind runs of up to 70 blanks, on LF and CR LF lines, so
// that tokens and blank runs start and end at every place of the scanned blocks, and the text
// ends inside one: read with fixed buffers of several sizes and as strings, each line gives
// the plain split of its words, and nothing is read past the end.
TEST(ChunkReader, TokensAnywhereInTheTextReadAsThePlainSplitOfTheirLine) {
  // The fixed seed makes every run read the same words. With an odd multiplier and an odd
  // increment the lowest bit of the state simply alternates, so the shift by 8 drops the weak low
  // bits before the remainder is taken.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  std::string text;
  std::vector<std::vector<std::string>> lines;
  for (int32_t line = 0; line < 400; ++line) {
    std::vector<std::string> words;
    const uint32_t count = 1 + next(9);
    for (uint32_t w = 0; w < count; ++w) {
      // The first word may have no indent at all, but later words get at least one blank, or two
      // words would run together and the expected split would be wrong.
      text.append(w == 0 ? next(3) : 1 + (next(4) == 0 ? next(70) : next(3)),
                  next(2) ? ' ' : '\t');
      std::string word;
      const uint32_t length = 1 + (next(5) == 0 ? next(40) : next(12));
      // Only capital letters are used, so no quote, star or slash can give a word a special
      // meaning, and a split at blanks is the right answer.
      for (uint32_t k = 0; k < length; ++k) word += static_cast<char>('A' + next(26));
      text += word;
      words.push_back(word);
    }
    text += next(2) ? "\r\n" : "\n";
    lines.push_back(words);
  }
  text.pop_back();  // the text ends in its last line
  if (text.back() == '\r') text.pop_back();
  const Text bytes(text);
  // Size 0 stands for the std::string overload. The other sizes leave room for 16, 32 and 1023
  // characters before the NUL.
  for (const int64_t size : {int64_t{17}, int64_t{33}, int64_t{1024}, int64_t{0}}) {
    ZPChunkReader reader = bytes.Reader();
    size_t line = 0;
    for (int32_t more = reader.FindBeginning(); more; more = reader.NextLine(), ++line) {
      ASSERT_LT(line, lines.size());
      std::vector<std::string> words;
      // This is a copy because it is shortened to suit each buffer. A word of 40 letters read into
      // 17 bytes is expected as its first 16, and the other 24 must not turn up as a further word.
      std::vector<std::string> want = lines[line];
      if (size == 0) {
        for (std::string word; reader.NextString(word); word.clear()) words.push_back(word);
      } else {
        std::vector<char> buffer(static_cast<size_t>(size));
        while (reader.NextString(buffer.data(), size)) words.emplace_back(buffer.data());
        // The buffer holds size - 1 bytes of a longer word.
        for (std::string& word : want)
          if (static_cast<int64_t>(word.size()) >= size) word.resize(static_cast<size_t>(size - 1));
      }
      EXPECT_EQ(words, want) << "line " << line << ", buffer " << size;
    }
    // Without this check a reader that stopped early would pass, since the loop compares only the
    // lines it reaches.
    EXPECT_EQ(line, lines.size()) << "buffer " << size;
  }
}

// Lines read through the token table (NextString into a buffer of 1024 bytes, NextLong) against
// the same lines read one search at a time (NextString into a std::string), in lockstep: every
// result, every token and every cursor position must agree. The cases shift across the
// 64-byte windows and the 1024-byte blocks of the classified text, and some of them move the
// cursor behind the table's back (NextData, GetRestOfLine, NextBareString).
TEST(ChunkReader, TableReadsMatchTheGeneralPath) {
  // Seventy letters are longer than a 64-byte window, so this word crosses a window boundary at
  // every shift.
  const std::string longWord(70, 'w');
  // The line has 46 tokens in 167 bytes, so it always touches at least three windows.
  const std::string manyTokens = [] {
    std::string line = "Keys";
    for (int i = 0; i < 45; ++i) line += " " + std::to_string(i * 7);
    return line;
  }();
  // The case with a NUL inside passes its length, since a string built from the bare literal would
  // end at that NUL.
  const std::string cases[] = {
      "Cmd a bb ccc\r\nNext 1 2\r\n",
      "A\r\n\r\n\r\nB x\n\nC y\rD z",
      "\t\tSetChannelKeys Transform/Position0 0 12.5 10 7.25\r\n\t\tResetChannel p 0.5 on 0 0\r\n",
      "Name \"two words\" after \"a*\"b**\" tail\r\nNext",
      "Expr on \"line one\r\nline two\r\n\"\t\t// expr\r\nNext",
      "Bare a\"b c\"d \"open at the end",
      "Long " + longWord + " x " + longWord + longWord + "\r\nNext",
      "Path Transform/Position0123456789abcdef x Transform/Position0123456789abcdefg y",
      manyTokens + "\r\n" + manyTokens + " \"q\" z\r\nEnd",
      "Trailing blanks   \t \r\nNext   ",
      "// comment\r\nCmd a // not a comment\r\n  // another\r\nLast",
      std::string("Nul a\0b c\r\nNext", 16),
      "Ends in a tok",
      "Ends in a blank ",
  };
  // Each move is made once per line, after the command word. With kNone nothing but token reads
  // moves the cursor within a line.
  enum Move { kNone, kData, kRest, kBare };
  int checked = 0;
  for (const std::string& body : cases) {
    for (const size_t shift : {0, 1, 5, 31, 33, 47, 60, 63, 64, 65, 1000, 1013, 1020, 1023, 1024}) {
      for (const Move move : {kNone, kData, kRest, kBare}) {
        // A filler line moves the case across the windows and the blocks.
        std::string text;
        // The filler is shift + 1 bytes long with its line end, so a shift of 63 starts the case
        // exactly at byte 64 and a shift of 1023 at byte 1024. It is a command line of its own and
        // is compared like the others.
        if (shift > 0) text = "F" + std::string(shift - 1, ' ') + "\n";
        text += body;
        const Text bytes(text);
        ZPChunkReader table = bytes.Reader();
        ZPChunkReader general = bytes.Reader();
        const std::string where = "case \"" + body.substr(0, 24) + "\" shift " +
                                  std::to_string(shift) + " move " + std::to_string(move);
        int32_t moreTable = table.FindBeginning();
        int32_t moreGeneral = general.FindBeginning();
        // The limits on lines and reads end the test even if a reader stops advancing. The longest
        // line has 48 tokens, so 60 reads are enough to reach its end.
        for (int line = 0; line < 200; ++line) {
          ASSERT_EQ(moreTable, moreGeneral) << where << " line " << line;
          if (!moreTable) break;
          for (int read = 0; read < 60; ++read) {
            if (read == 1 && move != kNone) {
              char rest[8];
              switch (move) {
                case kData:
                  // Both readers run over the same bytes, so the returned pointers themselves can
                  // be compared.
                  EXPECT_EQ(table.NextData(3), general.NextData(3)) << where;
                  break;
                case kRest:
                  // Both calls write to the same small buffer, so only the result codes are
                  // compared here; the cursor check below covers how much was consumed.
                  EXPECT_EQ(table.GetRestOfLine(rest, 2), general.GetRestOfLine(rest, 2)) << where;
                  break;
                default:
                  EXPECT_EQ(table.NextBareString(rest, sizeof rest),
                            general.NextBareString(rest, sizeof rest))
                      << where;
                  break;
              }
              ASSERT_EQ(table.BytesLeft(), general.BytesLeft()) << where;
            }
            // The buffer starts with other content so that a read that finds nothing has to empty
            // it to match the untouched, empty token.
            char buffer[1024] = "x";
            std::string token;
            int32_t foundTable = 0;
            // Reads 2, 5, 8 and so on go through NextLong, so numbers and strings alternate within
            // one line.
            if (read % 3 == 2) {
              // Numbers come from the table as well; the general path reads them as text.
              int32_t value = 0;
              foundTable = table.NextLong(&value);
              const int32_t foundGeneral = general.NextString(token);
              int32_t expected = 0;
              if (foundGeneral) {
                // The token's text goes through a fresh reader to get the number it should give. A
                // token with a blank came from quotes and would be split on this second pass, so
                // its value is not compared.
                Text number(token);
                ZPChunkReader reread = number.Reader();
                reread.NextLong(&expected);
              }
              EXPECT_EQ(foundTable, foundGeneral) << where << " line " << line << " read " << read;
              if (foundTable && token.find(' ') == std::string::npos) {
                EXPECT_EQ(value, expected) << where << " line " << line << " token " << token;
              }
            } else {
              foundTable = table.NextString(buffer, sizeof buffer);
              const int32_t foundGeneral = general.NextString(token);
              EXPECT_EQ(foundTable, foundGeneral) << where << " line " << line << " read " << read;
              EXPECT_EQ(std::string(buffer), token)
                  << where << " line " << line << " read " << read;
            }
            // Stopping here matters, because once the cursors differ every later comparison in
            // this case would fail as well.
            ASSERT_EQ(table.BytesLeft(), general.BytesLeft())
                << where << " line " << line << " read " << read;
            ++checked;
            if (!foundTable) break;
          }
          moreTable = table.NextLine();
          moreGeneral = general.NextLine();
        }
      }
    }
  }
  // This guards against the loops ending early and the test passing without having compared
  // anything.
  EXPECT_GT(checked, 1000);
}

TEST(ChunkReader, Integers) {
  struct Case {
    const char* token;
    uint32_t value;
  };
  // A number ends at the first character that does not fit: "12abc" gives 12 and "1.5" gives 1. A
  // minus wraps into the unsigned range, so -7 is 0xfffffff9. A sign before a hexadecimal prefix
  // is not supported: "-0x5" stops at the x and gives 0.
  const Case cases[] = {
      {"0x1F", 31},
      {"0X1f", 31},
      {"-7", 0xfffffff9u},
      {"word", 0},
      {"12abc", 12},
      {"1.5", 1},
      {"+5", 5},
      {"-1", 0xffffffffu},
      {"0xffffffff", 0xffffffffu},
      {"0x", 0},
      {"2147483647", 2147483647u},
      {"4294967296", 0},
      {"-0x5", 0},
  };
  for (const Case& c : cases) {
    // The blank after the token lets the scan end on a separator. The "-7" further down ends with
    // the text instead.
    Text text(std::string(c.token) + " ");
    ZPChunkReader reader = text.Reader();
    uint32_t value = 99;
    EXPECT_EQ(reader.NextLong(&value), 1) << c.token;
    EXPECT_EQ(value, c.value) << c.token;
  }
  Text text("-7");
  ZPChunkReader reader = text.Reader();
  int32_t value = 0;
  EXPECT_EQ(reader.NextLong(&value), 1);
  EXPECT_EQ(value, -7);
  EXPECT_EQ(reader.NextLong(&value), 0);
  // A read that finds no token still stores 0, replacing the earlier -7.
  EXPECT_EQ(value, 0);
}

TEST(ChunkReader, RealsAndBooleans) {
  struct RealCase {
    const char* token;
    double value;
  };
  // The longest numeric beginning counts, so "-2e3x" gives -2000, and a word with none gives 0.
  // Starting from 9 shows that the zero is really stored.
  for (const RealCase& c : {RealCase{"1.5", 1.5}, RealCase{"-2e3x", -2000.0}, RealCase{"abc", 0.0},
                            RealCase{"+.25", 0.25}}) {
    Text text(c.token);
    ZPChunkReader reader = text.Reader();
    double value = 9;
    EXPECT_EQ(reader.NextDouble(&value), 1) << c.token;
    EXPECT_EQ(value, c.value) << c.token;
  }
  struct BoolCase {
    const char* token;
    int32_t value;
  };
  // Letter case does not matter and the beginning of a word decides: "One" reads as on and
  // "Offset" as off. An unknown word such as "maybe" is consumed and gives 0.
  for (const BoolCase& c :
       {BoolCase{"on", 1}, BoolCase{"OFF", 0}, BoolCase{"One", 1}, BoolCase{"Offset", 0},
        BoolCase{"10", 1}, BoolCase{"yes", 1}, BoolCase{"TRUE", 1}, BoolCase{"nope", 0},
        BoolCase{"maybe", 0}, BoolCase{"1", 1}}) {
    Text text(c.token);
    ZPChunkReader reader = text.Reader();
    int32_t value = 7;
    EXPECT_EQ(reader.NextBool(&value), 1) << c.token;
    EXPECT_EQ(value, c.value) << c.token;
  }
}

TEST(ChunkReader, NumbersIgnoreTheProcessLocale) {
  // German formatting uses a decimal comma, so strtod would read "1.5" as 1 and "2,5" as 2.5 here.
  // The test stops if the locale is missing, since it would otherwise pass without testing
  // anything.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 must be installed";
  Text text("1.5 2,5");
  ZPChunkReader reader = text.Reader();
  double value = 0;
  reader.NextDouble(&value);
  EXPECT_EQ(value, 1.5);
  reader.NextDouble(&value);
  EXPECT_EQ(value, 2.0);
  // The locale belongs to the whole process, so it is put back for the tests that run later.
  std::setlocale(LC_ALL, "C");
}

TEST(ChunkReader, OverlongTokensAreConsumedAndReadAsZero) {
  const std::string digits(2000, '7');
  Text text(digits + " 5 " + digits + " " + std::string(1500, 'O') + " 3");
  ZPChunkReader reader = text.Reader();
  uint32_t value = 1;
  // A number too long to hold gives 0 rather than the value of its first digits. The 5 that
  // follows reads correctly only if all 2000 digits were consumed.
  EXPECT_EQ(reader.NextLong(&value), 1);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(reader.NextLong(&value), 1);
  EXPECT_EQ(value, 5u);
  double real = 1;
  EXPECT_EQ(reader.NextDouble(&real), 1);
  EXPECT_EQ(real, 0.0);
  int32_t flag = 1;
  EXPECT_EQ(reader.NextBool(&flag), 1);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(reader.NextLong(&value), 1);
  EXPECT_EQ(value, 3u);
}

TEST(ChunkReader, SmallBuffersStoreWhatFitsAndConsumeTheRest) {
  Text text("abcdef next");
  ZPChunkReader reader = text.Reader();
  char buffer[4] = "zzz";
  // A size of 0 stores nothing, not even a NUL, yet "abcdef" is still consumed, so the next read
  // gets "next".
  EXPECT_EQ(reader.NextString(buffer, 0), 1);
  EXPECT_STREQ(buffer, "zzz");
  EXPECT_EQ(reader.NextString(buffer, sizeof(buffer)), 1);
  EXPECT_STREQ(buffer, "nex");
}

TEST(ChunkReader, RawDataStopsAtTheEnd) {
  Text text("Data abc");
  ZPChunkReader reader = text.Reader();
  reader.FindBeginning();
  NextString(reader);
  // Raw reads skip no blanks: the first byte is the one right after the command word. Of the 8
  // bytes, 5 are then used and 3 are left.
  const char* data = reader.NextData(1);
  EXPECT_EQ(*data, ' ');
  EXPECT_EQ(reader.BytesLeft(), 3);
  // The request for 100 bytes is cut to the 3 that remain. The returned pointer does not show
  // this, so a caller has to compare BytesLeft before and after.
  data = reader.NextData(100);
  EXPECT_EQ(std::string(data, 3), "abc");
  EXPECT_EQ(reader.BytesLeft(), 0);
  // A negative count moves nothing and returns the current position, here the end of the text.
  EXPECT_EQ(reader.NextData(-5), data + 3);
}

TEST(ChunkReader, RestOfLine) {
  Text text("Name   a b  c\r\nNext");
  ZPChunkReader reader = text.Reader();
  reader.FindBeginning();
  NextString(reader);
  char rest[6];
  // Leading blanks are skipped, five characters fit before the NUL, and the rest of the line is
  // consumed too. The second call therefore finds nothing, but the line end is still there for
  // NextLine.
  EXPECT_EQ(reader.GetRestOfLine(rest, sizeof(rest)), 1);
  EXPECT_STREQ(rest, "a b  ");
  EXPECT_EQ(reader.GetRestOfLine(rest, sizeof(rest)), 0);
  EXPECT_EQ(reader.NextLine(), 1);
  EXPECT_EQ(NextString(reader), "Next");
}

TEST(ChunkReader, EmptyReaders) {
  // A negative length makes an empty reader even though the pointer is valid. A file that cannot
  // be opened and a null text with a length of 4 end the same way below.
  ZPChunkReader negative("text", -1, nullptr);
  EXPECT_EQ(negative.FindBeginning(), 0);
  EXPECT_EQ(negative.NextLine(), 0);
  uint32_t value = 5;
  EXPECT_EQ(negative.NextLong(&value), 0);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(negative.NextData(4), nullptr);
  ZPChunkReader missing("/nonexistent/folder/script.txt");
  EXPECT_EQ(missing.FindBeginning(), 0);
  ZPChunkReader null(nullptr, 4, nullptr);
  EXPECT_EQ(null.FindBeginning(), 0);
}

TEST(ChunkReader, WholeFileAndScriptNames) {
  // The process id in the folder name keeps test processes running side by side out of each
  // other's files.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("chunk-reader-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "scene.txt").string();
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before the reader opens it.
  std::ofstream(path, std::ios::binary) << "ScriptInfo 3 1 1\r\n";
  ZPChunkReader reader(path.c_str());
  ASSERT_EQ(reader.FindBeginning(), 1);
  EXPECT_EQ(NextString(reader), "ScriptInfo");
  EXPECT_EQ(reader.GetScriptName(), "scene.txt");
  EXPECT_EQ(reader.GetScriptPath(), folder.string());
  std::filesystem::remove_all(folder);
  EXPECT_EQ(Text("x").Reader().GetScriptName(), "");
}

// A file name a script names relative to itself is the file beside the script, made whole;
// absolute names (a root, a share, a drive letter no mapping turned into a folder) stay.
TEST(ChunkReader, RelativeFileNamesAreTakenFromTheScriptsFolder) {
  ZPChunkReader reader("", 0, "/work/shots/scene.vwk");
  // Backslashes become slashes and a leading "./" is dropped, but ".." stays in the path
  // unresolved. An empty name stays empty instead of turning into the script's folder.
  const struct {
    const char* name;
    const char* resolved;
  } cases[] = {
      {"plate.png", "/work/shots/plate.png"},
      {"./plates\\a.png", "/work/shots/plates/a.png"},
      {"../other/b.png", "/work/shots/../other/b.png"},
      {"/mnt/c.png", "/mnt/c.png"},
      {"\\\\server\\share\\d.png", "//server/share/d.png"},
      {"Q:\\e.png", "Q:/e.png"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(reader.ResolveFileName(c.name), c.resolved) << c.name;
  // A script in the folder the program runs in, and a text that is no file's.
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(ZPChunkReader("", 0, "scene.vwk").ResolveFileName("f.png"), here + "/f.png");
  EXPECT_EQ(Text("x").Reader().ResolveFileName("f.png"), "f.png");
}

TEST(ChunkReader, FileNamesOnPlatformTwo) {
  Text text(R"(D:\clips\a.mov "" C:x)");
  // On platform 2 a drive letter followed by a backslash becomes a share-style name, while "C:x"
  // has no separator after the colon and stays as it is.
  for (int32_t platform : {1, 2}) {
    ZPChunkReader reader = text.Reader();
    reader.SetPlatform(platform);
    char name[64];
    EXPECT_EQ(reader.NextFileName(name, sizeof(name)), 1);
    EXPECT_STREQ(name, platform == 2 ? R"(\\D\clips\a.mov)" : R"(D:\clips\a.mov)");
    // The pointer starts out non-null, so the check shows that an empty name stores a null spec.
    // The token was there, so the read still answers 1.
    KWFileSpec* spec = reinterpret_cast<KWFileSpec*>(1);
    EXPECT_EQ(reader.NextFileSpec(&spec), 1);
    EXPECT_EQ(spec, nullptr);
    EXPECT_EQ(reader.NextFileName(name, sizeof(name)), 1);
    EXPECT_STREQ(name, "C:x");
    EXPECT_EQ(reader.NextFileName(nullptr, 4), 0);
  }
  Text spec("/tmp/a\\b.mov");
  ZPChunkReader reader = spec.Reader();
  KWFileSpec* made = nullptr;
  EXPECT_EQ(reader.NextFileSpec(&made), 1);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->path, "/tmp/a/b.mov");
  // The spec belongs to the caller, who has to release it with this function.
  FreeFileSpecKW(made);
}

TEST(ChunkReader, ChannelsAndGUIDs) {
  ZPChannelFolder root(nullptr, "root", 1);
  ZPChannelFolder layer(&root, "Layer", 2);
  ZPChannelDouble blur(&layer, "Blur", 1.0, 1, 3);
  Text text(":Layer/Blur Blur missing {00112233-4455-6677-8899-aabbccddeeff} bad");
  ZPChunkReader reader = text.Reader();
  ZPChannelBase* found = nullptr;
  // The name starting with a colon is looked up from the root, while the plain "Blur" below is
  // found relative to the layer passed as the second argument.
  EXPECT_EQ(reader.NextChannel(&found, &root, &root), 1);
  EXPECT_EQ(found, &blur);
  ChannelHeader* header = nullptr;
  EXPECT_EQ(reader.NextChannel(&header, &layer, &root), 1);
  EXPECT_EQ(header, &blur);
  // An unknown name still counts as a token read: the answer is 1 and the pointer is set to null.
  // With no token left, at the end of the test, the answer is 0 and the pointer keeps its value.
  EXPECT_EQ(reader.NextChannel(&header, &layer, &root), 1);
  EXPECT_EQ(header, nullptr);
  std::unique_ptr<KWCGUID> guid;
  EXPECT_EQ(reader.NextGUID(guid), 1);
  ASSERT_NE(guid, nullptr);
  KWCGUID expected;
  ASSERT_TRUE(KWCGUID::Parse("{00112233-4455-6677-8899-aabbccddeeff}", expected));
  EXPECT_EQ(*guid, expected);
  // A malformed GUID is treated differently from an unknown channel: the answer is 0 although
  // "bad" was consumed, and the earlier GUID is released.
  EXPECT_EQ(reader.NextGUID(guid), 0);
  EXPECT_EQ(guid, nullptr);
  header = &blur;
  EXPECT_EQ(reader.NextChannel(&header, &layer, &root), 0);
  EXPECT_EQ(header, &blur);
}

using Bitmap = BitmapPtr;

std::vector<uint8_t> Bytes(const KWBitmap& bitmap) {
  const size_t size = static_cast<size_t>(bitmap.rowBytes) * static_cast<size_t>(bitmap.height);
  return std::vector<uint8_t>(bitmap.data, bitmap.data + size);
}

TEST(ChunkReader, DecimalPixelsForEveryLayout) {
  float one = 1.0f, two = 2.0f, three = 3.0f;
  auto f = [](float v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    return std::vector<uint8_t>(b, b + 4);
  };
  std::vector<uint8_t> floats;
  for (float v : {one, two, three, 1.0f}) {
    const auto b = f(v);
    floats.insert(floats.end(), b.begin(), b.end());
  }
  struct Case {
    KWBitmapType type;
    std::vector<uint8_t> pixel;  // 1 2 3 without alpha
  };
  // The 10 and 12 bit layouts pack their components without gaps, highest bit first. In 12 bits, 1
  // 2 3 and full alpha are 001 002 003 FFF, which gives the bytes 00 10 02 00 3F FF. The 16 bit
  // layout stores the low byte first.
  const Case cases[] = {
      {kwBitmapRGBA8, {1, 2, 3, 255}},
      {kwBitmapRGBA10, {0x00, 0x40, 0x20, 0x0F, 0xFF}},
      {kwBitmapRGBA12, {0x00, 0x10, 0x02, 0x00, 0x3F, 0xFF}},
      {kwBitmapRGBA16, {1, 0, 2, 0, 3, 0, 0xFF, 0xFF}},
      {kwBitmapRGBAFloat, floats},
  };
  for (const Case& c : cases) {
    Bitmap bitmap(AllocBitmapKW(c.type, 1, 1));
    ASSERT_NE(bitmap, nullptr);
    // More values than the bitmap holds: the line stops when it is full.
    Text text("1 2 3 4 5 6");
    ZPChunkReader reader = text.Reader();
    uint8_t* cursor = bitmap->data;
    // The final 0 says the text has no alpha, so each pixel gets a full one. The cursor is passed
    // by reference and moves past what was stored.
    EXPECT_EQ(reader.NextBitmapData(bitmap.get(), cursor, 0), 1) << c.type;
    EXPECT_EQ(cursor, bitmap->data + bitmap->rowBytes);
    EXPECT_EQ(Bytes(*bitmap), c.pixel) << c.type;
  }
  Bitmap rgba(AllocBitmapKW(kwBitmapRGBA8, 2, 1));
  Text text("10 20 30 40\r\n50");
  ZPChunkReader reader = text.Reader();
  uint8_t* cursor = rgba->data;
  // With alpha in the text, four values make one pixel. Reading stops at the line end, so the 50
  // is not taken, and the cursor stays 4 bytes in, ready for a call on the next line.
  EXPECT_EQ(reader.NextBitmapData(rgba.get(), cursor, 1), 1);
  EXPECT_EQ(Bytes(*rgba), (std::vector<uint8_t>{10, 20, 30, 40, 0, 0, 0, 0}));
  EXPECT_EQ(cursor, rgba->data + 4);
}

TEST(ChunkReader, HexadecimalPixelBlocks) {
  Bitmap bitmap(AllocBitmapKW(kwBitmapRGBA8, 2, 2));
  Text text("TNData 0A0b0CFFfe1d\nzz0102030405\n\r\nNext");
  ZPChunkReader reader = text.Reader();
  reader.FindBeginning();
  NextString(reader);
  // Two by two pixels without alpha need 12 hexadecimal pairs, and line ends between them are
  // skipped. The invalid pair "zz" still takes a place as a 0, so the values after it do not
  // shift.
  EXPECT_EQ(reader.NextBitmapDataHex(bitmap.get(), 0), 1);
  EXPECT_EQ(Bytes(*bitmap), (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 255, 0xFF, 0xFE, 0x1D, 255, 0,
                                                  1, 2, 255, 3, 4, 5, 255}));
  EXPECT_EQ(reader.NextLine(), 1);
  EXPECT_EQ(NextString(reader), "Next");

  // A damaged block: only the complete pairs are stored and the cursor stops at the end.
  Bitmap big(AllocBitmapKW(kwBitmapRGBA16, 4, 4));
  Text cut("T 0102030");
  ZPChunkReader truncated = cut.Reader();
  truncated.FindBeginning();
  NextString(truncated);
  EXPECT_EQ(truncated.NextBitmapDataHex(big.get(), 1), 0);
  // Each pair fills one 16 bit component, so 01, 02 and 03 land at bytes 0, 2 and 4. The single
  // digit at the end is dropped, which leaves the fourth component at byte 6 zero.
  EXPECT_EQ(big->data[0], 1);
  EXPECT_EQ(big->data[4], 3);
  EXPECT_EQ(big->data[6], 0);
  EXPECT_EQ(truncated.BytesLeft(), 0);
  EXPECT_EQ(truncated.NextLine(), 0);
}

TEST(TokenCommand, HostTable) {
  const ZPTokenCommand* table = GetHostCommandsZP();
  int rows = 0;
  // Tokens run from 1 to 96 and index this list directly. Slot 0 stays unused, because 0 is the
  // answer for a word that is not in the table.
  std::vector<bool> seen(97, false);
  for (const ZPTokenCommand* row = table; row->word; ++row, ++rows) {
    ASSERT_GE(row->token, 1u);
    ASSERT_LE(row->token, 96u);
    EXPECT_FALSE(seen[row->token]) << row->word;
    seen[row->token] = true;
  }
  // Together with the range and duplicate checks, 96 rows mean that every token from 1 to 96 is
  // used exactly once.
  EXPECT_EQ(rows, 96);
  EXPECT_STREQ(table[44].word, "SetCurrentInterface");
  EXPECT_STREQ(table[95].word, "ImportWorkspace");
  // A token is not a row position: this word stands in row 44 but has token 4, so the lookup has
  // to go by the stored token.
  EXPECT_STREQ(TokenToStringZP(table, 4), "SetCurrentInterface");
  EXPECT_EQ(TokenToStringZP(table, 97), nullptr);
  EXPECT_EQ(TokenToStringZP(nullptr, 4), nullptr);
  Text text("x");
  // The reader's text plays no part here, since the words to look up are passed as arguments.
  ZPChunkReader reader = text.Reader();
  // Words match in either letter case but only as a whole: one extra "s" below gives 0.
  EXPECT_EQ(reader.StringToToken(table, "setcurrentoperator"), 2u);
  EXPECT_EQ(reader.StringToToken(table, "SETCURRENTOPERATOR"), 2u);
  EXPECT_EQ(reader.StringToToken(table, "SetCurrentOperators"), 0u);
  EXPECT_EQ(reader.StringToToken(table, nullptr), 0u);
  EXPECT_EQ(reader.StringToToken(nullptr, "CD"), 0u);
  EXPECT_EQ(reader.StringToToken(table, "---.deleteoperator"), 94u);
}

TEST(TokenCommand, LetterShiftIsUndone) {
  std::string word = "\t---.SetChannelKeys Zz9";
  // The word is changed in place, so it needs a writable buffer. Only letters are shifted; the
  // tab, dashes and dot stay as they are.
  ScrambleCommandWordZP(word.data());
  EXPECT_EQ(word.find("setchannelkeys"), std::string::npos);
  EXPECT_EQ(word.substr(0, 5), "\t---.");
  UnscrambleCommandWordZP(word.data());
  // The round trip does not restore capitals, so text that has been through it can be compared
  // only in lower case.
  EXPECT_EQ(word, "\t---.setchannelkeys zz9");
  ScrambleCommandWordZP(nullptr);
}

}  // namespace
