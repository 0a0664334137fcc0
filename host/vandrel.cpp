// The interactive program: the application object with its user interface and settings file,
// start-up, the event loop and shut-down. With --headless it builds the application without a
// user interface, reports what start-up found and exits, which is how scripts check a build's
// application folder.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/host_app.h"
#include "core/descriptor_manager.h"
#include "platform/kw/env.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"

namespace {

void PrintLine(std::string_view label, std::string_view value) {
  std::string line(label);
  line += ": ";
  line += value;
  line += '\n';
  std::fputs(line.c_str(), stdout);
}

int RunHeadless() {
  ZPHostApp app("vandrel", nullptr, nullptr, 0, 1, 0);
  if (!app.Initialize()) {
    std::fputs("vandrel: start-up failed\n", stderr);
    return 1;
  }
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
  app.CleanUp();
  return 0;
}

int RunInteractive() {
  ZPHostApp app("vandrel", nullptr, nullptr, 1, 1, 0);
  if (!app.Run()) {
    std::fputs("vandrel: start-up failed: the expression engine or the preferences could not "
               "be started\n",
               stderr);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  InitEnvKW(argc, argv);
  // The remaining arguments reach the command-line parser one whole name each (start-up
  // runs it on the environment's list), so the program's own switch must not be among them.
  std::vector<std::string>& arguments = GetEnvKW().commandLine;
  const size_t before = arguments.size();
  std::erase(arguments, std::string("--headless"));
  const bool headless = arguments.size() != before;
  return headless ? RunHeadless() : RunInteractive();
}
