// The floor table. It lives here and nowhere else in the code.

#include <map>
#include <string>

#include "tests/layering_check.h"

namespace layering {
namespace {

struct Floor {
  int floor = 0;
  // A folder that includes nothing but itself: the platform layer never includes the engine,
  // and the exported render interface is a C header that stands alone.
  bool alone = false;
};

// floor | folders                   | may include
//   0   | tests/, bench/, fuzz/     | everything; no floor includes them
//   1   | platform/                 | itself only (and the standard and outside libraries)
//   2   | core/                     | platform/
//   3   | render/                   | core/, platform/
//   4   | channels/, document/      | render/, core/, platform/ (and each other)
//   5   | display/                  | floors 1-4
//   6   | viewer/, palettes/,       | floors 1-5 (and each other)
//       | timeline/, tracker/       |
//   7   | app/                      | everything below
//   7   | include/                  | itself only: the exported render interface app/ implements
//   8   | host/, plugins/           | app/ and below, never each other
const std::map<std::string, Floor>& Floors() {
  static const std::map<std::string, Floor> floors = {
      {"tests", {0}},   {"bench", {0}},  {"fuzz", {0}},          {"platform", {1, true}},
      {"core", {2}},    {"render", {3}}, {"channels", {4}},      {"document", {4}},
      {"display", {5}}, {"viewer", {6}}, {"palettes", {6}},      {"timeline", {6}},
      {"tracker", {6}}, {"app", {7}},    {"include", {7, true}}, {"host", {8}},
      {"plugins", {8}},
  };
  return floors;
}

}  // namespace

std::optional<int> FloorOf(const std::string& folder) {
  const auto it = Floors().find(folder);
  if (it == Floors().end()) return std::nullopt;
  return it->second.floor;
}

bool MayInclude(const std::string& from, const std::string& to) {
  const auto fromIt = Floors().find(from);
  const auto toIt = Floors().find(to);
  if (fromIt == Floors().end() || toIt == Floors().end()) return false;
  const Floor& source = fromIt->second;
  const Floor& target = toIt->second;
  if (target.floor == 0) return source.floor == 0;
  if (source.floor == 0) return true;
  if (source.alone) return to == from;
  // The executables and the plug-ins stand on the engine, never on each other.
  if (source.floor == 8) return to == from || target.floor < 8;
  return target.floor <= source.floor;
}

std::string Describe(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& f : findings) text += f.Key() + ": " + f.what + "\n";
  return text;
}

}  // namespace layering
