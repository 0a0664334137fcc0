// The exported render interface, driven as an outside client would: through the C functions,
// on workspaces saved by the engine with a test operator kind.

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "channels/channel_header.h"
#include "channels/root_channel.h"
#include "core/descriptor_manager.h"
#include "document/chunk_writer.h"
#include "document/creation_context.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "document/referenced_file.h"
#include "document/workspace.h"
#include "include/zephal/rz.h"
#include "platform/kw/env.h"
#include "platform/kw/packed_pixel.h"
#include "platform/kwclass/kw_string.h"
#include "platform/kwclass/node_list.h"
#include "platform/media/image_file.h"
#include "render/cache_entry.h"
#include "render/cache_manager.h"
#include "render/packet_request.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "tests/support/test_operator.h"

namespace {

namespace fs = std::filesystem;

// What the next operator of the test kind is made with.
struct KindConfig {
  // The sides differ, so swapped axes show. Several tests hard-code a 5 x 3 destination, with
  // 20-byte rows at 32 bits, and depend on these defaults.
  int32_t width = 5;
  int32_t height = 3;
  int32_t frames = 100;
  double rate = 30.0;
  int32_t fieldOrder = 0;
  KWBitmapType type = kwBitmapRGBA8;
  double alpha = 1.0;
  std::vector<std::string> files;
};
// Operators copy this when they are constructed, both while a workspace is being saved and while
// it is being loaded. Set it before Load; a later change doesn't reach operators that already
// exist.
KindConfig gConfig;

// What the operators of the test kind were last asked.
struct KindLog {
  int32_t renders = 0;
  double time = 0.0;
  int32_t fieldOrder = -1;
  uint32_t quality = 0;
  KWBitmapType customType = static_cast<KWBitmapType>(0);
};
// Shared by all operators of the kind. `renders` adds up, while the other fields are overwritten
// by each render and so describe the latest request.
KindLog gLog;

// LevelDesc reports this ID and SaveWorkspace looks the descriptor up by it, so the two must stay
// the same value.
constexpr ZPClassID kKindID{0x2a7e5100u, 0x0000e2e2u};
constexpr uint32_t kLevelID = 1;

// A source of a fixed size and layout: red is its "Level" channel, green x / width, blue
// y / height, alpha the configured alpha, so that a row or a column out of place shows.
class LevelOperator : public TestOperatorBase {
 public:
  explicit LevelOperator(ZPCreationContext& context, ZPOperatorDesc* desc)
      : TestOperatorBase(context.GetUniqueID(), desc), config_(gConfig) {
    // The root comes first because the Level channel takes it as its parent; SetChannelOperators
    // runs once both exist.
    root_ = std::make_unique<ZPRootChannel>(this);
    SetRootChannel(root_.get());
    level_ = std::make_unique<ZPChannelDouble>(root_.get(), "Level", 0.0, 1, kLevelID);
    SetChannelOperators(root_.get(), this);
  }
  ~LevelOperator() override {
    // The channel goes before the root it was constructed with.
    level_.reset();
    root_.reset();
  }

  ChannelHeader* RootChannel() const override { return root_.get(); }
  // These values feed the time mapping: the frame a time lands on depends on both rate and frame
  // count.
  void GetStaticFormat(ZPStaticFormat* format) override {
    format->frameCount = config_.frames;
    format->frameRate = config_.rate;
    format->fieldOrder = config_.fieldOrder;
  }
  // Bitmap packets are the one kind this operator delivers; GetResultSub asks for no other.
  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions*) override {
    return id->type == kPacketBitmap;
  }
  // Also called by GetResultSub to size the bitmap it allocates, so the announced and the rendered
  // size can't drift apart. The aspect of 1.5 is what the document info test expects back.
  void GetOutputMetricsSub(ZPOutputMetrics* metrics, const ZPResultDesc*) override {
    metrics->width = config_.width;
    metrics->height = config_.height;
    metrics->unscaledWidth = config_.width;
    metrics->unscaledHeight = config_.height;
    metrics->bitmapType = config_.type;
    metrics->pixelAspect = 1.5;
  }
  // Logs the request first and renders second, so a call counts even when it carries no bitmap
  // packet. A frame served from the cache doesn't get here, which is how the tests tell a render
  // from a look-up.
  void GetResultSub(ZPProcessControl*, const ZPResultDesc* request) override {
    ++gLog.renders;
    gLog.time = request->GetTimeValue().value;
    gLog.fieldOrder = request->GetFieldOrder();
    gLog.quality = request->GetGlobalOptionsToUse().GetQuality();
    gLog.customType = request->GetCustomBitmapType();
    ZPCacheID id;
    // Takes the bitmap packet out of the request and fills in its cache ID; a null slot means
    // there is no bitmap to deliver.
    KWCShdPtr<ZPCacheEntry>* slot = request->GetPacketRequest()->RemovePacket(kPacketBitmap, &id);
    if (!slot) return;
    ZPOutputMetrics metrics;
    GetOutputMetricsSub(&metrics, request);
    // The bitmap has the configured layout, not the custom type noted in the log, so the
    // conversion to the destination's depth is left to the engine and gets tested with it.
    auto entry = GetCacheManager()->AllocBitmapCacheEntry(id, metrics, config_.type);
    if (!entry) return;
    // Read at the request's time, so keyframes and expressions on the channel show up in the red
    // of the picture.
    const double level = GetChannelValue(level_.get(), request->GetTimeValue().value, 1);
    Fill(*entry->GetBitmap(), level);
    *slot = entry;
  }
  void GetReferencedFiles(KWCList* files, int32_t) override {
    for (const std::string& file : config_.files) files->AddTail(new ZPReferencedFile(file.c_str()));
  }

  // Writes the channels and nothing of config_. Keys and expressions therefore travel through the
  // file, while size, rate and layout of a loaded operator come from gConfig at that moment.
  int32_t Save(ZPChunkWriter* writer) override {
    writer->SetCurrentChannel(root_.get());
    return writer->WriteChannels(root_.get());
  }

  ZPChannelDouble* Level() const { return level_.get(); }

 private:
  // Writes red, green, blue, alpha in that order. In a 5 x 3 RGBA8 bitmap pixel (4, 2) gets green
  // 4/5 = 204 and blue 2/3 = 170; green and blue stay below full scale because x < width and y <
  // height. Layouts other than the three handled here are left unwritten.
  void Fill(const KWBitmap& bitmap, double level) const {
    const int32_t size = GetPackSizeKW(bitmap.type);
    for (int32_t y = 0; y < bitmap.height; ++y)
      for (int32_t x = 0; x < bitmap.width; ++x) {
        const double rgba[4] = {level, double(x) / bitmap.width, double(y) / bitmap.height,
                                config_.alpha};
        // Rows are stepped by rowBytes, which may exceed width times pixel size. The casts make
        // the offset 64-bit before it is multiplied.
        uint8_t* p = bitmap.data + int64_t{y} * bitmap.rowBytes + int64_t{x} * size;
        for (int c = 0; c < 4; ++c) {
          if (bitmap.type == kwBitmapRGBA8) {
            p[c] = static_cast<uint8_t>(std::lround(rgba[c] * 255.0));
          } else if (bitmap.type == kwBitmapRGBA16) {
            const uint16_t w = static_cast<uint16_t>(std::lround(rgba[c] * 65535.0));
            // Copied as bytes, so the pixel address needs no particular alignment.
            std::memcpy(p + 2 * c, &w, 2);
          } else if (bitmap.type == kwBitmapRGBAFloat) {
            const float f = static_cast<float>(rgba[c]);
            std::memcpy(p + 4 * c, &f, 4);
          }
        }
      }
  }

  // A copy, so operators made under different settings can live side by side.
  KindConfig config_;
  // Declared before level_, so that default destruction order would also release the channel
  // first.
  std::unique_ptr<ZPRootChannel> root_;
  std::unique_ptr<ZPChannelDouble> level_;
};

class LevelDesc : public ZPOperatorDesc {
 public:
  ZPClassID ClassID() const override { return kKindID; }
  const char* ClassName() const override { return "RZLevel"; }
  ZPOperator* CreateOperator(ZPCreationContext* context) override {
    // Gives null both for a missing context and for a failed allocation, since the nothrow form
    // doesn't throw bad_alloc.
    return context ? new (std::nothrow) LevelOperator(*context, this) : nullptr;
  }
};

// Each test has its own settings folder and an initialised library with the test kind.
class RZTest : public ::testing::Test {
 protected:
  // The order matters: the settings folder has to be in the environment before the engine starts,
  // and the test kind has to be registered before a workspace containing it is created or loaded.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "rz-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, hence the writable buffer; the folder's real name is
    // known only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    // Both are globals that outlive a test, so settings and counts from the previous one are
    // cleared here.
    gConfig = KindConfig();
    gLog = KindLog();
    if (initialise_) {
      ASSERT_EQ(RZ_Initialize2(VANDREL_APP_DIR), 1);
      // Ownership of the descriptor passes to the manager.
      Host->GetDescriptorManager()->AddDescriptor(std::unique_ptr<ZPDescriptor>(new LevelDesc));
    }
  }
  // Initialisation is counted, so cleanup repeats until Host is gone, even if a test stopped early
  // with more than one count open. With nothing initialised the loop doesn't run.
  void TearDown() override {
    while (Host) RZ_Cleanup();
    // Comes after the engine has shut down, so nothing of it still uses the folder.
    fs::remove_all(folder_);
  }

  // A workspace of `count` operators of the test kind, saved by the engine; the first one
  // gets `prepare`. The workspace is closed again, so the file is all that is left.
  std::string SaveWorkspace(int32_t count, void (*prepare)(LevelOperator&) = nullptr,
                            const char* name = "doc.vwk") {
    Host->CreateNewCurrentWorkspace();
    auto* desc = static_cast<ZPOperatorDesc*>(
        Host->GetDescriptorManager()->FindDescriptor(kSuperClassOperatorDesc, kKindID));
    for (int32_t i = 0; i < count; ++i) {
      ZPCreationContext context;
      auto* op = static_cast<LevelOperator*>(desc->CreateOperator(&context));
      op->AddReference(nullptr, 0, nullptr);
      // Runs before the save, so keys or expressions set here reach the file and come back on
      // loading.
      if (i == 0 && prepare) prepare(*op);
    }
    // With the default name a second call in the same test overwrites the first file; tests
    // needing two files at once pass their own names.
    const std::string path = folder_ + "/" + name;
    // EXPECT, because ASSERT returns without a value and can't be used in a function that returns
    // a string.
    EXPECT_EQ(Host->SaveWorkspace(path.c_str()), 1);
    Host->OnFileClose(0);
    return path;
  }

  // Saves and loads in one go, so the loaded operators see the same gConfig as the saved ones. The
  // caller releases the handle with RZ_FreeDocument.
  void* Load(int32_t count, void (*prepare)(LevelOperator&) = nullptr) {
    return RZ_LoadProject(SaveWorkspace(count, prepare).c_str());
  }

  // Read by SetUp, which GoogleTest calls after the constructor; a derived fixture therefore
  // changes it in its constructor.
  bool initialise_ = true;
  std::string folder_;
};

// Starts with no engine running, so its tests control each initialise and cleanup call themselves.
class RZLifecycleTest : public RZTest {
 protected:
  RZLifecycleTest() { initialise_ = false; }
};

TEST_F(RZLifecycleTest, InitialisationIsCounted) {
  RZ_Cleanup();  // without initialisation: nothing
  EXPECT_EQ(Host, nullptr);
  // Two initialisations, through different entry points, share one count: the first cleanup brings
  // it from 2 to 1 and Host stays, the second reaches 0 and tears the engine down.
  ASSERT_EQ(RZ_Initialize2(VANDREL_APP_DIR), 1);
  ASSERT_EQ(RZ_Initialize(), 1);
  RZ_Cleanup();
  EXPECT_NE(Host, nullptr);
  EXPECT_GT(RZ_GetLoadFormatsSize(), 0);
  RZ_Cleanup();
  EXPECT_EQ(Host, nullptr);
  EXPECT_EQ(RZ_GetLoadFormatsSize(), 0);
}

TEST_F(RZLifecycleTest, CallsReturnAtOnceWhileNotInitialised) {
  EXPECT_EQ(RZ_LoadProject("/tmp/none.vwk"), nullptr);
  uint8_t pixels[64] = {};
  RZBitmapDesc bitmap{2, 2, 32, 8, pixels};
  RZDocumentInfo info{};
  // Not a real document. The calls have to turn back on the missing initialisation before they
  // make use of the handle.
  int32_t fake[3] = {1, 1, 1};
  EXPECT_EQ(RZ_GetFrame(fake, 0.0, &bitmap, RZ_QUALITY_BEST), 0);
  RZ_GetDocInfo(fake, &info);
  EXPECT_EQ(info.width, 0);
  // A non-null start value, so that the null seen afterwards must have been written by the call.
  // The length of 5 serves the same end.
  char* list = reinterpret_cast<char*>(1);
  int32_t length = 5;
  RZ_GetReferencedFiles(fake, &list, &length);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(length, 0);
}

TEST_F(RZLifecycleTest, MissingApplicationFolderFails) {
  // A failed start leaves no Host and no count behind, so TearDown has nothing to undo.
  EXPECT_EQ(RZ_Initialize2("/nonexistent/vandrel-app"), 0);
  EXPECT_EQ(Host, nullptr);
}

TEST_F(RZTest, LoadFormatsSizeIsWhatIsWritten) {
  const int32_t size = RZ_GetLoadFormatsSize();
  ASSERT_GT(size, 0);
  // Sixteen extra bytes behind the reported size act as a guard: writing even one byte too many
  // changes a 0x7f.
  std::vector<char> buffer(static_cast<size_t>(size) + 16, '\x7f');
  RZ_GetLoadFormats(buffer.data());
  for (size_t i = static_cast<size_t>(size); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '\x7f');
  const std::string list(buffer.data(), static_cast<size_t>(size));
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(list.rfind("All Acceptable Files (*.vwk;*.rzp;*.rzc;", 0), 0u);
  // The explicit length keeps the embedded nulls: 37 characters of label, 17 of patterns and a
  // null after each make 56. Without it the string would end at the first null.
  EXPECT_NE(list.find(std::string("vandrel Workspace (*.vwk;*.rzp;*.rzc)\0*.vwk;*.rzp;*.rzc\0", 56)),
            std::string::npos);
  // Extensions stay whole.
  EXPECT_NE(list.find("*.tiff"), std::string::npos);
  EXPECT_EQ(list.find("*.tif)"), std::string::npos);
  // Label 15 and null, pattern 3 and null, then the null that closes the whole list: 21 bytes.
  const std::string tail("All Files (*.*)\0*.*\0\0", 21);
  EXPECT_EQ(list.substr(list.size() - tail.size()), tail);
}

TEST_F(RZTest, DocumentInfoOfAnNtscComposition) {
  gConfig.rate = 29.97;
  gConfig.frames = 300;
  gConfig.width = 64;
  gConfig.height = 48;
  gConfig.type = kwBitmapRGBA16;
  gConfig.fieldOrder = 2;
  void* doc = Load(1);
  ASSERT_NE(doc, nullptr);
  RZDocumentInfo info{};
  RZ_GetDocInfo(doc, &info);
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 48);
  EXPECT_EQ(info.duration, 300);
  // The plain record gives the rate as a whole number, 29.97 becoming 30; the extended record
  // below keeps the exact value.
  EXPECT_EQ(info.frameRate, 30.0);
  EXPECT_STREQ(info.name, "RZ_GetDocInfoEx() Name");
  RZDocumentInfoEx ex;
  // Filled with a non-zero pattern, so that a field the call leaves alone can't pass for zero;
  // this is what gives the checks on the reserved fields their force.
  std::memset(&ex, 0x55, sizeof ex);
  RZ_GetDocInfoEx(doc, &ex);
  EXPECT_EQ(ex.frameRate, 29.97);
  EXPECT_EQ(ex.bitsPerChannel, 16);
  EXPECT_EQ(ex.pixelAspect, 1.5);
  EXPECT_EQ(ex.fieldOrder, 2);
  EXPECT_STREQ(ex.name, "RZ_GetDocInfo() Name");
  EXPECT_EQ(ex.reserved0[0], 0);
  EXPECT_EQ(ex.reserved1, 0);
  // Start at 1, so the zero sum shows that the call wrote the colour.
  double r = 1, g = 1, b = 1;
  RZ_GetBackgroundColor(doc, &r, &g, &b);
  EXPECT_EQ(r + g + b, 0.0);
  RZ_FreeDocument(doc);
}

// The frame each time asks for, through RZ_GetFrame.
TEST_F(RZTest, TimeMapping) {
  struct Case {
    double rate;
    int32_t frames;
    double time;
    double frame;
  };
  // The expected frames fit time x rate, rounded to the nearest frame and then wrapped by the
  // frame count with the sign kept. 10 s at 29.97 is 299.7, rounds to 300 and wraps to 0; 2 s less
  // a nanosecond at 24 is just under 48, rounds to 48 and wraps to 0 too.
  const Case cases[] = {
      {29.97, 300, 10.0, 0.0},      // fmod(300, 300)
      {24.0, 48, 47.0 / 24.0, 47.0}, // n / rate is frame n, not n - 1
      {24.0, 48, 1.0 / 24.0, 1.0},
      {24.0, 48, 2.0 - 1e-9, 0.0},  // just below the duration: 0, not 48
      {30.0, 100, -1.0, -30.0},     // negative times keep their sign
      {30.0, 0, 5.0, 0.0},          // no duration: frame 0
      {30.0, 100, 0.5, 15.0},
  };
  for (const Case& c : cases) {
    // Set before Load, since each case needs an operator built with its own rate and length.
    gConfig.rate = c.rate;
    gConfig.frames = c.frames;
    void* doc = Load(1);
    uint8_t pixels[5 * 3 * 4];
    RZBitmapDesc bitmap{5, 3, 32, 20, pixels};
    // Cleared after loading, so the count below covers the one RZ_GetFrame call alone.
    gLog = KindLog();
    EXPECT_EQ(RZ_GetFrame(doc, c.time, &bitmap, RZ_QUALITY_BEST), 1) << c.time;
    EXPECT_EQ(gLog.renders, 1);
    EXPECT_DOUBLE_EQ(gLog.time, c.frame) << c.rate << " " << c.time;
    RZ_FreeDocument(doc);
  }
}

TEST_F(RZTest, NonFiniteTimeRendersNothing) {
  void* doc = Load(1);
  uint8_t pixels[5 * 3 * 4] = {};
  RZBitmapDesc bitmap{5, 3, 32, 20, pixels};
  EXPECT_EQ(RZ_GetFrame(doc, std::nan(""), &bitmap, RZ_QUALITY_BEST), 0);
  EXPECT_EQ(RZ_GetFrame(doc, INFINITY, &bitmap, RZ_QUALITY_BEST), 0);
  // The operator wasn't asked at all: such times are refused before rendering starts.
  EXPECT_EQ(gLog.renders, 0);
  RZ_FreeDocument(doc);
}

TEST_F(RZTest, RequestCarriesQualityFieldsAndLayout) {
  gConfig.fieldOrder = 1;
  void* doc = Load(1);
  // Sized for the deepest case, 16 bytes a pixel at 128 bits. The 80-byte rows used below then
  // suit the shallower depths as well.
  std::vector<uint8_t> pixels(5 * 3 * 16);
  struct Case {
    int32_t bits;
    RZQuality quality;
    int32_t fieldsFlag;
    uint32_t options;
    KWBitmapType type;
  };
  // Draft gives option value 8 and best gives 9; the quality of 7, outside the named values, is
  // treated like best. Depths 16 and 32 both ask for the 8-bit layout.
  const Case cases[] = {
      {32, RZ_QUALITY_DRAFT, 0, 8, kwBitmapRGBA8},
      {16, RZ_QUALITY_BEST, 0, 9, kwBitmapRGBA8},
      {64, static_cast<RZQuality>(7), 1, 9, kwBitmapRGBA16},
      {128, RZ_QUALITY_BEST, 0, 9, kwBitmapRGBAFloat},
      {40, RZ_QUALITY_BEST, 0, 9, kwBitmapRGBA10},
  };
  double time = 0.0;
  for (const Case& c : cases) {
    RZBitmapDescEx bitmap{5, 3, c.bits, 5 * 16, pixels.data()};
    time += 1.0;  // a new frame each time, so that nothing comes from the cache
    // The counter runs on through the loop, so the renders of a case are taken as a difference.
    const int32_t before = gLog.renders;
    ASSERT_EQ(RZ_GetFrameEx(doc, time, &bitmap, c.quality, c.fieldsFlag), 1) << c.bits;
    EXPECT_EQ(gLog.quality, c.options);
    EXPECT_EQ(gLog.customType, c.type);
    // Fields are rendered one by one, half a frame apart.
    EXPECT_EQ(gLog.renders - before, c.fieldsFlag ? 2 : 1) << c.bits;
  }
  RZ_FreeDocument(doc);
}

// Guard bytes after every row and after the buffer stay as they were, for every depth; the
// first and last pixel hold the rendered values in the destination's layout.
TEST_F(RZTest, EveryDepthWritesWithinItsRows) {
  // In 8 bits 0.5 is 127.5, which rounds to 128; the expected values below use that number.
  gConfig.alpha = 0.5;
  const int32_t depths[] = {16, 24, 32, 40, 48, 64, 128};
  const KWBitmapType sources[] = {kwBitmapRGBA8, kwBitmapRGBA16, kwBitmapRGBAFloat};
  constexpr uint8_t kGuard = 0xAB;
  for (KWBitmapType source : sources) {
    gConfig.type = source;
    // The lambda captures nothing, as it must to convert to the plain function pointer Load takes.
    // One key of 0.8 holds red at 204 of 255.
    void* doc = Load(1, [](LevelOperator& op) {
      op.Level()->InsertKeyframe(0, 0.8, 1, 0, 0);
    });
    double time = 0.0;
    for (int32_t bits : depths) {
      // Packed length of five pixels: 10 bytes at 16 bits, 25 at 40, 80 at 128. Three more bytes
      // per row leave a gap to check and put later rows at odd addresses.
      const int32_t rowLength = 5 * bits / 8;
      const int32_t rowBytes = rowLength + 3;
      // Three rows with their gaps, then eight guard bytes behind the last.
      std::vector<uint8_t> buffer(rowBytes * 3 + 8, kGuard);
      RZBitmapDesc bitmap{5, 3, bits, rowBytes, buffer.data()};
      time += 1.0;
      ASSERT_EQ(RZ_GetFrame(doc, time, &bitmap, RZ_QUALITY_BEST), 1) << bits;
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t i = rowLength; i < rowBytes; ++i)
          EXPECT_EQ(buffer[y * rowBytes + i], kGuard) << bits << " row " << y;
      for (size_t i = size_t(rowBytes) * 3; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kGuard);

      const uint8_t* p = buffer.data();
      // Pixel (0, 0): red 0.8, green 0, blue 0, alpha 0.5.
      switch (bits) {
        case 16: {
          const uint32_t word = p[0] | p[1] << 8;
          // Red sits above bit 10, premultiplied and cut to five bits: 204 x 128 / 255 is 102, and
          // 102 >> 3 is 12.
          EXPECT_EQ(word >> 10, (204u * 128u / 255u) >> 3);
          EXPECT_EQ(word & 0x3ff, 0u);
          break;
        }
        case 24:
          // Blue comes first at this depth and red last, here 102 after premultiplying.
          EXPECT_EQ(p[0], 0);
          EXPECT_EQ(p[2], 204 * 128 / 255);
          break;
        case 32:
          // From 32 bits on alpha comes first and the colour is straight, so red stays 204 instead
          // of 102.
          EXPECT_EQ(p[0], 128);
          EXPECT_EQ(p[1], 204);
          break;
        case 64: {
          uint16_t a, r;
          std::memcpy(&a, p, 2);
          std::memcpy(&r, p + 2, 2);
          // The tolerance of one 8-bit step is needed for the RGBA8 source, whose alpha is 128/255
          // = 0.502 and not 0.5.
          EXPECT_NEAR(a / 65535.0, 0.5, 1.0 / 255);
          EXPECT_NEAR(r / 65535.0, 0.8, 1.0 / 255);
          break;
        }
        case 128: {
          float a, r;
          std::memcpy(&a, p, 4);
          std::memcpy(&r, p + 4, 4);
          EXPECT_NEAR(a, 0.5, 1.0 / 255);
          EXPECT_NEAR(r, 0.8, 1.0 / 255);
          break;
        }
        default:  // 40, 48: alpha first, packed big-endian
          // Shows merely that the pixel was written; ExpectDestinationPixel unpacks and checks the
          // values at these depths.
          EXPECT_NE(p[0], kGuard);
          break;
      }
      // The last pixel's blue is 2/3 (row 2 of 3): it lands in the last row.
      if (bits == 32) {
        // Row 2, pixel 4, byte 3 of alpha, red, green, blue. With 23-byte rows that is offset 46 +
        // 16 + 3 = 65, holding 170.
        EXPECT_EQ(buffer[2 * rowBytes + 4 * 4 + 3], std::lround(2.0 / 3 * 255));
      }
    }
    RZ_FreeDocument(doc);
  }
}

TEST_F(RZTest, TwentyFourBitRowsStartRowBytesApart) {
  gConfig.width = 5;
  void* doc = Load(1);
  // Five pixels fill 15 bytes of each 16-byte row, so byte 15 is a gap and must keep its 0xEE.
  std::vector<uint8_t> buffer(16 * 3, 0xEE);
  RZBitmapDesc bitmap{5, 3, 24, 16, buffer.data()};
  ASSERT_EQ(RZ_GetFrame(doc, 0.0, &bitmap, RZ_QUALITY_BEST), 1);
  for (int32_t y = 0; y < 3; ++y) {
    EXPECT_EQ(buffer[y * 16 + 15], 0xEE);
    // Alpha is 1 here, so premultiplying changes nothing and blue reads 0, 85 and 170 down the
    // rows. Packing rows at 15 bytes would miss these positions.
    EXPECT_EQ(buffer[y * 16], std::lround(double(y) / 3 * 255));  // blue of pixel (0, y)
  }
  RZ_FreeDocument(doc);
}

TEST_F(RZTest, BadDestinationsGetNothing) {
  void* doc = Load(1);
  std::vector<uint8_t> buffer(512, 0x5A);
  struct Case {
    int32_t width, height, bits, rowBytes;
    bool nullBits;
  };
  // The destination has to match the 5 x 3 render exactly, and a row has to hold its packed
  // pixels: 20 bytes at 32 bits, 40 at 64. The cases at 19 and 39 fall short by a single byte.
  const Case cases[] = {
      {6, 3, 32, 24, false},  // wider than the render
      {5, 2, 32, 20, false},  // lower
      {5, 3, 32, 20, true},   // no pixels
      {5, 3, 32, 19, false},  // rows shorter than a packed row
      {5, 3, 64, 39, false},
      {5, 3, 8, 20, false},   // no such depth
      {5, 3, 33, 20, false},
      {5, 3, 32, -20, false},
      {0, 3, 32, 20, false},
  };
  for (const Case& c : cases) {
    RZBitmapDesc bitmap{c.width, c.height, c.bits, c.rowBytes,
                        c.nullBits ? nullptr : buffer.data()};
    EXPECT_EQ(RZ_GetFrame(doc, 0.0, &bitmap, RZ_QUALITY_BEST), 0)
        << c.width << "x" << c.height << " " << c.bits << " " << c.rowBytes;
  }
  // One buffer serves all cases and is checked once at the end: a refused call may not write even
  // part of a picture.
  for (uint8_t byte : buffer) ASSERT_EQ(byte, 0x5A);
  EXPECT_EQ(RZ_GetFrame(doc, 0.0, nullptr, RZ_QUALITY_BEST), 0);
  EXPECT_EQ(RZ_GetFrame(nullptr, 0.0, nullptr, RZ_QUALITY_BEST), 0);
  RZ_FreeDocument(doc);
}

TEST_F(RZTest, RenderOperatorIndex) {
  void* doc = Load(3);
  int32_t index = 0;
  RZ_GetRenderOperator(doc, &index);
  // Indices count from 1, and a fresh load starts at its first operator.
  EXPECT_EQ(index, 1);
  RZ_SetRenderOperator(doc, 3);
  RZ_GetRenderOperator(doc, &index);
  EXPECT_EQ(index, 3);
  // With three operators the range is 1 to 3; a value outside it is ignored and the earlier choice
  // stays.
  for (int32_t outside : {0, 4, -5}) {
    RZ_SetRenderOperator(doc, outside);
    RZ_GetRenderOperator(doc, &index);
    EXPECT_EQ(index, 3) << outside;
  }
  RZ_FreeDocument(doc);
}

TEST_F(RZTest, NothingLoadedGivesAHandleWithoutOperator) {
  void* doc = RZ_LoadProject((folder_ + "/missing.vwk").c_str());
  // A file that can't be loaded still yields a handle, which has to be freed like any other. A
  // null path, tested at the end, yields none.
  ASSERT_NE(doc, nullptr);
  // 7 is no possible result here, so a value below 1, meaning no operator, must come from the
  // call.
  int32_t index = 7;
  RZ_GetRenderOperator(doc, &index);
  EXPECT_LT(index, 1);
  uint8_t pixels[64];
  RZBitmapDesc bitmap{2, 2, 32, 8, pixels};
  EXPECT_EQ(RZ_GetFrame(doc, 0.0, &bitmap, RZ_QUALITY_BEST), 0);
  RZDocumentInfo info{};
  RZ_GetDocInfo(doc, &info);
  EXPECT_EQ(info.width, 0);
  RZ_FreeDocument(doc);
  EXPECT_EQ(RZ_LoadProject(""), nullptr);
  EXPECT_EQ(RZ_LoadProject(nullptr), nullptr);
}

// Counts over the whole current workspace, so the operators of several loaded documents add up.
int32_t OperatorCount() {
  return List_Entries(&Host->GetCurrentWorkspace()->GetOperatorList());
}

TEST_F(RZTest, FreeDocumentFreesItsWholeLoadOnly) {
  // Both files are written before either is loaded, because SaveWorkspace makes a new current
  // workspace and closes it again.
  const std::string first = SaveWorkspace(2, nullptr, "a.vwk");
  const std::string second = SaveWorkspace(1, nullptr, "b.vwk");
  void* a = RZ_LoadProject(first.c_str());
  void* b = RZ_LoadProject(second.c_str());
  // Loads add to the current workspace instead of replacing it: 2 from the first file and 1 from
  // the second.
  ASSERT_EQ(OperatorCount(), 3);
  RZ_FreeDocument(a);
  EXPECT_EQ(OperatorCount(), 1);
  uint8_t pixels[5 * 3 * 4];
  RZBitmapDesc bitmap{5, 3, 32, 20, pixels};
  // The remaining document must still render, not just be counted.
  EXPECT_EQ(RZ_GetFrame(b, 0.0, &bitmap, RZ_QUALITY_BEST), 1);
  RZ_FreeDocument(b);
  EXPECT_EQ(OperatorCount(), 0);
}

TEST_F(RZTest, ReferencedFiles) {
  void* none = Load(1);
  char* list = reinterpret_cast<char*>(1);
  int32_t length = 9;
  RZ_GetReferencedFiles(none, &list, &length);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(length, 0);
  RZ_FreeDocument(none);

  // Read when the next operator is constructed, so it affects the document loaded below and not
  // the one just freed.
  gConfig.files = {"/shots/a.png", "/shots/b.exr"};
  void* doc = Load(1);
  RZ_GetReferencedFiles(doc, &list, &length);
  ASSERT_NE(list, nullptr);
  // The length counts the nulls: two paths of 12 characters with one null each make 26, and the
  // closing null makes 27.
  EXPECT_EQ(std::string(list, static_cast<size_t>(length)),
            std::string("/shots/a.png\0/shots/b.exr\0\0", 27));
  // The list is a malloc block that belongs to the caller.
  free(list);
  RZ_FreeDocument(doc);
}

TEST_F(RZTest, FlushCacheKeepsOneFrameUntilANegativeTime) {
  gConfig.width = 720;
  gConfig.height = 486;
  void* doc = Load(1);
  std::vector<uint8_t> pixels(720 * 486 * 4);
  RZBitmapDesc bitmap{720, 486, 32, 720 * 4, pixels.data()};
  ASSERT_EQ(RZ_GetFrame(doc, 0.0, &bitmap, RZ_QUALITY_BEST), 1);
  const int32_t renders = gLog.renders;
  // Names the time and quality of the frame just rendered, so that frame is the one kept.
  RZ_FlushCache(doc, 0.0, RZ_QUALITY_BEST, 0);
  EXPECT_EQ(gLog.renders, renders);  // a look-up only
  EXPECT_EQ(ZPCacheEntry::GetNumInstances(), 1);
  // A negative time matches no frame to keep, so the cache ends up empty.
  RZ_FlushCache(doc, -1.0, RZ_QUALITY_BEST, 0);
  EXPECT_EQ(ZPCacheEntry::GetNumInstances(), 0);
  RZ_FreeDocument(doc);
}

TEST_F(RZTest, KeysAndExpressionsRenderThroughGetFrame) {
  gConfig.rate = 24.0;
  gConfig.frames = 48;
  // The file has 48 frames, so the second key is on the last one; time 47/24 must map to exactly
  // 47 to give full red.
  void* keyed = Load(1, [](LevelOperator& op) {
    op.Level()->InsertKeyframe(0, 0.0, 1, 0, 0);
    op.Level()->InsertKeyframe(47, 1.0, 1, 0, 0);
  });
  uint8_t pixels[5 * 3 * 4];
  RZBitmapDesc bitmap{5, 3, 32, 20, pixels};
  ASSERT_EQ(RZ_GetFrame(keyed, 0.0, &bitmap, RZ_QUALITY_BEST), 1);
  // Byte 1 is red, since 32-bit pixels start with alpha.
  EXPECT_EQ(pixels[1], 0);
  ASSERT_EQ(RZ_GetFrame(keyed, 47.0 / 24.0, &bitmap, RZ_QUALITY_BEST), 1);
  EXPECT_EQ(pixels[1], 255);
  RZ_FreeDocument(keyed);

  void* scripted = Load(1, [](LevelOperator& op) {
    // The division gives 0.75, not an integer 0: 0.75 x 255 is 191.25, stored as 191.
    const KWCString script("3 / 4");
    op.Level()->CreateExpression(&script);
  });
  ASSERT_EQ(RZ_GetFrame(scripted, 0.0, &bitmap, RZ_QUALITY_BEST), 1);
  EXPECT_EQ(pixels[1], 191);
  RZ_FreeDocument(scripted);
}

TEST_F(RZTest, FootageFileRendersAsFootage) {
  KWBitmap* image = AllocBitmapKW(kwBitmapRGBA8, 4, 2);
  ASSERT_NE(image, nullptr);
  for (int32_t i = 0; i < 8; ++i) {
    image->data[4 * i] = 200;
    image->data[4 * i + 3] = 255;
  }
  const std::string path = folder_ + "/still.png";
  ASSERT_EQ(WriteImageFileKW(path.c_str(), image, nullptr), 1);
  FreeBitmapKW(image);
  // An image path goes through the same call as a workspace, and the document takes its size from
  // the picture.
  void* doc = RZ_LoadProject(path.c_str());
  RZDocumentInfo info{};
  RZ_GetDocInfo(doc, &info);
  ASSERT_EQ(info.width, 4);
  ASSERT_EQ(info.height, 2);
  uint8_t pixels[4 * 2 * 4] = {};
  RZBitmapDesc bitmap{4, 2, 32, 16, pixels};
  ASSERT_EQ(RZ_GetFrame(doc, 0.0, &bitmap, RZ_QUALITY_BEST), 1);
  EXPECT_EQ(pixels[0], 255);
  EXPECT_EQ(pixels[1], 200);
  RZ_FreeDocument(doc);
}

// Straight colour as fractions of full scale: red, green, blue, alpha.
using Straight = std::array<double, 4>;

// One pixel of an RZ destination of depth `bits` against the straight colour it shows:
// 16 and 24 bits premultiply the 8-bit values once (c × a / 255, truncated), 32 bits and
// deeper give the straight values alpha first.
void ExpectDestinationPixel(int32_t bits, const uint8_t* p, const Straight& s) {
  SCOPED_TRACE(testing::Message() << bits << " bits");
  // The 8-bit value of a channel, rounded; index 3 is alpha.
  auto eight = [&](int c) { return static_cast<uint32_t>(std::lround(s[c] * 255)); };
  // Integer division truncates: 200 at alpha 128 gives 25600 / 255 = 100, and 42 gives 21.
  auto premultiplied = [&](int c) { return eight(c) * eight(3) / 255; };
  if (bits == 16) {
    // The low byte comes first. Five bits each hold red from bit 10, green from bit 5 and blue
    // from bit 0.
    const uint32_t word = p[0] | p[1] << 8;
    EXPECT_EQ(word >> 10, premultiplied(0) >> 3);
    EXPECT_EQ(word >> 5 & 31, premultiplied(1) >> 3);
    EXPECT_EQ(word & 31, premultiplied(2) >> 3);
    return;
  }
  if (bits == 24) {
    EXPECT_EQ(p[0], premultiplied(2));
    EXPECT_EQ(p[1], premultiplied(1));
    EXPECT_EQ(p[2], premultiplied(0));
    return;
  }
  // Alpha, red, green, blue as read from the destination, with the full-scale value and
  // how far rounding may move them.
  double argb[4] = {};
  double full = 255.0;
  double tolerance = 0.0;
  switch (bits) {
    case 32:
      for (int c = 0; c < 4; ++c) argb[c] = p[c];
      break;
    case 40:
    case 48: {
      // Four channels share the pixel, so 40 bits give 10 each and 48 bits give 12.
      const int packed = bits == 40 ? 10 : 12;
      uint32_t v[4];
      UnpackPixelKW(p, packed, v);
      for (int c = 0; c < 4; ++c) argb[c] = v[c];
      full = PackedMaxKW(packed);
      tolerance = 1.0;
      break;
    }
    case 64:
      for (int c = 0; c < 4; ++c) {
        uint16_t w;
        std::memcpy(&w, p + 2 * c, 2);
        argb[c] = w;
      }
      full = 65535.0;
      tolerance = 1.0;
      break;
    default:
      for (int c = 0; c < 4; ++c) {
        float f;
        std::memcpy(&f, p + 4 * c, 4);
        argb[c] = f;
      }
      full = 1.0;
      tolerance = 1e-5;
      break;
  }
  // The straight values are whole 8-bit steps, quantised again at the destination's depth.
  EXPECT_NEAR(argb[0], bits == 128 ? s[3] : std::round(s[3] * full), tolerance) << "alpha";
  // The destination has alpha in front, so colour c of the expected values is found at c + 1.
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(argb[c + 1], bits == 128 ? s[c] : std::round(s[c] * full), tolerance) << c;
}

// Footage with partial alpha keeps its colours: an 8-bit PNG stores straight colour and an
// OpenEXR file associated colour, and both reach every destination depth as the same
// straight picture. The files are written with OpenImageIO itself, as another program would.
TEST_F(RZTest, FootageWithPartialAlphaKeepsItsColourAtEveryDepth) {
  struct Case {
    const char* file;
    Straight pixels[2];
  };
  const Case cases[] = {
      {"alpha.png", {{42 / 255.0, 200 / 255.0, 10 / 255.0, 128 / 255.0}, {1.0, 0.0, 90 / 255.0, 1.0}}},
      // Alpha 0.25: every depth's quantisation of it is clear of a rounding tie.
      {"alpha.exr", {{42 / 255.0, 200 / 255.0, 10 / 255.0, 0.25}, {1.0, 0.0, 90 / 255.0, 1.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = folder_ + "/" + c.file;
    const bool exr = std::string(c.file).ends_with(".exr");
    {
      auto out = OIIO::ImageOutput::create(path);
      ASSERT_TRUE(out);
      OIIO::ImageSpec spec(2, 1, 4, exr ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT8);
      // Tells OpenImageIO what the supplied pixels are. The PNG ones are already straight, and
      // without the mark its writer would take them as associated and divide by alpha.
      spec.attribute("oiio:UnassociatedAlpha", exr ? 0 : 1);
      ASSERT_TRUE(out->open(path, spec));
      float stored[8];
      for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k)
          stored[4 * i + k] = static_cast<float>(
              exr && k < 3 ? c.pixels[i][k] * c.pixels[i][3] : c.pixels[i][k]);
      ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, stored));
      // The file has to be complete before RZ_LoadProject opens it below.
      ASSERT_TRUE(out->close());
    }
    void* doc = RZ_LoadProject(path.c_str());
    ASSERT_NE(doc, nullptr);
    for (int32_t bits : {16, 24, 32, 40, 48, 64, 128}) {
      // Two pixels without any gap: 4 bytes at 16 bits, 10 at 40, 32 at 128. The second pixel
      // starts half way, at bits / 8.
      std::vector<uint8_t> buffer(size_t(2 * bits / 8), 0);
      RZBitmapDesc bitmap{2, 1, bits, 2 * bits / 8, buffer.data()};
      ASSERT_EQ(RZ_GetFrame(doc, 0.0, &bitmap, RZ_QUALITY_BEST), 1) << bits;
      for (int i = 0; i < 2; ++i)
        ExpectDestinationPixel(bits, buffer.data() + i * bits / 8, c.pixels[i]);
    }
    RZ_FreeDocument(doc);
  }
}

}  // namespace
