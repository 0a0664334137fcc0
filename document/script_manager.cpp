#include "document/script_manager.h"

#include <unistd.h>

#include <algorithm>
#include <new>

#include "channels/script_engine.h"
#include "core/class_id.h"
#include "core/host_app.h"
#include "core/preference_manager.h"
#include "document/chunk_writer.h"
#include "document/script_interface.h"
#include "platform/kw/temp_folder.h"

ZPScriptManager::ZPScriptManager() : engine_(new (std::nothrow) ZPScriptEngine()) {}

ZPScriptManager::~ZPScriptManager() = default;

ZPScriptManager::EncryptGuard::EncryptGuard(bool scramble) : manager_(GetManager()) {
  if (!manager_) return;
  previous_ = manager_->GetScramble() != 0;
  manager_->SetScramble(scramble ? 1 : 0);
}

ZPScriptManager::EncryptGuard::~EncryptGuard() {
  if (manager_) manager_->SetScramble(previous_ ? 1 : 0);
}

ZPScriptManager* ZPScriptManager::GetManager() { return Host ? Host->GetScriptManager() : nullptr; }

void ZPScriptManager::Reset() {
  currentChannel_ = nullptr;
  currentOperator_ = nullptr;
  currentInterface_ = nullptr;
  currentOutputInfo_ = nullptr;
}

void ZPScriptManager::JustDeleted(ZPOperator* op) {
  if (op && currentOperator_ == op) currentOperator_ = nullptr;
}

int32_t ZPScriptManager::RegisterScriptHandler(ZPScriptInterface* section) {
  if (!section) return 1;
  if (std::find(interfaces_.begin(), interfaces_.end(), section) == interfaces_.end())
    interfaces_.push_back(section);
  return 1;
}

int32_t ZPScriptManager::UnregisterScriptHandler(ZPScriptInterface* section) {
  std::erase(interfaces_, section);
  if (currentInterface_ == section) currentInterface_ = nullptr;
  if (previousInterface_ == section) previousInterface_ = nullptr;
  return 1;
}

ZPScriptInterface* ZPScriptManager::SetCurrentInterface(const ZPClassID& id, uint32_t instance) {
  for (ZPScriptInterface* section : interfaces_) {
    const ZPClassInfo* owner = section->GetClassInfo();
    if (!owner || owner->ClassID() != id || section->GetUniqueID() != instance) continue;
    previousInterface_ = currentInterface_;
    currentInterface_ = section;
    return section;
  }
  currentInterface_ = nullptr;
  return nullptr;
}

int32_t ZPScriptManager::WriteDefaultInterpolation(ZPChunkWriter* writer) {
  if (!writer) return 0;
  ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  const auto kind =
      static_cast<int32_t>(prefs && prefs->InterpolationMethod ? *prefs->InterpolationMethod : 6);
  return writer->StartChunk("SetDefaultInterpolation") && writer->WriteLong(kind) &&
         writer->EndChunk() && writer->EndChunk() && writer->EndChunk();
}

int32_t ZPScriptManager::WriteNewOperator(ZPChunkWriter*, ZPOperator*) { return 0; }

int32_t ZPScriptManager::LoadScript(const char*, int32_t, void*) { return 0; }

std::string MakeUniqueFileSpecZP(const std::string& folder, const char* prefix,
                                 const char* extension) {
  if (folder.empty()) return {};
  std::string path;
  const int fd = kw::CreateExclusiveFile(folder, prefix ? prefix : "",
                                         extension ? extension : ".txt", &path);
  if (fd < 0) return {};
  close(fd);
  return path;
}
