/*
 * Checks the render settings held by a workspace: their starting values, their trip through script
 * text, and the limits on long strings. Tests set values through the setters, turn them into
 * script text with Write, and feed text back with Load. Load acts on the application's current
 * workspace, so a test that reads settings back first makes the target workspace current.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/host_app.h"
#include "document/render_info.h"
#include "document/render_process.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "tests/document/writer_capture.h"
#include "tests/support/host_app_fixture.h"

namespace {

class RenderInfoTest : public WorkspaceHostTest {
 protected:
  void Load(const std::string& text) {
    app_->GetScriptManager()->LoadScriptText(text.data(), static_cast<int64_t>(text.size()),
                                             nullptr, 0, nullptr);
  }
  std::string Write(ZPRenderInfo& info) {
    WriterCapture capture;
    info.WriteScript(&capture.writer);
    return capture.Text();
  }
};

TEST_F(RenderInfoTest, DefaultsAndTheWorkspaceName) {
  std::unique_ptr<ZPRenderInfo> info(ZPRenderProcessDesc::GetRenderProcess()->CreateRenderInfo());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(std::string(info->Name()), app_->GetWorkspaceName());
  EXPECT_EQ(info->InputDirSpec(), nullptr);
  EXPECT_EQ(info->UseSoftwareOGL(), 0);
  EXPECT_EQ(info->UseTextureRAM(), 1);
  EXPECT_EQ(info->AttachLog(), 1);
  EXPECT_EQ(info->NotifEnabled(), 1);
  EXPECT_EQ(info->GetSectionKind(), ZPScriptInterface::kSectionRenderSettings);
  ZPRenderInfo named("Job");
  EXPECT_STREQ(named.Name(), "Job");
}

TEST_F(RenderInfoTest, WorkspaceLinesRoundTripAndRenderQueueWordsChangeNothing) {
  ZPRenderInfo* info = workspace_->GetRenderInfo();
  ASSERT_NE(info, nullptr);
  info->InputDirSpec("/in put");
  info->OutputDirSpec("/out");
  info->UseSoftwareOGL(1);
  info->SendEmail(1);
  info->AttachPreview(1);
  // The embedded quotes here and the space in the input path only survive if the writer and the
  // reader agree on quoting.
  info->EmailTo("a@b \"c\"");
  info->Name("Night *job*");
  info->Description("");
  info->NotifEnabled(0);
  const std::string text = Write(*info);
  // The text ends in a blank line, so the extra lines appended below start on a line of their own.
  EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");

  ZPRenderInfo* fresh = app_->CreateNewCurrentWorkspace()->GetRenderInfo();
  Load(text + "RenderInfo.Priority 9\nRenderInfo.Active off\nRenderInfo.ServerList \"x\"\n"
              "RenderInfo.NotifOnProgress on\n");
  // The appended words are accepted, yet writing again gives the same text.
  EXPECT_EQ(Write(*fresh), text);
  EXPECT_STREQ(fresh->InputDirSpec()->path.c_str(), "/in put");
  EXPECT_STREQ(fresh->EmailTo(), "a@b \"c\"");
  EXPECT_EQ(fresh->NotifEnabled(), 0);

  // The three flags are read in order, so "on off off" gives 1, 0, 0. A pathname without a value
  // clears the spec to null.
  Load("RenderInfo.OpenGLSettings on off off\nRenderInfo.InputPathname\n");
  EXPECT_EQ(fresh->UseSoftwareOGL(), 1);
  EXPECT_EQ(fresh->UseTextureRAM(), 0);
  EXPECT_EQ(fresh->UseSpotAsTexture(), 0);
  EXPECT_EQ(fresh->InputDirSpec(), nullptr);
}

TEST_F(RenderInfoTest, LongTextsAreCutToTheirFields) {
  ZPRenderInfo* info = workspace_->GetRenderInfo();
  Load("RenderInfo.Name \"" + std::string(900, 'n') + "\"\nRenderInfo.EmailTo \"" +
       std::string(900, 'e') + "\"\nRenderInfo.Description " + std::string(3000, 'd') + "\n");
  EXPECT_EQ(std::string(info->Name()), std::string(255, 'n'));
  EXPECT_EQ(std::string(info->EmailTo()), std::string(511, 'e'));
  EXPECT_EQ(std::string(info->Description()), std::string(255, 'd'));
  // The setter cuts as well, 300 characters to 255, so the limit does not depend on the script
  // reader.
  info->Description(std::string(300, 'x').c_str());
  EXPECT_EQ(std::string(info->Description()).size(), 255u);
}

}  // namespace
