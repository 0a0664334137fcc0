#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/class_id.h"
#include "document/operator_desc.h"
#include "document/simple_render_operator.h"

struct KWBitmap;
class VectorArtDocument;
class ZPCreationContext;

// The paint operator of this build: it draws vector objects (the artwork of vector-art files)
// over its input, each rasterised again at the render's scale.
//
// Commands (its saved section repeats them, so a workspace brings the objects back):
//   ImportIllustratorFile "path" single  adds the file's first page as one object, one pixel a
//                                        point, centred on the input; a file that cannot be
//                                        read is named in the workspace's error log and adds
//                                        nothing
//   GroupAll                             groups every object into one
//   ResetPaint                           removes every object
class VectorArtOperator : public ZPSimpleRenderOperator {
 public:
  static constexpr ZPClassID kClassID{0x4e23277fu, 0x31c27e5fu};
  static constexpr uint32_t kImportIllustratorFile = 2200;
  static constexpr uint32_t kGroupAll = 2201;
  static constexpr uint32_t kResetPaint = 2202;

  VectorArtOperator(ZPCreationContext* context, ZPOperatorDesc* desc);
  ~VectorArtOperator() override;

  using ZPSimpleOperator::ExecuteCommand;
  void ExecuteCommand(uint32_t token, ZPChunkReader* reader) override;
  uint32_t StringToToken(const char* word) override;
  int32_t Save(ZPChunkWriter* writer) override;

  // Without an image from its input (footage that is the artwork file itself) the operator
  // draws its objects on a transparent picture of their size.
  int32_t DoTheProcessing(ZPSimpleOpParams* params) override;
  void TransformOutputMetrics(ZPOutputMetrics* metrics, const ZPResultDesc* request) override;
  int32_t BeginRender(ZPSimpleRenderParams* params) override;
  int32_t RenderBand(ZPSimpleRenderParams* params) override;
  void EndRender() override;
  // The objects are drawn the same at every time.
  bool GetOwnStillSpan(double frame, ZPStillSpan* span) override {
    return GetProcessedStillSpan(frame, span);
  }

  // Adds the artwork of `path`; false (logged) when it cannot be read.
  bool ImportFile(const std::string& path);
  void GroupAll();
  void ResetPaint();
  int32_t ObjectCount() const;
  int32_t GroupCount() const;

 private:
  struct Object {
    std::string path;
    std::shared_ptr<VectorArtDocument> document;
    int32_t group = 0;
  };
  std::vector<Object> Snapshot() const;
  // Draws every object over `out`, centred, at `scale` pixels a point.
  void Composite(KWBitmap& out, double scale) const;

  mutable std::mutex objectsLock_;
  std::vector<Object> objects_;
  int32_t nextGroup_ = 1;
  bool grouped_ = false;
};

class VectorArtDesc : public ZPOperatorDesc {
 public:
  ZPClassID ClassID() const override { return VectorArtOperator::kClassID; }
  const char* ClassName() const override { return "Paint"; }
  ZPOperator* CreateOperator(ZPCreationContext* context) override;
  void GetCategoryName(char* buffer) const override;
  void GetNameText(char* buffer) const override;
};
