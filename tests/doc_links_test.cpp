// Holds the README and the design page to links that lead somewhere: every relative link names
// a file or folder of the repository, and an anchor into a Markdown file names one of its
// headings. A renamed file or heading otherwise leaves a newcomer at a dead end, and nothing
// else reads these pages.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The pages held to their links, relative to the repository root.
const char* const kPages[] = {"README.md", "DESIGN.md"};

struct Link {
  int line = 0;
  std::string target;
};

bool IsFence(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  const std::string_view rest = line.substr(i);
  return rest.starts_with("```") || rest.starts_with("~~~");
}

// The line with the text of its code spans blanked out (the backticks stay): a link written
// inside a code span is text, not a link.
std::string WithoutCodeSpans(std::string_view line) {
  std::string out(line);
  size_t i = 0;
  while (i < out.size()) {
    if (out[i] != '`') {
      ++i;
      continue;
    }
    size_t run = 0;
    while (i + run < out.size() && out[i + run] == '`') ++run;
    const std::string ticks(run, '`');
    const size_t close = out.find(ticks, i + run);
    if (close == std::string::npos) break;
    for (size_t k = i + run; k < close; ++k) out[k] = ' ';
    i = close + run;
  }
  return out;
}

// The target of a link whose destination starts at `from` (just after the opening
// parenthesis); empty when there is none.
std::string Destination(const std::string& line, size_t from) {
  size_t i = from;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i < line.size() && line[i] == '<') {
    const size_t close = line.find('>', i + 1);
    return close == std::string::npos ? std::string() : line.substr(i + 1, close - i - 1);
  }
  int depth = 0;
  const size_t start = i;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') break;
    if (c == '(') ++depth;
    if (c == ')' && depth-- == 0) break;
  }
  return line.substr(start, i - start);
}

// The inline links and images ("[text](target)", "![alt](target)") and the reference
// definitions ("[label]: target") of a Markdown text, outside fenced code and code spans.
std::vector<Link> MarkdownLinks(const std::string& text) {
  std::vector<Link> links;
  std::istringstream in(text);
  std::string raw;
  bool fenced = false;
  for (int number = 1; std::getline(in, raw); ++number) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (IsFence(raw)) {
      fenced = !fenced;
      continue;
    }
    if (fenced) continue;
    const std::string line = WithoutCodeSpans(raw);
    size_t indent = line.find_first_not_of(' ');
    if (indent != std::string::npos && indent < 4 && line[indent] == '[') {
      const size_t close = line.find("]:", indent);
      if (close != std::string::npos && line.find(']', indent) == close) {
        links.push_back({number, Destination(line, close + 2)});
        continue;
      }
    }
    for (size_t at = line.find("]("); at != std::string::npos; at = line.find("](", at + 2))
      links.push_back({number, Destination(line, at + 2)});
  }
  return links;
}

// The anchor GitHub gives a heading: its text as shown (link targets and markup gone) in
// lower case, without punctuation, spaces turned into hyphens.
std::string HeadingAnchor(std::string_view heading) {
  std::string shown;
  for (size_t i = 0; i < heading.size(); ++i) {
    // "[text](target)" shows as its text.
    if (heading[i] == ']' && i + 1 < heading.size() && heading[i + 1] == '(') {
      const size_t close = heading.find(')', i);
      if (close != std::string_view::npos) {
        i = close;
        continue;
      }
    }
    shown += heading[i];
  }
  std::string anchor;
  for (const char c : shown) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || std::isalnum(u) || c == '-' || c == '_')
      anchor += static_cast<char>(u < 0x80 ? std::tolower(u) : u);
    else if (c == ' ')
      anchor += '-';
  }
  return anchor;
}

// The anchors of every heading ("#" to "######") of a Markdown text outside fenced code; a
// repeated anchor gets "-1", "-2" … as GitHub numbers them.
std::set<std::string> HeadingAnchors(const std::string& text) {
  std::set<std::string> anchors;
  std::map<std::string, int> seen;
  std::istringstream in(text);
  std::string line;
  bool fenced = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (IsFence(line)) {
      fenced = !fenced;
      continue;
    }
    const size_t hashes = line.find_first_not_of('#');
    if (fenced || hashes == 0 || hashes > 6 || hashes == std::string::npos ||
        line[hashes] != ' ')
      continue;
    std::string heading = line.substr(hashes + 1);
    while (!heading.empty() && (heading.back() == ' ' || heading.back() == '#')) heading.pop_back();
    const std::string anchor = HeadingAnchor(heading);
    const int count = seen[anchor]++;
    anchors.insert(count == 0 ? anchor : anchor + "-" + std::to_string(count));
  }
  return anchors;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A link that leaves the site ("https:", "mailto:" …) names no file of the repository.
bool HasScheme(std::string_view target) {
  const size_t colon = target.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(target[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return std::isalpha(static_cast<unsigned char>(target[0])) != 0;
}

// "page:line: target: why" for every relative link of `page` (relative to `root`) that does
// not resolve: an empty target, a path that leaves the repository or names nothing in it, an
// anchor that no heading of its Markdown file has.
std::vector<std::string> BrokenLinks(const fs::path& root, const std::string& page) {
  std::vector<std::string> broken;
  const fs::path pagePath = root / page;
  if (!fs::is_regular_file(pagePath)) return {page + ": the page is missing"};
  const std::string text = ReadFile(pagePath);
  for (const Link& link : MarkdownLinks(text)) {
    const std::string where = page + ":" + std::to_string(link.line) + ": (" + link.target + ")";
    if (HasScheme(link.target) || link.target.starts_with("//")) continue;
    if (link.target.empty()) {
      broken.push_back(where + ": no target");
      continue;
    }
    const size_t hash = link.target.find('#');
    const std::string path = PercentDecoded(link.target.substr(0, hash));
    const std::string anchor = hash == std::string::npos ? "" : link.target.substr(hash + 1);
    // A path from '/' starts at the repository's root, as the hosting site reads it.
    const fs::path relative = (path.starts_with("/") ? fs::path(path.substr(1))
                                                     : fs::path(page).parent_path() / path)
                                  .lexically_normal();
    const fs::path target = path.empty() ? pagePath : root / relative;
    if (!path.empty() && (relative.empty() || *relative.begin() == "..")) {
      broken.push_back(where + ": leads out of the repository");
      continue;
    }
    std::error_code error;
    if (!fs::exists(target, error)) {
      broken.push_back(where + ": no such file or folder");
      continue;
    }
    if (anchor.empty() || target.extension() != ".md") continue;
    if (!HeadingAnchors(ReadFile(target)).contains(anchor))
      broken.push_back(where + ": no heading has that anchor");
  }
  return broken;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(DocLinksTest, EveryRelativeLinkOfThePagesResolves) {
  for (const char* page : kPages) {
    const std::vector<std::string> broken = BrokenLinks(VANDREL_SOURCE_DIR, page);
    EXPECT_TRUE(broken.empty()) << "links that lead nowhere:\n" << Lines(broken);
  }
}

// The fixture's page holds a link of each kind that resolves, then one of each way a link can
// lead nowhere, one a line from line 19 on.
TEST(DocLinksTest, TheCheckFindsEachKindOfBrokenLink) {
  const fs::path root = fs::path(VANDREL_SOURCE_DIR) / "tests/data/doc_links";
  const std::vector<std::string> broken = BrokenLinks(root, "guide/page.md");
  EXPECT_EQ(broken, (std::vector<std::string>{
                        "guide/page.md:19: (missing.md): no such file or folder",
                        "guide/page.md:20: (../other.md#no-such-heading): no heading has that anchor",
                        "guide/page.md:21: (#not-here): no heading has that anchor",
                        "guide/page.md:22: (../../../README.md): leads out of the repository",
                        "guide/page.md:23: (pictures/gone.png): no such file or folder",
                        "guide/page.md:24: (): no target",
                        "guide/page.md:25: (../gone/): no such file or folder",
                        "guide/page.md:27: (unwritten.md): no such file or folder",
                    }))
      << Lines(broken);
  EXPECT_EQ(BrokenLinks(root, "absent.md"), std::vector<std::string>{"absent.md: the page is missing"});
}

TEST(DocLinksTest, HeadingAnchorsFollowTheHostingSite) {
  const std::set<std::string> anchors = HeadingAnchors(
      "# Vandrel\n"
      "## Set-up on a fresh Debian 12 machine (as root)\n"
      "### The `RZ_*` interface\n"
      "## Threads: who runs what\n"
      "## Threads: who runs what\n"
      "#Not a heading\n"
      "```\n# inside code\n```\n"
      "## [Linked](README.md) heading ##\n");
  EXPECT_EQ(anchors, (std::set<std::string>{"vandrel", "set-up-on-a-fresh-debian-12-machine-as-root",
                                            "the-rz_-interface", "threads-who-runs-what",
                                            "threads-who-runs-what-1", "linked-heading"}));
}

}  // namespace
