#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "channels/expression_presets.h"
#include "fuzz/fuzz_entry.h"

namespace {

// The reals of a template, compared with the precision a float keeps through its text.
bool Near(float a, float b) { return a == b || std::fabs(a - b) <= 1e-6f * std::fabs(a); }

bool SameParam(const ZPExpressionPresets::Template::Param& a,
               const ZPExpressionPresets::Template::Param& b) {
  KWCString textA;
  KWCString textB;
  a.current->GetText(textA);
  b.current->GetText(textB);
  return a.index == b.index && a.name == b.name && Near(a.minimum, b.minimum) &&
         Near(a.maximum, b.maximum) && a.units == b.units &&
         Near(a.typical->GetValue(), b.typical->GetValue()) &&
         (textA == textB || a.current->IsValueSource());
}

bool SameTemplate(const ZPExpressionPresets::Template& a, const ZPExpressionPresets::Template& b) {
  if (!(a.name == b.name) || !(a.text == b.text) || a.categoryId != b.categoryId ||
      a.isDefault != b.isDefault || !Near(a.piconScaleX, b.piconScaleX) ||
      !Near(a.piconScaleY, b.piconScaleY) || a.params.size() != b.params.size())
    return false;
  // Units outside 1 to 4 are written as 4.
  if (a.units != b.units && !(b.units == 4 && (a.units < 1 || a.units > 4))) return false;
  for (size_t i = 0; i < a.params.size(); ++i) {
    if (!SameParam(*a.params[i], *b.params[i])) return false;
  }
  return true;
}

}  // namespace

// Preset files are edited by hand and copied between machines: any bytes must read into a
// model without a crash, a leak or undefined behaviour; the model must write out and read back
// into the same model, and every template of it must expand. The presets are in memory:
// nothing touches the user's preset file.
VANDREL_FUZZ_TARGET(expression_preset) {
  ZPExpressionGenerator generator({}, nullptr);
  ZPExpressionPresets& presets = *generator.GetPresets();
  presets.ReadPresetText(reinterpret_cast<const char*>(data), static_cast<int64_t>(size));
  std::string written;
  if (!presets.WriteText(written)) return 0;

  // The reloaded model begins with a default template of its own, as the first one did.
  ZPExpressionPresets reloaded(nullptr);
  reloaded.ReadPresetText(written.data(), static_cast<int64_t>(written.size()));
  bool same = reloaded.GetTemplateCount() == presets.GetTemplateCount() + 1 &&
              reloaded.GetCategories().size() == presets.GetCategories().size();
  for (int32_t i = 0; same && i < presets.GetTemplateCount(); ++i)
    same = SameTemplate(*presets.GetTemplate(i), *reloaded.GetTemplate(i + 1));
  for (size_t i = 0; same && i < presets.GetCategories().size(); ++i) {
    const auto& a = *presets.GetCategories()[i];
    const auto& b = *reloaded.GetCategories()[i];
    same = a.name == b.name && a.id == b.id && a.channelCount == b.channelCount;
  }
  if (!same) {
    std::fprintf(stderr, "the saved model reads back differently:\n%s\n", written.c_str());
    std::abort();
  }

  for (int32_t i = 0; i < presets.GetTemplateCount(); ++i) {
    for (int32_t variant = 0; variant < 3; ++variant) {
      KWCString script;
      generator.BuildScript(presets.GetTemplate(i)->name, script, variant, i & 1);
    }
  }
  return 0;
}
