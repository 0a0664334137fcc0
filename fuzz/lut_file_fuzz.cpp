#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "display/bit_depth_params.h"
#include "fuzz/fuzz_entry.h"
#include "platform/kw/user_message.h"

// LUT files come from other programs and from hand edits: any bytes must read without a crash
// or undefined behaviour, a read either fills the set or leaves it as it was, every curve read
// holds the entries its input depth says, and whatever was read writes out as a file that
// reads back.

namespace {

// Every file read reports something; a long run would pile the messages up.
class DiscardingSink : public KWMessageSink {
 public:
  void Message(const std::string&) override {}
  void ScrollMessage(const std::string&, const std::string&) override {}
  int32_t Ask(const std::string&) override { return 0; }
};

// A curve build reads 2^(curve input depth / 4) entries of every curve.
bool CurvesFitTheirDepth(const BitDepthParams& params) {
  const int32_t entries = 1 << (params.GetCurveInDepth(0.0) / 4);
  for (int32_t c = 0; c < 3; ++c)
    if (const LutCurve* curve = params.GetCurve(c))
      if (curve->GetCount() != entries)
        return false;
  return true;
}

}  // namespace

VANDREL_FUZZ_TARGET(lut_file) {
  DiscardingSink sink;
  KWMessageSink* previous = SetMessageSinkKW(&sink);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  BitDepthParams params(nullptr);
  const BitDepthParams::BuildKey before = params.GetBuildKey();
  if (!params.ReadLutText(text, "fuzz.lut")) {
    if (!(params.GetBuildKey() == before))
      __builtin_trap();
    SetMessageSinkKW(previous);
    return 0;
  }
  if (!CurvesFitTheirDepth(params))
    __builtin_trap();
  const int32_t inDepth = params.GetCurveInDepth(0.0);
  const int32_t outDepth = params.GetFileDepth(0.0);
  if (inDepth > 64 || outDepth > 64)
    __builtin_trap();
  const std::string written = params.LutFileText(inDepth, outDepth);
  BitDepthParams again(nullptr);
  if (!again.ReadLutText(written, "fuzz-again.lut") || !CurvesFitTheirDepth(again))
    __builtin_trap();
  SetMessageSinkKW(previous);
  return 0;
}
