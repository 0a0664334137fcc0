#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Vector-art files (Illustrator ".ai" files saved with PDF compatibility) read through
// Poppler: the first page's size in points and its picture at any scale.
//
// A document is guarded by its own lock: Poppler's objects of one document must not be used
// from two threads at once, and renders run on whatever thread asks.

// Pages larger than this many pixels a side at one pixel per point are refused.
inline constexpr double kVectorArtMaxSide = 16384.0;

class VectorArtDocument {
 public:
  VectorArtDocument();
  ~VectorArtDocument();
  VectorArtDocument(const VectorArtDocument&) = delete;
  VectorArtDocument& operator=(const VectorArtDocument&) = delete;

  // Takes the file's bytes. False with the reason in Error(): no "%PDF-" header within the
  // first 1024 bytes (a PostScript-only file), more objects declared than the file has bytes
  // (and more than 262,144), a password, a document Poppler cannot open, no page, or a page
  // above kVectorArtMaxSide a side.
  bool Load(std::vector<uint8_t> bytes);
  bool LoadFile(const std::string& path);
  const std::string& Error() const { return error_; }

  // The first page's size in points.
  double Width() const { return width_; }
  double Height() const { return height_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

  // Renders the first page at `scale` pixels per point into premultiplied 8-bit pixels, blue,
  // green, red, alpha, rows packed, transparent where the page is empty. Answers the size in
  // `width` and `height`; false when it cannot render (or the size would be 0 or too large).
  // The document keeps the fonts its renders loaded, and the glyphs they drew, for the next
  // render; the picture itself is not kept.
  bool Render(double scale, std::vector<uint8_t>& pixels, int32_t* width, int32_t* height) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<uint8_t> bytes_;
  double width_ = 0.0;
  double height_ = 0.0;
  std::string error_;
  mutable std::mutex lock_;
};

// Whether `bytes` start a PDF document: "%PDF-" within their first 1024 bytes.
bool HasPdfHeader(const uint8_t* bytes, size_t size);

// One row of the page's transparent picture from Poppler's render on a transparent paper:
// `colour` holds `width` pixels of blue, green, red and an unused byte, `coverage` their alpha;
// `row` receives premultiplied blue, green, red, alpha, each colour rounded to the nearest of
// colour × alpha / 255 as Poppler rounds its own premultiplied pictures.
void PremultiplyArtRow(const uint8_t* colour, const uint8_t* coverage, uint8_t* row,
                       int32_t width);
// The same, pixel by pixel: the reference the fast version is held to.
void PremultiplyArtRowPlain(const uint8_t* colour, const uint8_t* coverage, uint8_t* row,
                            int32_t width);
