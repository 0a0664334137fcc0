/*
 * Gives tests two ways to get the display bytes of one layered view: DrawLayered runs the real
 * generator over a Case, and Expected works the same Case out pixel by pixel in plain integer
 * arithmetic. Both go through ApplyWith and Active, so they see the same settings and the same
 * active layer. Expected still takes pixel positions and the border from the generator's
 * single-bitmap draw, and LUT colours from DisplayRenderer, so a comparison tests the layering
 * rather than those. RandomCase fills a Case from the caller's random engine, and Describe turns
 * one into text for a failure message.
 */
#pragma once

// A reference for the layered kernels: every display pixel computed on its own from the source
// pixel the single-bitmap path samples there (found by drawing a coordinate image of the active
// layer's size, at most 2048 pixels either way), each layer's offset and edge mode, and the
// composite and output rules.

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "display/display_renderer.h"
#include "tests/display/deep_source_support.h"

namespace onion_reference {

// Layers composite in vector order, the first at the bottom. Expected reads the 8-bit picture only
// when the case has no LUT, so a case with one, or one that is just drawn, can leave it empty.
struct Layer {
  SourcePtr bitmap;
  // The 8-bit picture of the same pixels (what the conversion gives without a LUT).
  SourcePtr eight;
  double opacity = 1.0;
  // Expected divides the offsets by the resolution scale and subtracts them from the sampled
  // position, so positive values move the picture right and down. At resX 0.5 an offset of 30 is
  // 60 source pixels.
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  ZPEdgeMode edge = zpEdgeTransparent;
  bool active = false;
};

struct Case {
  std::vector<Layer> layers;
  int32_t displayWidth = 60;
  int32_t displayHeight = 40;
  int32_t depth = 32;
  ZPChannelViewMode mode = zpChannelViewNormal;
  double zoom = 1.0;
  double panX = 0.0;
  double panY = 0.0;
  double resX = 1.0;
  double resY = 1.0;
  ZPFieldViewMode field = zpFieldViewFrame;
  FieldOrder order = 0;
  uint32_t background = 0;
  uint32_t checker1 = 0xCCCCCC;
  uint32_t checker2 = 0xFFFFFF;
  int32_t checkerSize = 8;
  uint32_t overlay = 0xFF0000;
  double overlayOpacity = 0.5;
  // Not owned, so the parameters must outlive the case. Null means no LUT.
  BitDepthParams* lut = nullptr;
};

// The first flagged layer wins, and without a flag the bottom layer stands in. The case must hold
// at least one layer, since front() of an empty vector is undefined.
inline KWBitmap* Active(const Case& c) {
  for (const Layer& layer : c.layers)
    if (layer.active)
      return layer.bitmap.get();
  return c.layers.front().bitmap.get();
}

// The case's settings, with the mode and LUT given.
inline void ApplyWith(ZPDisplayGenerator& generator, const Case& c, ZPChannelViewMode mode,
                      BitDepthParams* lut) {
  // Mode and LUT come as arguments because Expected draws its coordinate image with the case's
  // geometry but no LUT, which could change the bytes that carry positions.
  generator.SetChannelMode(mode);
  generator.SetZoomLevel(c.zoom);
  generator.SetPan(c.panX, c.panY);
  generator.SetResolutionScale(c.resX, c.resY);
  generator.SetFieldMode(c.field);
  generator.SetSrcFieldOrder(c.order);
  generator.SetBGColor(c.background);
  generator.SetPatternColors(c.checker1, c.checker2);
  generator.SetPatternSize(c.checkerSize);
  generator.SetAlphaOverlayColor(c.overlay);
  generator.SetAlphaOverlayOpacity(c.overlayOpacity);
  generator.SetLut(lut);
}

inline void Apply(ZPDisplayGenerator& generator, const Case& c) {
  ApplyWith(generator, c, c.mode, c.lut);
}

// Draws the case's layers with `generator` into a fresh display.
inline DisplayPtr DrawLayered(ZPDisplayGenerator& generator, const Case& c) {
  DisplayPtr display = MakeDisplay(c.depth, c.displayWidth, c.displayHeight);
  Apply(generator, c);
  // Each call also passes the total layer count, and all layers are added before Generate runs.
  for (const Layer& layer : c.layers)
    generator.AddSourceLayer(layer.bitmap.get(), layer.opacity,
                             static_cast<int32_t>(c.layers.size()), layer.active ? 1 : 0,
                             layer.offsetX, layer.offsetY, layer.edge);
  generator.Generate(Active(c), display.get(), nullptr);
  return display;
}

// Simple edge rules, by steps of n.
inline bool MapSimple(int64_t v, int64_t n, ZPEdgeMode mode, int64_t* out) {
  // n must be at least 1, or the loops below would not end; Expected skips empty bitmaps first.
  // The walk takes about |v| / n steps, so it suits small offsets only.
  switch (mode) {
  case zpEdgeRepeat:
    while (v < 0) v += n;
    while (v >= n) v -= n;
    break;
  case zpEdgeMirror:
    while (v < 0) v += 2 * n;
    while (v >= 2 * n) v -= 2 * n;
    // The second half of each 2n period runs backwards with the edge pixel repeated: for n = 100,
    // v = -30 becomes 170 and then 29, while v = 100 becomes 99.
    if (v >= n) v = 2 * n - v - 1;
    break;
  case zpEdgeExtend:
    v = std::clamp<int64_t>(v, 0, n - 1);
    break;
  // Any other mode counts as transparent: outside the extent the result is false and *out is left
  // alone.
  default:
    if (v < 0 || v >= n)
      return false;
  }
  *out = v;
  return true;
}

inline void Store(std::vector<uint8_t>& bytes, const KWNativeBitmap* d, int32_t x, int32_t y,
                  const int32_t rgb[3]) {
  // The bitmap supplies only the row size and depth; the pixel is written into the byte vector.
  uint8_t* p = bytes.data() + y * d->rowBytes + int64_t{x} * (d->depth / 8);
  if (d->depth == 16) {
    // Five bits a channel with red on top, low byte first: (255, 128, 8) packs as 31, 16, 1, which
    // is 0x7E01, stored as 01 7E.
    const uint32_t w = uint32_t(rgb[0] >> 3) << 10 | uint32_t(rgb[1] >> 3) << 5 | uint32_t(rgb[2] >> 3);
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
  } else {
    // Blue comes first. At 32 bits the fourth byte is not written, so it keeps what the border
    // draw left there.
    p[0] = static_cast<uint8_t>(rgb[2]);
    p[1] = static_cast<uint8_t>(rgb[1]);
    p[2] = static_cast<uint8_t>(rgb[0]);
  }
}

inline int32_t Channel(uint32_t color, int32_t ch) {
  // Channel 0 is red: 0x112233 gives 0x11, 0x22 and 0x33 for channels 0, 1 and 2.
  return static_cast<int32_t>(color >> (16 - 8 * ch) & 0xFF);
}

// The expected display bytes of the case; `drawn`, when given, counts the image's pixels.
inline std::vector<uint8_t> Expected(const Case& c, int64_t* drawn = nullptr) {
  // Where each display pixel samples the active layer: a colour-only draw of an image that
  // holds (x, y, 1) at (x, y).
  KWBitmap* active = Active(c);
  // Red and green hold the low bytes of x and y, and blue holds 1 plus three high bits of each.
  // Pixel (700, 300) is stored as red 188, green 44, blue 1 + 2 + 8 = 11.
  SourcePtr coordinates = MakeSource(active->width, active->height);
  for (int32_t y = 0; y < active->height; ++y)
    for (int32_t x = 0; x < active->width; ++x)
      SetSourcePixel(coordinates.get(), x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                     static_cast<uint8_t>(1 + (x >> 8) + (y >> 8 << 3)), 255);
  // Blue 0 where nothing is drawn; 1 to 64 where a pixel is (the window colour's blue is more).
  DisplayPtr where = MakeDisplay(32, c.displayWidth, c.displayHeight, 0);
  {
    ZPDisplayGenerator generator;
    ApplyWith(generator, c, zpChannelViewColorOnly, nullptr);
    generator.Generate(coordinates.get(), where.get(), nullptr);
  }
  DisplayPtr display = MakeDisplay(c.depth, c.displayWidth, c.displayHeight);
  // The border: what the single-bitmap draw erased, the same for the layered one.
  std::vector<uint8_t> bytes = DisplayBytes(display.get());
  {
    ZPDisplayGenerator generator;
    ApplyWith(generator, c, c.mode, nullptr);
    DisplayPtr border = MakeDisplay(c.depth, c.displayWidth, c.displayHeight);
    generator.Generate(coordinates.get(), border.get(), nullptr);
    bytes = DisplayBytes(border.get());
  }

  // Indexed by bitmap type, 1 to 5, with slot 0 unused. Layers of one type share a renderer, and
  // without a LUT the slots stay null.
  std::vector<std::unique_ptr<DisplayRenderer>> renderers(6);
  if (c.lut != nullptr)
    for (const Layer& layer : c.layers) {
      const int32_t type = layer.bitmap->type;
      if (type < 1 || type > 5 || renderers[type] != nullptr)
        continue;
      renderers[type] = std::make_unique<DisplayRenderer>();
      renderers[type]->Setup(type == 5 ? 1 : (1 << GetBitsPerChannelKW(layer.bitmap->type)) - 1,
                             c.lut);
    }
  const int32_t size = c.checkerSize < 1 ? 8 : c.checkerSize;
  // Overlay strength scales to 255 but layer opacity below scales to 256, so 0.5 is 127 here and
  // 128 there.
  const int32_t k = static_cast<int32_t>(std::clamp(c.overlayOpacity, 0.0, 1.0) * 255.0);

  for (int32_t Y = 0; Y < c.displayHeight; ++Y)
    for (int32_t X = 0; X < c.displayWidth; ++X) {
      const uint8_t* w = NativePixelAddressKW(where.get(), X, Y);
      if (w[0] < 1 || w[0] > 64)
        continue;  // not drawn
      // Adds to the caller's value without clearing it, so the caller must start it at zero.
      if (drawn != nullptr)
        ++*drawn;
      // Undoes the packing above: blue 11 less 1 is 10, whose low three bits give 2 and upper bits
      // 1, so x = 188 + 512 = 700 and y = 44 + 256 = 300.
      const int64_t sx = w[2] | ((w[0] - 1) & 7) << 8, sy = w[1] | ((w[0] - 1) >> 3) << 8;
      int32_t acc[4] = {0, 0, 0, 0};
      int32_t color[4] = {0, 0, 0, 0};
      switch (c.mode) {
      case zpChannelViewNormal:
      case zpChannelViewColorOnly:
        for (int ch = 0; ch < 3; ++ch) acc[ch] = Channel(c.background, ch);
        break;
      case zpChannelViewTransparent: {
        // The squares are fixed to the display, not the image. With size 8, (3, 3) has the bit
        // clear and takes checker2, while (9, 0) has it set and takes checker1.
        const uint32_t checker = ((X ^ Y) & size) == 0 ? c.checker2 : c.checker1;
        for (int ch = 0; ch < 3; ++ch) acc[ch] = Channel(checker, ch);
        break;
      }
      case zpChannelViewRed:
      case zpChannelViewGreen:
      case zpChannelViewBlue:
        // In the single-channel modes acc[0] gathers the channel's value and acc[1] is the share
        // of the background still showing, all of it at the start.
        acc[1] = 255;
        break;
      default:
        break;
      }
      bool first = true;
      bool activeSeen = false;
      for (const Layer& layer : c.layers) {
        const KWBitmap* b = layer.bitmap.get();
        // A layer skipped here leaves `first` set, so the next usable layer gets the first-layer
        // rules.
        if (b->type < 1 || b->type > 5 || b->width < 1 || b->height < 1 || b->data == nullptr)
          continue;
        // When several layers share the active bitmap, only the first of them supplies the colour
        // for the overlay mode.
        const bool isActive = b == active && !activeSeen;
        activeSeen = activeSeen || b == active;
        int64_t column = 0, row = 0;
        uint8_t px[4] = {0, 0, 0, 0};
        const bool rowInside =
            MapSimple(static_cast<int64_t>(sy - layer.offsetY / c.resY), b->height, layer.edge, &row);
        // A later layer that misses the whole row is dropped, but one that misses only the column,
        // or the first layer, still composites as transparent black. The difference shows in modes
        // where opacity counts without alpha.
        if (!rowInside && !first)
          continue;
        if (rowInside &&
            MapSimple(static_cast<int64_t>(sx - layer.offsetX / c.resX), b->width, layer.edge, &column)) {
          if (c.lut != nullptr) {
            const int32_t offset = 0;
            renderers[b->type]->RenderRow(
                b->data + row * b->rowBytes + column * GetPackSizeKW(b->type), px, 0, 0, 1, &offset);
          } else {
            std::memcpy(px, layer.eight->data + row * layer.eight->rowBytes + column * 4, 4);
          }
        }
        if (isActive)
          for (int ch = 0; ch < 3; ++ch) color[ch] = px[ch];
        const int32_t o = static_cast<int32_t>(std::clamp(layer.opacity, 0.0, 1.0) * 256.0);
        // Full alpha at full opacity weighs 255 * 256 >> 8 = 255, not 256, so white over black
        // comes out as 254.
        const int32_t wgt = px[3] * o >> 8;
        switch (c.mode) {
        case zpChannelViewNormal:
        case zpChannelViewTransparent:
          for (int ch = 0; ch < 3; ++ch) acc[ch] += (px[ch] - acc[ch]) * wgt >> 8;
          break;
        case zpChannelViewColorOnly:
          // Alpha plays no part, so black from outside a layer darkens the result. The shift
          // rounds down for negative differences too: 255 + (-255 * 128 >> 8) = 255 - 128 = 127.
          for (int ch = 0; ch < 3; ++ch) acc[ch] += (px[ch] - acc[ch]) * o >> 8;
          break;
        case zpChannelViewRed:
        case zpChannelViewGreen:
        case zpChannelViewBlue: {
          // Relies on the red, green and blue modes having consecutive values in that order.
          const int32_t value = px[c.mode - zpChannelViewRed];
          if (first) {
            acc[0] = value * wgt >> 8;
            // The general rule would give 255 * 255 >> 8 = 254 for a weight of 0; the first layer
            // sets the share directly and keeps 255.
            acc[1] = 255 - wgt;
          } else {
            acc[0] += (value - acc[0]) * wgt >> 8;
            acc[1] = acc[1] * (255 - wgt) >> 8;
          }
          break;
        }
        default:
          // Alpha blends by opacity alone: 255 at 0.5 gives 127, and a clear layer at 0.5 above it
          // gives 127 - 64 = 63.
          acc[3] = first ? px[3] * o >> 8 : acc[3] + ((px[3] - acc[3]) * o >> 8);
          break;
        }
        first = false;
      }
      int32_t rgb[3];
      for (int ch = 0; ch < 3; ++ch) {
        switch (c.mode) {
        case zpChannelViewAlphaOverlay: {
          // The overlay is strongest where composite alpha is 0: with k = 127 the factor is 255 *
          // 127 >> 8 = 126, and at alpha 255 it is 0.
          const int32_t f = (255 - acc[3]) * k >> 8;
          rgb[ch] = color[ch] + ((Channel(c.overlay, ch) - color[ch]) * f >> 8);
          break;
        }
        case zpChannelViewRed:
        case zpChannelViewGreen:
        case zpChannelViewBlue:
          // Both terms are summed before the one shift. With no coverage a background of 128 shows
          // as 128 * 255 >> 8 = 127.
          rgb[ch] = std::min(255, (acc[0] * 256 + Channel(c.background, ch) * acc[1]) >> 8);
          break;
        case zpChannelViewAlpha:
          rgb[ch] = acc[3];
          break;
        case zpChannelViewInvertedAlpha:
          rgb[ch] = 255 - acc[3];
          break;
        default:
          rgb[ch] = acc[ch];
          break;
        }
      }
      Store(bytes, display.get(), X, Y, rgb);
    }
  return bytes;
}

template <class Rng>
Case RandomCase(Rng& rng, bool withLut, BitDepthParams* lut, int32_t maxWidth = 70,
                int32_t maxHeight = 50) {
  // Every draw advances the caller's engine, so adding, removing or moving one changes the rest of
  // this case and those after it.
  auto pick = [&rng](int32_t n) { return static_cast<int32_t>(rng() % uint32_t(n)); };
  Case c;
  const int32_t count = 1 + pick(3);
  const KWBitmapType types[] = {kwBitmapRGBA8, kwBitmapRGBA10, kwBitmapRGBA12, kwBitmapRGBA16,
                                kwBitmapRGBAFloat};
  const int32_t activeIndex = pick(count);
  for (int32_t i = 0; i < count; ++i) {
    Layer layer;
    // Six layers in ten are 8-bit on average: half outright, plus a fifth of the other half.
    const KWBitmapType type = pick(2) == 0 ? kwBitmapRGBA8 : types[pick(5)];
    SourcePair pair = RandomPair(type, 3 + pick(maxWidth), 3 + pick(maxHeight), rng);
    layer.bitmap = std::move(pair.deep);
    layer.eight = std::move(pair.eight);
    static const double kOpacities[] = {1.0, 0.5, 0.0, 0.25, 0.9};
    layer.opacity = pick(3) == 0 ? std::uniform_real_distribution<double>(0, 1)(rng)
                                 : kOpacities[pick(5)];
    // The active layer stays unshifted in two cases of three; the others always draw offsets, up
    // to 80 across and 60 down either way.
    if (i != activeIndex || pick(3) == 0) {
      layer.offsetX = pick(161) - 80;
      layer.offsetY = pick(121) - 60;
    }
    layer.edge = static_cast<ZPEdgeMode>(pick(4));
    layer.active = i == activeIndex;
    c.layers.push_back(std::move(layer));
  }
  c.displayWidth = 1 + pick(90);
  c.displayHeight = 1 + pick(60);
  static const int32_t kDepths[] = {16, 24, 32};
  c.depth = kDepths[pick(3)];
  c.mode = static_cast<ZPChannelViewMode>(pick(9));
  static const double kZooms[] = {1.0, 2.0, 0.5, 1.3, 0.7, 3.0};
  c.zoom = kZooms[pick(6)];
  if (pick(2) == 0) {
    c.panX = pick(41) - 20 + 0.25 * pick(4);
    c.panY = pick(41) - 20;
  }
  if (pick(4) == 0) {
    // Dividing a whole offset by 0.5 or 1.0 stays whole, so the conversion to integer in Expected
    // loses nothing.
    c.resX = 0.5;
    c.resY = pick(2) == 0 ? 0.5 : 1.0;
  }
  static const int32_t kFields[][2] = {{3, 0}, {1, 1}, {1, 2}, {2, 1}, {2, 2}};
  // Picks a field mode and order as a pair; the first pair comes up in 11 cases of 15.
  const int32_t field = pick(3) == 0 ? pick(5) : 0;
  c.field = static_cast<ZPFieldViewMode>(kFields[field][0]);
  c.order = kFields[field][1];
  c.background = pick(2) == 0 ? 0 : static_cast<uint32_t>(rng()) & 0xFFFFFF;
  c.checker1 = static_cast<uint32_t>(rng()) & 0xFFFFFF;
  c.checker2 = static_cast<uint32_t>(rng()) & 0xFFFFFF;
  // The 0 exercises the fallback to 8, and the rest are powers of two, as the single-bit checker
  // test needs.
  static const int32_t kSizes[] = {8, 1, 4, 16, 2, 0};
  c.checkerSize = kSizes[pick(6)];
  c.overlay = static_cast<uint32_t>(rng()) & 0xFFFFFF;
  c.overlayOpacity = std::uniform_real_distribution<double>(0, 1)(rng);
  // Without withLut the pointer stays null even if the caller passed a LUT.
  if (withLut)
    c.lut = lut;
  return c;
}

// Leaves out the background, checker and overlay settings, so a failure that depends on them has
// to be rebuilt from the seed and case number.
inline std::string Describe(const Case& c) {
  std::string text = "display " + std::to_string(c.displayWidth) + "x" +
                     std::to_string(c.displayHeight) + "@" + std::to_string(c.depth) + " mode " +
                     std::to_string(c.mode) + " zoom " + std::to_string(c.zoom) + " pan " +
                     std::to_string(c.panX) + "," + std::to_string(c.panY) + " res " +
                     std::to_string(c.resX) + "," + std::to_string(c.resY) + " field " +
                     std::to_string(c.field) + "/" + std::to_string(c.order) +
                     (c.lut ? " lut" : "") + " layers:";
  for (const Layer& layer : c.layers)
    text += " [type " + std::to_string(layer.bitmap->type) + " " +
            std::to_string(layer.bitmap->width) + "x" + std::to_string(layer.bitmap->height) +
            " at " + std::to_string(layer.offsetX) + "," + std::to_string(layer.offsetY) +
            " edge " + std::to_string(layer.edge) + " opacity " + std::to_string(layer.opacity) +
            (layer.active ? " active" : "") + "]";
  return text;
}

}  // namespace onion_reference
