#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/class_id.h"
#include "document/script_interface.h"
#include "platform/kw/files.h"

class ZPChunkReader;
class ZPChunkWriter;

// The render-job settings of one workspace, which owns exactly one; the render-process
// descriptor makes it. The render process (a plug-in) reads them: the job's input and output
// folders, three OpenGL switches, what to do when the job is done, and the job's name and
// description. The library only keeps them and writes them into the workspace.
//
// Main thread only.
class ZPRenderInfo : public ZPClassInfo, public ZPScriptInterface {
 public:
  static constexpr ZPClassID kClassID{0x1ECE355Au, 0x03106A91u};
  // Bytes of the text fields, terminator included.
  static constexpr size_t kNameSize = 256;
  static constexpr size_t kDescriptionSize = 256;
  static constexpr size_t kEmailToSize = 512;

  // `name` null names the job like the current workspace.
  explicit ZPRenderInfo(const char* name = nullptr);
  ZPRenderInfo(const ZPRenderInfo&) = delete;
  ZPRenderInfo& operator=(const ZPRenderInfo&) = delete;
  ~ZPRenderInfo() override;

  ZPClassID ClassID() const override { return kClassID; }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "RenderInfo"; }

  // Command handlers: each reads its line and always succeeds; a missing value leaves the
  // field alone, except the folders, which a missing value clears.
  virtual int32_t ScriptInputPathname(ZPChunkReader& reader);
  virtual int32_t ScriptOutputPathname(ZPChunkReader& reader);
  virtual int32_t ScriptOpenGLSettings(ZPChunkReader& reader);
  virtual int32_t ScriptSendEmail(ZPChunkReader& reader);
  virtual int32_t ScriptEmailTo(ZPChunkReader& reader);
  virtual int32_t ScriptName(ZPChunkReader& reader);
  virtual int32_t ScriptDescription(ZPChunkReader& reader);
  virtual int32_t ScriptNotifEnabled(ZPChunkReader& reader);

  int32_t NeedToSave() override { return 1; }
  // The eight render-info lines, then an empty line; non-zero when all were written.
  int32_t WriteScript(ZPChunkWriter* writer) override;
  void PostLoad() override {}

  // Null for none. The setters store a copy (null or empty clears).
  const KWFileSpec* InputDirSpec() const { return inputDir_.get(); }
  void InputDirSpec(const char* path);
  const KWFileSpec* OutputDirSpec() const { return outputDir_.get(); }
  void OutputDirSpec(const char* path);

  int32_t UseSoftwareOGL() const { return useSoftwareOGL_; }
  void UseSoftwareOGL(int32_t on) { useSoftwareOGL_ = on; }
  int32_t UseTextureRAM() const { return useTextureRAM_; }
  void UseTextureRAM(int32_t on) { useTextureRAM_ = on; }
  int32_t UseSpotAsTexture() const { return useSpotAsTexture_; }
  void UseSpotAsTexture(int32_t on) { useSpotAsTexture_ = on; }

  // The text setters copy at most the field size less one byte, cut at a character boundary;
  // null clears.
  const char* Name() const { return name_.c_str(); }
  void Name(const char* name);
  const char* Description() const { return description_.c_str(); }
  void Description(const char* text);
  const char* EmailTo() const { return emailTo_.c_str(); }
  void EmailTo(const char* text);

  int32_t SendEmail() const { return sendEmail_; }
  void SendEmail(int32_t on) { sendEmail_ = on; }
  int32_t AttachLog() const { return attachLog_; }
  void AttachLog(int32_t on) { attachLog_ = on; }
  int32_t AttachPreview() const { return attachPreview_; }
  void AttachPreview(int32_t on) { attachPreview_ = on; }
  int32_t NotifEnabled() const { return notifEnabled_; }
  void NotifEnabled(int32_t on) { notifEnabled_ = on; }

 private:
  struct SpecDeleter {
    void operator()(KWFileSpec* spec) const { FreeFileSpecKW(spec); }
  };
  using SpecPtr = std::unique_ptr<KWFileSpec, SpecDeleter>;

  int32_t ReadFolder(ZPChunkReader& reader, SpecPtr& folder);

  SpecPtr inputDir_;
  SpecPtr outputDir_;
  int32_t useSoftwareOGL_ = 0;
  int32_t useTextureRAM_ = 1;
  int32_t useSpotAsTexture_ = 1;
  std::string name_;
  std::string description_;
  int32_t sendEmail_ = 0;
  std::string emailTo_;
  int32_t attachLog_ = 1;
  int32_t attachPreview_ = 0;
  int32_t notifEnabled_ = 1;
};
