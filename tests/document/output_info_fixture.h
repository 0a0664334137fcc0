/*
 * Gives the output tests an operator whose reported size and frame count come from public fields,
 * so a test changes a field and has the output read it again. With a host running, each operator
 * adds itself to the operator manager when made. Feed plays the interpreter: it takes the first
 * word of a line as the command and leaves the rest of the line for the output to read.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/host_app.h"
#include "document/chunk_reader.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "document/output_info.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "render/output_metrics.h"
#include "render/static_format.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"

// An operator kind that reports a 720 × 486 16-bit result of `frames` frames at 25 fps.
class MetricsOperator : public TestOperatorBase {
 public:
  MetricsOperator(uint32_t id, ZPOperatorDesc* desc) : TestOperatorBase(id, desc) {
    if (Host && Host->GetOperatorManager()) Host->GetOperatorManager()->AddOperator(this);
  }
  void GetStaticFormat(ZPStaticFormat* format) override {
    format->frameCount = frames;
    format->frameRate = 25.0;
    format->fieldOrder = fieldOrder;
    // As a packed colour this reads 0x00FF7F00: 1.0 gives FF, and 0.5 × 255 = 127.5 is cut to 7F.
    format->background[0] = 1.0;
    format->background[1] = 0.5;
  }
  void GetOutputMetricsSub(ZPOutputMetrics* metrics, const ZPResultDesc*) override {
    metrics->width = width;
    metrics->height = height;
    metrics->bitmapType = kwBitmapRGBA16;
  }

  int32_t frames = 100;
  int32_t fieldOrder = 0;
  int32_t width = 720;
  int32_t height = 486;
};

template <uint32_t A>
class MetricsDesc : public ZPOperatorDesc {
 public:
  ZPClassID ClassID() const override { return ZPClassID(A, 0x0u); }
  ZPOperator* CreateOperator(ZPCreationContext*) override { return nullptr; }
  void GetNameText(char* buffer) const override { std::strcpy(buffer, "Metrics"); }
};

// A host with a workspace, plain script words and the load log kept for the test.
class OutputInfoTest : public WorkspaceHostTest {
 protected:
  MetricsOperator* Make(uint32_t id, ZPOperatorDesc* desc = nullptr) {
    return new MetricsOperator(id, desc);
  }
  // Runs each line of `text` against `output` as the interpreter would with it current.
  static void Feed(ZPOutputInfo& output, const std::string& text, int32_t platform = 1) {
    ZPChunkReader reader(text.data(), static_cast<int64_t>(text.size()), nullptr);
    // Set before any value is read, as 2 makes the output swap the bytes of option blocks.
    reader.SetPlatform(platform);
    if (!reader.FindBeginning()) return;
    do {
      char word[256] = {};
      // A line that yields no word ends the whole feed, not only that line.
      if (!reader.NextString(word, sizeof word)) break;
      output.ExecuteScriptCommand(word, reader);
    } while (reader.NextLine());
  }

  MetricsDesc<0x1234u> kindA_;
  MetricsDesc<0x5678u> kindB_;
};
