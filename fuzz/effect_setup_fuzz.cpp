#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/host_app.h"
#include "channels/channel.h"
#include "core/error_log.h"
#include "document/creation_context.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "fuzz/fuzz_entry.h"
#include "palettes/additional_palette.h"
#include "platform/kw/atomic_save.h"
#include "platform/kw/user_message.h"
#include "plugins/gain/gain_operator.h"

// An effect set-up file comes from anywhere: any bytes imported into a gain operator must go
// through the interpreter's gate without a crash, a leak or undefined behaviour, and whatever
// they left must export and import again into a fresh gain with the same values.

namespace {

class DiscardingSink : public KWMessageSink {
 public:
  void Message(const std::string&) override {}
  void ScrollMessage(const std::string&, const std::string&) override {}
  int32_t Ask(const std::string&) override { return 0; }
};

// The same within what the file's number text keeps; NaN equals NaN.
bool Same(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (a == b) return true;
  return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

void ImportExportImport(ZPHostApp& app, const uint8_t* data, size_t size) {
  ZPScriptManager* scripts = app.GetScriptManager();
  if (!scripts) return;
  ZPWorkspace* workspace = app.GetCurrentWorkspace();
  if (!workspace) workspace = app.CreateNewCurrentWorkspace();
  if (!workspace) return;
  DiscardingSink sink;
  KWMessageSink* previousSink = SetMessageSinkKW(&sink);
  const int32_t suppressed = scripts->GetSuppressMessages();
  scripts->SetSuppressMessages(1);

  const std::string folder = app.GetTempFolder();
  const std::string input = folder + "effect_setup_in.vos";
  const std::string output = folder + "effect_setup_out.vos";
  GainDesc desc;
  ZPCreationContext context;
  auto* first = new GainOperator(&context, &desc);
  ZPCreationContext context2;
  auto* second = new GainOperator(&context2, &desc);
  if (SaveFileAtomicallyKW(input.c_str(), data, size)) {
    ZPEffectSetup::ReadFile(first, first->GetRootChannel(), input.c_str());
    workspace->GetScriptLoadingErrorLog().ClearLog();
    if (ZPEffectSetup::WriteFile(first, first->GetRootChannel(), output.c_str())) {
      ZPEffectSetup::ReadFile(second, second->GetRootChannel(), output.c_str());
      const bool refused = workspace->GetScriptLoadingErrorLog().AnyFatalError();
      workspace->GetScriptLoadingErrorLog().ClearLog();
      for (int32_t c = 0; c < 3 && !refused; ++c)
        for (double frame : {0.0, 1.0, 10.5, 47.0, 1000.0}) {
          if (!Same(first->GetGain(c)->GetValue(frame), second->GetGain(c)->GetValue(frame)) ||
              !Same(first->GetOffset(c)->GetValue(frame), second->GetOffset(c)->GetValue(frame)))
            std::abort();
        }
      // What it wrote is our own file: reading it back is never refused.
      if (refused) std::abort();
    }
  }
  second->DeleteThis();
  first->DeleteThis();
  std::remove(input.c_str());
  std::remove(output.c_str());
  scripts->SetSuppressMessages(suppressed);
  SetMessageSinkKW(previousSink);
}

}  // namespace

VANDREL_FUZZ_TARGET(effect_setup) {
#ifdef VANDREL_LIBFUZZER
  static ZPHostApp* app = new ZPHostApp("vandrel-fuzz", nullptr, nullptr, 0, 1, 0);
  ImportExportImport(*app, data, size);
#else
  if (Host) {
    ImportExportImport(*Host, data, size);
    return 0;
  }
  ZPHostApp app("vandrel-fuzz", nullptr, nullptr, 0, 1, 0);
  ImportExportImport(app, data, size);
#endif
  return 0;
}
