#pragma once

#include <cstdint>

#include "core/descriptor.h"

class ZPRenderProcessDesc;

// A render process: renders operators to files. A plug-in derives it; the host makes one
// through the winning descriptor, runs it modally and deletes it.
class ZPRenderProcess {
 public:
  explicit ZPRenderProcess(ZPRenderProcessDesc* desc) : desc_(desc) {}
  ZPRenderProcess(const ZPRenderProcess&) = delete;
  ZPRenderProcess& operator=(const ZPRenderProcess&) = delete;
  virtual ~ZPRenderProcess() = default;

  // Runs the render dialog and its renders; answers when they are done.
  virtual int32_t DoModal() = 0;
  virtual void Reserved() {}
  virtual int32_t SendEvent(uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }

  ZPRenderProcessDesc* GetDescriptor() const { return desc_; }

 private:
  ZPRenderProcessDesc* desc_;
};

// The descriptor kind of render processes (super-class 15). The prioritized one is the
// application's render process.
class ZPRenderProcessDesc : public ZPDescriptor {
 public:
  ZPRenderProcessDesc() = default;
  ~ZPRenderProcessDesc() override;

  uint32_t SuperClassID() const override { return kSuperClassRenderProcessDesc; }

  // A new render process, owned by the caller; null when none can be made.
  virtual ZPRenderProcess* CreateRenderProcess() = 0;

  // The prioritized descriptor of the kind, null when there is none or it is of another class.
  static ZPRenderProcessDesc* GetRenderProcess();
};
