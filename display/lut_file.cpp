// LUT files: a header of conversion parameters and one to three tables of integer values,
// read into and written from a BitDepthParams.

#include "display/lut_file.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "display/bit_depth_lut.h"
#include "display/bit_depth_params.h"
#include "platform/kw/atomic_save.h"
#include "platform/kw/files.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/assert_fail.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"

namespace {

// Messages.
constexpr int32_t kMsgCannotOpen = 6069;
// Shown on a successful read, when the header's parameters alone give the file's tables and no
// curves are stored.
constexpr int32_t kMsgHeaderMatches = 6070;
constexpr int32_t kMsgUnreadable = 6075;
// The depth dialog's texts.
constexpr uint32_t kStrDepthTitle = 6071;
constexpr uint32_t kStrInputDepth = 6072;
constexpr uint32_t kStrOutputDepth = 6073;
// One text serves both popups; the position of an entry counts from 1 and is turned into a depth
// by ChoiceDepth, so its order must follow that table: 8, 10, 12, 16 bits.
constexpr int32_t kStrDepthItems = 6074;
constexpr uint32_t kStrOk = 100;
constexpr uint32_t kStrCancel = 101;

// The reader looks at this much of a line.
constexpr size_t kMaxLine = 200;
constexpr int32_t kMaxTables = 3;
// The table type below has room for 65536 entries, so ReadTables turns down a larger count before
// anything is sized by it.
constexpr int64_t kMaxEntries = 65536;

using FileTable = SingleBasicLUT<unsigned short, unsigned short, 65536>;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Lines of a text: CR LF or LF, cut at kMaxLine characters, tabs as spaces, trimmed.
class LineReader {
 public:
  // Only a view is kept, so the text must outlive the reader.
  explicit LineReader(std::string_view text) : text_(text) {}

  // The next line, or false at the end of the text.
  bool Next(std::string& line) {
    // At the end `line` keeps its former content; ReadTables relies on this and looks at the line
    // again after its loop. A newline that ends the text gives no extra empty line.
    if (pos_ >= text_.size())
      return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos)
      end = text_.size();
    std::string_view raw = text_.substr(pos_, end - pos_);
    // The position moves past the whole line before the cut below, so the tail of an overlong line
    // is dropped and not read as a line of its own.
    pos_ = end + 1;
    if (!raw.empty() && raw.back() == '\r')
      raw.remove_suffix(1);
    raw = raw.substr(0, kMaxLine);
    line.assign(raw);
    std::replace(line.begin(), line.end(), '\t', ' ');
    const size_t first = line.find_first_not_of(' ');
    // A blank line still counts as a line: it comes back empty with true, and inside a table it
    // stands for the value 0.
    if (first == std::string::npos) {
      line.clear();
      return true;
    }
    line.erase(0, first);
    line.erase(line.find_last_not_of(' ') + 1);
    return true;
  }

  // The header reader looks at a line before it knows it belongs to the header: Peek keeps
  // it for the next Next.
  bool Peek(std::string& line) {
    // Only the position needs restoring, as Next changes nothing else in the reader.
    const size_t saved = pos_;
    const bool found = Next(line);
    pos_ = saved;
    return found;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Runs of separators count as one, so no word is empty. The words are views into `line` and hold
// only while its characters stay where they are.
std::vector<std::string_view> Words(std::string_view line, std::string_view separators) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < line.size()) {
    const size_t start = line.find_first_not_of(separators, pos);
    if (start == std::string_view::npos)
      break;
    size_t end = line.find_first_of(separators, start);
    if (end == std::string_view::npos)
      end = line.size();
    words.push_back(line.substr(start, end - start));
    pos = end;
  }
  return words;
}

// "log" compared on 3 letters and "linear" on 6, so "log." and "linear." match too.
bool IsLog(std::string_view w) { return w.substr(0, 3) == "log"; }
bool IsLinear(std::string_view w) { return w.substr(0, 6) == "linear"; }

bool IsFileBits(int32_t bits) { return bits == 8 || bits == 10 || bits == 12 || bits == 16; }

// The largest code of a bit count, 1023 for 10 bits; parameters are kept as fractions of it and
// written to files as codes.
double CodeMaximum(int32_t bits) { return std::ldexp(1.0, bits) - 1.0; }

// The numbers after a line's label: `label` must start the line; then, with `skipWord`, one
// word is passed over, else an optional ':'; then `count` numbers.
template <class T>
bool ReadLabelled(std::string_view line, std::string_view label, bool skipWord, int32_t count,
                  T* out) {
  // The label must match character for character, including the three spaces after '#'. On a later
  // failure `out` may already hold some of the numbers.
  if (line.substr(0, label.size()) != label)
    return false;
  std::string_view rest = line.substr(label.size());
  const size_t start = rest.find_first_not_of(' ');
  rest = start == std::string_view::npos ? std::string_view() : rest.substr(start);
  // The skipped word may be just the colon: in "#   RGB Reference White: 685 685 685" the rest is
  // ": 685 685 685", and cutting at its first space leaves the three numbers.
  if (skipWord) {
    const size_t end = rest.find(' ');
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  } else if (!rest.empty() && rest.front() == ':') {
    rest.remove_prefix(1);
  }
  for (int32_t i = 0; i < count; ++i) {
    size_t used = 0;
    if constexpr (std::is_same_v<T, double>)
      used = kw::ReadDouble(rest, out[i]);
    else
      used = kw::ReadInt(rest, out[i]);
    if (used == 0)
      return false;
    // Each number is cut off the front so that the next pass starts right behind it.
    rest.remove_prefix(used);
  }
  return true;
}

// What a header said: the kind and bits, and the scales of its values.
struct Header {
  // Set only when every parameter line fitted its form; a convert line alone is not enough.
  bool present = false;
  int32_t kind = BitDepthParams::kCurve;
  int32_t inBits = 0;
  int32_t outBits = 0;
  // Turns white, black and softclip codes into fractions; linearScale does the same for highlight
  // and shadow.
  double referenceScale = 1.0;
  double linearScale = 1.0;
};

// Why a read failed; the message names the file.
struct Failure {
  bool failed = false;
};

// The "LUT to convert" line: the kind and the bits. False when it is no such line (no
// header); `unsupported` when it is one with bits the tables cannot have.
bool ReadConvertLine(const std::string& line, Header& header, bool& unsupported) {
  if (line.empty() || line.front() != '#')
    return false;
  // Splitting at '-' as well as at spaces turns "10-bit" into two words. "LUT to convert 10-bit
  // log to 16-bit linear." gives ten words, with the bits at 3 and 7 and the kinds at 5 and 9.
  const auto w = Words(std::string_view(line).substr(1), " -");
  if (w.size() < 10 || w[0] != "LUT" || w[1] != "to" || w[2] != "convert" || w[4] != "bit" ||
      w[6] != "to" || w[8] != "bit")
    return false;
  int32_t n = 0;
  int32_t m = 0;
  if (!kw::ParseInt(w[3], n) || !kw::ParseInt(w[7], m))
    return false;
  const bool inLog = IsLog(w[5]);
  const bool outLog = IsLog(w[9]);
  // Log to log has no matching kind and counts as no header; linear to linear is taken as gamma
  // further down.
  if ((!inLog && !IsLinear(w[5])) || (!outLog && !IsLinear(w[9])) || (inLog && outLog))
    return false;
  // The line has the right shape but, say, 14 bits. Unlike the other mismatches, which let the
  // file be read as bare tables, this makes the whole read fail.
  if (!IsFileBits(n) || !IsFileBits(m)) {
    unsupported = true;
    return false;
  }
  header.inBits = n;
  header.outBits = m;
  // The log side is the input here. For 10-bit log to 16-bit linear the reference scale is 1/1023
  // and the linear scale 1/65535, so a white of 685 becomes about 0.67.
  if (inLog) {
    header.kind = BitDepthParams::kLogToLin;
    header.referenceScale = 1.0 / CodeMaximum(n);
    header.linearScale = 1.0 / CodeMaximum(m);
  } else if (outLog) {
    // The log side is now the output, so the two bit counts change places.
    header.kind = BitDepthParams::kLinToLog;
    header.referenceScale = 1.0 / CodeMaximum(m);
    header.linearScale = 1.0 / CodeMaximum(n);
  } else {
    header.kind = BitDepthParams::kGamma;
    header.referenceScale = 1.0 / CodeMaximum(n);
    header.linearScale = 1.0 / CodeMaximum(m);
  }
  return true;
}

void SetScaled(BitDepthParams::ChannelThreeComponent& folder, const int32_t* v, double scale) {
  folder.SetValues(v[0] * scale, v[1] * scale, v[2] * scale, 0.0);
}

// The parameter lines after the "LUT to convert" line, in one of the three forms. Values are
// set as they are read; false at the first line that does not fit its form.
bool ReadParameterLines(LineReader& lines, BitDepthParams& p, const Header& h) {
  std::string line;
  if (!lines.Peek(line))
    return false;
  double version = 0.0;
  // A version other than 2 or 3 falls through to the oldest form, whose first label cannot match a
  // version line, so the parameters are refused.
  const bool versioned = ReadLabelled<double>(line, "#   Version", false, 1, &version) &&
                         (std::fabs(version - 2.0) < 1e-6 || std::fabs(version - 3.0) < 1e-6);
  int32_t ints[3] = {};
  double reals[3] = {};
  // Lines are peeked at, tested, and taken only when they fit. A line that does not fit stays in
  // the reader, where ReadTables passes over it if it is a '#' line.
  const auto next = [&lines, &line]() { return lines.Peek(line); };
  const auto take = [&lines, &line]() { lines.Next(line); };

  if (!versioned) {
    // The oldest form: one value for all three colours except softclip.
    if (!ReadLabelled<int32_t>(line, "#   Reference white value", true, 1, ints))
      return false;
    take();
    p.GetWhite().SetValues(ints[0] * h.referenceScale, ints[0] * h.referenceScale,
                           ints[0] * h.referenceScale, 0.0);
    if (!next() || !ReadLabelled<int32_t>(line, "#   Reference black value", true, 1, ints))
      return false;
    take();
    p.GetBlack().SetValues(ints[0] * h.referenceScale, ints[0] * h.referenceScale,
                           ints[0] * h.referenceScale, 0.0);
    // Softclip is the one value the oldest form gives per colour, on three lines in the order R,
    // G, B.
    static constexpr std::string_view kSoftclip[3] = {"#   Softclip R", "#   Softclip G",
                                                      "#   Softclip B"};
    for (int32_t c = 0; c < 3; ++c) {
      if (!next() || !ReadLabelled<int32_t>(line, kSoftclip[c], true, 1, ints))
        return false;
      take();
      p.GetSoftclip().SetComponent(ints[0] * h.referenceScale, 0.0, c);
    }
    if (!next() || !ReadLabelled<double>(line, "#   Film gamma", true, 1, reals))
      return false;
    take();
    p.GetFilmGamma().SetValues(reals[0], reals[0], reals[0], 0.0);
  } else {
    // The version line has done its work; in the oldest form the same peeked line was already the
    // white value and had to stay.
    take();
    if (!next() || !ReadLabelled<int32_t>(line, "#   RGB Reference White", true, 3, ints))
      return false;
    take();
    SetScaled(p.GetWhite(), ints, h.referenceScale);
    if (!next() || !ReadLabelled<int32_t>(line, "#   RGB Reference Black", true, 3, ints))
      return false;
    take();
    SetScaled(p.GetBlack(), ints, h.referenceScale);
    if (!next() || !ReadLabelled<int32_t>(line, "#   RGB Softclip", false, 3, ints))
      return false;
    take();
    SetScaled(p.GetSoftclip(), ints, h.referenceScale);
    if (!next() || !ReadLabelled<double>(line, "#   RGB Film Gamma", false, 3, reals))
      return false;
    take();
    p.GetFilmGamma().SetValues(reals[0], reals[1], reals[2], 0.0);
    // Only version 3 carries gamma correction, highlight and shadow. It returns from inside this
    // block so that the defaults below do not overwrite them.
    if (std::fabs(version - 3.0) < 1e-6) {
      if (!next() || !ReadLabelled<double>(line, "#   RGB Gamma Correction", false, 3, reals))
        return false;
      take();
      p.GetGammaCorrection().SetValues(reals[0], reals[1], reals[2], 0.0);
      if (!next() || !ReadLabelled<int32_t>(line, "#   RGB HighLight", false, 3, ints))
        return false;
      take();
      // Highlight and shadow are codes of the linear side, hence the other scale.
      SetScaled(p.GetHighlight(), ints, h.linearScale);
      if (!next() || !ReadLabelled<int32_t>(line, "#   RGB Shadow", false, 3, ints))
        return false;
      take();
      SetScaled(p.GetShadow(), ints, h.linearScale);
      return true;
    }
  }
  // The older forms do not give these three, so they get neutral values: gamma 1, highlight at
  // full scale and shadow at zero.
  p.GetGammaCorrection().SetValues(1.0, 1.0, 1.0, 0.0);
  p.GetHighlight().SetValues(1.0, 1.0, 1.0, 0.0);
  p.GetShadow().SetValues(0.0, 0.0, 0.0, 0.0);
  return true;
}

// The tables of a file: `count` tables of `entries` values.
struct Tables {
  int32_t count = 0;
  int32_t entries = 0;
  std::vector<uint16_t> values[kMaxTables];
  // The largest value over all the tables; without a header it decides the output depth.
  int32_t largest = 0;
};

// A table line's value: 0 for a line that does not begin with a digit; false for a value no
// 16-bit curve can hold.
bool ReadTableValue(const std::string& line, int32_t& value) {
  value = 0;
  if (line.empty() || !IsDigit(line.front()))
    return true;
  return kw::ReadInt(line, value) != 0 && value <= 65535;
}

// The floor of log2 for counts 1..65536.
int32_t FloorLog2(int32_t v) { return std::bit_width(static_cast<uint32_t>(v)) - 1; }

// Finds the first line that is neither blank nor a comment and takes the layout from it: a digit
// means a bare list of 256 values, while "LUT: 3 1024" announces three tables of 1024. Lines after
// the last value are not looked at.
bool ReadTables(LineReader& lines, Tables& tables) {
  std::string line;
  while (lines.Next(line))
    if (!line.empty() && line.front() != '#')
      break;
  // The loop also ends when the text runs out; `line` then still holds the last comment or blank
  // line, or nothing, and there is no table.
  if (line.empty() || line.front() == '#')
    return false;
  bool firstIsValue = false;
  if (IsDigit(line.front())) {
    tables.count = 1;
    tables.entries = 256;
    // The line that revealed the bare list is itself its first value, so the loop below must not
    // read another line for it.
    firstIsValue = true;
  } else {
    const auto w = Words(line, " ");
    int32_t count = 0;
    int32_t entries = 0;
    if (w.size() != 3 || w[0] != "LUT:" || !kw::ParseInt(w[1], count) ||
        !kw::ParseInt(w[2], entries))
      return false;
    // These limits must come before the log2 and the resize below, which rely on a count from 1 to
    // 65536.
    if (count < 1 || count > kMaxTables || entries < 1 || entries > kMaxEntries)
      return false;
    tables.count = count;
    tables.entries = entries;
  }
  // A curve holds 2^(depth / 4) entries of a depth a build can read.
  if (!IsFileBits(FloorLog2(tables.entries)))
    return false;
  for (int32_t t = 0; t < tables.count; ++t) {
    std::vector<uint16_t>& table = tables.values[t];
    table.resize(static_cast<size_t>(tables.entries));
    for (int32_t i = 0; i < tables.entries; ++i) {
      // A text that ends before all announced values are read is refused rather than filled up.
      if (!(firstIsValue && t == 0 && i == 0) && !lines.Next(line))
        return false;
      int32_t value = 0;
      if (!ReadTableValue(line, value))
        return false;
      table[static_cast<size_t>(i)] = static_cast<uint16_t>(value);
      tables.largest = std::max(tables.largest, value);
    }
  }
  return true;
}

// True when the set's tables at the file's size are the file's tables.
bool HeaderReproduces(const BitDepthParams& p, const Tables& tables) {
  auto table = std::make_unique<FileTable>();
  // Capped by the reader: at most 65536 entries and 16-bit values.
  table->maxIndex = std::max(tables.entries - 1, 1);
  // The file depth was set from the header's output bits, so the table is built in the same code
  // range as the file's values.
  table->outputMaximum = static_cast<int32_t>(BitDepthParams::DepthMaximum(p.GetFileDepth(0.0)));
  for (int32_t c = 0; c < 3; ++c) {
    table->Build(p, c, 0.0);
    // With fewer than three tables, the channels without one use the first; a file with two tables
    // gives the third channel table 0.
    const std::vector<uint16_t>& file = tables.values[c < tables.count ? c : 0];
    // The match must be exact: one differing entry makes the reader keep the tables as curves.
    for (int32_t i = 0; i < tables.entries; ++i)
      if (table->table[i] != file[static_cast<size_t>(i)])
        return false;
  }
  return true;
}

std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = kw::FormatCLocaleV(format, args);
  va_end(args);
  text += '\n';
  return text;
}

// A parameter as a code of `bits`, rounded to nearest; kept to the int range first.
int32_t Code(double v, int32_t bits) {
  // With the default rounding mode ties go to the even code: 0.5 at 10 bits is 511.5 and becomes
  // 512.
  const double code = std::nearbyint(v * CodeMaximum(bits));
  // Clamping would let a NaN through, and converting a NaN or an out-of-range double to int is
  // undefined.
  if (std::isnan(code))
    return 0;
  return static_cast<int32_t>(std::clamp(code, -2147483648.0, 2147483647.0));
}

// The depth popups' choices 1-4.
int32_t DepthChoice(int32_t depth) {
  // Depths here are four times the bits of a channel, so 40 means 10 bits and is choice 2.
  // ChoiceDepth is the inverse and must keep the same order.
  switch (depth) {
    case 32: return 1;
    case 40: return 2;
    case 48: return 3;
    case 64: return 4;
    default: KW_ASSERT_MSG(false, "not a LUT file depth"); return 1;
  }
}

int32_t ChoiceDepth(int32_t choice) {
  static constexpr int32_t kDepths[4] = {32, 40, 48, 64};
  return kDepths[std::clamp(choice, 1, 4) - 1];
}

// Holds the two choices while the dialog is open: BuildUI shows them, OnGadget updates them, and
// AskLutDepths reads them back after DoModal.
class LutDepthDialog : public KWCDialog {
 public:
  LutDepthDialog(int32_t inChoice, int32_t outChoice)
      : KWCDialog(KWCApplication::GetApplication(), kStrDepthTitle),
        in_(inChoice),
        out_(outChoice) {}

  const char* GetName() const override {
    const char* title = GetStringKW(static_cast<int32_t>(kStrDepthTitle));
    return title ? title : "";
  }

  uint32_t GetDefaultGadget() const override { return kLutDepthOk; }

  void BuildUI(int32_t, int32_t) override {
    const TagItem items[] = {
        {kKWTagItemNames, reinterpret_cast<uintptr_t>(GetStringKW(kStrDepthItems))},
        {TAG_DONE, 0}};
    // Two rows, each a label with its popup to the right, then the buttons. A label's id is its
    // popup's plus 100, and each placement names a gadget added before it.
    AddGadgetKW(kLutDepthInput + 100, 0, 0, kKWItemLabel, 3, kStrInputDepth, nullptr);
    AddGadgetKW(kLutDepthInput, kKWPlaceRightOf, static_cast<int32_t>(kLutDepthInput + 100),
                kKWItemCycle, 3, 0, items);
    AddGadgetKW(kLutDepthOutput + 100, kKWPlaceBelow, static_cast<int32_t>(kLutDepthInput + 100),
                kKWItemLabel, 3, kStrOutputDepth, nullptr);
    AddGadgetKW(kLutDepthOutput, kKWPlaceRightOf, static_cast<int32_t>(kLutDepthOutput + 100),
                kKWItemCycle, 3, 0, items);
    AddGadgetKW(kLutDepthOk, kKWPlaceBelow, static_cast<int32_t>(kLutDepthOutput + 100),
                kKWItemButton, 2, kStrOk, nullptr);
    AddGadgetKW(kLutDepthCancel, kKWPlaceRightOf, static_cast<int32_t>(kLutDepthOk),
                kKWItemButton, 2, kStrCancel, nullptr);
    SetGadgetStateKW(kLutDepthInput, in_);
    SetGadgetStateKW(kLutDepthOutput, out_);
  }

  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override {
    switch (id) {
      case kLutDepthInput:
      case kLutDepthOutput:
        // An event without an item leaves the choice as it was; a value outside 1 to 4 is pulled
        // to the nearest choice.
        if (event && event->item)
          (id == kLutDepthInput ? in_ : out_) = std::clamp(event->item->intValue, 1, 4);
        return 1;
      case kLutDepthOk:
        // AskLutDepths takes 1 as confirmation and any other result as cancelled.
        Close(1);
        return 1;
      case kLutDepthCancel:
        Close(0);
        return 1;
      default:
        return KWCDialog::OnGadget(event, id);
    }
  }

  int32_t GetInChoice() const { return in_; }
  int32_t GetOutChoice() const { return out_; }

 private:
  // Popup choices from 1 to 4, not depths.
  int32_t in_;
  int32_t out_;
};

// "<stem><suffix><.ext>" of a path whose file name may have an extension.
std::string WithSuffix(const std::string& path, const std::string& suffix) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "/a.b/film" gets the suffix at its end, while
  // "/a/film.lut" becomes "/a/film" + suffix + ".lut".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return path + suffix;
  return path.substr(0, dot) + suffix + path.substr(dot);
}

}  // namespace

KWCFileSpec AddLutExtension(const KWCFileSpec& spec, const char* extension) {
  // Any dot in the file name counts as an extension, so "film.v2" is left unchanged.
  if (spec.GetFileName().find('.') != std::string::npos)
    return spec;
  return KWCFileSpec((spec.GetPath() + "." + extension).c_str());
}

bool AskLutDepths(int32_t* inDepth, int32_t* outDepth) {
  // The values passed in preselect the popups and must be 32, 40, 48 or 64. They are replaced by
  // the chosen depths, or both by 0 on cancel.
  LutDepthDialog dialog(DepthChoice(*inDepth), DepthChoice(*outDepth));
  if (dialog.DoModal() != 1) {
    *inDepth = 0;
    *outDepth = 0;
    return false;
  }
  *inDepth = ChoiceDepth(dialog.GetInChoice());
  *outDepth = ChoiceDepth(dialog.GetOutChoice());
  return true;
}

// ---- Reading ---------------------------------------------------------------------------------

bool BitDepthParams::ReadLutFile(const KWCFileSpec& spec) {
  const std::string path = spec.GetPath();
  // An invalid spec is never opened and ends in the same message as a file that cannot be opened.
  KWFile* file = spec.IsValid() ? OpenFileKW(spec.Get(), kwFileRead) : nullptr;
  if (!file) {
    UserMessageKW(kMsgCannotOpen, path.c_str());
    return false;
  }
  std::string text;
  const int64_t length = GetFileLengthKW(file);
  bool readOk = length >= 0;
  // An empty file skips the read and goes on as empty text, which ReadLutText then reports as
  // unreadable for want of a table.
  if (readOk && length > 0) {
    text.resize(static_cast<size_t>(length));
    readOk = ReadFileKW(file, text.data(), text.size()) != 0;
  }
  CloseFileKW(file);
  if (!readOk) {
    UserMessageKW(kMsgCannotOpen, path.c_str());
    return false;
  }
  return ReadLutText(text, path);
}

// Reads an optional header, then the tables, and compares them. If the header's parameters
// reproduce the tables, the parameters are kept; otherwise the tables become curves. `name` serves
// only the failure message.
bool BitDepthParams::ReadLutText(std::string_view text, const std::string& name) {
  // A failed read changes nothing: the file fills a set of its own first.
  BitDepthParams read(nullptr);
  read.SetFileDepth(32, 0.0);
  read.SetLutKind(kCurve);
  LineReader lines(text);
  const auto fail = [&name]() {
    UserMessageKW(kMsgUnreadable, name.c_str());
    return false;
  };

  Header header;
  std::string line;
  // A header needs a '#' line first and the convert line directly after it. The first line's text
  // does not matter; without this pair the '#' lines are skipped as comments.
  if (lines.Peek(line) && !line.empty() && line.front() == '#') {
    lines.Next(line);
    std::string convert;
    bool unsupported = false;
    if (lines.Peek(convert) && ReadConvertLine(convert, header, unsupported)) {
      lines.Next(convert);
      read.SetLutKind(header.kind);
      // Bits times four give the depth: 10 bits become 40. HeaderReproduces later reads the file
      // depth back from here.
      read.SetFileDepth(header.outBits * 4, 0.0);
      read.SetCurveOutDepth(header.outBits * 4, 0.0);
      read.SetCurveInDepth(header.inBits * 4, 0.0);
      header.present = ReadParameterLines(lines, read, header);
    }
    if (unsupported)
      return fail();
  }

  Tables tables;
  if (!ReadTables(lines, tables))
    return fail();

  if (header.present && HeaderReproduces(read, tables)) {
    // The parameters are enough to compute the tables, so the set keeps the header's kind and
    // holds no curves.
    for (int32_t c = 0; c < 3; ++c)
      read.SetCurve(c, nullptr);
    AssignFrom(read);
    UserMessageKW(kMsgHeaderMatches);
    return true;
  }

  const int32_t bits = FloorLog2(tables.entries);
  if (!header.present) {
    const int32_t v = tables.largest;
    // The smallest depth that holds the largest value: 1023 gives 40, 1024 gives 48.
    const int32_t depth = v < 256 ? 32 : v < 1024 ? 40 : v < 4096 ? 48 : 64;
    read.SetFileDepth(depth, 0.0);
    read.SetCurveOutDepth(depth, 0.0);
  }
  // A table of another length than the header says keeps the curves readable: their input
  // depth comes from the entries, as without a header.
  if (!header.present || tables.entries != (1 << header.inBits))
    read.SetCurveInDepth(bits * 4, 0.0);
  // The tables are the conversion now: the curves serve only the curve kind.
  read.SetLutKind(kCurve);
  // The entry count rounded down to a power of two: of 1500 entries the curve uses the first 1024,
  // so it never reaches past the table.
  const int32_t count = 1 << bits;
  for (int32_t c = 0; c < 3; ++c) {
    const std::vector<uint16_t>& table = tables.values[c < tables.count ? c : 0];
    read.SetCurve(c, std::make_unique<LutCurve>(table.data(), count));
  }
  // The first change to this set, made after the last point where the read can fail.
  AssignFrom(read);
  return true;
}

void BitDepthParams::AssignFrom(const BitDepthParams& other) {
  // Straight to the channels: the partner rule would let one value of a pair hold the other.
  const auto copy = [](ChannelThreeComponent& to, const ChannelThreeComponent& from) {
    for (int32_t c = 0; c < 3; ++c)
      to.GetChannel(c).SetValue(from.GetComponent(0.0, c), 0.0, nullptr, 1, 1, 0u);
  };
  copy(white_, other.white_);
  copy(black_, other.black_);
  copy(highlight_, other.highlight_);
  copy(shadow_, other.shadow_);
  copy(softclip_, other.softclip_);
  copy(gammaCorrection_, other.gammaCorrection_);
  copy(filmGamma_, other.filmGamma_);
  SetFileDepth(other.GetFileDepth(0.0), 0.0);
  SetCurveInDepth(other.GetCurveInDepth(0.0), 0.0);
  SetCurveOutDepth(other.GetCurveOutDepth(0.0), 0.0);
  SetLutKind(other.GetLutKind());
  for (int32_t c = 0; c < 3; ++c) {
    // Each curve is built anew from the other's values, so the two sets do not share one; a
    // missing curve clears this set's own.
    const LutCurve* curve = other.curves_[c].get();
    SetCurve(c, curve ? std::make_unique<LutCurve>(curve->GetValues(), curve->GetCount())
                      : nullptr);
  }
}

// ---- Writing ---------------------------------------------------------------------------------

std::string BitDepthParams::LutFileText(int32_t inDepth, int32_t outDepth) const {
  KW_ASSERT(inDepth == 32 || inDepth == 40 || inDepth == 48 || inDepth == 64);
  KW_ASSERT(outDepth == 32 || outDepth == 40 || outDepth == 48 || outDepth == 64);
  const int32_t kind = GetLutKind();
  // Back from depth to bits per channel, 40 to 10.
  const int32_t a = inDepth / 4;
  const int32_t b = outDepth / 4;
  // The log side's depth scales the reference values, the linear side's highlight and shadow.
  const int32_t referenceBits = kind == kLinToLog ? b : a;
  // The same pairing as in ReadConvertLine, so codes read back with the scale they were written
  // in. For 16-bit linear to 10-bit log, the reference values use 10 bits and highlight and shadow
  // 16.
  const int32_t linearBits = kind == kLinToLog ? a : b;

  double v[3][7];
  for (int32_t c = 0; c < 3; ++c)
    GetParams(0.0, c, &v[c][0], &v[c][1], &v[c][2], &v[c][3], &v[c][4], &v[c][5], &v[c][6]);
  // Columns of v: black, white, shadow, highlight, softclip, gamma correction, film gamma.
  const auto codes = [&v](int32_t column, int32_t bits, int32_t out[3]) {
    for (int32_t c = 0; c < 3; ++c)
      out[c] = Code(v[c][column], bits);
  };
  int32_t n[3];
  // The reader drops one '#' line before it looks for the convert line, so this line must stay.
  std::string text = Line("#");
  text += Line("#   LUT to convert %1d-bit %sto %1d-bit %s", a, kind == kLogToLin ? "log " : "linear ",
               b, kind == kLinToLog ? "log." : "linear.");
  // From here to the shadow line, labels, spacing and order must agree with ReadParameterLines; a
  // change on one side makes the reader refuse the header.
  text += Line("#   Version 3.0");
  codes(1, referenceBits, n);
  text += Line("#   RGB Reference White: %4d %4d %4d", n[0], n[1], n[2]);
  codes(0, referenceBits, n);
  text += Line("#   RGB Reference Black: %4d %4d %4d", n[0], n[1], n[2]);
  codes(4, referenceBits, n);
  text += Line("#   RGB Softclip: %4d %4d %4d", n[0], n[1], n[2]);
  // The 4 is only a minimum width; six decimals are written, 0.6 as 0.600000.
  text += Line("#   RGB Film Gamma: %4f %4f %4f", v[0][6], v[1][6], v[2][6]);
  text += Line("#   RGB Gamma Correction: %4f %4f %4f", v[0][5], v[1][5], v[2][5]);
  codes(3, linearBits, n);
  text += Line("#   RGB HighLight: %4d %4d %4d", n[0], n[1], n[2]);
  codes(2, linearBits, n);
  text += Line("#   RGB Shadow: %4d %4d %4d", n[0], n[1], n[2]);
  text += Line("#");
  // One line per input code, 1024 for 10 bits. All are powers of two that ReadTables accepts.
  const int32_t entries = 1 << a;
  text += Line("LUT: 3 %d", entries);
  auto table = std::make_unique<FileTable>();
  // The limits are set as in HeaderReproduces, so that a reader builds its tables over the same
  // index and output range.
  table->maxIndex = entries - 1;
  table->outputMaximum = static_cast<int32_t>(CodeMaximum(b));
  // Eleven characters a line: five spaces, up to five digits and the newline.
  text.reserve(text.size() + static_cast<size_t>(entries) * 3 * 11);
  for (int32_t c = 0; c < 3; ++c) {
    table->Build(*this, c, 0.0);
    for (int32_t i = 0; i < entries; ++i)
      text += Line("     %4d", static_cast<int32_t>(table->table[i]));
  }
  return text;
}

bool BitDepthParams::WriteLutFile(const KWCFileSpec& spec, int32_t inDepth, int32_t outDepth) {
  const KWCFileSpec target = AddLutExtension(spec, "lut");
  const std::string text = LutFileText(inDepth, outDepth);
  const std::string path = target.GetPath();
  // The text is complete before the save starts, and an invalid target is caught before anything
  // is written.
  if (!target.IsValid() || !SaveFileAtomicallyKW(path.c_str(), text.data(), text.size())) {
    UserMessageKW(kMsgCannotOpen, path.c_str());
    return false;
  }
  return true;
}

bool BitDepthParams::ExportLutFile(const KWCFileSpec& spec, int32_t inDepth, int32_t outDepth) {
  // The dialog changes this function's own copies of the depths. Cancelling returns false without
  // a message and writes nothing.
  if (!AskLutDepths(&inDepth, &outDepth))
    return false;
  const int32_t kind = GetLutKind();
  if (kind != kLogToLin && kind != kLinToLog)
    return WriteLutFile(spec, inDepth, outDepth);
  // The chosen depths belong to the current direction; they are sorted here into log and linear
  // side because both directions are written. With linear to log, 64 in and 40 out, the log side
  // is 40.
  const int32_t logDepth = kind == kLogToLin ? inDepth : outDepth;
  const int32_t linDepth = kind == kLogToLin ? outDepth : inDepth;
  const std::string path = spec.GetPath();
  // With 10-bit log and 16-bit linear, "film.lut" becomes "film_10LogTo16Lin.lut" here and
  // "film_16LinTo10Log.lut" below.
  const std::string logToLin = WithSuffix(
      path, kw::FormatCLocale("_%dLogTo%dLin", logDepth / 4, linDepth / 4));
  const std::string linToLog = WithSuffix(
      path, kw::FormatCLocale("_%dLinTo%dLog", linDepth / 4, logDepth / 4));
  // LutFileText takes the direction from the set itself, so the kind is switched for each file and
  // put back at the end, whether or not the writes succeed.
  SetLutKind(kLogToLin);
  bool written = WriteLutFile(KWCFileSpec(logToLin.c_str()), logDepth, linDepth);
  // If the first file fails the second is not tried; if the second fails, the first stays on disk
  // and the result is still false.
  if (written) {
    SetLutKind(kLinToLog);
    written = WriteLutFile(KWCFileSpec(linToLog.c_str()), linDepth, logDepth);
  }
  SetLutKind(kind);
  return written;
}
