// The interactive program: the application object with its user interface and settings file,
// start-up, the event loop and shut-down. With --headless it builds the application without a
// user interface, reports what start-up found and exits, which is how scripts check a build's
// application folder.

#include <cstdio>
#include <string>
#include <string_view>

#include "app/host_app.h"
#include "app/startup.h"
#include "core/descriptor_manager.h"
#include "platform/kw/env.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"
#include "platform/media/image_io.h"

namespace {

void PrintLine(std::string_view label, std::string_view value) {
  std::string line(label);
  line += ": ";
  line += value;
  line += '\n';
  std::fputs(line.c_str(), stdout);
}

// What start-up found, for scripts that check a build's application folder.
void Report(ZPHostApp& app) {
  const KWEnv& env = GetEnvKW();
  PrintLine("application folder", env.appFolder);
  PrintLine("processors", kw::FormatInt(app.GetProcessorCount()));
  PrintLine("processors in use", kw::FormatInt(env.processorsInUse.load()));
  if (const ZPDescriptorManager* descriptors = app.GetDescriptorManager()) {
    PrintLine("plug-ins loaded", kw::FormatInt(static_cast<int64_t>(descriptors->ModuleCount())));
    PrintLine("descriptors", kw::FormatInt(static_cast<int64_t>(descriptors->DescriptorCount())));
  }
  PrintLine("strings", kw::FormatInt(static_cast<int64_t>(StringTableSizeKW())));
  PrintLine("user settings folder", env.userFolder);
}

}  // namespace

int main(int argc, char** argv) {
  ZPStartup startup = StartVandrelZP(argc, argv);
  if (!startup.app) {
    std::fputs(startup.headless ? "vandrel: start-up failed\n"
                                : "vandrel: start-up failed: the expression engine or the "
                                  "preferences could not be started\n",
               stderr);
    return 1;
  }
  if (startup.headless) {
    Report(*startup.app);
    startup.app->CleanUp();
    return 0;
  }
  // The picture formats load while the user starts working, not when the first file dialog or
  // picture is asked for.
  PreloadImageIOKW();
  startup.app->Loop();
  return 0;
}
