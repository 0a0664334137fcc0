#pragma once

#include <cstdint>
#include <string>

#include "core/undo_manager.h"

class ZPOutputInfo;

// Undo of adding or deleting one output of an operator. The output's block is written into a
// temporary script when the item is made; a swap either re-creates the output from it or
// removes it again. The output is followed by its identity (its section's instance number),
// never by its name, which outputs may share: a re-created output takes back its instance
// number and its old place in the list.
//
// Main thread only.
class ZPAddDeleteOIUndoItem : public ZPUndoItem {
 public:
  // `removeFirst` non-zero when the first swap (the undo) removes the output, that is for an
  // output just added; zero for an output about to be deleted. `out` must be in its
  // operator's list.
  ZPAddDeleteOIUndoItem(ZPOutputInfo* out, int32_t removeFirst, const char* name, int32_t append);
  ZPAddDeleteOIUndoItem(ZPOutputInfo* out, int32_t removeFirst, uint32_t textId, int32_t append);
  ZPAddDeleteOIUndoItem(const ZPAddDeleteOIUndoItem&) = delete;
  ZPAddDeleteOIUndoItem& operator=(const ZPAddDeleteOIUndoItem&) = delete;
  // The script stays until the temporary folder goes.
  ~ZPAddDeleteOIUndoItem() override;

  // Re-creates or removes the output, posts 0x800000 when the list changed, and turns
  // direction.
  void Swap() override;

  int32_t GetRecreateNext() const { return recreateNext_; }
  const std::string& GetScriptPath() const { return script_; }
  const std::string& GetOutputName() const { return outputName_; }

 private:
  void Record(ZPOutputInfo* out, int32_t removeFirst);
  bool Recreate();
  bool Remove();

  int32_t recreateNext_ = 0;
  uint32_t operatorID_ = 0;
  std::string outputName_;
  uint32_t instance_ = 0;
  int32_t index_ = 0;
  std::string script_;
};
