/*
 * Keeps one view LUT's settings as plain fields and translates them into the BitDepthParams held
 * in params_. SetChannel turns a channel's gamma, slope and offset into parameters; Apply then
 * builds the film curves, hands over the imported ones or selects plain gamma. Scripts and imports
 * change the fields first and finish with Apply. Undo exchanges whole records through the slot
 * hooks. WriteScript puts the settings chunk before the map chunks, and reading needs that order,
 * because reading settings frees the curves that the map lines fill.
 */
#include "display/view_lut.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/notification_manager.h"
#include "core/services.h"
#include "display/bit_depth_lut.h"
#include "display/bit_depth_params.h"
#include "display/lut_file.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/token_command.h"
#include "platform/kwclass/assert_fail.h"
#include "platform/kwclass/file.h"
#include "platform/ui/file_dialog.h"

namespace {

ZPViewLutSlotHooks gSlotHooks;

// Sent when a slot's record changes as a whole.
constexpr uint32_t kNotifyViewLut = 0x2000000;
// Values per "ViewLUTMap" line.
constexpr int32_t kMapValuesPerLine = 64;
// The last index of a table addressed by 16 bits; it bounds both the last index and the start
// index of a map line.
constexpr int32_t kMaxMapIndex = 65535;

}  // namespace

// Answers the hooks that were in force, so that a caller can put them back later.
ZPViewLutSlotHooks SetViewLutSlotHooksZP(const ZPViewLutSlotHooks& hooks) {
  const ZPViewLutSlotHooks previous = gSlotHooks;
  gSlotHooks = hooks;
  return previous;
}

const ZPViewLutSlotHooks& GetViewLutSlotHooksZP() { return gSlotHooks; }

// ---- The record ------------------------------------------------------------------------------

// The parameters belong to no operator: no channel folder owns them.
ZPViewLut::ZPViewLut() : params_(std::make_unique<BitDepthParams>(nullptr)) { Reset(); }

// The copy gets parameters of its own, refilled by SetChannel, instead of sharing the other
// record's. Its curves are copied into curves_ only: until Apply runs, the parameters hold no
// curves and no LUT kind has been chosen from method_.
ZPViewLut::ZPViewLut(const ZPViewLut& other)
    : method_(other.method_),
      params_(std::make_unique<BitDepthParams>(nullptr)),
      gammaLink_(other.gammaLink_),
      slopeLink_(other.slopeLink_),
      offsetLink_(other.offsetLink_),
      exposureLink_(other.exposureLink_),
      dataSource_(other.dataSource_),
      filmRows_(other.filmRows_),
      lastIndex_(other.lastIndex_) {
  Set(gamma_, other.gamma_);
  Set(slope_, other.slope_);
  Set(offset_, other.offset_);
  Set(exposure_, other.exposure_);
  SetPrintFilm(other.printFilm_);
  std::memcpy(name_, other.name_, sizeof name_);
  for (int32_t c = 0; c < 3; ++c)
    curves_[c] = other.curves_[c];
  for (int32_t c = 0; c < 3; ++c)
    SetChannel(c, gamma_[c], slope_[c], offset_[c]);
}

ZPViewLut::~ZPViewLut() = default;

// Also serves as the constructor's body, so it relies on params_ alone being there already.
void ZPViewLut::Reset() {
  for (int32_t c = 0; c < 3; ++c) {
    gamma_[c] = 1.0;
    slope_[c] = 1.0;
    offset_[c] = 0.0;
    exposure_[c] = 0.0;
  }
  SetLinks(1, 1, 1, 1);
  dataSource_ = kFilmSourceLinear;
  name_[0] = '\0';
  FreeCurves();
  for (int32_t c = 0; c < 3; ++c)
    SetChannel(c, gamma_[c], slope_[c], offset_[c]);
  SetPrintFilm(0);
  filmRows_ = kFilmRows;
  // Comes last: it drops curves the parameters may still hold and returns them to the gamma kind.
  Apply(kStraight, kDefaultSourceMaximum);
}

void ZPViewLut::SetLinks(int32_t gamma, int32_t slope, int32_t offset, int32_t exposure) {
  gammaLink_ = gamma;
  slopeLink_ = slope;
  offsetLink_ = offset;
  exposureLink_ = exposure;
}

// Any value but 1 selects film 0. The three table pointers are looked up again here so that they
// stay in step with printFilm_.
void ZPViewLut::SetPrintFilm(int32_t film) {
  printFilm_ = film == 1 ? 1 : 0;
  for (int32_t t = 0; t < 3; ++t)
    filmTables_[t] = GetPrintFilmTable(printFilm_, t);
}

void ZPViewLut::SetDataSource(int32_t source) {
  dataSource_ = source >= kFilmSourceLog && source <= kFilmSourceVideo ? source
                                                                       : kFilmSourceLinear;
}

// A longer name is cut to kMaxName bytes; null gives an empty name.
void ZPViewLut::SetName(const char* name) {
  const size_t length = name ? std::min(std::strlen(name), kMaxName) : 0;
  if (length > 0)
    std::memcpy(name_, name, length);
  name_[length] = '\0';
}

const std::vector<uint16_t>* ZPViewLut::GetCurve(int32_t channel) const {
  KW_ASSERT(channel >= 0 && channel <= 2);
  return curves_[channel].empty() ? nullptr : &curves_[channel];
}

// Null frees the curves; otherwise `curves` points to three vectors. All lengths are checked
// before the first copy, so a refused set leaves the record as it was. The parameters do not see
// the new curves until Apply(kImported).
bool ZPViewLut::SetCurves(const std::vector<uint16_t>* curves, int32_t lastIndex) {
  if (!curves) {
    FreeCurves();
    return true;
  }
  if (lastIndex < 0)
    return false;
  for (int32_t c = 0; c < 3; ++c)
    if (curves[c].size() != static_cast<size_t>(lastIndex) + 1)
      return false;
  for (int32_t c = 0; c < 3; ++c)
    curves_[c] = curves[c];
  lastIndex_ = lastIndex;
  return true;
}

// An empty vector is the mark for "no curve" that GetCurve, Apply, ReadMap and WriteScript test.
void ZPViewLut::FreeCurves() {
  for (auto& curve : curves_) {
    curve.clear();
    curve.shrink_to_fit();
  }
  lastIndex_ = 0;
}

void ZPViewLut::SetChannel(int32_t channel, double gamma, double slope, double offset) {
  KW_ASSERT(channel >= 0 && channel <= 2);
  double black = 0.0;
  double shadow = 0.0;
  if (offset >= 0.0) {
    shadow = offset;
  } else if (slope > 0.0) {
    black = -offset / slope;
  }
  double white = 1.0;
  double highlight = offset + slope;
  if (offset + slope > 1.0) {
    // A line that never rises reaches full scale nowhere: its white stays at 1.
    white = slope > 0.0 ? (1.0 - offset) / slope : 1.0;
    highlight = 1.0;
  }
  // A record's changes are undone as a whole (UndoItem): no channel undo items.
  BitDepthParams& p = *params_;
  p.GetGammaCorrection().SetComponent(gamma, 0.0, channel, 1, 0);
  p.GetBlack().SetComponent(black, 0.0, channel, 1, 0);
  p.GetWhite().SetComponent(white, 0.0, channel, 1, 0);
  p.GetShadow().SetComponent(shadow, 0.0, channel, 1, 0);
  p.GetHighlight().SetComponent(highlight, 0.0, channel, 1, 0);
}

// Works the line back out of the end points: black 0.25, white 0.75, shadow 0 and highlight 1 give
// slope 1 / 0.5 = 2 and offset 0 − 2 × 0.25 = −0.5.
void ZPViewLut::GetChannel(int32_t channel, double* gamma, double* slope, double* offset) const {
  double black = 0.0, white = 0.0, shadow = 0.0, highlight = 0.0, gammaCorrection = 0.0;
  params_->GetParams(0.0, channel, &black, &white, &shadow, &highlight, nullptr,
                     &gammaCorrection, nullptr);
  *gamma = gammaCorrection;
  if (std::fabs(white - black) < 0.0001) {
    *slope = 1000.0;
    *offset = black;
    return;
  }
  *slope = (highlight - shadow) / (white - black);
  *offset = shadow - *slope * black;
}

// A depth counts the bits of four channels: last index 1023 means 1024 = 2^10 entries, so 4 × 10 =
// 40. Callers take 0 as "no curve can be built from this length".
int32_t ZPViewLut::CurveDepthOfLastIndex(int32_t n) {
  switch (n) {
    case 255: return 32;
    case 1023: return 40;
    case 4095: return 48;
    case 65535: return 64;
    default: return 0;
  }
}

// `depth` must match the curves' length, 40 for 1024 entries for instance. method_ is left to the
// caller.
void ZPViewLut::GiveCurves(const std::vector<uint16_t> (&curves)[3], int32_t depth) {
  for (int32_t c = 0; c < 3; ++c)
    params_->SetCurve(c, std::make_unique<LutCurve>(curves[c].data(),
                                                    static_cast<int32_t>(curves[c].size())));
  params_->SetCurveInDepth(depth, 0.0);
  // The curves hold display values.
  params_->SetCurveOutDepth(32, 0.0);
  params_->SetLutKind(BitDepthParams::kCurve);
}

// Drops the parameters' curves whatever the method, then sets method_ only once the new state is
// in place. A film or imported method that cannot be built returns early, with method_ and the LUT
// kind as they were. `sourceMaximum` matters to the film look only; imported curves go by
// lastIndex_.
void ZPViewLut::Apply(int32_t method, int32_t sourceMaximum) {
  for (int32_t c = 0; c < 3; ++c)
    params_->SetCurve(c, nullptr);
  switch (method) {
    case kFilmLook: {
      const int32_t b =
          sourceMaximum == 1 || sourceMaximum > kFilmMaxCount ? kFilmMaxCount : sourceMaximum;
      // Only the depths a curve build can read: 8-bit sources and the 10-bit curve of every
      // deeper one.
      const int32_t depth = CurveDepthOfLastIndex(b);
      // A maximum such as 100 stops here, while 255 goes on with depth 32.
      if (depth == 0)
        return;
      std::vector<uint16_t> source;
      std::vector<uint16_t> curves[3];
      try {
        source.resize(static_cast<size_t>(b) + 1);
        for (auto& curve : curves)
          curve.resize(static_cast<size_t>(b) + 1);
      } catch (const std::bad_alloc&) {
        return;
      }
      // One table for the data source serves all three channels.
      BuildDataSourceTable(dataSource_, b, source.data());
      // Each channel's curve depends on all three exposures, and c selects the channel. A stored
      // exposure of 0 is passed as 1.0.
      for (int32_t c = 0; c < 3; ++c)
        BuildFilmCurve(filmTables_[0], filmTables_[1], filmTables_[2], exposure_[0] + 1.0,
                       exposure_[1] + 1.0, exposure_[2] + 1.0, filmRows_, curves[c].data(), b,
                       c, source.data());
      GiveCurves(curves, depth);
      method_ = kFilmLook;
      return;
    }
    case kImported: {
      // All three curves are needed. While a script is being read, the set is still incomplete
      // after channel 0 and this returns without touching method_.
      for (const auto& curve : curves_)
        if (curve.empty())
          return;
      // A curve build reads 2^(depth / 4) entries: any other length has no depth.
      const int32_t depth = CurveDepthOfLastIndex(lastIndex_);
      if (depth == 0)
        return;
      GiveCurves(curves_, depth);
      method_ = kImported;
      return;
    }
    default:
      params_->SetLutKind(BitDepthParams::kGamma);
      method_ = kStraight;
      return;
  }
}

// ---- Import ----------------------------------------------------------------------------------

bool ZPViewLut::ImportSetup(const std::string& folder) {
  KWFileDialogRequest request;
  request.mode = kKWFileDialogOpen;
  request.title = "Import LUT Setup";
  request.folder = folder;
  request.filters.push_back({"LUT Setup", "lut"});
  KWFileDialogAnswer answer;
  if (!RunFileDialogKW(request, answer) || answer.files.empty())
    return false;
  const KWCFileSpec spec(answer.files.front().c_str());
  // The file is read into separate parameters, and the record changes only from SetCurves on, so a
  // cancelled or failed import leaves it as it was.
  BitDepthParams scratch(nullptr);
  if (!scratch.ReadLutFile(spec))
    return false;

  std::vector<uint16_t> curves[3];
  int32_t outDepth = 0;
  if (!scratch.GetCurve(0)) {
    // The header reproduced the file's tables: the tables it describes stand in for curves.
    const int32_t inDepth = scratch.GetCurveInDepth(0.0);
    outDepth = scratch.GetFileDepth(0.0);
    // 64 is 16 bits a channel, the most that the table's 65536 entries of unsigned short can hold.
    if (inDepth > 64 || outDepth > 64)
      return false;
    // On the heap because the 65536 entries alone take 128 KB.
    auto table = std::make_unique<SingleBasicLUT<unsigned short, unsigned short, 65536>>();
    table->maxIndex = static_cast<int32_t>(BitDepthParams::DepthMaximum(inDepth));
    table->outputMaximum = static_cast<int32_t>(BitDepthParams::DepthMaximum(outDepth));
    for (int32_t c = 0; c < 3; ++c) {
      table->Build(scratch, c, 0.0);
      curves[c].assign(table->table, table->table + table->maxIndex + 1);
    }
  } else {
    outDepth = scratch.GetCurveOutDepth(0.0);
    for (int32_t c = 0; c < 3; ++c) {
      const LutCurve* curve = scratch.SelectCurve(c);
      curves[c].assign(curve->GetValues(), curve->GetValues() + curve->GetCount());
    }
  }
  // The record's curves hold display values.
  if (outDepth > 32) {
    // With a maximum of 1023, 512 scales to 127.6 and is stored as 128. The cap at 255 catches
    // values above the maximum of the file's own depth.
    const double scale = 255.0 / BitDepthParams::DepthMaximum(outDepth);
    for (auto& curve : curves)
      for (uint16_t& v : curve)
        v = static_cast<uint16_t>(std::min(std::nearbyint(v * scale), 255.0));
  }
  // Taken from the first curve only; SetCurves refuses the set if another differs in length. Empty
  // curves give −1, which has no depth.
  const int32_t n = static_cast<int32_t>(curves[0].size()) - 1;
  if (CurveDepthOfLastIndex(n) == 0 || !SetCurves(curves, n))
    return false;
  SetName(spec.GetFileName().c_str());
  Apply(kImported, n);
  return true;
}

// ---- Undo ------------------------------------------------------------------------------------

ZPViewLut::UndoItem::UndoItem(const ZPViewLut& record, int32_t slot, int32_t append)
    : ZPUndoItem("View LUT Change", append, 1, 1),
      record_(new (std::nothrow) ZPViewLut(record)),
      slot_(slot) {}

ZPViewLut::UndoItem::~UndoItem() = default;

// Trades the kept record for the one in the slot, so the same call serves undo and, run again,
// redo. Without a record, as when the constructor's allocation failed, it does nothing.
void ZPViewLut::UndoItem::Swap() {
  const ZPViewLutSlotHooks& hooks = GetViewLutSlotHooksZP();
  if (!record_ || !hooks.exchange)
    return;
  // Taken before the move empties record_: it shows whether the slot handed the same record back,
  // and reaches the record once the slot owns it.
  ZPViewLut* incoming = record_.get();
  std::unique_ptr<ZPViewLut> previous = hooks.exchange(slot_, std::move(record_));
  if (previous.get() == incoming) {
    // The slot is empty: it took nothing.
    record_ = std::move(previous);
    return;
  }
  record_ = std::move(previous);
  // A copied record has no curves in its parameters until this call.
  incoming->Apply(incoming->GetMethod(), kDefaultSourceMaximum);
  if (hooks.refreshViews)
    hooks.refreshViews();
  if (GetHostServicesZP())
    if (ZPNotificationManager* notifications = NotificationManagerZP())
      notifications->SendNotification(nullptr, kNotifyViewLut);
}

// ---- Workspace scripts -----------------------------------------------------------------------

int32_t ZPViewLut::ReadRecord(ZPChunkReader& reader, bool withExposure) {
  // Imported curves are not part of the settings line; the map lines after it fill them again.
  // WriteScript puts the slot number first, and it must already have been consumed here.
  FreeCurves();
  int32_t method = kStraight;
  reader.NextLong(&method);
  // A method this version does not know reads as Straight.
  if (method < kStraight || method > kImported)
    method = kStraight;
  const auto readGroup = [&reader](double (&values)[3], int32_t* link) {
    for (double& v : values)
      reader.NextDouble(&v);
    reader.NextBool(link);
  };
  readGroup(gamma_, &gammaLink_);
  readGroup(slope_, &slopeLink_);
  readGroup(offset_, &offsetLink_);
  // Without exposures in the line, the record keeps the ones it has.
  if (withExposure)
    readGroup(exposure_, &exposureLink_);
  int32_t film = printFilm_;
  reader.NextLong(&film);
  SetPrintFilm(film);
  int32_t source = dataSource_;
  reader.NextLong(&source);
  SetDataSource(source);
  name_[0] = '\0';
  reader.NextString(name_, static_cast<int64_t>(sizeof name_));
  for (int32_t c = 0; c < 3; ++c)
    SetChannel(c, gamma_[c], slope_[c], offset_[c]);
  Apply(method, kDefaultSourceMaximum);
  // Apply cannot finish kImported here, since the curves were just freed, and would leave the old
  // method. Setting it by hand lets ReadMap's later Apply(method_, ...) show the curves once they
  // are complete.
  method_ = method;
  return 1;
}

int32_t ZPViewLut::ReadParams(ZPChunkReader& reader) { return ReadRecord(reader, false); }

int32_t ZPViewLut::ReadSettings(ZPChunkReader& reader) { return ReadRecord(reader, true); }

// Takes one piece of one curve. A line with a bad channel, length or start is ignored and answered
// with 1, like a good one.
int32_t ZPViewLut::ReadMap(ZPChunkReader& reader) {
  int32_t channel = -1;
  int32_t last = -1;
  int32_t start = -1;
  reader.NextLong(&channel);
  reader.NextLong(&last);
  reader.NextLong(&start);
  if (channel < 0 || channel > 2 || last < 0 || last > kMaxMapIndex || start < 0 ||
      start > kMaxMapIndex)
    return 1;
  const bool anyCurve = std::any_of(std::begin(curves_), std::end(curves_),
                                    [](const std::vector<uint16_t>& c) { return !c.empty(); });
  // Every present curve keeps n + 1 entries: a line of another length belongs to no curve
  // of this record.
  if (anyCurve && last != lastIndex_)
    return 1;
  std::vector<uint16_t>& curve = curves_[channel];
  if (curve.empty()) {
    try {
      // The first line of a channel sets the full length, filled with zeros, so entries that no
      // line supplies read as 0.
      curve.assign(static_cast<size_t>(last) + 1, 0);
    } catch (const std::bad_alloc&) {
      return 1;
    }
    lastIndex_ = last;
  }
  const int32_t length = static_cast<int32_t>(curve.size());
  int32_t index = start;
  int32_t value = 0;
  while (reader.NextLong(&value)) {
    if (index <= lastIndex_ && index < length)
      curve[index] = static_cast<uint16_t>(std::clamp(value, 0, 65535));
    // Counts every value read, stored or not, for the end test below. With last index 255 the
    // lines start at 0, 64, 128 and 192, and only the last one ends at 256, past lastIndex_.
    ++index;
  }
  // The last line of channel 0 or 2 completes a set: the record shows it at once.
  if (start <= lastIndex_ && index > lastIndex_ && (channel == 0 || channel == 2))
    Apply(method_, lastIndex_);
  return 1;
}

// The order of the fields is the one ReadRecord expects, so the two must change together.
void ZPViewLut::WriteScript(ZPChunkWriter& writer, int32_t number) const {
  const ZPTokenCommand* table = GetHostCommandsZP();
  writer.StartChunk(table, kTokViewLUTSettings);
  writer.WriteLong(number);
  writer.WriteLong(method_);
  const auto writeGroup = [&writer](const double (&values)[3], int32_t link) {
    for (double v : values)
      writer.WriteFloat(v);
    writer.WriteBOOL(link);
  };
  writeGroup(gamma_, gammaLink_);
  writeGroup(slope_, slopeLink_);
  writeGroup(offset_, offsetLink_);
  writeGroup(exposure_, exposureLink_);
  writer.WriteLong(printFilm_);
  writer.WriteLong(dataSource_);
  writer.WriteString(name_);
  writer.EndChunk();

  for (int32_t c = 0; c < 3; ++c) {
    const std::vector<uint16_t>& curve = curves_[c];
    if (curve.empty())
      continue;
    const int32_t n = static_cast<int32_t>(curve.size()) - 1;
    for (int32_t i = 0; i <= n; ++i) {
      // Each line repeats slot, channel, last index and start, so ReadMap can place it without the
      // others. A curve of 1024 entries takes 16 lines.
      if (i % kMapValuesPerLine == 0) {
        writer.StartChunk(table, kTokViewLUTMap);
        writer.WriteLong(number);
        writer.WriteLong(c);
        writer.WriteLong(n);
        writer.WriteLong(i);
      }
      writer.WriteLong(curve[i]);
      // Closes the line after its 64th value or at the curve's end, once even when both fall
      // together, as at i = 255 of 256 entries. The mask agrees with the % above only while
      // kMapValuesPerLine is a power of two.
      if ((i & (kMapValuesPerLine - 1)) == kMapValuesPerLine - 1 || i == n)
        writer.EndChunk();
    }
  }
}
