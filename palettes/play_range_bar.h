#pragma once

#include <cstdint>
#include <vector>

// The model under the frame controls' play-range bar: the current frame in the upper part, the
// play range's in and out marks in the lower strip, and the runs of cached frames drawn there.
// It knows nothing of the palette: the gadget feeds it pointer events and reads back what to
// tell the palette, what cursor to show and which range to store with the time manager.
class ZPPlayRangeBar {
 public:
  // Which value a press took hold of.
  enum Pick : int32_t { kPickNone = 0, kPickCurrent = 1, kPickIn = 2, kPickOut = 3 };
  // Modifier and button flags of the pointer events.
  static constexpr uint32_t kToggleModifier = 0x200;  // step one frame per move
  static constexpr uint32_t kRangeModifier = 0x400;   // act on the nearer mark
  static constexpr uint32_t kButtonFlag = 0x4;
  // Reasons the palette is told.
  static constexpr uint32_t kReasonPress = 0x8;
  static constexpr uint32_t kReasonDrag = 0x10;
  static constexpr uint32_t kReasonRelease = 0x20;
  static constexpr uint32_t kReasonReleaseButton = 0x24;
  static constexpr int32_t kDragCursor = 1010;
  static constexpr int32_t kLowerStrip = 7;  // pixels at the bottom holding the marks
  static constexpr int32_t kMinHandle = 5;

  struct Run {
    int32_t x0;  // first column
    int32_t x1;  // one past the last column
  };

  void SetSize(int32_t width, int32_t height);
  // The time range in whole frames.
  void SetRange(int32_t minimum, int32_t maximum);
  void SetCurrent(int32_t frame) { current_ = frame; }
  // The stored play range; an end below 0 reads as the maximum.
  void SetPlayRange(int32_t in, int32_t out);

  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  int32_t GetMinimum() const { return minimum_; }
  int32_t GetMaximum() const { return maximum_; }
  int32_t GetCurrent() const { return current_; }
  int32_t GetIn() const { return in_; }
  int32_t GetOut() const { return out_; }
  Pick GetPick() const { return pick_; }
  bool IsPressed() const { return pressed_; }
  bool UnboundedMoves() const { return unbounded_; }

  // Geometry.
  int32_t InnerWidth() const;
  int32_t HandleWidth() const;
  // Left edge of the block of `frame` (the current frame or a mark).
  int32_t BlockX(int32_t frame) const;
  // The frame under column x.
  int32_t FrameAt(int32_t x) const;
  bool InLowerStrip(int32_t y) const { return y >= height_ - kLowerStrip; }

  // Pointer events; each returns the reason to tell the palette, or 0.
  uint32_t Press(int32_t x, int32_t y, uint32_t modifiers);
  // dx is the pointer's move since the last event (stepping counts moves, not pixels).
  uint32_t Move(int32_t x, int32_t dx, uint32_t modifiers);
  uint32_t Release(uint32_t buttons);
  // The cursor over (x, y) with no button held: the drag cursor over a block, else 0.
  int32_t CursorAt(int32_t x, int32_t y) const;

  // The range to store back with the time manager: a maximum of 0 stores an end of -1.
  int32_t StoredIn() const { return in_; }
  int32_t StoredOut() const { return maximum_ == 0 ? -1 : out_; }

  // Runs of consecutive cached frames (sorted ascending) as columns of the lower strip.
  std::vector<Run> CachedRuns(const std::vector<int32_t>& frames) const;
  // The same into `runs` (cleared first), so that a redraw reuses its storage.
  void CachedRuns(const std::vector<int32_t>& frames, std::vector<Run>* runs) const;
  int32_t CacheX(int32_t frame) const;

  // The marks' colours from the blue part of the bar's colour.
  static uint8_t InMarkGreen(uint8_t blue);
  static uint8_t OutMarkRed(uint8_t blue);

 private:
  // Gives the picked value f under the bar's clamps; true when it changed.
  bool Assign(int32_t f);
  bool Step(int32_t direction);

  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t minimum_ = 0;
  int32_t maximum_ = 0;
  int32_t current_ = 0;
  int32_t in_ = 0;
  int32_t out_ = -1;
  Pick pick_ = kPickNone;
  bool pressed_ = false;
  bool unbounded_ = false;
};
