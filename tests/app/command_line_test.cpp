/*
 * Checks how a command line, given as one text or as an argument list, is split into a workspace
 * to open and footage left waiting. A recording host takes the place of the real one, so opened
 * workspaces show up in its list while footage is read back from the waiting queue. The queue and
 * the workspace flag live outside the host, so they are cleared around each test and before each
 * table row.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "render/file_request.h"
#include "tests/support/host_app_fixture.h"

namespace {

// Opens every workspace it is asked to, recording the names.
class OpeningHost : public ZPHostApp {
 public:
  OpeningHost() : ZPHostApp("vandrel-test", nullptr, nullptr, 0, 1, 0) {}
  int32_t OpenWorkspace(const char* path) override {
    // A null path is recorded as an empty name, since a std::string cannot be built from null.
    opened.emplace_back(path ? path : "");
    return 1;
  }
  std::vector<std::string> opened;
};

class CommandLineTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    ResetState();
    app_ = std::make_unique<OpeningHost>();
  }
  void TearDown() override {
    ResetState();
    app_.reset();
    HostAppTest::TearDown();
  }
  static void ResetState() {
    SetCommandLineWorkspaceFlagZP(false);
    // Taking the waiting footage empties the queue; the result is not needed.
    TakeWaitingFootageZP();
  }
  static std::vector<std::string> Footage() {
    std::vector<std::string> files;
    // No queue at all counts as no footage.
    if (ZPMultiSource* waiting = GetWaitingFootageZP())
      for (int32_t i = 0; i < waiting->GetCount(); ++i)
        files.push_back(waiting->GetSource(i).file);
    return files;
  }

  std::unique_ptr<OpeningHost> app_;
};

struct Case {
  const char* text;                 // the text form, or null for the argument list
  std::vector<std::string> arguments;
  std::vector<std::string> opened;
  std::vector<std::string> footage;
  int32_t result;
};

TEST_F(CommandLineTest, Table) {
  const Case cases[] = {
      {R"(C:\My Shots\a.vwk)", {}, {R"(C:\My Shots\a.vwk)"}, {}, 1},
      {R"("C:\x.mov")", {}, {}, {R"(C:\x.mov)"}, 1},
      {R"(-s "D:\w s.vwk")", {}, {R"(D:\w s.vwk)"}, {}, 1},
      {"a.vwk -t b.mov", {}, {"a.vwk"}, {}, 1},
      {"b.mov -T a.vwk", {}, {"a.vwk"}, {}, 1},
      {"a.vwk b.mov", {}, {}, {"a.vwk b.mov"}, 1},
      {"-CPUFlagsAreOverriden clip one.mov", {}, {}, {"clip one.mov"}, 1},
      {"-t", {}, {}, {}, 0},
      {"", {}, {}, {}, 0},
      {nullptr, {"a b.vwk", "c.mov"}, {"a b.vwk"}, {}, 1},
      {nullptr, {"c.mov", "a.vwk"}, {"a.vwk"}, {}, 1},
      {nullptr, {"\"q s.mov\"", "-t", "r.mov"}, {}, {"\"q s.mov\"", "r.mov"}, 1},
      {nullptr, {"-s", "w.vwk", "-CPUFlagsAreOverriden"}, {"w.vwk"}, {}, 1},
  };
  for (const Case& c : cases) {
    // A row without text needs at least one argument, or front() has nothing to return.
    const std::string label = c.text ? c.text : c.arguments.front();
    ResetState();
    app_->opened.clear();
    // Set to -1 so that a countdown of 2 afterwards can only come from the parse.
    app_->SetStartupCountdown(-1);
    const int32_t result = c.text ? ParseCommandLineZP(c.text) : ParseCommandLineZP(c.arguments);
    EXPECT_EQ(result, c.result) << label;
    EXPECT_EQ(app_->opened, c.opened) << label;
    EXPECT_EQ(Footage(), c.footage) << label;
    // "-s" opens at once; only names wait for the deferred start-up work.
    const bool option = c.text ? std::string(c.text).rfind("-s", 0) == 0 : c.arguments[0] == "-s";
    if (!option && (!c.opened.empty() || !c.footage.empty())) {
      EXPECT_EQ(app_->GetStartupCountdown(), 2) << label;
      EXPECT_NE(app_->GetNotificationManager().GetPendingNotifications(nullptr) & 0x40000u, 0u);
    }
  }
}

// Quotes stay in the tokens. One that opens a token ends it at its partner, so "b  c"d gives two
// tokens, while one inside a word merely protects the blanks up to its partner, as in e"f g". An
// unclosed quote runs to the end of the text.
TEST_F(CommandLineTest, TokensEndAfterTheirClosingQuote) {
  EXPECT_EQ(TokenizeCommandLineZP(R"(a "b  c"d  e"f g")"),
            (std::vector<std::string>{"a", "\"b  c\"", "d", "e\"f g\""}));
  EXPECT_EQ(TokenizeCommandLineZP("  "), std::vector<std::string>{});
  EXPECT_EQ(TokenizeCommandLineZP(R"("open)"), std::vector<std::string>{"\"open"});
}

// A workspace opened by the command line holds back the names of later requests until the
// deferred start-up work clears the flag.
TEST_F(CommandLineTest, OpenDocumentRequestsAfterACommandLineWorkspaceAreIgnored) {
  ASSERT_EQ(ParseCommandLineZP(std::vector<std::string>{"first.vwk"}), 1);
  EXPECT_TRUE(GetCommandLineWorkspaceFlagZP());
  app_->OpenDocHandler("second.vwk");
  app_->OpenDocHandler("clip.mov");
  EXPECT_EQ(app_->opened, std::vector<std::string>{"first.vwk"});
  EXPECT_TRUE(Footage().empty());
  SetCommandLineWorkspaceFlagZP(false);
  // The same name that was dropped above is now queued, so it was the flag that held it back.
  app_->OpenDocHandler("clip.mov");
  EXPECT_EQ(Footage(), std::vector<std::string>{"clip.mov"});
}

}  // namespace
