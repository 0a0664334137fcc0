#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/class_id.h"
#include "core/descriptor_manager.h"
#include "document/creation_context.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "platform/kw/bitmap.h"
#include "platform/media/image_file.h"
#include "render/process_control.h"
#include "render/result_desc.h"
#include "tests/support/host_app_fixture.h"

namespace plugins_test {

inline constexpr ZPClassID kFootageID{0x764521a0u, 0x2b271cbau};
inline constexpr ZPClassID kComposite{0x6ED73E76u, 0x32505A4Du};
inline const ZPClassID kGainID("Gain", "Vandrel Sample Plug-ins");
inline const ZPClassID kRenderProcessID("File Render Process", "Vandrel Sample Plug-ins");

struct BitmapDeleter {
  void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
};
using BitmapPtr = std::unique_ptr<KWBitmap, BitmapDeleter>;

// An 8-bit RGBA bitmap whose pixel (x, y) is `pixel(x, y)`.
inline BitmapPtr MakeBitmap8(int32_t width, int32_t height,
                             const std::function<void(int32_t, int32_t, uint8_t*)>& pixel) {
  BitmapPtr bitmap(AllocBitmapKW(kwBitmapRGBA8, width, height));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      pixel(x, y, bitmap->data + int64_t{y} * bitmap->rowBytes + int64_t{x} * 4);
  return bitmap;
}

// A script token for `text` as the script writer quotes it.
inline std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '*') out += '*';
    out += c;
  }
  return out + "\"";
}

// A real application without a user interface, with the application folder's plug-ins
// loaded and an empty workspace whose load log is left for the test to read.
class PluginsTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    app_->GetDescriptorManager()->LoadPlugins(nullptr);
    app_->GetScriptManager()->SetSuppressMessages(1);
    ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
    ASSERT_NE(ZPOperatorManager::FindOperatorDesc(kFootageID), nullptr);
  }
  void TearDown() override {
    app_.reset();
    HostAppTest::TearDown();
  }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  void Run(const std::string& line) { app_->GetScriptManager()->ExecuteCommand("%s", line.c_str()); }

  // A new operator of `kind` over `inputs`, used from the workspace root.
  ZPOperator* Create(const ZPClassID& kind, std::vector<ZPOperator*> inputs = {}) {
    ZPOperatorDesc* desc = ZPOperatorManager::FindOperatorDesc(kind);
    if (!desc) return nullptr;
    ZPCreationContext context;
    for (ZPOperator* input : inputs) context.AddSelectedOperator(input);
    ZPOperator* op = desc->CreateOperator(&context);
    if (op) op->AddReference(nullptr, 0, nullptr);
    return op;
  }

  // A footage operator configured by `lines` run with it as the current operator.
  ZPOperator* Footage(const std::vector<std::string>& lines) {
    ZPOperator* op = Create(kFootageID);
    if (!op) return nullptr;
    Run("Reset");
    Run("SetCurrentOperator " + std::to_string(op->GetUniqueID()));
    for (const std::string& line : lines) Run(line);
    return op;
  }

  // The bitmap `op` renders at `frame` (counted at `rate`), empty when it renders nothing.
  static KWCShdPtr<ZPBitmapCacheEntry> Render(ZPOperator* op, double frame, double rate) {
    ZPProcessControl control(false);
    ZPResultDesc request(KWTimeValue{frame, rate});
    request.RequestBitmapPacket();
    EXPECT_FALSE(op->GetResult(&control, request));
    return request.GetBitmapPacket();
  }

  // Every operator of the workspace made by `kind`.
  std::vector<ZPOperator*> OperatorsOf(const ZPClassID& kind) const {
    std::vector<ZPOperator*> found;
    List& operators = app_->GetCurrentWorkspace()->GetOperatorList();
    for (MinNode* n = operators.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ) {
      ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
      if (op && op->GetOperatorDesc() && op->GetOperatorDesc()->ClassID() == kind)
        found.push_back(op);
    }
    return found;
  }

  // Saves the workspace, then reads it back into a fresh one.
  void SaveAndReload(const std::string& name) {
    const std::string path = Path(name);
    ASSERT_EQ(app_->GetScriptManager()->SaveWorkspace(path.c_str()), 1);
    ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
    // Workspace files hold plain command words.
    ZPScriptManager::EncryptGuard plain(false);
    ASSERT_EQ(app_->GetScriptManager()->LoadScript(path.c_str(), 0, nullptr), 1);
  }

  ZPErrorLog& LoadLog() { return app_->GetCurrentWorkspace()->GetScriptLoadingErrorLog(); }

  std::unique_ptr<ZPHostApp> app_;
};

}  // namespace plugins_test
