#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Every numbered string the code asks for must be in data/Locale/ZephalStr.txt: a missing one
// shows as a blank menu item or an untitled dialog, and nothing else notices.
//
// The scan reads the source tree as text. A function looks strings up by number when it hands
// one of its integer parameters to GetStringKW or to another such function (found over and
// over until no new one turns up); its calls with a literal id, a named integer constant, an
// element of a constant id array, or either branch of a conditional between those are the ids
// the code asks for. A function defined in a source file is only followed in that file, one
// in a header everywhere; a call whose argument count does not fit the definition is another
// overload. Ids the code computes (a base plus an offset, a value from a record or from a
// table of records such as the menus' item lists) are left out: only ids written as such can
// be checked here. A plug-in's own string table is its own business; only its calls into
// these lookups count.

namespace {

namespace fs = std::filesystem;

// The floors whose code asks the host's string table for texts.
const char* const kFolders[] = {"platform", "core",     "render",  "channels", "document",
                                "display",  "viewer",   "palettes", "timeline", "tracker",
                                "app",      "host",     "plugins"};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

struct Token {
  std::string text;
  int32_t line;
  bool IsIdent() const { return !text.empty() && IsIdentStart(text[0]); }
  bool IsNumber() const {
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
  }
};

// The tokens of a C++ source; comments dropped, string and character literals reduced to an
// empty literal, preprocessor lines kept (they do not matter here).
std::vector<Token> Tokenize(const std::string& text) {
  std::vector<Token> tokens;
  int32_t line = 1;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (text.compare(i, 2, "//") == 0) {
      while (i < n && text[i] != '\n') ++i;
    } else if (text.compare(i, 2, "/*") == 0) {
      const size_t end = text.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? n : end + 2;
      for (size_t k = i; k < stop; ++k) line += text[k] == '\n';
      i = stop;
    } else if (c == '"' || c == '\'') {
      size_t k = i + 1;
      while (k < n && text[k] != c && text[k] != '\n') k += text[k] == '\\' ? 2 : 1;
      tokens.push_back({std::string(2, c), line});
      i = k + 1;
    } else if (IsIdentStart(c)) {
      size_t k = i;
      while (k < n && IsIdentChar(text[k])) ++k;
      tokens.push_back({text.substr(i, k - i), line});
      i = k;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t k = i;
      while (k < n && (IsIdentChar(text[k]) || text[k] == '.' || text[k] == '\'')) ++k;
      tokens.push_back({text.substr(i, k - i), line});
      i = k;
    } else if (text.compare(i, 2, "::") == 0 || text.compare(i, 2, "->") == 0) {
      tokens.push_back({text.substr(i, 2), line});
      i += 2;
    } else {
      tokens.push_back({std::string(1, c), line});
      ++i;
    }
  }
  return tokens;
}

// A decimal integer literal's value (suffixes allowed); nothing for any other token.
std::optional<int64_t> DecimalValue(const std::string& text) {
  size_t k = 0;
  int64_t value = 0;
  while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) {
    value = value * 10 + (text[k] - '0');
    if (value > INT32_MAX) return std::nullopt;
    ++k;
  }
  if (k == 0 || (k > 1 && text[0] == '0')) return std::nullopt;
  for (; k < text.size(); ++k)
    if (std::string("uUlL").find(text[k]) == std::string::npos) return std::nullopt;
  return value;
}

using Tokens = std::vector<Token>;

// The index one past the bracket that closes the one at `open`.
size_t Closing(const Tokens& t, size_t open) {
  int depth = 0;
  for (size_t i = open; i < t.size(); ++i) {
    const std::string& s = t[i].text;
    if (s == "(" || s == "[" || s == "{") ++depth;
    if (s == ")" || s == "]" || s == "}") {
      if (--depth == 0) return i + 1;
    }
  }
  return t.size();
}

// The top-level comma-separated parts of t[begin, end).
std::vector<Tokens> SplitList(const Tokens& t, size_t begin, size_t end) {
  std::vector<Tokens> parts;
  Tokens current;
  int depth = 0;
  for (size_t i = begin; i < end; ++i) {
    const std::string& s = t[i].text;
    if (s == "(" || s == "[" || s == "{") ++depth;
    if (s == ")" || s == "]" || s == "}") --depth;
    if (s == "," && depth == 0) {
      parts.push_back(current);
      current.clear();
    } else {
      current.push_back(t[i]);
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

const std::set<std::string>& IntegerTypeWords() {
  static const std::set<std::string> kWords = {"const",   "std",      "::",      "int",
                                               "long",    "unsigned", "int16_t", "uint16_t",
                                               "int32_t", "uint32_t", "int64_t", "uint64_t"};
  return kWords;
}

bool IsIntegerType(const Tokens& type) {
  if (type.empty()) return false;
  for (const Token& token : type)
    if (!IntegerTypeWords().count(token.text)) return false;
  return true;
}

bool IsKeyword(const std::string& word) {
  static const std::set<std::string> kKeywords = {
      "if", "for", "while", "switch", "return", "catch", "sizeof", "decltype", "alignof",
      "static_cast", "reinterpret_cast", "const_cast", "dynamic_cast", "static_assert"};
  return kKeywords.count(word) != 0;
}

// A function that looks strings up by number: which argument is the id, and how many
// arguments a call to it takes.
struct Lookup {
  size_t index = 0;
  size_t minArgs = 1;
  size_t maxArgs = 1;
  std::string file;  // empty: visible everywhere
};

struct Source {
  std::string path;  // relative to the source folder
  bool header = false;
  Tokens tokens;
  std::map<std::string, std::set<int64_t>> constants;
  std::map<std::string, Tokens> arrays;  // the element tokens, commas dropped
  // The data members of the structs the file defines, in order.
  std::map<std::string, std::vector<std::string>> structs;
};

// Integer constants ("constexpr int32_t kName = 5312;", "static constexpr uint32_t kName{5}"),
// enumerators with a value, and constant arrays of integers.
void CollectConstants(Source& source) {
  const Tokens& t = source.tokens;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].text == "enum") {
      size_t open = i;
      while (open < t.size() && t[open].text != "{" && t[open].text != ";") ++open;
      if (open >= t.size() || t[open].text != "{") continue;
      const size_t close = Closing(t, open);
      for (const Tokens& entry : SplitList(t, open + 1, close - 1))
        if (entry.size() == 3 && entry[0].IsIdent() && entry[1].text == "=")
          if (std::optional<int64_t> value = DecimalValue(entry[2].text))
            source.constants[entry[0].text].insert(*value);
      continue;
    }
    if (t[i].text != "constexpr" && t[i].text != "const") continue;
    size_t k = i + 1;
    if (k < t.size() && t[k].text == "static") ++k;
    Tokens type;
    while (k < t.size() && IntegerTypeWords().count(t[k].text)) type.push_back(t[k++]);
    if (type.empty() || !IsIntegerType(type) || k + 2 >= t.size() || !t[k].IsIdent()) continue;
    const std::string name = t[k].text;
    const std::string& next = t[k + 1].text;
    if ((next == "=" || next == "{") && k + 3 < t.size()) {
      if (std::optional<int64_t> value = DecimalValue(t[k + 2].text))
        if (t[k + 3].text == ";" || t[k + 3].text == "}") source.constants[name].insert(*value);
    } else if (next == "[") {
      size_t after = Closing(t, k + 1);
      if (after + 1 < t.size() && t[after].text == "=" && t[after + 1].text == "{") {
        Tokens elements;
        for (const Tokens& part : SplitList(t, after + 2, Closing(t, after + 1) - 1))
          if (part.size() == 1) elements.push_back(part[0]);
        source.arrays[name] = elements;
      }
    }
  }
}

// The data members of each "struct Name { ... };" in the file, declarators in order; member
// functions, types and static members are not data members.
void CollectStructs(Source& source) {
  const Tokens& t = source.tokens;
  for (size_t i = 0; i + 2 < t.size(); ++i) {
    if (t[i].text != "struct" || !t[i + 1].IsIdent() || t[i + 2].text != "{") continue;
    std::vector<std::string> members;
    const size_t end = Closing(t, i + 2) - 1;
    Tokens declaration;
    for (size_t k = i + 3; k < end; ++k) {
      if (t[k].text == "{" || t[k].text == "(" || t[k].text == "[") {
        const size_t after = Closing(t, k);
        // A body ends a member function (or nested type) without a semicolon.
        if (t[k].text == "{" && !declaration.empty() && declaration.back().text == ")") {
          declaration.clear();
          k = after - 1;
          continue;
        }
        for (size_t j = k; j < after; ++j) declaration.push_back(t[j]);
        k = after - 1;
        continue;
      }
      if (t[k].text != ";") {
        declaration.push_back(t[k]);
        continue;
      }
      const bool skip = declaration.empty() || declaration[0].text == "static" ||
                        declaration[0].text == "using" || declaration[0].text == "enum" ||
                        declaration[0].text == "struct" || declaration[0].text == "friend" ||
                        declaration[0].text == "typedef";
      bool function = false;
      for (size_t j = 0; j + 1 < declaration.size(); ++j)
        if (declaration[j].IsIdent() && declaration[j + 1].text == "(") function = true;
      if (!skip && !function) {
        for (Tokens declarator : SplitList(declaration, 0, declaration.size())) {
          for (size_t j = 0; j < declarator.size(); ++j)
            if (declarator[j].text == "=" || declarator[j].text == "{" ||
                declarator[j].text == "[") {
              declarator.resize(j);
              break;
            }
          members.push_back(!declarator.empty() ? declarator.back().text : std::string());
        }
      }
      declaration.clear();
    }
    source.structs[t[i + 1].text] = members;
  }
}

// A call argument without casts and enclosing parentheses; a conditional gives its branches.
void Alternatives(Tokens arg, std::vector<Tokens>& out) {
  for (;;) {
    if (arg.size() > 4 && arg[0].text == "static_cast" && arg[1].text == "<") {
      size_t k = 2;
      while (k < arg.size() && arg[k].text != ">") ++k;
      if (k + 1 < arg.size() && arg[k + 1].text == "(" && Closing(arg, k + 1) == arg.size()) {
        arg = Tokens(arg.begin() + static_cast<std::ptrdiff_t>(k + 2), arg.end() - 1);
        continue;
      }
    }
    if (arg.size() > 2 && arg[0].text == "(" && Closing(arg, 0) == arg.size()) {
      arg = Tokens(arg.begin() + 1, arg.end() - 1);
      continue;
    }
    break;
  }
  int depth = 0;
  size_t question = 0;
  for (size_t i = 0; i < arg.size(); ++i) {
    const std::string& s = arg[i].text;
    if (s == "(" || s == "[" || s == "{") ++depth;
    if (s == ")" || s == "]" || s == "}") --depth;
    if (depth != 0) continue;
    if (s == "?" && !question) question = i;
    if (s == ":" && question) {
      Alternatives(Tokens(arg.begin() + static_cast<std::ptrdiff_t>(question + 1),
                          arg.begin() + static_cast<std::ptrdiff_t>(i)),
                   out);
      Alternatives(Tokens(arg.begin() + static_cast<std::ptrdiff_t>(i + 1), arg.end()), out);
      return;
    }
  }
  out.push_back(arg);
}

class StringIdScan {
 public:
  explicit StringIdScan(const fs::path& root) {
    for (const char* folder : kFolders) {
      const fs::path dir = root / folder;
      if (!fs::exists(dir)) continue;
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() ||
            (ext != ".cpp" && ext != ".h" && ext != ".hpp" && ext != ".inl" && ext != ".cc"))
          continue;
        Source source;
        source.path = fs::relative(entry.path(), root).generic_string();
        source.header = ext != ".cpp" && ext != ".cc";
        source.tokens = Tokenize(ReadFile(entry.path()));
        CollectConstants(source);
        CollectStructs(source);
        if (source.header) {
          for (const auto& [name, values] : source.constants)
            headerConstants_[name].insert(values.begin(), values.end());
          for (const auto& [name, elements] : source.arrays) headerArrays_[name] = elements;
        }
        sources_.push_back(std::move(source));
      }
    }
    lookups_.insert({{"GetStringKW", ""}, Lookup{}});
    while (FindLookups()) {
    }
  }

  size_t SourceCount() const { return sources_.size(); }
  size_t LookupCount() const { return lookups_.size(); }
  bool HasLookup(const std::string& name, const std::string& file) const {
    return lookups_.count({name, file}) != 0;
  }

  // Every id asked for, with the places that ask.
  std::map<int64_t, std::vector<std::string>> Ids() const {
    std::map<int64_t, std::vector<std::string>> ids;
    for (const Source& source : sources_) {
      ForEachLookupCall(source, [&](const Token& at, const Tokens& arg) {
        for (int64_t id : Resolve(source, arg))
          if (id != 0) ids[id].push_back(source.path + ":" + std::to_string(at.line));
      });
    }
    return ids;
  }

 private:
  using Key = std::pair<std::string, std::string>;  // name, defining file ("" for headers)

  template <typename Visit>
  void ForEachLookupCall(const Source& source, Visit visit, size_t begin = 0,
                         size_t end = SIZE_MAX) const {
    const Tokens& t = source.tokens;
    end = std::min(end, t.size());
    for (size_t i = begin; i + 1 < end; ++i) {
      if (!t[i].IsIdent() || t[i + 1].text != "(") continue;
      const Lookup* lookup = Find(t[i].text, source.path);
      if (!lookup) continue;
      const std::vector<Tokens> args = SplitList(t, i + 2, Closing(t, i + 1) - 1);
      if (args.size() < lookup->minArgs || args.size() > lookup->maxArgs ||
          lookup->index >= args.size())
        continue;
      visit(t[i], args[lookup->index]);
    }
  }

  const Lookup* Find(const std::string& name, const std::string& file) const {
    auto local = lookups_.find({name, file});
    if (local != lookups_.end()) return &local->second;
    auto global = lookups_.find({name, ""});
    return global != lookups_.end() ? &global->second : nullptr;
  }

  std::optional<int64_t> Constant(const Source& source, const std::string& name) const {
    auto local = source.constants.find(name);
    const std::set<int64_t>* values = local != source.constants.end() ? &local->second : nullptr;
    if (!values) {
      auto global = headerConstants_.find(name);
      if (global != headerConstants_.end()) values = &global->second;
    }
    // A name with two values in different headers cannot be told apart here.
    if (!values || values->size() != 1) return std::nullopt;
    return *values->begin();
  }

  const Tokens* Array(const Source& source, const std::string& name) const {
    auto local = source.arrays.find(name);
    if (local != source.arrays.end()) return &local->second;
    auto global = headerArrays_.find(name);
    return global != headerArrays_.end() ? &global->second : nullptr;
  }

  // The ids one argument stands for; none when it is computed.
  std::vector<int64_t> Resolve(const Source& source, const Tokens& arg) const {
    std::vector<Tokens> alternatives;
    Alternatives(arg, alternatives);
    std::vector<int64_t> ids;
    for (const Tokens& a : alternatives) {
      if (a.size() == 1 && a[0].IsNumber()) {
        if (std::optional<int64_t> value = DecimalValue(a[0].text)) ids.push_back(*value);
        continue;
      }
      // A name, maybe qualified: Class::kName.
      bool qualified = !a.empty() && a.size() % 2 == 1;
      for (size_t i = 0; qualified && i < a.size(); ++i)
        qualified = i % 2 == 0 ? a[i].IsIdent() : a[i].text == "::";
      if (qualified) {
        if (std::optional<int64_t> value = Constant(source, a.back().text)) ids.push_back(*value);
        continue;
      }
      // An element of an id table, kNames[i], or a table handed to a picker, Pick(kNames).
      const Tokens* table = nullptr;
      if (a.size() >= 3 && a[0].IsIdent() && a[1].text == "[" && Closing(a, 1) == a.size())
        table = Array(source, a[0].text);
      if (a.size() == 4 && a[0].IsIdent() && a[1].text == "(" && a[2].IsIdent() &&
          a[3].text == ")")
        table = Array(source, a[2].text);
      // A field of a record, item.text: the ids the file's tables of that record give it.
      if (a.size() == 3 && a[0].IsIdent() && (a[1].text == "." || a[1].text == "->") &&
          a[2].IsIdent()) {
        for (const Token& element : RecordFieldValues(source, a[2].text)) {
          if (element.IsNumber()) {
            if (std::optional<int64_t> value = DecimalValue(element.text)) ids.push_back(*value);
          } else if (element.IsIdent()) {
            if (std::optional<int64_t> value = Constant(source, element.text))
              ids.push_back(*value);
          }
        }
        continue;
      }
      if (!table) continue;
      for (const Token& element : *table) {
        if (element.IsNumber()) {
          if (std::optional<int64_t> value = DecimalValue(element.text)) ids.push_back(*value);
        } else if (element.IsIdent()) {
          if (std::optional<int64_t> value = Constant(source, element.text))
            ids.push_back(*value);
        }
      }
    }
    return ids;
  }

  // The values the file's records of every struct with a member `field` give that member,
  // where a record is written out whole: the rows of an array of the struct
  // ("constexpr Entry kRates[] = {{10, 5979}, ...}"), and a braced record or list of records
  // handed to a function of the file that takes the struct ("add({kItemNew, 5024, kCmdNew})").
  // Only single-token values are returned.
  Tokens RecordFieldValues(const Source& source, const std::string& field) const {
    Tokens values;
    const Tokens& t = source.tokens;
    for (const auto& [name, members] : source.structs) {
      const auto found = std::find(members.begin(), members.end(), field);
      if (found == members.end()) continue;
      const size_t index = static_cast<size_t>(found - members.begin());
      const auto take = [&](const Tokens& record) {
        const std::vector<Tokens> parts = SplitList(record, 0, record.size());
        if (index < parts.size() && parts[index].size() == 1) values.push_back(parts[index][0]);
      };
      // A braced group at `open`: one record, or a list of records when its first part is
      // braced itself.
      const auto group = [&](size_t open, bool list) {
        const size_t close = Closing(t, open);
        for (const Tokens& part : SplitList(t, open + 1, close - 1)) {
          if (part.size() >= 2 && part[0].text == "{" && Closing(part, 0) == part.size())
            take(Tokens(part.begin() + 1, part.end() - 1));
          else if (!list)
            return take(Tokens(t.begin() + static_cast<std::ptrdiff_t>(open + 1),
                               t.begin() + static_cast<std::ptrdiff_t>(close - 1)));
        }
      };
      // The functions and named lambdas of the file with a parameter of the struct's type.
      std::set<std::string> takers;
      for (size_t i = 1; i + 1 < t.size(); ++i) {
        if (t[i].text != "(") continue;
        const size_t close = Closing(t, i);
        size_t after = close;
        while (after < t.size() && (t[after].text == "const" || t[after].text == "noexcept"))
          ++after;
        if (after >= t.size() || t[after].text != "{") continue;
        bool takesRecord = false;
        for (size_t k = i + 1; k + 1 < close; ++k) takesRecord |= t[k].text == name;
        if (!takesRecord) continue;
        if (t[i - 1].IsIdent()) takers.insert(t[i - 1].text);
        if (t[i - 1].text == "]") {
          size_t k = i - 1;
          while (k > 0 && t[k].text != "[") --k;
          if (k >= 2 && t[k - 1].text == "=" && t[k - 2].IsIdent()) takers.insert(t[k - 2].text);
        }
      }
      for (size_t i = 0; i + 3 < t.size(); ++i) {
        // Name kTable[...] = { ... } or Name kTable[...] { ... }
        if (t[i].text == name && t[i + 1].IsIdent() && t[i + 2].text == "[") {
          size_t open = Closing(t, i + 2);
          if (open < t.size() && t[open].text == "=") ++open;
          if (open < t.size() && t[open].text == "{") group(open, true);
        }
        // taker({ ... })
        if (takers.count(t[i].text) && t[i + 1].text == "(" && t[i + 2].text == "{" &&
            Closing(t, i + 2) + 1 == Closing(t, i + 1))
          group(i + 2, false);
      }
    }
    return values;
  }

  // One sweep over every function definition (and named lambda): one that hands one of its
  // integer parameters to a known lookup as the id becomes a lookup. True when one was added.
  bool FindLookups() {
    bool added = false;
    for (const Source& source : sources_) {
      const Tokens& t = source.tokens;
      for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i].text != "(") continue;
        std::string name;
        if (i > 0 && t[i - 1].IsIdent() && !IsKeyword(t[i - 1].text)) name = t[i - 1].text;
        if (i > 0 && t[i - 1].text == "]") {  // auto name = [captures](params) {
          size_t k = i - 1;
          int depth = 0;
          for (; k > 0; --k) {
            if (t[k].text == "]") ++depth;
            if (t[k].text == "[" && --depth == 0) break;
          }
          if (k >= 2 && t[k - 1].text == "=" && t[k - 2].IsIdent()) name = t[k - 2].text;
        }
        if (name.empty()) continue;
        const size_t close = Closing(t, i);
        size_t body = close;
        while (body < t.size() && (t[body].text == "const" || t[body].text == "noexcept" ||
                                   t[body].text == "override" || t[body].text == "final"))
          ++body;
        if (body < t.size() && t[body].text == "->")
          while (body < t.size() && t[body].text != "{" && t[body].text != ";") ++body;
        if (body >= t.size() || t[body].text != "{") continue;
        const Key key{name, source.header ? "" : source.path};
        if (lookups_.count(key)) continue;

        std::vector<std::string> params;
        std::vector<bool> integer;
        size_t required = 0;
        for (Tokens param : SplitList(t, i + 1, close - 1)) {
          bool defaulted = false;
          for (size_t k = 0; k < param.size(); ++k)
            if (param[k].text == "=") {
              param.resize(k);
              defaulted = true;
              break;
            }
          required += defaulted ? 0 : 1;
          if (param.empty() || !param.back().IsIdent()) {
            params.emplace_back();
            integer.push_back(false);
            continue;
          }
          params.push_back(param.back().text);
          integer.push_back(IsIntegerType(Tokens(param.begin(), param.end() - 1)));
        }
        if (params.empty()) continue;

        std::optional<Lookup> found;
        ForEachLookupCall(
            source,
            [&](const Token&, const Tokens& arg) {
              if (found) return;
              std::vector<Tokens> alternatives;
              Alternatives(arg, alternatives);
              for (const Tokens& a : alternatives) {
                if (a.size() != 1) continue;
                for (size_t p = 0; p < params.size(); ++p)
                  if (integer[p] && params[p] == a[0].text) {
                    found = Lookup{p, required, params.size(), key.second};
                    return;
                  }
              }
            },
            body + 1, Closing(t, body) - 1);
        if (found) {
          lookups_[key] = *found;
          added = true;
        }
      }
    }
    return added;
  }

  std::vector<Source> sources_;
  std::map<std::string, std::set<int64_t>> headerConstants_;
  std::map<std::string, Tokens> headerArrays_;
  std::map<Key, Lookup> lookups_;
};

std::set<int64_t> TableIds(const std::string& text) {
  std::set<int64_t> ids;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t k = line.find_first_not_of(" \t");
    if (k == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[k]))) continue;
    int64_t id = 0;
    while (k < line.size() && std::isdigit(static_cast<unsigned char>(line[k])))
      id = id * 10 + (line[k++] - '0');
    k = line.find_first_not_of(" \t", k);
    if (k != std::string::npos && line[k] == '"') ids.insert(id);
  }
  return ids;
}

TEST(LocaleStringIdsTest, EveryIdTheCodeAsksForIsInTheStringTable) {
  const fs::path root(VANDREL_SOURCE_DIR);
  const StringIdScan scan(root);
  ASSERT_GT(scan.SourceCount(), 100u);
  // The scan must see through the wrappers, or it would find next to nothing.
  EXPECT_TRUE(scan.HasLookup("UserMessageKW", "platform/kw/user_message.cpp"));
  EXPECT_TRUE(scan.HasLookup("HostPaletteNameZP", ""));
  EXPECT_TRUE(scan.HasLookup("StringOrEmpty", "app/host_app_dispatch.cpp"));

  const std::set<int64_t> table = TableIds(ReadFile(root / "data/Locale/ZephalStr.txt"));
  ASSERT_FALSE(table.empty());
  const std::map<int64_t, std::vector<std::string>> ids = scan.Ids();
  EXPECT_GT(ids.size(), 100u);
  for (const auto& [id, places] : ids) {
    if (table.count(id)) continue;
    std::string where;
    for (const std::string& place : places) where += " " + place;
    ADD_FAILURE() << "string " << id << " is not in data/Locale/ZephalStr.txt; asked for at"
                  << where;
  }
}

// The scan itself, on a small source: wrappers of wrappers, constants, id arrays, tables of
// records and conditionals count; computed ids, other overloads and string names do not.
TEST(LocaleStringIdsTest, TheScanFollowsWrappersAndLeavesComputedIdsOut) {
  std::string pattern = (fs::temp_directory_path() / "vandrel-string-scan-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path root(pattern);
  fs::create_directories(root / "viewer");
  {
    std::ofstream out(root / "viewer/sample.cpp");
    out << "constexpr int32_t kTitle = 7001;\n"
           "constexpr int32_t kNames[3] = {7002, 7003, kTitle};\n"
           "enum { kLabel = 7004 };\n"
           "const char* Text(int32_t id) { return GetStringKW(static_cast<int32_t>(id)); }\n"
           "std::string Wrap(const char* fallback, uint32_t textId) {\n"
           "  return Text(textId) ? Text(textId) : fallback;\n"
           "}\n"
           "const char* Name(const char* word) { return Find(word); }\n"
           "struct Item {\n"
           "  int32_t id;\n"
           "  int32_t text;\n"
           "  uint32_t command = 0;\n"
           "  bool Separator() const { return id == 0; }\n"
           "};\n"
           "struct Other { int32_t text; };\n"
           "constexpr Item kItems[] = {{1, 7007, 3}, {2, kLabel}};\n"
           "void Menus() {\n"
           "  auto add = [](const Item& item) { Text(item.text); };\n"
           "  add({5, 7008, 6});\n"
           "  for (const Item& item : kItems) Text(item.text);\n"
           "}\n"
           "void Use(int32_t i, bool on) {\n"
           "  Wrap(\"x\", 7005);  // a comment: Text(7999)\n"
           "  Text(on ? kLabel : 7006);\n"
           "  Text(kNames[i]);\n"
           "  Text(7100 + i);\n"
           "  Text(1, 7998);\n"
           "  Name(\"7997\");\n"
           "}\n";
  }
  const StringIdScan scan(root);
  std::set<int64_t> found;
  for (const auto& entry : scan.Ids()) found.insert(entry.first);
  EXPECT_EQ(found, (std::set<int64_t>{7001, 7002, 7003, 7004, 7005, 7006, 7007, 7008}));
  fs::remove_all(root);
}

}  // namespace
