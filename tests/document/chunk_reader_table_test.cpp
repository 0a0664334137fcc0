// Every seed corpus replayed through the reader's typed reads, compared with a table of the
// results recorded from the reader before its token scanning was rewritten for speed. A change
// of any value, however small (a double is compared by its bits), or of where a command starts
// fails here.
//
// VANDREL_WRITE_READER_TABLE=<path> writes the table to <path> instead of comparing; the
// checked-in table is tests/data/chunk_reader_table.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "document/chunk_reader.h"

namespace {

namespace fs = std::filesystem;

// Bytes outside the graphic ASCII range, and the backslash, as \xHH: one token is one word.
std::string Escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u > 0x20 && u < 0x7f && u != '\\') {
      out += c;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", u);
    out += hex;
  }
  return out.empty() ? "\\e" : out;
}

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

// One read of the given kind: its result code and value as text.
std::string ReadOne(ZPChunkReader& reader, char kind, int32_t& found) {
  switch (kind) {
    case 's': {
      std::string token;
      found = reader.NextString(token);
      return Escape(token);
    }
    case 'c': {
      char small[4] = {'?', '?', '?', '?'};
      found = reader.NextString(small, sizeof small);
      return Escape(std::string_view(small, strnlen(small, sizeof small)));
    }
    case 'l': {
      int32_t value = 77;
      found = reader.NextLong(&value);
      return std::to_string(value);
    }
    case 'u': {
      uint32_t value = 77;
      found = reader.NextLong(&value);
      return Hex(value);
    }
    case 'd': {
      double value = 77.0;
      found = reader.NextDouble(&value);
      uint64_t bits = 0;
      std::memcpy(&bits, &value, sizeof bits);
      return Hex(bits);
    }
    case 'b': {
      int32_t value = 77;
      found = reader.NextBool(&value);
      return std::to_string(value);
    }
    case 'f': {
      char name[64];
      found = reader.NextFileName(name, sizeof name);
      return Escape(name);
    }
    case 'r': {
      char rest[32];
      found = reader.GetRestOfLine(rest, sizeof rest);
      return Escape(rest);
    }
    default:
      found = 0;
      return "?";
  }
}

// The reads of one mode, one after the other until a read finds nothing. "m" cycles through
// the typed reads; "r" reads one token and then the rest of the line.
struct Mode {
  const char* name;
  const char* kinds;
  int32_t platform;
};
constexpr Mode kModes[] = {{"s", "s", 1}, {"c", "c", 1}, {"l", "l", 1}, {"u", "u", 1},
                           {"d", "d", 1}, {"b", "b", 1}, {"f", "f", 2}, {"m", "sldbu", 1},
                           {"r", "sr", 1}};

// The lines of the table for one text: per command, the bytes left where it starts, its word
// and every read with its result code.
void Replay(const std::string& label, const std::vector<char>& text, std::string& table) {
  for (const Mode& mode : kModes) {
    ZPChunkReader reader(text.empty() ? "" : text.data(), static_cast<int64_t>(text.size()),
                         nullptr);
    reader.SetPlatform(mode.platform);
    int lines = 0;
    for (int32_t more = reader.FindBeginning(); more && lines < 100000;
         more = reader.NextLine(), ++lines) {
      std::string line = label + " " + mode.name + " " + std::to_string(reader.BytesLeft());
      std::string word;
      reader.NextString(word);
      line += " " + Escape(word) + ":";
      const size_t kinds = std::strlen(mode.kinds);
      for (size_t i = 0; i < 4096; ++i) {
        int32_t found = 0;
        const std::string value = ReadOne(reader, mode.kinds[i % kinds], found);
        line += " " + std::to_string(found) + "=" + value;
        if (!found) break;
      }
      table += line + "\n";
    }
    table += label + " " + mode.name + " end " + std::to_string(reader.BytesLeft()) + "\n";
  }
}

// The table of `names` ("topic/file" under fuzz/corpus; empty: every seed there). Seeds added
// after the table was recorded are left to their own fuzz replays, so a new seed never needs
// the old reader to record it.
std::string BuildTable(const std::set<std::string>& names) {
  const fs::path corpora = fs::path(VANDREL_SOURCE_DIR) / "fuzz" / "corpus";
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(corpora)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().parent_path().filename().string() + "/" +
                             entry.path().filename().string();
    if (names.empty() || names.count(name)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::string table;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string topic = file.parent_path().filename().string();
    // The reader's own seeds begin with the fuzz target's control bytes.
    if (topic == "chunk_reader") bytes.erase(bytes.begin(), bytes.begin() + std::min<size_t>(8, bytes.size()));
    Replay(topic + "/" + file.filename().string(), bytes, table);
  }
  return table;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ChunkReaderTable, CorpusReadsMatchTheRecordedTable) {
  if (const char* out = std::getenv("VANDREL_WRITE_READER_TABLE")) {
    std::ofstream(out, std::ios::binary) << BuildTable({});
    GTEST_SKIP() << "table written to " << out;
  }
  const fs::path path = fs::path(VANDREL_SOURCE_DIR) / "tests" / "data" / "chunk_reader_table.txt";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<std::string> want = Lines(expected);
  std::set<std::string> names;
  for (const std::string& line : want) names.insert(line.substr(0, line.find(' ')));
  const std::vector<std::string> got = Lines(BuildTable(names));
  ASSERT_GT(want.size(), 100u);
  size_t mismatches = 0;
  for (size_t i = 0; i < std::max(want.size(), got.size()) && mismatches < 10; ++i) {
    const std::string& a = i < want.size() ? want[i] : std::string("<none>");
    const std::string& b = i < got.size() ? got[i] : std::string("<none>");
    if (a == b) continue;
    ++mismatches;
    ADD_FAILURE() << "line " << i + 1 << "\n  recorded: " << a << "\n  now:      " << b;
  }
  EXPECT_EQ(want.size(), got.size());
}

}  // namespace
