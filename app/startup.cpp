#include "app/startup.h"

#include <string>
#include <vector>

#include "app/host_app.h"
#include "platform/kw/env.h"

ZPStartup StartVandrelZP(int argc, const char* const* argv) {
  InitEnvKW(argc, argv);
  // The remaining arguments reach the command-line parser one whole name each (start-up
  // runs it on the environment's list), so the program's own switches must not be among them.
  std::vector<std::string>& arguments = GetEnvKW().commandLine;
  const size_t before = arguments.size();
  std::erase(arguments, std::string("--headless"));
  ZPStartup startup;
  startup.headless = arguments.size() != before;
  const size_t screen = arguments.size();
  std::erase(arguments, std::string("--screen-mode"));
  GetEnvKW().screenMode = arguments.size() != screen ? 1 : 0;
  auto app = std::make_unique<ZPHostApp>("vandrel", nullptr, nullptr, startup.headless ? 0 : 1,
                                         1, 0);
  if (app->Initialize())
    startup.app = std::move(app);
  return startup;
}
