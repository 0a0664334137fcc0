#pragma once

#include <cstdint>

#include "platform/kw/rect.h"
#include "platform/kwclass/node_list.h"

struct KWBitmap;
struct KWNativeBitmap;
class ZPOverlayManager;
class ZPView;

// Colour codes of DrawPixel and DrawLine.
// Marching ants (DrawLine draws it white).
inline constexpr uint32_t kOverlayAnts = 0xFFFFFFFFu;
// Contrast: light pixels turn dark and dark ones light.
inline constexpr uint32_t kOverlayContrast = 0xFFFFFFFEu;
// A solid line's pattern.
inline constexpr uint16_t kOverlaySolid = 0xFFFF;

// Record kinds.
enum ZPOverlayRecordKind : uint8_t {
  kOverlayPixel = 1,
  kOverlayContrastPixel = 2,
  kOverlayAntsPixel = 3,
  kOverlayLine = 4,
  kOverlayLink = 6,
};

// One drawing operation of an overlay, with what it overwrote.
struct ZPOverlayRecord {
  uint8_t kind;
  // The pen colour (pixels of kinds 1 and 3, lines).
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  // View pixel (kinds 1 to 3).
  int16_t x;
  int16_t y;
  // Line pattern (kind 4); block links: +1 leads forward, -1 back.
  uint16_t pattern;
  // Kinds 1 to 3: 0 opaque to 254 almost invisible.
  uint8_t transparency;
  // Kinds 1 to 3: the display pixel overwritten.
  uint8_t savedRed;
  uint8_t savedGreen;
  uint8_t savedBlue;
  union {
    // Kind 4, owned: the clipped end points x1, y1, x2, y2 (x1 ≤ x2) and then the pixels
    // overwritten (one 16-bit word each at 16 bits, one 32-bit slot each at 24 and 32).
    int16_t* saveBlock;
    // Kind 6: where the walk continues.
    ZPOverlayRecord* link;
  };
};

// A temporary drawing in a view's display bitmap (tool feedback, selection outlines with
// marching ants, tracker boxes) that remembers every pixel and line it drew together with the
// pixels it overwrote, so that it can erase itself exactly and re-apply itself after the
// display bitmap was made anew. Drawing changes the bitmap in memory and grows the manager's
// damage; ZPOverlayManager::Update puts the damage on screen. Callers clear, draw, update.
//
// Made by the view's CreateOverlay and owned by the caller, who clears it (and updates) before
// deleting it; overlays left when the view goes are deleted by the view. Not copied.
//
// Main thread only.
class ZPOverlay : public KWCMinNode {
 public:
  // Records come in blocks of this many; the first block lives in the overlay.
  static constexpr int32_t kBlockRecords = 256;

  // Appends the overlay at the end of the view's overlay list; a null view draws nothing.
  explicit ZPOverlay(ZPView* view);
  ZPOverlay(const ZPOverlay&) = delete;
  ZPOverlay& operator=(const ZPOverlay&) = delete;
  // Frees the extra blocks and the line save blocks without touching the display bitmap.
  ~ZPOverlay() override;

  // Pixels in view coordinates. `transparency` 0 is opaque, 255 draws nothing; the colour is
  // 0x00RRGGBB or one of the colour codes.
  virtual void DrawPixel(int32_t x, int32_t y, uint32_t colour, uint8_t transparency);
  // A one-pixel line, clipped to the display bitmap; `pattern` bit 15 stands for the first
  // pixel, and the pattern repeats every 16 pixels. Coordinates that are not finite draw
  // nothing.
  virtual void DrawLine(double x1, double y1, double x2, double y2, uint32_t colour,
                        uint16_t pattern);
  // An antialiased line of pixel pairs; `pattern` is not used.
  virtual void DrawAALine(double x1, double y1, double x2, double y2, uint32_t colour,
                          uint16_t pattern);
  // Outlines a selection mask (one byte per pixel, selected from the "MarqueeThreshold"
  // preference on) in marching ants over `area` (document coordinates; null: the view's
  // display window). A null mask or one of another type draws nothing.
  virtual void DrawMarquee(KWBitmap* mask, KWRectT<int32_t>* area);

  // Removes this overlay's drawing, keeping the stacking order of the overlays drawn into
  // after it, and forgets its records.
  void Clear();
  // Re-applies the records onto the current display bitmap: the pixels inside `rect` (view
  // coordinates) and every line.
  void Redraw(KWRectT<int32_t>* rect);
  // Moves the marching ants one step, at most once per tick of the platform clock.
  void Cycle();

  // The view's width and height; 0 without a view or pane.
  uint32_t Width() const;
  uint32_t Height() const;

  // Conversions in place through the view's matrices; nothing without a view.
  void DoctoViewCoords(double* x, double* y) const;
  void ViewtoDocCoords(double* x, double* y) const;
  void DoctoBitmapCoords(double* x, double* y) const;
  void BitmaptoDocCoords(double* x, double* y) const;
  void DoctoViewCoords(int32_t* x, int32_t* y) const;
  void ViewtoDocCoords(int32_t* x, int32_t* y) const;
  void DoctoBitmapCoords(int32_t* x, int32_t* y) const;
  void BitmaptoDocCoords(int32_t* x, int32_t* y) const;

  ZPView* GetView() const { return view_; }
  // Records written, block links included, and the room for them.
  int32_t GetRecordCount() const { return count_; }
  int32_t GetCapacity() const { return capacity_; }
  // The records in drawing order, block links left out (for inspection).
  template <class Visit>
  void ForEachRecord(Visit&& visit) const {
    const ZPOverlayRecord* r = first_;
    for (int32_t i = 0; i < count_; ++i, ++r) {
      if (r->kind == kOverlayLink) {
        // The back link opening the next block is a record of its own.
        if (r->pattern == kLinkForward) {
          r = r->link;
          ++i;
        }
        continue;
      }
      visit(*r);
    }
  }
  int32_t GetAntsPhase() const { return phase_; }
  int32_t GetAntsOffset() const { return antsOffset_; }

 private:
  // Link records: which way they lead.
  static constexpr uint16_t kLinkForward = 1;
  static constexpr uint16_t kLinkBack = 0xFFFF;

  // The display bitmap when drawing may go on: a view with a pane, overlays shown and not
  // inhibited, a display bitmap of 16, 24 or 32 bits. Null otherwise.
  KWNativeBitmap* Guard() const;
  ZPOverlayManager* Manager() const;
  // The guard of the drawing operations; also moves the overlay to the head of the list.
  KWNativeBitmap* BeginDrawing();

  // The slot for the next record, a new block linked in first when this one is full; null
  // when that block cannot be had. Commit counts the slot written.
  ZPOverlayRecord* NextSlot();
  void Commit();

  // Colour of an ants pixel at (x, y): white or black by the diagonal stripes of the phase.
  bool AntsWhite(int32_t x, int32_t y) const;
  void UpdateAntsOffset();

  // The pixel drawing of DrawPixel after the guard; `bitmap` is the display bitmap.
  void PutPixel(KWNativeBitmap* bitmap, int32_t x, int32_t y, uint32_t colour,
                uint8_t transparency);
  // The contrast pixel of DrawPixel (colour −2).
  void XORPixel(KWNativeBitmap* bitmap, int32_t x, int32_t y, uint8_t transparency);

  // Clips the segment to [0, maxX] × [0, maxY]; 0 when nothing is left, else 1 with the end
  // points ordered by x.
  static int32_t ClipLineEZ(double* x1, double* y1, double* x2, double* y2, double maxX,
                            double maxY);
  // Clips and truncates a line's end points; false when nothing is left to draw.
  static bool PrepareLine(const KWNativeBitmap* bitmap, double x1, double y1, double x2,
                          double y2, int32_t* ends);

  // The saving line painters: each pixel they paint is copied into *save first, which they
  // advance; patterned ones paint (and save) only where the pattern's bit is set. Contrast
  // painters turn light pixels dark and dark ones light.
  virtual void DrawSolidLineBU(KWNativeBitmap* bitmap, const int32_t* ends,
                               const ZPOverlayRecord& pen, uint8_t** save);
  virtual void DrawPatternedLineBU(KWNativeBitmap* bitmap, const int32_t* ends,
                                   const ZPOverlayRecord& pen, uint16_t pattern, uint8_t** save);
  virtual void DrawXORSolidLineBU(KWNativeBitmap* bitmap, const int32_t* ends, uint8_t** save);
  virtual void DrawXORPatternedLineBU(KWNativeBitmap* bitmap, const int32_t* ends,
                                      uint16_t pattern, uint8_t** save);
  void RestoreSolidLine(KWNativeBitmap* bitmap, const int32_t* ends, const uint8_t* saved);
  void RestorePatternedLine(KWNativeBitmap* bitmap, const int32_t* ends, uint16_t pattern,
                            const uint8_t* saved);

  // Undoes one record onto the bitmap, growing the damage; lines stay in their save block.
  void Restore(KWNativeBitmap* bitmap, const ZPOverlayRecord& record);
  // Restores the saved pixels and lines in reverse order, keeping the records.
  void Erase(KWNativeBitmap* bitmap);
  // Redraw without the guard.
  void Reapply(KWNativeBitmap* bitmap, const KWRectT<int32_t>& rect);
  // Frees the extra blocks and save blocks, walking back from the last record.
  void FreeRecords();

  // The limits of DrawMarquee's ants pixels (the view and bitmap size), looked up once.
  // The damage of the pixels drawn is gathered here and added once at the end.
  struct AntsLimits {
    int32_t width;
    int32_t height;
    int32_t bytes;
    ZPOverlayManager* manager;
    const uint8_t* encode;
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
  };
  AntsLimits Limits(const KWNativeBitmap* bitmap) const;
  // Paints `count` ants pixels (x | y << 16, inside the view and bitmap) of `Bytes`-byte
  // display pixels in the given order and records each, growing `limits`' damage.
  template <int Bytes>
  void PaintAnts(KWNativeBitmap* bitmap, const uint32_t* pixels, int32_t count, uint32_t stripe,
                 AntsLimits& limits);

  ZPView* view_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = kBlockRecords;
  // The first record of the first block, and where the next record goes.
  ZPOverlayRecord* first_;
  ZPOverlayRecord* write_;
  int32_t phase_ = 0;
  int32_t antsOffset_ = 0;
  int64_t lastTick_ = 0;
  // Blocks a Clear took off, chained through their first record's link: the next drawing
  // reuses them rather than allocating again. Freed with the overlay.
  ZPOverlayRecord* spare_ = nullptr;
  ZPOverlayRecord block_[kBlockRecords];
};
