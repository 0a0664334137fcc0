#pragma once

// The example workspace loaded through the render interface, for benchmarks that measure the
// viewer on the gain it shows. Needs VANDREL_APP_DIR and VANDREL_SOURCE_DIR.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/host_app.h"
#include "include/zephal/rz.h"
#include "document/operator.h"
#include "document/operator_manager.h"

namespace bench {

// Loaded once for a whole run, with its settings in a folder of its own; the gain is the
// operator the workspace renders. `path` may name a variant of the example.
struct ExampleWorkspace {
  bool Load(const char* path = VANDREL_SOURCE_DIR "/data/examples/example.vwk") {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      return false;
    folder = pattern;
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    if (RZ_Initialize2(VANDREL_APP_DIR) != 1)
      return false;
    ZPOperatorManager* operators = Host->GetOperatorManager();
    const uint32_t first = operators->GetNextUniqueID();
    doc = RZ_LoadProject(path);
    if (!doc)
      return false;
    int32_t index = 0;
    RZ_GetRenderOperator(doc, &index);
    gain = operators->FindOperatorByID(first + static_cast<uint32_t>(index) - 1);
    return gain != nullptr;
  }
  ~ExampleWorkspace() {
    if (doc)
      RZ_FreeDocument(doc);
    RZ_Cleanup();
    if (!folder.empty())
      std::filesystem::remove_all(folder);
  }

  std::string folder;
  void* doc = nullptr;
  ZPOperator* gain = nullptr;
};

}  // namespace bench
