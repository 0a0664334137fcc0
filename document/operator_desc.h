#pragma once

#include <cstddef>
#include <cstdint>

#include "core/descriptor.h"

class KWCString;
class ZPCreationContext;
class ZPNotificationManager;
class ZPOperator;

// Operator descriptors with this flag stay out of the operator menus and bins.
inline constexpr uint32_t kDescHiddenOperator = 0x1000;

// The descriptor of an operator kind (super-class 2). Each plug-in operator kind derives from
// it, supplies its class identity and makes its operators: the library never constructs an
// operator itself.
//
// It also carries the kind's private notification codes (the low 16 bits of a mask), which
// only the notification manager reads and writes; a copy takes them with the flags.
//
// Plug-in modules compile against this class: its virtual operations keep this order.
class ZPOperatorDesc : public ZPDescriptor {
 public:
  // Size of the buffers GetCategoryName and GetNameText write into.
  static constexpr size_t kNameTextSize = 512;

  ZPOperatorDesc() = default;
  ZPOperatorDesc(const ZPOperatorDesc&) = default;
  ZPOperatorDesc& operator=(const ZPOperatorDesc&) = default;
  ~ZPOperatorDesc() override;

  uint32_t SuperClassID() const override;
  const char* ClassName() const override;

  // A new operator of the kind for `context` (its id, undo context and selected inputs);
  // null when none could be made. A kind that overrides nothing makes none.
  virtual ZPOperator* CreateOperator(ZPCreationContext* context);
  // The category menus and bins list the kind under (kNameTextSize bytes); empty by default,
  // which they show under a general heading.
  virtual void GetCategoryName(char* buffer) const;
  // The kind's display name (kNameTextSize bytes); empty by default.
  virtual void GetNameText(char* buffer) const;
  // The display name through a cleared buffer; a kind that writes no terminator within the
  // buffer is cut at its end.
  virtual void GetOperatorName(KWCString& name) const;
  virtual int32_t GetMenuPriority() const { return 0; }
  virtual int32_t GetMajorVersion() const { return 2; }
  virtual int32_t GetMinorVersion() const { return 0; }
  virtual const char* About() const { return ""; }

  // Kept out of the operator menus and bins (kDescHiddenOperator).
  bool IsHiddenFromMenus() const { return (GetFlags() & kDescHiddenOperator) != 0; }

};
