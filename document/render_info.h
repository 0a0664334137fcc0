#pragma once

#include <cstdint>
#include <string>

#include "core/class_id.h"
#include "document/script_interface.h"

class ZPChunkWriter;

// The render-job settings of one workspace, which owns exactly one; the render-process
// descriptor makes it. So far it carries its identity, its script section and the job's name;
// the folders, OpenGL switches and notification options join it with the render settings.
//
// Main thread only.
class ZPRenderInfo : public ZPClassInfo, public ZPScriptInterface {
 public:
  static constexpr ZPClassID kClassID{0x1ECE355Au, 0x03106A91u};
  // Bytes of the name field, terminator included.
  static constexpr size_t kNameSize = 256;

  // `name` null names the job like the current workspace.
  explicit ZPRenderInfo(const char* name = nullptr);
  ZPRenderInfo(const ZPRenderInfo&) = delete;
  ZPRenderInfo& operator=(const ZPRenderInfo&) = delete;
  ~ZPRenderInfo() override;

  ZPClassID ClassID() const override { return kClassID; }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "RenderInfo"; }

  int32_t NeedToSave() override { return 1; }
  // Nothing of the settings is written yet; 1.
  int32_t WriteScript(ZPChunkWriter* writer) override;

  const char* Name() const { return name_.c_str(); }
  // Copies at most kNameSize - 1 bytes, cut at a character boundary; null clears it.
  void Name(const char* name);

 private:
  std::string name_;
};
