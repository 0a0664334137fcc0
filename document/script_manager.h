#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ChannelHeader;
class ZPChunkWriter;
class ZPClassID;
class ZPOperator;
class ZPOutputInfo;
class ZPScriptEngine;
class ZPScriptInterface;

// The command-script interpreter and workspace writer. It owns the script engine, built with
// the manager and started by the application; deleting the manager stops the engine's
// thread.
//
// Main thread only.
class ZPScriptManager {
 public:
  ZPScriptManager();
  ZPScriptManager(const ZPScriptManager&) = delete;
  ZPScriptManager& operator=(const ZPScriptManager&) = delete;
  virtual ~ZPScriptManager();

  // The application's manager; null without an application.
  static ZPScriptManager* GetManager();

  // The engine, null when it could not be made.
  ZPScriptEngine* GetScriptEngine() const { return engine_.get(); }

  // On from construction: command words of temporary scripts are letter-shifted. Workspace,
  // settings and preset files are written and read with it off.
  int32_t GetScramble() const { return scramble_; }
  void SetScramble(int32_t on) { scramble_ = on ? 1 : 0; }

  // Set while a workspace is imported into the open one: sections that hold settings of the
  // open workspace (filter presets, play range, view set-up) then read and drop their values.
  int32_t GetImporting() const { return importing_; }
  void SetImporting(int32_t on) { importing_ = on ? 1 : 0; }

  // Sets the scramble flag for a scope and restores the previous state afterwards; does
  // nothing without a manager.
  class EncryptGuard {
   public:
    explicit EncryptGuard(bool scramble);
    EncryptGuard(const EncryptGuard&) = delete;
    EncryptGuard& operator=(const EncryptGuard&) = delete;
    ~EncryptGuard();

   private:
    ZPScriptManager* manager_;
    bool previous_ = false;
  };

  // The base of relative channel paths, for reading ("CD") and writing; null for none. Not
  // owned: whoever deletes the channel clears it first.
  ChannelHeader* GetCurrentChannel() const { return currentChannel_; }
  void SetCurrentChannel(ChannelHeader* channel) { currentChannel_ = channel; }

  // The section being written or read: its operator, its script interface and the output
  // being written (each null for none). Not owned: whoever deletes one clears it first
  // (JustDeleted).
  ZPOperator* GetCurrentOperator() const { return currentOperator_; }
  void SetCurrentOperator(ZPOperator* op) { currentOperator_ = op; }
  ZPScriptInterface* GetCurrentInterface() const { return currentInterface_; }
  void SetCurrentInterface(ZPScriptInterface* section) { currentInterface_ = section; }
  // Selects the first registered section whose owner's class id is `id` and whose instance
  // number is `instance`: the current section becomes the previous one and the found one
  // current. None found: no current section (the previous one stays) and null.
  ZPScriptInterface* SetCurrentInterface(const ZPClassID& id, uint32_t instance);
  // The section "SetCurrentPlugin" with class id 0 0 returns to.
  ZPScriptInterface* GetPreviousInterface() const { return previousInterface_; }
  void SetPreviousInterface(ZPScriptInterface* section) { previousInterface_ = section; }
  ZPOutputInfo* GetCurrentOutputInfo() const { return currentOutputInfo_; }
  void SetCurrentOutputInfo(ZPOutputInfo* output) { currentOutputInfo_ = output; }
  // Clears the current channel, operator, interface and output info.
  void Reset();
  // `op` is being deleted: forgets it when it is the current operator.
  void JustDeleted(ZPOperator* op);

  // The live script sections in registration order; each registers itself for its whole
  // life. Both answer 1; registering a section twice keeps one entry, and a section that
  // leaves stops being the current or previous one.
  int32_t RegisterScriptHandler(ZPScriptInterface* section);
  int32_t UnregisterScriptHandler(ZPScriptInterface* section);
  const std::vector<ZPScriptInterface*>& GetInterfaces() const { return interfaces_; }

  // "SetDefaultInterpolation" with the preference's kind, then two empty lines; 1, or 0 when
  // a write failed.
  static int32_t WriteDefaultInterpolation(ZPChunkWriter* writer);
  // The "NewOperator" line of an operator. It needs the operator's descriptor, which the
  // operator does not know yet: 0, writing nothing.
  static int32_t WriteNewOperator(ZPChunkWriter* writer, ZPOperator* op);
  // Runs a command script (two passes with `twoPass`). The interpreter does not exist yet: 0,
  // running nothing.
  int32_t LoadScript(const char* path, int32_t twoPass, void* checker);

 private:
  std::unique_ptr<ZPScriptEngine> engine_;
  int32_t scramble_ = 1;
  int32_t importing_ = 0;
  ChannelHeader* currentChannel_ = nullptr;
  ZPOperator* currentOperator_ = nullptr;
  ZPScriptInterface* currentInterface_ = nullptr;
  ZPScriptInterface* previousInterface_ = nullptr;
  ZPOutputInfo* currentOutputInfo_ = nullptr;
  std::vector<ZPScriptInterface*> interfaces_;
};

// A file spec (path) in `folder` (ending in a separator) that names no existing file:
// prefix, seven random lower-case letters, the extension (".txt" when null). The file is made
// at once, empty and private to the user, so that no other process can take the name between
// the choice and its use; empty when the folder is empty or no file could be made.
std::string MakeUniqueFileSpecZP(const std::string& folder, const char* prefix,
                                 const char* extension);
