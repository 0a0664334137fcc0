// The interactive program. With --headless it starts the platform without a user interface
// and reports what it found, which is how scripts check a build's application folder.

#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/kw/env.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"
#include "platform/ui/application.h"

namespace {

struct LocaleTable {
  const char* name;
  int32_t entries = -1;
};

// Loads the locale tables; answers false after naming on standard error the first one that
// cannot be read.
bool LoadLocaleTables(const std::string& appFolder, LocaleTable* tables, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const std::string path = appFolder + "/" + tables[i].name;
    tables[i].entries = LoadStringTableKW(path.c_str());
    if (tables[i].entries < 0) {
      std::fprintf(stderr, "vandrel: cannot read the locale table %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

void PrintLine(std::string_view label, std::string_view value) {
  std::string line(label);
  line += ": ";
  line += value;
  line += '\n';
  std::fputs(line.c_str(), stdout);
}

int RunHeadless(const LocaleTable* tables, size_t count) {
  KWCApplication app("vandrel", 0);
  const KWEnv& env = GetEnvKW();
  PrintLine("application folder", env.appFolder);
  PrintLine("processors", kw::FormatInt(env.processors));
  PrintLine("processors in use", kw::FormatInt(env.processorsInUse.load()));
  for (size_t i = 0; i < count; ++i)
    PrintLine(std::string(tables[i].name) + " strings", kw::FormatInt(tables[i].entries));
  PrintLine("user settings folder", env.userFolder);
  return 0;
}

int RunInteractive() {
  KWCApplication app("vandrel", 1);
  app.SetAppWindowTitle("vandrel");
  return app.Run() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  InitEnvKW(argc, argv);
  const KWEnv& env = GetEnvKW();

  LocaleTable tables[] = {{"Locale/ZephalStr.txt"}, {"Locale/FormatStr.txt"}};
  if (!LoadLocaleTables(env.appFolder, tables, std::size(tables)))
    return 1;

  bool headless = false;
  for (const std::string& arg : env.commandLine)
    headless = headless || arg == "--headless";
  return headless ? RunHeadless(tables, std::size(tables)) : RunInteractive();
}
