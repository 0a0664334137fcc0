// The tracker's text files: the set-up file (options, every tracker's channels and settings),
// the track file (one tracker's path) and the shift file (one tracker's stabilising motion).
// They come from outside: every line may be of any length, every number may be anything, and
// a row that cannot be used is skipped or ends the read without touching what it cannot name.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "core/services.h"
#include "platform/kw/atomic_save.h"
#include "platform/kw/clock.h"
#include "platform/kw/files.h"
#include "platform/kw/node_list.h"
#include "platform/kw/number_text.h"
#include "platform/kw/rect.h"
#include "platform/kw/user_message.h"
#include "tracker/tracker.h"
#include "tracker/tracker_context.h"
#include "tracker/tracker_palette.h"
#include "viewer/view_manager.h"

namespace {

// These ids go to UserMessageKW after a failed save, open or version check; kAskMoreTrackers goes
// to AskUserKW instead, where a false answer ends the load.
constexpr int32_t kMsgShiftNotWritten = 5665;
constexpr int32_t kMsgShiftNotOpened = 5666;
constexpr int32_t kMsgTrackNotWritten = 5667;
constexpr int32_t kMsgTrackNotOpened = 5668;
constexpr int32_t kMsgSetupNotWritten = 5669;
constexpr int32_t kMsgBadVersion = 5670;
constexpr int32_t kAskMoreTrackers = 5671;

// The largest 32-bit integer, held as a double so that frames are checked or clamped before they
// are cast to int32_t; an out-of-range cast would be undefined.
constexpr double kMaxFrame = 2147483647.0;

// The order must match kSetupWords entry for entry, because ReadKeyword returns the index of the
// word it finds. kRed, kGreen and kBlue must also stay consecutive: ReadColour uses key - kRed as
// the component's index.
enum SetupKey : int32_t {
  kVersion, kCreationDate, kNbTrackers, kSelected, kFrameWidth, kFrameHeight, kAutoKey,
  kMotionPath, kIcons, kAutoPanKey, kEditMode, kFormat, kPadding, kOversampling, kOpacity, kZoom,
  kField, kBackward, kAnim, kTracker, kActive, kColour, kFixedRef, kFixedX, kFixedY, kTolerance,
  kRed, kGreen, kBlue, kEnd, kSetupKeys
};
const char* const kSetupWords[kSetupKeys] = {
    "StabilizerFileVersion", "CreationDate", "NbTrackers", "Selected", "FrameWidth",
    "FrameHeight", "AutoKey", "MotionPath", "Icons", "AutoPan", "EditMode", "Format", "Padding",
    "Oversampling", "Opacity", "Zoom", "Field", "Backward", "Anim", "Tracker", "Active",
    "Colour", "FixedRef", "FixedX", "FixedY", "Tolerance", "Red", "Green", "Blue", "End"};

// The words between "Anim" and "ChannelEnd" have their own table, in the same order as kDumpWords.
// Inside the dump, "End" closes a key or a channel, so it is read with different rules from the
// rest of the file.
enum DumpKey : int32_t {
  kChannel, kInterpolation, kSize, kKey, kFrame, kValue, kValueLock, kDeleteLock, kDumpEnd,
  kChannelEnd, kDumpKeys
};
const char* const kDumpWords[kDumpKeys] = {"Channel", "Interpolation", "Size", "Key", "Frame",
                                           "Value", "ValueLock", "DeleteLock", "End",
                                           "ChannelEnd"};

// The index of a word is the channel id it stands for, in both directions: Write_Channels turns
// ids into words and FindChannelByPath turns words back into ids. Moving an entry would change the
// meaning of existing files.
constexpr int32_t kPathWordCount = 16;
const char* const kPathWords[kPathWordCount] = {
    "", "ref", "track", "shift", "offset", "x", "y", "width", "height", "dx", "dy", "snap x",
    "snap y", "type", "confidence", "tolerance"};

// The index is the number stored in a keyframe's interpolation field. Entry 0 has no word, so
// loops over this table start at 1 or test for null.
constexpr int32_t kInterpolationWordCount = 7;
const char* const kInterpolationWords[kInterpolationWordCount] = {
    nullptr, "linear", "cubic", "catmull", "constant", "bspline", "hermite"};

// Must stay above the size of both word tables: ReadKeyword returns the table's size for an
// unknown word, and the two results have to differ.
constexpr int32_t kEndOfFile = 1000;

// Folds ASCII letters without consulting the locale, so keywords match the same way whatever the
// user's language settings are.
unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(static_cast<unsigned char>(a[i])) != Lower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// A line feed is not listed because LineReader has already cut the text at it.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Lines of a text, with or without carriage returns, of any length.
class LineReader {
 public:
  // Keeps a view, not a copy, so the text must outlive the reader and the lines it hands out.
  explicit LineReader(std::string_view text) : text_(text) {}
  // An empty line is returned as an empty view with true; false means the text is used up. A final
  // line feed adds no extra line: "a\n" has size 2, and after "a" the position is 2, which ends
  // the read.
  bool Next(std::string_view* line) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view l = text_.substr(pos_, end - pos_);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    // Without a final line feed this lands one past the size, which is why the test at the top
    // uses >= and not equality.
    pos_ = end + 1;
    *line = l;
    return true;
  }
  // Lets LoadTrackText go over the same rows twice.
  void Rewind() { pos_ = 0; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The keyword reader of the set-up file: the current line's word and its value text.
class KeywordReader {
 public:
  explicit KeywordReader(std::string_view text) : lines_(text) {}

  // The index of the next non-blank line's first word in `words`, `count` when it is none of
  // them, kEndOfFile at the end.
  int32_t ReadKeyword(const char* const* words, int32_t count) {
    std::string_view line;
    for (;;) {
      if (!lines_.Next(&line)) return kEndOfFile;
      // Lines of nothing but blanks are skipped here, so callers see a result for rows that hold a
      // word.
      if (std::any_of(line.begin(), line.end(), [](char c) { return !Blank(c); })) break;
    }
    // Leading tabs are dropped, so the indentation the writers add carries no meaning. For
    // "\t\tFrame 12" the word is "Frame" and the value text "12".
    size_t i = 0;
    while (i < line.size() && Blank(line[i])) ++i;
    size_t end = i;
    while (end < line.size() && !Blank(line[end])) ++end;
    const std::string_view word = line.substr(i, end - i);
    size_t v = end;
    if (v < line.size()) ++v;  // the separator
    while (v < line.size() && Blank(line[v])) ++v;
    // Blanks at the end of the line stay part of the value.
    value_ = line.substr(v);
    hasValue_ = v < line.size();
    // No keyword is this long, so an overlong word is reported as unknown without being compared
    // with the table.
    if (word.size() > 48) return count;
    for (int32_t k = 0; k < count; ++k)
      if (words[k] && EqualNoCase(word, words[k])) return k;
    // An unknown word still leaves its value set; callers pass over the row by ignoring this
    // result.
    return count;
  }
  // The rest of the keyword's line; null when nothing follows the word.
  const std::string* ValueText() {
    // The returned string belongs to the reader and is overwritten by the next call, so a caller
    // that needs it longer must copy it.
    if (!hasValue_) return nullptr;
    valueText_.assign(value_);
    return &valueText_;
  }
  // The value as a finite real; false when there is none or it is not finite.
  bool Real(double* out) const {
    double v = 0.0;
    // Success depends on some characters having been read as a number, not on the whole value
    // being one. On failure the caller's variable is left as it was, so its preset default
    // survives.
    if (!hasValue_ || kw::ReadDouble(value_, v) == 0 || !std::isfinite(v)) return false;
    *out = v;
    return true;
  }
  // The value as a 32-bit integer (a real is truncated); false when out of range.
  bool Int(int32_t* out) const {
    double v = 0.0;
    // The range is tested while the value is still a double, since casting first would be
    // undefined for large numbers. 3.9 becomes 3 and -3.9 becomes -3.
    if (!Real(&v) || v < -2147483648.0 || v > 2147483647.0) return false;
    *out = static_cast<int32_t>(v);
    return true;
  }

 private:
  LineReader lines_;
  // Points into the text given to the constructor and is replaced by each row that ReadKeyword
  // stops at.
  std::string_view value_;
  std::string valueText_;
  bool hasValue_ = false;
};

// ---- Writers ----

void WriteTabbedLine(std::string* out, int32_t indent, std::string_view text) {
  out->append(static_cast<size_t>(indent), '\t');
  out->append(text);
  out->push_back('\n');
}

// An empty value leaves the key and one space, which ReadKeyword reads back as a row without a
// value.
void WriteKeyValue(std::string* out, int32_t indent, const char* key, std::string_view value) {
  std::string line = key;
  line.push_back(' ');
  line.append(value);
  WriteTabbedLine(out, indent, line);
}

// ParseBool reads both words back, since it accepts them by prefix and in either case.
void WriteKeyBool(std::string* out, int32_t indent, const char* key, bool flag) {
  WriteKeyValue(out, indent, key, flag ? "yes" : "no");
}

void WriteKeyInt(std::string* out, int32_t indent, const char* key, int64_t value) {
  WriteKeyValue(out, indent, key, kw::FormatInt(value));
}

void WriteKeyReal(std::string* out, int32_t indent, const char* key, double value) {
  WriteKeyValue(out, indent, key, kw::FormatGeneral(value, 6));
}

// Gives a whole percentage without sign: 0.784 becomes 78. What is not finite becomes 0, and the
// cap at 1e15 keeps the cast to a 64-bit integer in range.
int64_t Percent(double component) {
  const double p = std::fabs(component * 100.0);
  return std::isfinite(p) ? static_cast<int64_t>(std::min(p, 1e15)) : 0;
}

// The heading stands alone on its row and the components follow one level deeper. Blue has to come
// last, because ReadColour stops at it.
void WriteColour(std::string* out, int32_t indent, const char* key, double r, double g,
                 double b) {
  WriteTabbedLine(out, indent, key);
  WriteKeyInt(out, indent + 1, "Red", Percent(r));
  WriteKeyInt(out, indent + 1, "Green", Percent(g));
  WriteKeyInt(out, indent + 1, "Blue", Percent(b));
}

// The C library's ctime text of the wall clock, without its line end.
std::string CreationDate() {
  // The names are spelled out here so that the locale cannot change the date's text.
  static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t seconds = static_cast<time_t>(GetWallSecondsKW());
  struct tm local {};
  // When the time cannot be broken down the date is empty, and the set-up file is still written.
  if (!localtime_r(&seconds, &local)) return {};
  auto two = [](int v) { return (v < 10 ? "0" : "") + kw::FormatInt(v); };
  std::string text = kDays[local.tm_wday % 7];
  text += ' ';
  text += kMonths[local.tm_mon % 12];
  // The day takes two columns, padded with a blank and not a zero, so the 5th gives "Jan  5".
  text += local.tm_mday < 10 ? "  " : " ";
  text += kw::FormatInt(local.tm_mday);
  text += ' ' + two(local.tm_hour) + ':' + two(local.tm_min) + ':' + two(local.tm_sec) + ' ';
  // tm_year counts from 1900; it is widened before the addition so that the sum cannot overflow an
  // int.
  text += kw::FormatInt(int64_t{local.tm_year} + 1900);
  return text;
}

// The file value of a channel value: value × factor + offset, by the channel's id.
struct Conversion {
  // The defaults change nothing, which is what channels without a rule of their own get. No rule
  // uses a factor of 0, so ReadChannels can divide by it.
  double factor = 1.0;
  double offset = 0.0;
};

// Widths and heights are stored halved, and vertical values change direction. A position also
// needs the image height: with H 1080, a y of 300 is written as -300 + 1080 = 780. A y under the
// shift folder is a distance, so its sign alone changes. H must be the same kind of height on
// writing and reading, or positions move.
Conversion ConversionOf(const ZPChannelBase* channel, double H) {
  const uint32_t id = channel->GetID();
  if (id == ZPTracker::kWidthID || id == ZPTracker::kHeightID) return {0.5, 0.0};
  if (id == ZPTracker::kDyID) return {-1.0, 0.0};
  if (id == ZPTracker::kYID) {
    const ZPChannelFolder* parent = channel->GetParent();
    const bool shift = parent && parent->GetID() == ZPTracker::kShiftFolderID;
    return {-1.0, shift ? 0.0 : H};
  }
  return {};
}

// An id beyond the table gives an empty word instead of reading past its end.
const char* PathWord(uint32_t id) { return id < kPathWordCount ? kPathWords[id] : ""; }

// Returns false for a null spec or a file that does not open. An empty file is a success with
// empty text.
bool ReadWholeFile(const KWFileSpec* spec, std::string* out) {
  if (!spec) return false;
  std::ifstream in(spec->path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The Save_ and Load_ methods take over the spec they are given; holding it in a SpecPtr from
// their first line frees it on every return path.
struct SpecDeleter {
  void operator()(KWFileSpec* spec) const { FreeFileSpecKW(spec); }
};
using SpecPtr = std::unique_ptr<KWFileSpec, SpecDeleter>;

// The file a save writes: the chosen path, with the extension added when its name has none.
std::string SaveTarget(const KWFileSpec* spec, const char* extension) {
  // The spec is used without a null test, so callers check it first. The path is split at its last
  // slash so that a dot in a folder's name is not taken for an extension: "/a.b/shot" becomes
  // "/a.b/shot.ascii" for a track.
  const std::string& path = spec->path;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return ZPTrackerPalette::AddMissingExtension(dir, name, extension);
}

// A line of a track or shift file: "%lf : %lf, %lf".
bool ParseTrackLine(std::string_view line, double* frame, double* x, double* y) {
  size_t at = 0;
  // Each number starts where the previous piece ended. Infinity and NaN are refused here, so the
  // comparisons and arithmetic that follow work on finite values.
  auto number = [&](double* out) {
    const size_t used = kw::ReadDouble(line.substr(at), *out);
    at += used;
    return used > 0 && std::isfinite(*out);
  };
  auto literal = [&](char c) {
    while (at < line.size() && Blank(line[at])) ++at;
    if (at >= line.size() || line[at] != c) return false;
    ++at;
    return true;
  };
  // Frames must fit the keys' 32-bit frames.
  return number(frame) && *frame >= -kMaxFrame && *frame <= kMaxFrame && literal(':') &&
         number(x) && literal(',') && number(y);
}

// Times are the program's frames, which start at 0; the loaders subtract 1 from the file's frame
// before calling.
void KeyAt(ZPChannel* channel, double value, double t) {
  channel->SetValue(value, t, nullptr, 1, 0, static_cast<const char*>(nullptr));
}

// Puts the keys a dump appended into frame order; of keys on one frame the later one stays.
void SortKeys(ZPChannel* channel) {
  // The pointers are gathered before anything is unlinked, because removing keys while walking the
  // list would disturb the walk.
  std::vector<ZPChannel::Keyframe*> keys;
  for (ZPChannel::Keyframe& key : channel->GetKeyframes()) keys.push_back(&key);
  for (ZPChannel::Keyframe* key : keys) Remove(key);
  // The sort must be stable: it keeps keys of one frame in file order, which the loop below relies
  // on to tell which came later.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto* a, const auto* b) { return a->frame < b->frame; });
  for (size_t i = 0; i < keys.size(); ++i) {
    // Keys read as frames 5, 3, 5 are now 3, 5, 5; the first 5 is deleted and the second goes back
    // in. An unlinked key is either relinked or deleted here, otherwise it would leak.
    if (i + 1 < keys.size() && keys[i + 1]->frame == keys[i]->frame) {
      delete keys[i];
      continue;
    }
    AddTail(&channel->keys, keys[i]);
  }
  // The coefficients depend on the finished list, so this comes after the order and the duplicates
  // are settled.
  channel->RecalcChannelCoeffs();
}

}  // namespace

// ---- Small helpers ----

bool ZPTrackerPalette::ParseBool(const char* text) {
  if (!text) return false;
  const std::string_view t(text);
  // Prefixes are enough, so trailing blanks do no harm. What matches none of the four words is
  // true when it starts with '1' and false otherwise, as is an empty or null text.
  if (StartsNoCase(t, "False") || StartsNoCase(t, "No")) return false;
  if (StartsNoCase(t, "True") || StartsNoCase(t, "Yes")) return true;
  return !t.empty() && t[0] == '1';
}

// A dot anywhere in the name counts as an extension, so "shot.v2" stays as it is while "shot"
// gains one. The slash is added when a non-empty directory lacks it.
std::string ZPTrackerPalette::AddMissingExtension(const std::string& directory,
                                                  const std::string& name,
                                                  const char* extension) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  if (name.find('.') == std::string::npos) {
    path += '.';
    path += extension;
  }
  return path;
}

// Walks down one folder for each word of the path. For "shift/x" the word "shift" is entry 3, so
// the child with id 3 becomes the folder, and "x", entry 5, is then looked up inside it. A word or
// child that is not found gives null.
ZPChannel* ZPTrackerPalette::FindChannelByPath(ZPChannelFolder* folder, std::string_view path) {
  while (folder) {
    const size_t slash = path.find('/');
    const std::string_view word = path.substr(0, slash);
    if (word.size() > 31) return nullptr;
    int32_t id = -1;
    for (int32_t i = 0; i < kPathWordCount; ++i)
      if (EqualNoCase(word, kPathWords[i])) {
        id = i;
        break;
      }
    if (id < 0) return nullptr;
    ZPChannelBase* child = nullptr;
    for (ZPChannelBase& c : folder->GetChannels())
      if (c.GetID() == static_cast<uint32_t>(id)) {
        child = &c;
        break;
      }
    if (!child) return nullptr;
    // A channel ends the walk at once; any words left in the path are not looked at.
    if (!child->IsFolder()) return dynamic_cast<ZPChannel*>(child);
    folder = dynamic_cast<ZPChannelFolder*>(child);
    // The path ended on a folder, which has no keys or value to return.
    if (slash == std::string_view::npos) return nullptr;
    path = path.substr(slash + 1);
  }
  return nullptr;
}

// ---- Set-up files ----

void ZPTrackerPalette::Write_Channels(std::string* out, ZPChannelBase* channel,
                                      const std::string& path, double H) {
  if (!channel) return;
  if (channel->IsFolder()) {
    auto* folder = dynamic_cast<ZPChannelFolder*>(channel);
    if (!folder) return;
    for (ZPChannelBase& child : folder->GetChannels()) {
      const uint32_t id = child.GetID();
      // These channels are left out of the dump, so loading a set-up does not touch their keys.
      if (id == ZPTracker::kSnapXID || id == ZPTracker::kSnapYID ||
          id == ZPTracker::kConfidenceID)
        continue;
      // The path grows by one word at each level, giving for example "tracker1/shift/x", the form
      // ReadChannels takes apart again.
      Write_Channels(out, &child, path + "/" + PathWord(id), H);
    }
    return;
  }
  auto* values = dynamic_cast<ZPChannel*>(channel);
  if (!values) return;
  const Conversion c = ConversionOf(channel, H);
  WriteKeyValue(out, 0, "Channel", path);
  const ZPChannel::KeyframeList keys = values->GetKeyframes();
  // A channel without keys is written as its "Channel" and "End" rows alone.
  if (!keys.IsEmpty()) {
    // One interpolation is written for the whole channel, taken from its first key; on loading it
    // is applied to each key of the channel.
    const uint16_t kind = keys.GetHead()->interpolation;
    const char* word = kind < kInterpolationWordCount && kInterpolationWords[kind]
                           ? kInterpolationWords[kind]
                           : "";
    WriteKeyValue(out, 1, "Interpolation", word);
    // This "Value" has to come before the first "Key": the reader gives a value to the open key if
    // there is one and to the channel itself otherwise.
    WriteKeyReal(out, 1, "Value", values->CurrentValue() * c.factor + c.offset);
    WriteKeyInt(out, 1, "Size", keys.GetSize());
    int32_t i = 0;
    for (const ZPChannel::Keyframe& key : keys) {
      WriteKeyInt(out, 1, "Key", i++);
      // Files count frames from 1, the program from 0.
      WriteKeyReal(out, 2, "Frame", key.frame + 1.0);
      WriteKeyReal(out, 2, "Value", key.value * c.factor + c.offset);
      WriteTabbedLine(out, 2, "End");
    }
  }
  WriteTabbedLine(out, 1, "End");
}

bool ZPTrackerPalette::SetupText(std::string* out) {
  if (!context_ || !out) return false;
  out->clear();
  KWRectT<long> source;
  GetSourceSize(0.0, &source);
  const double H = static_cast<double>(source.height);
  int32_t count = 0;
  int32_t selected = -1;
  // Next_Tracker keeps its place in this pointer, so it is set back to null before each further
  // walk.
  ZPTrackerNode* it = nullptr;
  while (ZPTracker* tracker = Next_Tracker(&it)) {
    if (tracker->selection && selected < 0) selected = count;
    ++count;
  }
  const uint32_t flags = GetFlags();
  WriteKeyValue(out, 0, "StabilizerFileVersion", "5.0");
  WriteKeyValue(out, 0, "CreationDate", CreationDate());
  out->append("\n\n");
  WriteKeyInt(out, 0, "NbTrackers", count);
  // When no tracker is selected the count is written, a position one past the last tracker.
  WriteKeyInt(out, 0, "Selected", selected < 0 ? count : selected);
  WriteKeyInt(out, 0, "FrameWidth", source.width);
  WriteKeyInt(out, 0, "FrameHeight", source.height);
  WriteKeyBool(out, 0, "AutoKey", true);
  WriteKeyBool(out, 0, "MotionPath", flags & kFlagShowPaths);
  WriteKeyBool(out, 0, "Icons", flags & kFlagShowBoxes);
  WriteKeyBool(out, 0, "AutoPan", flags & kFlagAutoPan);
  WriteKeyInt(out, 0, "EditMode", 0);
  WriteKeyInt(out, 0, "Format", 0);
  WriteColour(out, 0, "Padding", 0.0, 0.0, 0.0);
  WriteKeyBool(out, 0, "Oversampling", false);
  WriteKeyInt(out, 0, "Opacity", 50);
  // Levels above 5 are written as 5.
  WriteKeyInt(out, 0, "Zoom", std::min(GetMagnifyLevel(), 5));
  WriteKeyBool(out, 0, "Field", false);
  WriteKeyBool(out, 0, "Backward", false);
  WriteTabbedLine(out, 0, "Anim");
  int32_t i = 0;
  it = nullptr;
  // The dump numbers trackers from 1, while the "Tracker" rows below start at 0; ReadChannels
  // subtracts 1 and LoadSetupText does not.
  while (ZPTracker* tracker = Next_Tracker(&it))
    Write_Channels(out, tracker->GetFolder(), "tracker" + kw::FormatInt(++i), H);
  WriteTabbedLine(out, 0, "ChannelEnd");
  int32_t k = 0;
  it = nullptr;
  while (ZPTracker* tracker = Next_Tracker(&it)) {
    WriteKeyInt(out, 0, "Tracker", k);
    WriteKeyBool(out, 1, "Active", tracker->active);
    // GetBoxColor takes slots from 1, and the remainder makes the colours repeat once there are
    // more trackers than colours.
    const uint32_t colour = GetBoxColor(k % kBoxColors + 1);
    // The colour holds red in bits 16 to 23, then green, then blue; each byte is scaled to the 0
    // to 1 range WriteColour expects.
    WriteColour(out, 1, "Colour", ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                (colour & 0xFF) / 255.0);
    WriteKeyBool(out, 1, "FixedRef", tracker->refType->CurrentValue() == ZPTracker::kRefFixed);
    WriteKeyBool(out, 1, "FixedX", tracker->fixedX);
    WriteKeyBool(out, 1, "FixedY", tracker->fixedY);
    // Tolerance is a fraction in the program and a percentage in the file; the loader multiplies
    // by 0.01.
    WriteKeyReal(out, 1, "Tolerance", tracker->tolerance->CurrentValue() * 100.0);
    ++k;
  }
  if (k > 0) WriteTabbedLine(out, 1, "End");
  return true;
}

void ZPTrackerPalette::Save_Setup(KWFileSpec* spec) {
  SpecPtr owned(spec);
  std::string text;
  // The spec is tested first because SaveTarget reads its path. The text is complete before the
  // target is opened for saving, so a failure here leaves an existing file alone.
  if (!spec || !SetupText(&text)) return;
  const std::string target = SaveTarget(spec, "stabilizer");
  if (!SaveFileAtomicallyKW(target.c_str(), text.data(), text.size()))
    UserMessageKW(kMsgSetupNotWritten);
}

void ZPTrackerPalette::Load_Setup(KWFileSpec* spec) {
  SpecPtr owned(spec);
  std::string text;
  // An unreadable file ends the load quietly, with the current set-up unchanged.
  if (!context_ || !ReadWholeFile(spec, &text)) return;
  LoadSetupText(text);
}

namespace {

// Positions start at 0. A negative position or one past the end gives null, and callers test for
// it. The tracker stays owned by its node.
ZPTracker* TrackerAt(ZPTrackerContext* context, int32_t position) {
  if (position < 0) return nullptr;
  int32_t i = 0;
  for (::KWCMinNode* n = context->trackers.GetHead(); n; n = n->GetNext(), ++i)
    if (i == position) return static_cast<ZPTrackerNode*>(n)->tracker.get();
  return nullptr;
}

// A colour block's components (0 to 1); the line after the block's last row is consumed.
void ReadColour(KeywordReader& reader, double rgb[3]) {
  for (;;) {
    const int32_t key = reader.ReadKeyword(kSetupWords, kSetupKeys);
    // Any other word ends the block early, and its row is used up: the caller's next read starts
    // after it.
    if (key != kRed && key != kGreen && key != kBlue) return;
    int32_t value = 0;
    // A component that is missing or unreadable keeps the value the caller put in the array.
    if (reader.Int(&value)) rgb[key - kRed] = value * 0.01;
    if (key == kBlue) return;
  }
}

// The channel dump after "Anim", up to "ChannelEnd".
void ReadChannels(KeywordReader& reader, ZPTrackerContext* context, double H) {
  // The rows are read with two pieces of state, the channel being filled and the key open in it.
  // While channel is null, because a path was not found, the key and value rows that follow are
  // passed over.
  ZPChannel* channel = nullptr;
  ZPChannel::Keyframe* key = nullptr;
  uint16_t kind = 0;
  Conversion conversion;
  // Runs at a new "Channel", at the channel's "End" and after the loop, so a dump that breaks off
  // still leaves its last channel sorted.
  auto finish = [&] {
    if (channel) SortKeys(channel);
    channel = nullptr;
    key = nullptr;
  };
  for (;;) {
    const int32_t word = reader.ReadKeyword(kDumpWords, kDumpKeys);
    if (word == kEndOfFile || word == kChannelEnd) break;
    double real = 0.0;
    switch (word) {
      case kChannel: {
        finish();
        const std::string* path = reader.ValueText();
        // "tracker" has 7 letters, hence the 7 below. For "tracker2/shift/x" the number is 2, the
        // position 1 and the path looked up "shift/x".
        if (!path || !StartsNoCase(*path, "tracker")) break;
        int32_t number = 0;
        if (kw::ReadInt(std::string_view(*path).substr(7), number) == 0 || number <= 0) break;
        ZPTracker* tracker = TrackerAt(context, number - 1);
        // A tracker the context lacks has nothing to select and no channel to fill.
        if (!tracker) break;
        // Being named in the dump selects a tracker, even if the rest of its path leads to no
        // channel.
        tracker->selection = 1;
        const size_t slash = path->find('/');
        if (slash == std::string::npos) break;
        channel = ZPTrackerPalette::FindChannelByPath(tracker->GetFolder(),
                                                      std::string_view(*path).substr(slash + 1));
        if (channel) {
          // The dump replaces the old keys. A channel that appears twice in a file ends up with
          // the keys of its second block.
          channel->FreeAllKeys();
          conversion = ConversionOf(channel, H);
        }
        break;
      }
      case kInterpolation: {
        const std::string* text = reader.ValueText();
        if (!text) break;
        // Starts at 1 because entry 0 is null. An unknown word leaves the kind as it was.
        for (int32_t i = 1; i < kInterpolationWordCount; ++i)
          if (EqualNoCase(*text, kInterpolationWords[i])) kind = static_cast<uint16_t>(i);
        break;
      }
      case kKey:
        if (!channel) break;
        key = channel->AddKeyframe();
        if (!key) break;
        key->tanMul1 = 1.0f;
        key->tanMul2 = 1.0f;
        // Without an interpolation word so far, the channel's own default is used.
        key->interpolation = kind ? kind : channel->GetDefaultInterpolation();
        break;
      case kFrame:
        // The clamp comes before the cast, so any finite number fits the key. 12.9 becomes 11, and
        // 0 or a negative frame becomes 0.
        if (key && reader.Real(&real))
          key->frame = static_cast<int32_t>(std::clamp(real - 1.0, 0.0, kMaxFrame));
        break;
      case kValue: {
        if (!channel || !reader.Real(&real)) break;
        // Undoes the conversion of Write_Channels: a width of 40 in the file becomes (40 - 0) * 2
        // = 80. The result is tested again since the arithmetic can overflow to infinity.
        const double v = (real - conversion.offset) * (1.0 / conversion.factor);
        if (!std::isfinite(v)) break;
        if (key)
          key->value = v;
        else
          *channel->GetHeader()->value = v;
        break;
      }
      case kDumpEnd:
        // "End" closes the innermost open thing: first the key, and the channel when no key is
        // open.
        if (key)
          key = nullptr;
        else
          finish();
        break;
      default:
        break;
    }
  }
  finish();
}

}  // namespace

void ZPTrackerPalette::LoadSetupText(std::string_view text) {
  if (!context_) return;
  KeywordReader reader(text);
  KWRectT<long> source;
  GetSourceSize(0.0, &source);
  // Positions are turned round with the height of the present source, not with the "FrameHeight"
  // row of the file.
  const double H = static_cast<double>(source.height);
  // Rows that belong to a tracker are ignored until a "Tracker" row has named one that exists.
  ZPTracker* current = nullptr;
  for (;;) {
    const int32_t key = reader.ReadKeyword(kSetupWords, kSetupKeys);
    if (key == kEndOfFile) return;
    // Worked out for each row whether or not it is a switch; a row without a value counts as
    // false.
    const bool flag = ParseBool(reader.ValueText() ? reader.ValueText()->c_str() : nullptr);
    double real = 0.0;
    int32_t integer = 0;
    switch (key) {
      case kVersion:
        // The version is judged when its row is met, so settings from rows before it stay applied.
        if (!reader.Real(&real) || real != 5.0) {
          UserMessageKW(kMsgBadVersion);
          return;
        }
        break;
      case kNbTrackers: {
        if (!reader.Int(&integer)) break;
        int32_t have = 0;
        for (::KWCMinNode* n = context_->trackers.GetHead(); n; n = n->GetNext()) ++have;
        // More trackers in the file than in the context needs the user's consent. A refusal ends
        // the read, leaving the rows already applied in place.
        if (integer > have && !AskUserKW(kAskMoreTrackers, integer, have)) return;
        // The trackers read next are drawn in the context's view: it comes to the front.
        if (ZPViewManager* views = GetHostServicesZP() ? ViewManagerZP() : nullptr;
            views && context_->GetView() && views->GetCurrentView() != context_->GetView() &&
            views->ViewExists(context_->GetView()))
          views->ActivateView(context_->GetView(), 1, 0, false, false);
        break;
      }
      case kMotionPath:
      case kIcons:
      case kAutoPanKey: {
        const uint32_t bit =
            key == kMotionPath ? kFlagShowPaths : key == kIcons ? kFlagShowBoxes : kFlagAutoPan;
        SetFlags(flag ? GetFlags() | bit : GetFlags() & ~bit);
        break;
      }
      case kPadding: {
        // The components are read past and dropped.
        double ignored[3] = {};
        ReadColour(reader, ignored);
        break;
      }
      case kZoom:
        // The magnifier offers levels 2 to 8.
        if (reader.Int(&integer)) SetMagnifyLevel(std::clamp(integer, 2, 8));
        break;
      case kAnim:
        // Hands the same reader over; it comes back placed after "ChannelEnd", or at the end of
        // the text.
        ReadChannels(reader, context_, H);
        break;
      case kTracker:
        // A missing number or a position without a tracker clears the target, so the rows that
        // follow do not land on the previous tracker.
        current = reader.Int(&integer) ? TrackerAt(context_, integer) : nullptr;
        break;
      case kActive:
        if (current) current->active = flag ? 1 : 0;
        break;
      case kColour: {
        double rgb[3] = {};
        ReadColour(reader, rgb);
        if (!current) break;
        uint32_t packed = 0;
        // Each pass shifts the earlier components up by a byte, which leaves red on top. The
        // components 1, 0.5 and 0 give 255, 128 and 0, packed as 0xFF8000. Clamping first keeps
        // each within its byte.
        for (double c : rgb)
          packed = (packed << 8) |
                   static_cast<uint32_t>(std::trunc(std::clamp(c, 0.0, 1.0) * 255.0 + 0.5));
        // The remainder of a negative number is negative in C++; adding kBoxColors and taking it
        // again keeps the slot inside the array.
        const int32_t slot = ((current->number - 1) % kBoxColors + kBoxColors) % kBoxColors;
        *boxColors_[slot] = KWLONGCOLOR(packed);
        break;
      }
      case kFixedRef:
        if (current)
          *current->refType->GetHeader()->value = flag ? ZPTracker::kRefFixed : ZPTracker::kRefAdaptive;
        break;
      case kTolerance:
        if (current && reader.Real(&real)) *current->tolerance->GetHeader()->value = real * 0.01;
        break;
      // Known words that need no action on loading, such as "CreationDate", arrive here together
      // with unknown ones.
      default:
        break;
    }
  }
}

// ---- Track and shift files ----

bool ZPTrackerPalette::TrackText(ZPTracker* tracker, std::string* out) {
  if (!tracker || !out) return false;
  out->clear();
  // The path is rebuilt from the reference at frame 0 and the shift at each key, one row for each
  // key of shiftX.
  const double refX0 = tracker->GetRefX(0.0);
  const double refY0 = tracker->GetRefY(0.0);
  for (const ZPChannel::Keyframe& key : tracker->shiftX->GetKeyframes()) {
    const double f = key.frame;
    KWRectT<long> source;
    GetSourceSize(f, &source);
    // The shift runs against the movement, so it is subtracted: a reference of 100 and a shift of
    // -5 put the point at 105.
    const double x = refX0 - tracker->GetShiftX(f);
    // This is height - (refY - shift), the y counted from the opposite edge. With height 1080,
    // reference 300 and shift 5 it gives 785. The height is asked for at each frame, since it may
    // differ.
    const double y = (static_cast<double>(source.height) - refY0) + tracker->GetShiftY(f);
    out->append(kw::FormatCLocale("%7.1f : %+7.2f, %+7.2f\n", f + 1.0, x, y));
  }
  return true;
}

bool ZPTrackerPalette::ShiftText(ZPTracker* tracker, std::string* out) {
  if (!tracker || !out) return false;
  out->clear();
  for (const ZPChannel::Keyframe& key : tracker->shiftX->GetKeyframes()) {
    const double f = key.frame;
    // The sign of x is turned and that of y kept, which LoadShiftText undoes. An axis marked as
    // fixed is written as 0.
    const double x = tracker->fixedX ? 0.0 : -tracker->GetShiftX(f);
    const double y = tracker->fixedY ? 0.0 : tracker->GetShiftY(f);
    out->append(kw::FormatCLocale("%7.1f : %+7.2f, %+7.2f\n", f + 1.0, x, y));
  }
  return true;
}

void ZPTrackerPalette::Save_Track(KWFileSpec* spec, ZPTracker* tracker) {
  SpecPtr owned(spec);
  std::string text;
  // A null tracker makes TrackText fail, so nothing is written and no message appears.
  if (!spec || !TrackText(tracker, &text)) return;
  const std::string target = SaveTarget(spec, "ascii");
  if (!SaveFileAtomicallyKW(target.c_str(), text.data(), text.size()))
    UserMessageKW(kMsgTrackNotWritten);
}

void ZPTrackerPalette::Save_Shift(KWFileSpec* spec, ZPTracker* tracker) {
  SpecPtr owned(spec);
  std::string text;
  if (!spec || !ShiftText(tracker, &text)) return;
  const std::string target = SaveTarget(spec, "ascii");
  if (!SaveFileAtomicallyKW(target.c_str(), text.data(), text.size()))
    UserMessageKW(kMsgShiftNotWritten);
}

void ZPTrackerPalette::Load_Track(KWFileSpec* spec, ZPTracker* tracker) {
  SpecPtr owned(spec);
  if (!tracker) return;
  std::string text;
  // The file is read in full before the tracker is touched; when it cannot be opened the user is
  // told and the old path stays.
  if (!ReadWholeFile(spec, &text)) {
    UserMessageKW(kMsgTrackNotOpened);
    return;
  }
  LoadTrackText(text, tracker);
}

void ZPTrackerPalette::LoadTrackText(std::string_view text, ZPTracker* tracker) {
  if (!tracker) return;
  // Comes before any row is read, so a text without a usable first row leaves the tracker reset.
  tracker->Reset();
  // The loaded path is read as a forward track.
  const double savedStep = step_;
  // Both steps are put back at the end; a return added between here and there would have to
  // restore them too.
  const double savedTrackerStep = tracker->step;
  step_ = 1.0;
  tracker->step = 1.0;
  auto height = [&](double frame) {
    KWRectT<long> source;
    GetSourceSize(frame, &source);
    return static_cast<double>(source.height);
  };
  LineReader lines(text);
  std::string_view line;
  double frame = 0.0, x = 0.0, y = 0.0;
  // The first pass looks for the row of the current frame and makes its point the reference, so
  // that this is in place when the second pass writes the shifts. A row that does not parse, an
  // empty one included, ends either pass.
  while (lines.Next(&line) && ParseTrackLine(line, &frame, &x, &y)) {
    frame -= 1.0;
    if (frame == frame_) {
      KeyAt(tracker->refX.get(), x, frame);
      // The file's y is turned back with the height of that frame, the reverse of TrackText.
      KeyAt(tracker->refY.get(), height(frame) - y, frame);
      break;
    }
  }
  lines.Rewind();
  while (lines.Next(&line) && ParseTrackLine(line, &frame, &x, &y)) {
    frame -= 1.0;
    tracker->WriteShiftKeys(frame, x, height(frame) - y, 1.0);
  }
  step_ = savedStep;
  tracker->step = savedTrackerStep;
}

void ZPTrackerPalette::Load_Shift(KWFileSpec* spec, ZPTracker* tracker) {
  SpecPtr owned(spec);
  if (!tracker) return;
  std::string text;
  if (!ReadWholeFile(spec, &text)) {
    UserMessageKW(kMsgShiftNotOpened);
    return;
  }
  LoadShiftText(text, tracker);
}

void ZPTrackerPalette::LoadShiftText(std::string_view text, ZPTracker* tracker) {
  if (!tracker) return;
  // The old keys go first, so the loaded rows replace the motion instead of mixing with it.
  tracker->shiftX->FreeAllKeys();
  tracker->shiftY->FreeAllKeys();
  LineReader lines(text);
  std::string_view line;
  double frame = 0.0, x = 0.0, y = 0.0;
  while (lines.Next(&line) && ParseTrackLine(line, &frame, &x, &y)) {
    // Reverses ShiftText: x changes sign, y does not, and the frame goes back to counting from 0.
    KeyAt(tracker->shiftX.get(), -x, frame - 1.0);
    KeyAt(tracker->shiftY.get(), y, frame - 1.0);
  }
  // Done once for each channel, after the last key is in.
  tracker->shiftX->RecalcChannelCoeffs();
  tracker->shiftY->RecalcChannelCoeffs();
}
