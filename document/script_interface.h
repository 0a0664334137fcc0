#pragma once

#include <cstdint>

class ZPChunkReader;
class ZPChunkWriter;
class ZPOperatorDesc;

// A section of a command script: an object that writes itself into workspace, clipboard and
// undo scripts and executes the commands addressed to it. A section is known by its owner
// (the class information of its kind), its instance number and its section kind; it
// registers itself with the application's script manager for its whole life.
//
// Main thread only.
class ZPScriptInterface {
 public:
  // Section kinds.
  static constexpr int32_t kSectionOperator = 2;

  ZPScriptInterface(ZPOperatorDesc* owner, uint32_t instance, int32_t sectionKind);
  ZPScriptInterface(const ZPScriptInterface&) = delete;
  ZPScriptInterface& operator=(const ZPScriptInterface&) = delete;
  // Unregisters the section.
  virtual ~ZPScriptInterface();

  ZPOperatorDesc* GetOwner() const { return owner_; }
  uint32_t GetInstance() const { return instance_; }
  void SetInstance(uint32_t instance) { instance_ = instance; }
  int32_t GetSectionKind() const { return sectionKind_; }

  // Writes the section's own data; non-zero on success.
  virtual int32_t WriteScript(ZPChunkWriter* writer);
  // Runs after the whole script was read.
  virtual void PostLoad();
  // Non-zero when the section has something to write.
  virtual int32_t NeedToSave();
  // Executes one command of the section; `reader` may be null. Non-zero when handled.
  virtual int32_t ExecuteScriptCommand(uint32_t token, ZPChunkReader* reader);
  // Offers the section's commands one by one (the command registry arrives later).
  virtual void OnEnumCommand(int32_t index);

 private:
  ZPOperatorDesc* owner_;
  uint32_t instance_;
  int32_t sectionKind_;
};
