#pragma once

#include <cstdint>

#include "core/descriptor.h"

// The descriptor kind of file browsers (super-class 19): the dialogs that choose files to open,
// import and save. The registry's prioritized descriptor of the kind is the browser in use.
class ZPFileBrowserDesc : public ZPDescriptor {
 public:
  ZPFileBrowserDesc() = default;
  ~ZPFileBrowserDesc() override;

  uint32_t SuperClassID() const override { return kSuperClassFileBrowserDesc; }
};

// The built-in browser: the platform's own file dialog. It is registered at start-up as the
// fallback, chosen when no plug-in browser has a rank.
class ZPDefFileBrowserDesc : public ZPFileBrowserDesc {
 public:
  static constexpr ZPClassID kClassID{0x0f884fcbu, 0x60cd315bu};

  ZPDefFileBrowserDesc();
  ~ZPDefFileBrowserDesc() override;

  ZPClassID ClassID() const override { return kClassID; }
  const char* ClassName() const override { return "ZPDefFileBrowserDesc"; }
};
