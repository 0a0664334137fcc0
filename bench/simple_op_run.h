#pragma once

// A simple operator handed one input frame and one output frame the way the render process
// hands them, so that a benchmark times DoTheProcessing alone.

#include "document/simple_op_params.h"
#include "render/cache_entry.h"
#include "render/output_metrics.h"
#include "render/process_control.h"

namespace bench {

template <class Operator>
class SimpleOpRun {
 public:
  // Takes the operator, which it deletes.
  template <class Entry>
  SimpleOpRun(Operator* op, const KWCShdPtr<Entry>& in, const KWCShdPtr<Entry>& out) : op_(op) {
    inputs_.At(kPacketBitmap) = in;
    outputs_.At(kPacketBitmap) = out;
    params_.inPackets = &inputs_;
    params_.outPackets = &outputs_;
    params_.control = &control_;
    params_.metrics = &metrics_;
  }
  ~SimpleOpRun() {
    inputs_.Clear();
    outputs_.Clear();
    op_->DeleteThis();
  }
  SimpleOpRun(const SimpleOpRun&) = delete;
  SimpleOpRun& operator=(const SimpleOpRun&) = delete;

  Operator* Op() const { return op_; }
  bool Render() { return op_->DoTheProcessing(&params_) == 0; }

 private:
  Operator* op_;
  ZPSimpleOpPacketSet inputs_;
  ZPSimpleOpPacketSet outputs_;
  ZPOutputMetrics metrics_;
  ZPProcessControl control_{false};
  ZPSimpleOpParams params_;
};

}  // namespace bench
