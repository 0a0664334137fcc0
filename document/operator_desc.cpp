/*
 * Supplies the defaults of an operator kind, which makes no operator and has empty texts until a
 * derived class overrides them, and forwards typed registrations to the registries' general
 * descriptor overloads.
 */
#include "document/operator_desc.h"

#include <string_view>

#include "core/class_id.h"
#include "core/descriptor_manager.h"
#include "core/notification_manager.h"
#include "core/scan_info.h"
#include "platform/kwclass/kw_string.h"

uint32_t ZPOperatorDesc::SuperClassID() const { return kSuperClassOperatorDesc; }

const char* ZPOperatorDesc::ClassName() const { return "Operator"; }

ZPOperator* ZPOperatorDesc::CreateOperator(ZPCreationContext*) { return nullptr; }

void ZPOperatorDesc::GetCategoryName(char* buffer) const { buffer[0] = '\0'; }

void ZPOperatorDesc::GetNameText(char* buffer) const { buffer[0] = '\0'; }

void ZPOperatorDesc::GetOperatorName(KWCString& name) const {
  char buffer[kNameTextSize] = {};
  GetNameText(buffer);
  // The view spans the whole buffer, so the search stays inside it: "Blur" and a zero give 4
  // characters, while no zero gives npos and substr keeps all 512.
  const std::string_view text(buffer, sizeof buffer);
  name = KWCString(text.substr(0, text.find('\0')));
}

ZPOperatorDesc::~ZPOperatorDesc() { ZPNotificationManager::ForgetNotificationOwner(this); }

// The registries' typed forms live here, where the kind is complete.
ZPDescriptor* ZPDescriptorManager::AddDescriptor(ZPOperatorDesc* desc) {
  // The cast selects the ZPDescriptor overload; without it this function would call itself
  // endlessly.
  return AddDescriptor(static_cast<ZPDescriptor*>(desc));
}

void ZPDescriptorManager::AddOperatorDesc(ZPOperatorDesc* desc) { AddDescriptor(desc); }

ZPDescriptor* ZPScanInfo::AddDescriptor(ZPOperatorDesc* desc) {
  return AddDescriptor(static_cast<ZPDescriptor*>(desc));
}

void ZPScanInfo::AddOperatorDesc(ZPOperatorDesc* desc) { AddDescriptor(desc); }
