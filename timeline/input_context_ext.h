#pragma once

#include <cstdint>

#include "core/descriptor.h"

class ZPOperator;

// An input-context extension supplied by a plug-in: one action applied to the selected
// operators of the current input context. Made by its descriptor's CreateExtension and
// deleted by the caller right after use.
class ZPInputContextExt {
 public:
  ZPInputContextExt() = default;
  ZPInputContextExt(const ZPInputContextExt&) = delete;
  ZPInputContextExt& operator=(const ZPInputContextExt&) = delete;
  virtual ~ZPInputContextExt();

  // The extension's action on one operator.
  virtual void Apply(ZPOperator* op) = 0;
};

// The descriptor of an input-context extension (super-class 14).
class ZPInputContextExtDesc : public ZPDescriptor {
 public:
  ZPInputContextExtDesc() = default;
  // The descriptor's flags come along; an extension descriptor holds nothing else.
  ZPInputContextExtDesc(const ZPInputContextExtDesc& other) = default;
  ZPInputContextExtDesc& operator=(const ZPInputContextExtDesc&) = delete;
  ~ZPInputContextExtDesc() override;

  uint32_t SuperClassID() const override { return kSuperClassInputContextExtDesc; }
  const char* ClassName() const override { return "InputContextExtension"; }

  // A new extension owned by the caller, or null (the default): a null one is skipped.
  virtual ZPInputContextExt* CreateExtension();
  // The text of the extension's menu item, owned by the descriptor; null (the default)
  // offers no item.
  virtual char* GetMenuText();
};
