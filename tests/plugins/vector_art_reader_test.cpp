// The vector-art reader's transparent pictures: the page rendered by the reader (one render on
// a transparent paper) against the same page rendered the plain way (Poppler's 4-byte pictures
// on black and on white, subtracted pixel by pixel) over a table of pages, and the fast row
// kernel against the plain one and Poppler's own premultiplication; and its refusal of files
// that declare more objects than they hold.

#include <gtest/gtest.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "plugins/vector_art/vector_art_reader.h"

namespace plugins_test {
namespace {

std::string Stream(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
         data + "\nendstream";
}

// A one-page document of 40 × 30 points drawing `content` with `resources`; `objects` are
// numbered from 5 on. The cross-reference table is exact, so Poppler reads it as written.
std::vector<uint8_t> OnePage(const std::string& content, const std::string& resources = "<< >>",
                             const std::vector<std::string>& objects = {}) {
  std::vector<std::string> all = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 40 30] /Contents 4 0 R /Resources " +
          resources + " >>",
      Stream("", content)};
  all.insert(all.end(), objects.begin(), objects.end());
  std::string text = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < all.size(); ++i) {
    offsets.push_back(text.size());
    text += std::to_string(i + 1) + " 0 obj\n" + all[i] + "\nendobj\n";
  }
  const size_t table = text.size();
  text += "xref\n0 " + std::to_string(all.size() + 1) + "\n0000000000 65535 f \n";
  for (const size_t offset : offsets) {
    const std::string number = std::to_string(offset);
    text += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  text += "trailer\n<< /Size " + std::to_string(all.size() + 1) +
          " /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
  return {text.begin(), text.end()};
}

// The page at `scale` the plain way: two renders of Poppler's 4-byte pictures, on black and
// on white, and the coverage taken from the larger rise of a channel, pixel by pixel.
std::vector<uint8_t> PlainRender(const std::vector<uint8_t>& bytes, double scale, int32_t width,
                                 int32_t height) {
  std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
      reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
  std::unique_ptr<poppler::page> page(document->create_page(0));
  const auto render = [&](unsigned paper) {
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_paper_color(paper);
    return renderer.render_page(page.get(), 72.0 * scale, 72.0 * scale, 0, 0, width, height);
  };
  const poppler::image dark = render(0xff000000u);
  const poppler::image light = render(0xffffffffu);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const auto* d = reinterpret_cast<const uint8_t*>(dark.const_data()) +
                      static_cast<size_t>(y) * dark.bytes_per_row() + x * 4;
      const auto* l = reinterpret_cast<const uint8_t*>(light.const_data()) +
                      static_cast<size_t>(y) * light.bytes_per_row() + x * 4;
      uint8_t* out = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
      const int alpha = 255 - std::max({l[0] - d[0], l[1] - d[1], l[2] - d[2], 0});
      for (int c = 0; c < 3; ++c)
        out[c] = static_cast<uint8_t>(std::min<int>(d[c], alpha));
      out[3] = static_cast<uint8_t>(alpha);
    }
  return pixels;
}

struct Page {
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<Page> Pages() {
  // A 4 × 3 picture of opaque colours, black and white among them, as hexadecimal text.
  const std::string picture =
      "ff000000ff000000ffffff00000000ffffff808080"
      "00ffffff00ff0a141ec864323264c8>";
  return {
      {"opaque fills on pixel edges and between them",
       OnePage("1 0 0 rg 5 5 20 15 re f 0 0 0 rg 12.3 8.7 15.2 9.9 re f "
               "1 1 1 rg 20.5 2.25 12 12 re f 0 0.5 1 rg 3 20 30 6 re f")},
      {"slanted and curved edges, thin and dashed strokes",
       OnePage("0.2 0.8 0.1 rg 2 2 m 25 5 l 10 27 l f 1 0 1 rg 30 15 m 30 20.5 25.5 25 20 25 c "
               "14.5 25 10 20.5 10 15 c 10 9.5 14.5 5 20 5 c 25.5 5 30 9.5 30 15 c f "
               "0 0 0 RG 0.3 w 1 1 m 39 29 l S 0 0 1 RG 1.5 w [2 1] 0 d 2 28 m 38 3 l S")},
      {"constant alpha, a blend mode, a transparency group and a shading",
       OnePage("q /A gs 1 0 0 rg 2 2 20 20 re f 0 0 1 rg 12 8 20 20 re f Q "
               "q /M gs 0 1 0 rg 6 4 26 10 re f Q q /Q gs /G Do Q q 20 2 18 10 re W n /S sh Q",
               "<< /ExtGState << /A << /ca 0.5 /CA 0.5 >> /M << /BM /Multiply >> "
               "/Q << /ca 0.25 >> >> /XObject << /G 5 0 R >> /Shading << /S 6 0 R >> >>",
               {Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 30] "
                       "/Group << /S /Transparency /I true /K false >>",
                       "1 0.5 0 rg 25 15 10 12 re f 0 0 0 rg 28 18 10 10 re f"),
                "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 38 0] /Function "
                "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.2 0.6] /N 1 >> >>"})},
      {"pictures scaled, turned and smoothed, a stencil mask and a CMYK fill",
       OnePage("q 16 0 0 12 2 2 cm BI /W 4 /H 3 /CS /RGB /BPC 8 /F /AHx ID " + picture +
               " EI Q q 8 6 -6 8 30 10 cm BI /W 4 /H 3 /CS /RGB /BPC 8 /I true /F /AHx ID " +
               picture +
               " EI Q q 0.1 0.7 0.2 0 k 10 22 10 3 re f 0 0.5 1 rg 12 0 0 12 22 16 cm "
               "BI /W 8 /H 2 /IM true /D [1 0] /F /AHx ID A55A3CC3> EI Q")},
      {"text, upright and turned",
       OnePage("BT /F1 6 Tf 0 0 0 rg 1 0 0 1 2 20 Tm (Vandrel Ag) Tj 1 0 0.4 rg "
               "0.8 0.6 -0.6 0.8 10 2 Tm (Turned) Tj ET",
               "<< /Font << /F1 5 0 R >> >>",
               {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"})},
  };
}

TEST(VectorArtReaderTest, TheTransparentPictureIsTheTwoPlainRendersSubtracted) {
  // Widths 37, 39, 40, 161 and 400 pixels: odd ones leave tails after four-pixel steps.
  int32_t partial = 0;
  for (const Page& page : Pages()) {
    VectorArtDocument document;
    ASSERT_TRUE(document.Load(page.bytes)) << page.name << ": " << document.Error();
    // Each scale twice in a row, and 4.025 again after 10: a render after the first draws from
    // the fonts and glyphs the document's earlier renders left, at this size and at others.
    for (const double scale : {0.925, 0.975, 0.975, 1.0, 4.025, 4.025, 10.0, 4.025}) {
      std::vector<uint8_t> pixels;
      int32_t width = 0, height = 0;
      ASSERT_TRUE(document.Render(scale, pixels, &width, &height)) << page.name;
      ASSERT_EQ(width, static_cast<int32_t>(std::ceil(40 * scale - 1e-6))) << page.name;
      ASSERT_EQ(height, static_cast<int32_t>(std::ceil(30 * scale - 1e-6))) << page.name;
      const std::vector<uint8_t> plain = PlainRender(page.bytes, scale, width, height);
      ASSERT_EQ(pixels.size(), plain.size());
      size_t differing = 0;
      for (size_t i = 0; i < plain.size(); ++i)
        differing += pixels[i] != plain[i];
      EXPECT_EQ(differing, 0u) << page.name << " at " << scale;
      for (size_t i = 3; i < pixels.size(); i += 4)
        partial += pixels[i] > 0 && pixels[i] < 255;
    }
  }
  // The table holds antialiased and translucent pixels, not only empty and opaque ones.
  EXPECT_GT(partial, 1000);
}

// A file of a few hundred bytes declaring twenty million objects made Poppler allocate and
// clear room for all of them (seconds and hundreds of megabytes) before finding them missing.
TEST(VectorArtReaderTest, AFileDeclaringMoreObjectsThanItHoldsIsRefusedAsDamaged) {
  const std::vector<uint8_t> page = OnePage("0 0 1 rg 5 5 20 15 re f");
  const std::string sound(page.begin(), page.end());
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = sound;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  // An update section whose cross-reference stream declares its entries through /Index.
  const std::string indexed =
      sound + "6 0 obj\n<< /Type /XRef /Size 7 /Index [0 20000000] /W [1 2 1] /Root 1 0 R "
              "/Length 0 >>\nstream\n\nendstream\nendobj\nstartxref\n" +
      std::to_string(sound.size()) + "\n%%EOF\n";
  const struct {
    const char* name;
    std::string text;
    bool loads;
  } cases[] = {
      {"a table's count", replaced("xref\n0 5\n", "xref\n0 20000000\n"), false},
      {"the trailer's size", replaced("/Size 5 ", "/Size 20000000 "), false},
      {"an object's number (the table is rebuilt)",
       replaced("xref\n", "20000000 0 obj\nnull\nendobj\nxref\n"), false},
      {"a cross-reference stream's index", indexed, false},
      // Sparse numbering in a small file stays within the floor.
      {"a trailer's size beyond the objects", replaced("/Size 5 ", "/Size 200000 "), true},
  };
  for (const auto& c : cases) {
    VectorArtDocument document;
    const bool loaded = document.Load({c.text.begin(), c.text.end()});
    EXPECT_EQ(loaded, c.loads) << c.name << ": " << document.Error();
    if (!c.loads) {
      EXPECT_NE(document.Error().find("damaged"), std::string::npos) << c.name;
    }
  }
}

TEST(VectorArtReaderTest, TheFastPremultipliedRowMatchesThePlainOneAndPoppler) {
  // Every colour byte under every coverage, once as Poppler premultiplies its own pictures.
  constexpr int32_t kWidth = 256 * 256;
  std::vector<uint8_t> colour(size_t{kWidth} * 4), coverage(kWidth);
  for (int32_t i = 0; i < kWidth; ++i) {
    for (int c = 0; c < 4; ++c)
      colour[4 * i + c] = static_cast<uint8_t>(c == 3 ? 0 : (i >> 8) ^ (c * 85));
    coverage[i] = static_cast<uint8_t>(i);
  }
  SplashBitmap bitmap(kWidth, 1, 4, splashModeXBGR8, true);
  std::copy(colour.begin(), colour.end(), bitmap.getDataPtr());
  std::copy(coverage.begin(), coverage.end(), bitmap.getAlphaPtr());
  ASSERT_TRUE(bitmap.convertToXBGR(SplashBitmap::conversionAlphaPremultiplied));
  const std::vector<uint8_t> poppler(bitmap.getDataPtr(), bitmap.getDataPtr() + colour.size());
  std::vector<uint8_t> fast(colour.size()), plain(colour.size());
  PremultiplyArtRow(colour.data(), coverage.data(), fast.data(), kWidth);
  PremultiplyArtRowPlain(colour.data(), coverage.data(), plain.data(), kWidth);
  EXPECT_EQ(plain, poppler);
  EXPECT_EQ(fast, poppler);

  // Rows whose widths leave tails after four-pixel steps; four guard pixels after each row
  // stay as they are.
  std::mt19937 generator(7);
  for (const int32_t width : {0, 1, 3, 4, 5, 7, 8, 31, 64, 67}) {
    const size_t bytes = static_cast<size_t>(width + 4) * 4;
    std::vector<uint8_t> in(bytes), alpha(width + 4), a(bytes), b(bytes);
    for (int round = 0; round < 20; ++round) {
      for (uint8_t& v : in)
        v = static_cast<uint8_t>(generator());
      for (uint8_t& v : alpha)
        v = static_cast<uint8_t>(generator());
      for (size_t i = 0; i < bytes; ++i)
        a[i] = b[i] = static_cast<uint8_t>(generator());
      PremultiplyArtRow(in.data(), alpha.data(), a.data(), width);
      PremultiplyArtRowPlain(in.data(), alpha.data(), b.data(), width);
      ASSERT_EQ(a, b) << "width " << width << ", round " << round;
    }
  }

  // A page's coverage: runs of none, full and partial coverage of every length, so that blocks
  // of sixteen pixels fall wholly inside a run and across its ends, under colours of all kinds
  // (an empty pixel's paper colour is not black).
  for (const int32_t width : {16, 17, 48, 250, 1000}) {
    const size_t bytes = static_cast<size_t>(width + 4) * 4;
    std::vector<uint8_t> in(bytes), alpha(width + 4), a(bytes), b(bytes);
    for (int round = 0; round < 20; ++round) {
      for (uint8_t& v : in)
        v = static_cast<uint8_t>(generator());
      for (size_t at = 0; at < alpha.size();) {
        const size_t run = std::min<size_t>(1 + generator() % 40, alpha.size() - at);
        const uint32_t kind = generator() % 3;
        for (size_t i = at; i < at + run; ++i)
          alpha[i] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(generator());
        at += run;
      }
      for (size_t i = 0; i < bytes; ++i)
        a[i] = b[i] = static_cast<uint8_t>(generator());
      PremultiplyArtRow(in.data(), alpha.data(), a.data(), width);
      PremultiplyArtRowPlain(in.data(), alpha.data(), b.data(), width);
      ASSERT_EQ(a, b) << "runs, width " << width << ", round " << round;
    }
  }
}

}  // namespace
}  // namespace plugins_test
