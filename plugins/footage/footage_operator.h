#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/class_id.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "platform/media/clip.h"
#include "platform/kw/bitmap.h"

class ChannelHeader;
class ZPChannel;
class ZPChannelEnum;
class ZPChannelFolder;
class ZPChannelFolderRGBColor;
class ZPCreationContext;

// The footage operator: a source without inputs that is either a file reader or a solid.
//
// As a file reader ("Filename") it shows a still image (mode 2) on every frame, or a numbered
// image sequence (mode 1) whose frames are counted from the number "SetSequenceInfo" names as
// first (or, without it, from the lowest number found in the folder). Files are decoded in
// their own depth, in every format the media layer reads. A frame whose file cannot be read
// renders nothing and fails its render (ZPProcessControl::ReportFailure); each such file is
// reported once as a warning in the workspace's load log, as is a movie whose data stops
// before its end (its later frames fail alike).
//
// As a solid ("SolidLayer") it renders one colour, kept in animatable colour channels, at a
// fixed size and depth.
//
// Its commands describe it completely, so its saved section recreates it:
//   Filename "path" mode 0
//   SetSequenceInfo rate first end        frames first .. end - 1 at `rate` per second
//   SolidLayer width height r g b a type  colour components 0 to 1, type a bitmap layout
// Channels (by id): ~8 field order, ~10 the solid's colour, ~14 pixel aspect, ~15 what shows
// outside the sequence's range (0 nothing, 1 the first frame before it, 2 the last after it,
// 3 both), ~16 the frame step (files advanced per frame).
//
// Main thread, except GetResultSub and what it reads.
class FootageOperator : public ZPOperator {
 public:
  static constexpr ZPClassID kClassID{0x764521a0u, 0x2b271cbau};

  // Command tokens of the operator's section.
  static constexpr uint32_t kFilename = 2100;
  static constexpr uint32_t kSetSequenceInfo = 2101;
  static constexpr uint32_t kSolidLayer = 2102;

  // Channel ids.
  static constexpr uint32_t kFieldOrderID = 8;
  static constexpr uint32_t kColorID = 10;
  static constexpr uint32_t kPixelAspectID = 14;
  static constexpr uint32_t kHoldID = 15;
  static constexpr uint32_t kStepID = 16;

  // What the operator shows.
  enum class Source : int32_t { kNone, kSequence, kStill, kSolid };

  FootageOperator(ZPCreationContext* context, ZPOperatorDesc* desc);
  ~FootageOperator() override;

  // Overrides of ZPOperator, in slot order.
  void GetStaticFormat(ZPStaticFormat* format) override;
  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions* options) override;
  int32_t GetNumConnections() override { return 0; }
  void GetConnectionInfo(int32_t index, ZPConnectionInfo* info) override;
  uint32_t GetMainConnectionPoint() override { return 0; }
  ZPOperatorReference* GetReferenceFromConnectionPoint(uint32_t point) override;
  ChannelHeader* RootChannel() const override;
  ZPChannelFolder* GetRootChannel() const override;
  void BuildChannelHierarchy(ZPChannelListBuilder* builder, EntryNode* entry,
                             ZPOperatorReference* reference) override;
  int32_t GetThingEnableState(ChannelHeader* channel) override;
  void SetThingEnableState(ChannelHeader* channel, int32_t state) override;
  void SetName(ChannelHeader* channel, const char* name) override;
  using ZPOperator::ChannelChanged;
  // Any channel change alters the picture: the whole cache goes.
  void ChannelChanged(ChannelHeader* channel, int32_t final) override;
  using ZPOperator::ExecuteCommand;
  void ExecuteCommand(uint32_t token, ZPChunkReader* reader) override;
  uint32_t StringToToken(const char* word) override;
  // Every file the operator shows (every frame file of a sequence that exists), as
  // ZPReferencedFile nodes the caller deletes.
  void GetReferencedFiles(KWCList* files, int32_t mode) override;
  void GetOutputMetricsSub(ZPOutputMetrics* metrics, const ZPResultDesc* request) override;
  void GetResultSub(ZPProcessControl* control, const ZPResultDesc* request) override;
  void ConnectReference(ZPOperatorReference*, uint32_t) override {}
  void DisconnectReference(ZPOperatorReference*) override {}
  int32_t Save(ZPChunkWriter* writer) override;
  // A still and a solid show the same picture at every time; a movie or a numbered sequence
  // changes from frame to frame.
  bool GetOwnStillSpan(double frame, ZPStillSpan* span) override;
  // Still pictures, numbered files and solids: every pull reads its own file. A movie has one
  // decode position, which the frames of a render would fight over: pulled one at a time.
  uint32_t GetCapabilities() override;

  Source GetSource() const { return source_; }
  // The path as given and the path read after the footage path replacements.
  const std::string& GetFileName() const { return fileName_; }
  const std::string& GetResolvedFileName() const { return resolved_; }
  // The file shown at `frame` (operator frames from 0); empty when none is.
  std::string FrameFile(double frame) const;

 private:
  // Commands.
  void ReadFilename(ZPChunkReader& reader);
  void ReadSequenceInfo(ZPChunkReader& reader);
  void ReadSolidLayer(ZPChunkReader& reader);

  // Points the operator at `path` in `mode` and learns the picture's size and depth.
  void SetFile(const std::string& path, int32_t mode);
  // The files of the current range, found from one listing of their folder.
  struct RangeFiles {
    // The files that are there, in frame order (a file neighbouring frames share once).
    std::vector<std::string> present;
    // The first of the files that are not, and how many they are.
    std::vector<std::string> firstMissing;
    int64_t missing = 0;
    // False when only the first kMaxCheckedFiles frames were looked at.
    bool whole = true;
  };
  RangeFiles ListRangeFiles(size_t namedMissing) const;
  // Logs the files of the current range that cannot be read (once per file; past the first
  // few missing ones, one line counts the rest).
  void CheckFiles();
  // The first readable file of the range gives the size and depth.
  void LearnFormat();
  // Reports a file that cannot be read, once: into the workspace's load log when called on
  // the thread that made the operator, else as a diagnostic line. Answers the report's text,
  // empty for vector art (which the operator over this one reads).
  std::string ReportUnreadable(const std::string& path, const char* why);
  // The text of that report, without reporting it.
  static std::string UnreadableText(const std::string& path, const char* why);
  // A frame of `path` could not be read: reported as above, and the render of `control`
  // fails, so that no render writes the frame without this layer.
  void FailUnreadable(ZPProcessControl* control, const std::string& path, const char* why);
  // Reports a movie that reads only in part (its data stops early), once, as above.
  void ReportCut(const std::string& path, const std::string& note);
  // Logs `text` about `path` as the two reports do, unless `reported` holds `path` already.
  void Report(std::set<std::string>& reported, const std::string& path, const std::string& text);
  void RenderSolid(KWBitmap& bitmap, double frame) const;
  int32_t FrameCount() const;
  double FrameRate() const;
  // The file number (or a movie's frame) shown at `frame`; -1 when none is.
  int64_t FrameNumber(double frame) const;
  // Opens the file as a movie when a movie module reads it; false for other files.
  bool OpenMovie();

  mutable std::unique_ptr<ZPChannelFolder> root_;
  std::unique_ptr<ZPChannelEnum> fieldOrder_;
  std::unique_ptr<ZPChannel> pixelAspect_;
  std::unique_ptr<ZPChannelEnum> hold_;
  std::unique_ptr<ZPChannel> step_;
  std::unique_ptr<ZPChannelFolderRGBColor> color_;

  Source source_ = Source::kNone;
  std::string fileName_;
  std::string resolved_;
  int32_t mode_ = 0;
  // Sequence info: frames first .. end - 1 of the numbered files at `rate_`; not set when
  // `hasSequenceInfo_` is false.
  bool hasSequenceInfo_ = false;
  double rate_ = 0.0;
  int32_t first_ = 0;
  int32_t end_ = 0;
  // The numbered run found in the folder.
  int64_t runFirst_ = 0;
  int64_t runLast_ = 0;
  // Picture size and layout: the file's, or the solid's.
  int32_t width_ = 0;
  int32_t height_ = 0;
  KWBitmapType type_ = kwBitmapRGBA8;

  // The movie the sequence is read from, null for numbered files. Renders on other threads
  // read its frames: the decoder is one, so reads take turns.
  std::unique_ptr<KWClip> movie_;
  std::mutex movieMutex_;

  const std::thread::id owner_ = std::this_thread::get_id();
  std::mutex reportedMutex_;
  std::set<std::string> reported_;
  std::set<std::string> reportedCuts_;
};

class FootageDesc : public ZPOperatorDesc {
 public:
  ZPClassID ClassID() const override { return FootageOperator::kClassID; }
  const char* ClassName() const override { return "Footage"; }
  ZPOperator* CreateOperator(ZPCreationContext* context) override;
  void GetCategoryName(char* buffer) const override;
  void GetNameText(char* buffer) const override;
};
