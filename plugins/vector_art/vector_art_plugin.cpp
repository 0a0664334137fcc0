// The vector-art plug-in: the paint operator that holds vector objects, and the "ART0" format
// module that claims vector-art files so that the host's open path imports them.

#include <cstdint>
#include <string>

#include "core/scan_info.h"
#include "platform/kw/ascii.h"
#include "platform/media/format_module.h"
#include "plugins/common/engine_version.h"
#include "plugins/common/plugin_export.h"
#include "plugins/vector_art/vector_art_operator.h"

namespace {

// Files named ".ai" or ".pdf" in any case (an Illustrator file with PDF compatibility is a PDF
// document); whether they hold one is judged on import, where a refusal can name the file.
int32_t AcceptsVectorArt(const char* path) {
  if (!path)
    return 0;
  const std::string name(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos)
    return 0;
  const std::string extension = name.substr(dot + 1);
  return kw::EqualsNoCaseASCII(extension, "ai") || kw::EqualsNoCaseASCII(extension, "pdf") ? 1 : 0;
}

const KWFormatModule kVectorArtModule = {0x41525430u, "Vector Art", AcceptsVectorArt};

// The module lives in this plug-in: it leaves the registry when the plug-in is unloaded.
struct ModuleRegistration {
  ~ModuleRegistration() { UnregisterFormatModuleKW(&kVectorArtModule); }
} gRegistration;

}  // namespace

VANDREL_PLUGIN_EXPORT void LibInit() { RegisterFormatModuleKW(&kVectorArtModule); }

VANDREL_PLUGIN_EXPORT uint32_t LibVersion() { return PluginEngineVersion(); }

VANDREL_PLUGIN_EXPORT void LibEnumOperatorDesc(ZPScanInfo* scanInfo) {
  if (scanInfo) scanInfo->AddOperatorDesc(new VectorArtDesc);
}
