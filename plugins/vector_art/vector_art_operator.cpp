/*
 * Draws imported vector artwork, centred, over the operator's input picture. Commands import
 * files, group them or clear them, changing the object list under a lock and then calling Damage.
 * Rendering, saving and sizing work on a snapshot of that list, so the lock is not held while
 * artwork is rasterised. With an input, RenderBand copies the picture and Composite lays the
 * artwork over it; without one, TransformOutputMetrics takes the size from the artwork and
 * DoTheProcessing draws on a cleared bitmap. Save writes the commands that ExecuteCommand reads
 * back.
 */
#include "plugins/vector_art/vector_art_operator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "core/error_log.h"
#include "core/services.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/creation_context.h"
#include "document/script_manager.h"
#include "document/simple_op_params.h"
#include "render/output_metrics.h"
#include "render/packet_request.h"
#include "render/result_desc.h"
#include "document/workspace.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/env.h"
#include "platform/kw/strings.h"
#include "plugins/vector_art/vector_art_reader.h"

namespace {

// Serves both directions: StringToToken looks words up here and Save writes its chunks from it.
// The null entry ends the table.
constexpr const ZPTokenCommand kCommands[] = {
    {"ImportIllustratorFile", VectorArtOperator::kImportIllustratorFile},
    {"GroupAll", VectorArtOperator::kGroupAll},
    {"ResetPaint", VectorArtOperator::kResetPaint},
    {nullptr, 0},
};

// The reason goes to the current workspace's script loading log, or to the message output when
// there is no workspace.
void LogRefusal(const std::string& path, const std::string& why) {
  const std::string text = "The vector art " + path + " was not imported: " + why + ".";
  if (ZPWorkspace* workspace = CurrentWorkspaceZP()) {
    workspace->GetScriptLoadingErrorLog().LogError(text.c_str(), ZPErrorLog::kError, 0);
    return;
  }
  HdcMessageRun("%s", text.c_str());
}

// Composites premultiplied BGRA `art` (aw × ah) at (ox, oy) over the 8-bit RGBA rows of `out`.
void Over8(KWBitmap& out, const std::vector<uint8_t>& art, int32_t aw, int32_t ah, int32_t ox,
           int32_t oy) {
  // Clips the artwork to the bitmap, since its origin can be negative. Artwork 140 wide at −20
  // over a bitmap 100 wide covers columns 0 to 99 and is read from its own column 20.
  const int32_t x0 = std::max(0, ox), y0 = std::max(0, oy);
  const int32_t x1 = std::min(out.width, ox + aw), y1 = std::min(out.height, oy + ah);
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* s = art.data() + (static_cast<size_t>(y - oy) * aw + (x0 - ox)) * 4;
    uint8_t* d = out.data + int64_t{y} * out.rowBytes + int64_t{x0} * 4;
    for (int32_t x = x0; x < x1; ++x, s += 4, d += 4) {
      const uint32_t a = s[3];
      if (a == 0)
        continue;
      // Straight alpha in the bitmap: out = art + dst × (1 − a), alpha likewise.
      const uint32_t inv = 255 - a;
      const uint32_t da = d[3];
      // Adding 127 before dividing by 255 rounds to nearest. Art alpha 128 over an opaque pixel
      // gives 128 + 127 = 255, so the pixel stays opaque.
      const uint32_t oa = a + (da * inv + 127) / 255;
      for (int c = 0; c < 3; ++c) {
        // The index 2 − c turns the artwork's blue, green, red order into the bitmap's red, green,
        // blue.
        const uint32_t src = s[2 - c];  // premultiplied
        const uint32_t dst = (d[c] * da + 127) / 255;
        // The bitmap's colour is premultiplied for the sum and divided by the new alpha
        // afterwards. Half-covering red (128, alpha 128) over opaque white gives red 128 + 127 =
        // 255 and green 0 + 127 = 127.
        const uint32_t premult = src + (dst * inv + 127) / 255;
        d[c] = static_cast<uint8_t>(oa ? std::min<uint32_t>(255, (premult * 255 + oa / 2) / oa) : 0);
      }
      d[3] = static_cast<uint8_t>(std::min<uint32_t>(255, oa));
    }
  }
}

// The same over 16-bit and float layouts through 8-bit coverage.
void OverOther(KWBitmap& out, const std::vector<uint8_t>& art, int32_t aw, int32_t ah,
               int32_t ox, int32_t oy) {
  const int32_t x0 = std::max(0, ox), y0 = std::max(0, oy);
  const int32_t x1 = std::min(out.width, ox + aw), y1 = std::min(out.height, oy + ah);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      const uint8_t* s = art.data() + (static_cast<size_t>(y - oy) * aw + (x - ox)) * 4;
      const float a = s[3] / 255.0f;
      if (a <= 0.0f)
        continue;
      float rgba[4];
      const float src[3] = {s[2] / 255.0f, s[1] / 255.0f, s[0] / 255.0f};
      uint8_t* p = out.data + int64_t{y} * out.rowBytes;
      if (out.type == kwBitmapRGBA16) {
        // The row offset is in bytes, so it is applied before the cast; the pixel offset then
        // counts four words a pixel.
        auto* px = reinterpret_cast<uint16_t*>(p) + int64_t{x} * 4;
        for (int c = 0; c < 4; ++c) rgba[c] = px[c] / 65535.0f;
        const float oa = a + rgba[3] * (1 - a);
        for (int c = 0; c < 3; ++c) {
          const float v = oa > 0 ? (src[c] + rgba[c] * rgba[3] * (1 - a)) / oa : 0.0f;
          px[c] = static_cast<uint16_t>(std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f);
        }
        px[3] = static_cast<uint16_t>(std::clamp(oa, 0.0f, 1.0f) * 65535.0f + 0.5f);
      } else if (out.type == kwBitmapRGBAFloat) {
        auto* px = reinterpret_cast<float*>(p) + int64_t{x} * 4;
        // Float colours are not clamped, so values above 1 survive: a 4.0 under artwork of alpha
        // 0.5 and premultiplied colour 0.5 becomes 2.5.
        const float oa = a + px[3] * (1 - a);
        for (int c = 0; c < 3; ++c)
          px[c] = oa > 0 ? (src[c] + px[c] * px[3] * (1 - a)) / oa : 0.0f;
        // Written after the colours, because the loop above still reads the old alpha from this
        // place.
        px[3] = oa;
      }
    }
}

// Pixels a point of this render: the picture's width against the full-size width (a render at
// a custom size or a lower resolution draws the artwork smaller).
double RenderScale(const ZPOutputMetrics* metrics, const KWBitmap& out) {
  if (!metrics || metrics->unscaledWidth <= 0 || out.width <= 0)
    return 1.0;
  // A picture 960 wide whose full size is 1920 draws the artwork at 0.5. The width alone sets the
  // scale for both directions.
  const double scale = static_cast<double>(out.width) / metrics->unscaledWidth;
  return std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
}

}  // namespace

VectorArtOperator::VectorArtOperator(ZPCreationContext* context, ZPOperatorDesc* desc)
    : ZPSimpleRenderOperator(context, desc) {
  // One call for the whole region: each object is rasterised once per render.
  SetRenderOrder("c");
}

VectorArtOperator::~VectorArtOperator() = default;

uint32_t VectorArtOperator::StringToToken(const char* word) {
  // Zero means the word is not one of this operator's own, and the base class then looks it up.
  const uint32_t own = ZPScriptManager::StringToToken(kCommands, word);
  return own ? own : ZPSimpleRenderOperator::StringToToken(word);
}

void VectorArtOperator::ExecuteCommand(uint32_t token, ZPChunkReader* reader) {
  switch (token) {
    case kImportIllustratorFile: {
      if (!reader)
        return;
      char name[4096] = {};
      int32_t single = 1;
      if (!reader->NextFileName(name, sizeof(name)))
        return;
      reader->NextLong(&single);
      ImportFile(reader->ResolveFileName(name));
      return;
    }
    case kGroupAll:
      GroupAll();
      return;
    case kResetPaint:
      ResetPaint();
      return;
    default:
      ZPSimpleRenderOperator::ExecuteCommand(token, reader);
  }
}

// The file is loaded before the lock is taken, so a render can read the list meanwhile. A file
// that fails to load leaves the list as it was.
bool VectorArtOperator::ImportFile(const std::string& path) {
  auto document = std::make_shared<VectorArtDocument>();
  if (!document->LoadFile(path)) {
    LogRefusal(path, document->Error());
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(objectsLock_);
    objects_.push_back({path, std::move(document), nextGroup_++});
  }
  // Called after the lock is released, since the mutex is not recursive and work set off from here
  // may need the list.
  Damage();
  return true;
}

void VectorArtOperator::GroupAll() {
  {
    std::lock_guard<std::mutex> guard(objectsLock_);
    for (Object& object : objects_)
      object.group = 0;
    // Grouping an empty list does not count, so Save writes no GroupAll for it.
    grouped_ = !objects_.empty();
  }
  Damage();
}

void VectorArtOperator::ResetPaint() {
  {
    std::lock_guard<std::mutex> guard(objectsLock_);
    // A render under way keeps drawing its snapshot, whose shared pointers hold the documents
    // until it ends.
    objects_.clear();
    grouped_ = false;
  }
  Damage();
}

int32_t VectorArtOperator::ObjectCount() const {
  std::lock_guard<std::mutex> guard(objectsLock_);
  return static_cast<int32_t>(objects_.size());
}

// Counts distinct group numbers: objects in groups 0, 0 and 3 make 2.
int32_t VectorArtOperator::GroupCount() const {
  std::lock_guard<std::mutex> guard(objectsLock_);
  std::vector<int32_t> groups;
  for (const Object& object : objects_)
    if (std::find(groups.begin(), groups.end(), object.group) == groups.end())
      groups.push_back(object.group);
  return static_cast<int32_t>(groups.size());
}

// Copies the list under the lock but shares the documents, so a snapshot is cheap and stays usable
// after the list changes.
std::vector<VectorArtOperator::Object> VectorArtOperator::Snapshot() const {
  std::lock_guard<std::mutex> guard(objectsLock_);
  return objects_;
}

int32_t VectorArtOperator::Save(ZPChunkWriter* writer) {
  if (!writer)
    return 0;
  bool ok = true;
  // One import chunk an object, in list order, which is also the stacking order. After a failed
  // write the short-circuit skips the remaining writes and Save returns 0.
  for (const Object& object : Snapshot())
    ok = ok && writer->StartChunk(kCommands, kImportIllustratorFile) &&
         writer->WriteString(object.path) && writer->WriteLong(1) && writer->EndChunk();
  // Has to follow the imports, because the command groups the objects present when it is read.
  if (ok && grouped_)
    ok = writer->StartChunk(kCommands, kGroupAll) && writer->EndChunk();
  return ok && ZPSimpleRenderOperator::Save(writer) ? 1 : 0;
}

// RenderBand dereferences both bitmaps without a test of its own and relies on this check.
int32_t VectorArtOperator::BeginRender(ZPSimpleRenderParams* params) {
  return params && params->inputBitmap && params->outputBitmap ? 1 : 0;
}

int32_t VectorArtOperator::RenderBand(ZPSimpleRenderParams* params) {
  const KWBitmap& in = *params->inputBitmap;
  KWBitmap& out = *params->outputBitmap;
  if (in.type != out.type || in.width != out.width || in.height != out.height)
    return 0;
  // Copied row by row because the two bitmaps may pad their rows differently; the shorter pitch
  // bounds the copy on both sides.
  for (int32_t y = 0; y < out.height; ++y)
    std::memcpy(out.data + int64_t{y} * out.rowBytes, in.data + int64_t{y} * in.rowBytes,
                static_cast<size_t>(std::min(in.rowBytes, out.rowBytes)));
  Composite(out, RenderScale(params->metrics, out));
  return 1;
}

// Objects are drawn in list order, so a later import covers an earlier one. One that cannot be
// rendered is skipped and the others are still drawn.
void VectorArtOperator::Composite(KWBitmap& out, double scale) const {
  // The input's centre, in this render's pixels.
  const double cx = out.width / 2.0;
  const double cy = out.height / 2.0;
  std::vector<uint8_t> art;
  for (const Object& object : Snapshot()) {
    int32_t aw = 0, ah = 0;
    if (!object.document->Render(scale, art, &aw, &ah))
      continue;
    // Centres the artwork: 50 points at scale 2 in a picture 200 wide start at 100 − 50 = 50.
    // Artwork larger than the picture gets a negative origin, which the compositing functions
    // clip.
    const auto ox = static_cast<int32_t>(std::lround(cx - object.document->Width() * scale / 2));
    const auto oy = static_cast<int32_t>(std::lround(cy - object.document->Height() * scale / 2));
    if (out.type == kwBitmapRGBA8)
      Over8(out, art, aw, ah, ox, oy);
    else
      OverOther(out, art, aw, ah, ox, oy);
  }
}

// Handles the case of no input picture itself; with one, or without an output bitmap to draw on,
// the base class takes over.
int32_t VectorArtOperator::DoTheProcessing(ZPSimpleOpParams* params) {
  if (params && params->inPackets && params->outPackets &&
      !params->inPackets->Bitmap(kPacketBitmap)) {
    KWBitmap* out = params->outPackets->Bitmap(kPacketBitmap);
    if (out && out->data) {
      // The artwork is blended with what the bitmap holds, so the pixels must start out
      // transparent.
      for (int32_t y = 0; y < out->height; ++y)
        std::memset(out->data + int64_t{y} * out->rowBytes, 0,
                    static_cast<size_t>(out->width) * static_cast<size_t>(BytesPerPixelKW(out->type)));
      Composite(*out, RenderScale(params->metrics, *out));
      return 0;
    }
  }
  return ZPSimpleRenderOperator::DoTheProcessing(params);
}

void VectorArtOperator::TransformOutputMetrics(ZPOutputMetrics* metrics,
                                               const ZPResultDesc* request) {
  ZPSimpleRenderOperator::TransformOutputMetrics(metrics, request);
  // A size already set by the base class stands; the artwork decides only when there is none.
  if (!metrics || (metrics->width > 0 && metrics->height > 0))
    return;
  double width = 0.0, height = 0.0;
  for (const Object& object : Snapshot()) {
    // Width and height are taken separately: pages of 100 × 300 and 200 × 50 give 200 × 300.
    width = std::max(width, object.document->Width());
    height = std::max(height, object.document->Height());
  }
  if (width <= 0.0 || height <= 0.0)
    return;
  // A request at a custom size (a thumbnail, a quarter-size view) draws the page that small.
  double sx = 1.0, sy = 1.0;
  if (request && request->GetCustomWidth() > 0 && request->GetCustomHeight() > 0) {
    sx = static_cast<double>(request->GetCustomWidth()) / std::ceil(width);
    sy = static_cast<double>(request->GetCustomHeight()) / std::ceil(height);
  }
  // The full size is kept apart from the requested one so that RenderScale can compare them. A
  // page 200 wide requested at 100 gets width 100 and full width 200, hence scale 0.5.
  metrics->unscaledWidth = static_cast<int32_t>(std::ceil(width));
  metrics->unscaledHeight = static_cast<int32_t>(std::ceil(height));
  metrics->width = std::max(1, static_cast<int32_t>(std::ceil(width * sx)));
  metrics->height = std::max(1, static_cast<int32_t>(std::ceil(height * sy)));
  metrics->bitmapType = kwBitmapRGBA8;
}

void VectorArtOperator::EndRender() {}

ZPOperator* VectorArtDesc::CreateOperator(ZPCreationContext* context) {
  // Gives null without a context or without memory, so the caller has to test the result.
  return context ? new (std::nothrow) VectorArtOperator(context, this) : nullptr;
}

// strncpy pads the name with zeros up to the given count, so the buffer must hold at least
// kNameTextSize − 1 bytes.
void VectorArtDesc::GetCategoryName(char* buffer) const {
  std::strncpy(buffer, "Paint", kNameTextSize - 1);
}

void VectorArtDesc::GetNameText(char* buffer) const {
  std::strncpy(buffer, "Paint", kNameTextSize - 1);
}
