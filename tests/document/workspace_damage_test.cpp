// Workspace texts that cannot be opened as they stand, found before anything is loaded: what
// is wrong and the first line that shows it.

#include <gtest/gtest.h>

#include <string>

#include "document/script_manager.h"

namespace {

using Damage = ZPWorkspaceDamage;

TEST(WorkspaceDamage, CutAndForeignTextsNameTheirFirstBadLine) {
  const std::string head = "\r\n\t\t// a comment\r\nScriptInfo 3 5 1 \"Vandrel workspace\"\r\n";
  const struct {
    std::string text;
    Damage::Kind kind;
    int32_t line;
  } cases[] = {
      // Sound files, and files with problems the load reports and gets past.
      {head + "PlayRange 0 -1\r\n", Damage::kNone, 0},
      {head + "NoSuchCommand 1 2\r\nPlayRange 0 -1\n", Damage::kNone, 0},
      {head + "SetOperatorName \"two\r\nlines\"\r\nCurrentFrame 0\r\n", Damage::kNone, 0},
      {head + "StartEmbeddedData\r\n\"raw\r\nEndEmbeddedData\r\nCurrentFrame 0\r\n", Damage::kNone,
       0},
      {head + "CurrentFrame 0 // trailing \"quote\r\n", Damage::kNone, 0},
      {head + "CurrentFrame 0\r\n   \t", Damage::kNone, 0},
      // Nothing a load could run.
      {"", Damage::kNothingToLoad, 1},
      {"\r\n\r\n", Damage::kNothingToLoad, 1},
      {"\n\nhello world\nagain\n", Damage::kNothingToLoad, 3},
      {"\x8f\xe2 3 \x01\xff\n", Damage::kNothingToLoad, 1},
      // A NUL: the reader would stop there as at the end of the file.
      {head + std::string("CurrentFrame 0\r\nPlay\0Range 0 1\r\n", 32), Damage::kNotText, 5},
      // Cut short: inside a quoted text, or inside a line.
      {head + "SetOperatorName \"Gai", Damage::kUnendedQuote, 4},
      {head + "CurrentFrame 0\r\nPlayRange 0 -", Damage::kCutLine, 5},
      {head + "CurrentFrame 0\r\nSetChan", Damage::kCutLine, 5},
      {head + "CurrentFrame 0\rPlayRange 0", Damage::kCutLine, 5},
      // Newer than this program reads: refused before anything is loaded.
      {"\r\nScriptInfo 3 6 1 \"Vandrel workspace\"\r\nCurrentFrame 0\r\n", Damage::kNewerVersion, 2},
      {"ScriptInfo 4 0 1 \"x\"\r\n", Damage::kNewerVersion, 1},
      {"ScriptInfo 2 9 1 \"x\"\r\n", Damage::kNone, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Damage damage = FindWorkspaceDamageZP(c.text);
    EXPECT_EQ(damage.kind, c.kind);
    EXPECT_EQ(damage.line, c.line);
  }
}

}  // namespace
