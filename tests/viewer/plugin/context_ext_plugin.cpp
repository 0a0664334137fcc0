// "Tag Operators", an input-context extension as a plug-in module: each operator it is applied
// to gets " (tagged)" after the name of its root channel, so that a test sees which operators
// the current input context handed to it, and how often.

#include <cstdint>
#include <new>
#include <string>

#include "channels/channel_header.h"
#include "core/class_id.h"
#include "core/scan_info.h"
#include "document/operator.h"
#include "plugins/common/engine_version.h"
#include "plugins/common/plugin_export.h"
#include "timeline/input_context_ext.h"

namespace {

class TagExtension : public ZPInputContextExt {
 public:
  void Apply(ZPOperator* op) override {
    ChannelHeader* root = op != nullptr ? op->RootChannel() : nullptr;
    if (root == nullptr) return;
    const std::string name = root->GetName() != nullptr ? root->GetName() : "";
    root->SetName((name + " (tagged)").c_str());
  }
};

class TagExtensionDesc : public ZPInputContextExtDesc {
 public:
  ZPClassID ClassID() const override { return ZPClassID("Tag Operators", "Vandrel Tests"); }
  ZPInputContextExt* CreateExtension() override { return new (std::nothrow) TagExtension; }
  char* GetMenuText() override { return menuText_; }

 private:
  char menuText_[14] = "Tag Operators";
};

}  // namespace

VANDREL_PLUGIN_EXPORT void LibInit() {}

VANDREL_PLUGIN_EXPORT uint32_t LibVersion() { return PluginEngineVersion(); }

VANDREL_PLUGIN_EXPORT void LibEnumOperatorDesc(ZPScanInfo* scanInfo) {
  if (!scanInfo) return;
  scanInfo->AddDescriptor(new TagExtensionDesc);
}
