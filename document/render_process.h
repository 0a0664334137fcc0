#pragma once

#include <cstdint>

#include "core/descriptor.h"

class ZPDescriptorManager;
class ZPOperator;
class ZPOutputInfo;
class ZPRenderInfo;
class ZPRenderProcessDesc;

// A render process: renders operators to files. A plug-in derives it; the host makes one
// through the winning descriptor, runs it modally and deletes it.
class ZPRenderProcess {
 public:
  explicit ZPRenderProcess(ZPRenderProcessDesc* desc) : desc_(desc) {}
  ZPRenderProcess(const ZPRenderProcess&) = delete;
  ZPRenderProcess& operator=(const ZPRenderProcess&) = delete;
  virtual ~ZPRenderProcess() = default;

  // The event SendEvent carries when the user asks to quit while DoModal runs: the process
  // answers 1 when it stopped (or will stop) and DoModal returns without starting more, so
  // that the application quits then; 0 when the user chose to go on rendering.
  static constexpr uint32_t kEventQuit = 1;

  // Runs the render dialog and its renders; answers when they are done.
  virtual int32_t DoModal() = 0;
  virtual void Reserved() {}
  // Events of the application the render process may act on; the base accepts them all.
  virtual int32_t SendEvent(uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }

  ZPRenderProcessDesc* GetDescriptor() const { return desc_; }

 private:
  ZPRenderProcessDesc* desc_;
};

// The descriptor kind of render processes (super-class 15). The prioritized one is the
// application's render process; a workspace cannot exist without one, since it makes the
// workspace's render settings. It also makes the outputs of operators, and the class keeps
// the named output presets (RenderPresets, document/render_presets.h), read from the preset
// file when first needed and written back when the list goes.
//
// Main thread only.
class ZPRenderProcessDesc : public ZPDescriptor {
 public:
  class RenderPresets;

  ZPRenderProcessDesc() = default;
  // Writes and deletes the preset list.
  ~ZPRenderProcessDesc() override;

  uint32_t SuperClassID() const override { return kSuperClassRenderProcessDesc; }

  // A new render process, owned by the caller; null when none can be made.
  virtual ZPRenderProcess* CreateRenderProcess() = 0;
  // New render settings named like the workspace, owned by the caller; null when memory is
  // exhausted.
  virtual ZPRenderInfo* CreateRenderInfo();
  // A new output, not selected, owned by the caller: a copy of `model`'s settings (its file
  // kept) or the defaults; null when memory is exhausted.
  virtual ZPOutputInfo* CreateOutputInfo(ZPOperator* op, const char* name,
                                         const ZPOutputInfo* model);

  // The prioritized descriptor of the kind, null when there is none or it is of another class.
  static ZPRenderProcessDesc* GetRenderProcess();
  // The preset list, made over "render queue.preset" at the first call; null without a
  // render process or memory.
  static RenderPresets* GetPresetList();
  // Writes the preset list back and forgets it; called when a workspace closes.
  static void ResetPresetsList();
};

// The render process built into the library: it makes render settings and outputs, so that
// a workspace can always be created, but renders nothing. It is the fallback of its kind, so
// any render process a plug-in brings wins over it.
class ZPDefRenderProcessDesc : public ZPRenderProcessDesc {
 public:
  ZPDefRenderProcessDesc();
  ~ZPDefRenderProcessDesc() override;

  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPDefRenderProcessDesc"; }

  // Null: rendering to files needs a render-process plug-in.
  ZPRenderProcess* CreateRenderProcess() override { return nullptr; }
};

// Registers the built-in render process with `descriptors`; the application does so when it
// makes its descriptor registry. 1, or 0 when memory is exhausted.
int32_t RegisterDefaultRenderProcessDesc(ZPDescriptorManager& descriptors);
