// The viewer's set-up in workspace scripts: what a save writes after the workspace sections,
// and how a load, an import or a damaged line reads it back into the panes and LUT slots.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/descriptor_manager.h"
#include "core/preference_manager.h"
#include "display/bit_depth_lut.h"
#include "display/bit_depth_params.h"
#include "display/view_lut.h"
#include "document/chunk_reader.h"
#include "document/operator_desc.h"
#include "document/route_desc.h"
#include "document/script_manager.h"
#include "document/token_command.h"
#include "platform/kw/display_info.h"
#include "render/output_metrics.h"
#include "tests/document/writer_capture.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"
#include "tests/support/test_view.h"
#include "viewer/guides.h"
#include "viewer/view_descriptor.h"
#include "viewer/view_manager.h"
#include "viewer/view_options.h"
#include "viewer/view_pane.h"

namespace {

// Two 1920 × 1080 screens side by side.
int32_t TwoScreens(KWScreenLayout* layout) {
  *layout = KWScreenLayout{};
  layout->count = 2;
  layout->screens[0] = {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}};
  layout->screens[1] = {{1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
  layout->menuHeight = 20;
  layout->captionHeight = 22;
  return 1;
}

// Options that hand out the words they were given and note what they are given back.
class SetupWordOptions : public ZPViewOptions {
 public:
  explicit SetupWordOptions(ZPView* view) : ZPViewOptions(view, 0) {}
  uint32_t* StoreViewOptions(uint32_t* words, uint32_t capacity) override {
    capacities.push_back(capacity);
    if (stored.empty() || stored.size() > capacity)
      return nullptr;
    return std::copy(stored.begin(), stored.end(), words);
  }
  void RestoreViewOptions(uint32_t* words, uint32_t count) override {
    restored.assign(words, words + count);
    ++restores;
  }
  std::vector<uint32_t> stored;
  std::vector<uint32_t> restored;
  std::vector<uint32_t> capacities;  // what each store was given
  int32_t restores = 0;
};

class SetupOptionsView : public PlainView {
 public:
  explicit SetupOptionsView(ZPRouteDesc* route = nullptr, ZPOperator* op = nullptr)
      : PlainView(nullptr, route, nullptr, op), options(this) {}
  ZPViewOptions* GetViewOptions() override { return &options; }
  SetupWordOptions options;
};

class ShownKind : public ZPOperatorDesc {
 public:
  ZPClassID ClassID() const override { return {0x56537374u, 0x53637270u}; }
};

// An operator with an image whose views keep option words.
class SetupShownOperator : public TestOperatorBase {
 public:
  SetupShownOperator(uint32_t id, ZPOperatorDesc* kind) : TestOperatorBase(id, kind) {}
  void GetOutputMetricsSub(ZPOutputMetrics* metrics, const ZPResultDesc*) override {
    metrics->width = 64;
    metrics->height = 48;
  }
  ZPView* CreateView(ZPViewPane*, ZPRouteDesc* route, uint32_t*, uint32_t) override {
    return new SetupOptionsView(route, this);
  }
};

// A view kind whose views are written by their descriptor when `persistent`.
class KeptViewDesc : public ZPViewDescriptor {
 public:
  KeptViewDesc(uint32_t partB, bool persistent) : partB_(partB), persistent_(persistent) {}
  ZPClassID ClassID() const override { return {0x4b657074u, partB_}; }
  ZPView* CreateView(ZPViewPane* pane, int32_t, int32_t) override {
    return new PlainView(pane, nullptr, this);
  }
  int32_t IsViewPersistent() override { return persistent_ ? 1 : 0; }

 private:
  uint32_t partB_;
  bool persistent_;
};

// The application with a user interface (offscreen), a workspace and two monitors laid out
// with one viewer pane each: pane indexes 0 and 4.
class ViewSetupScriptTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    if (HasFatalFailure())
      return;
    savedTable_ = MonitorTableZP();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 1, 1, 0);
    KWDisplayHooks hooks = GetHeadlessDisplayHooksKW();
    hooks.getDisplayFormat = &TestDisplayFormat;
    hooks.getScreenLayout = &TwoScreens;
    previousHooks_ = SetDisplayHooksKW(&hooks);
    ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
    scripts_ = app_->GetScriptManager();
    scripts_->SetScramble(0);
    scripts_->SetSuppressMessages(1);
    ZPPreferenceManager* prefs = app_->GetPreferenceManager();
    ASSERT_NE(prefs, nullptr);
    *prefs->Monitors = 2;
    *prefs->Monitor1_Left = 0;
    *prefs->Monitor1_Top = 0;
    *prefs->Monitor1_Width = 1920;
    *prefs->Monitor1_Height = 1080;
    *prefs->Monitor1_Palettes = 0x1;
    *prefs->Monitor2_Left = 1920;
    *prefs->Monitor2_Top = 0;
    *prefs->Monitor2_Width = 1920;
    *prefs->Monitor2_Height = 1080;
    *prefs->Monitor2_Palettes = 0x1;
    ZPViewManager::LoadMonitorTable();
    views_ = app_->GetViewManager();
    views_->CreatePanes(1, 0);
    views_->CreatePanes(1, 1);
    ASSERT_NE(views_->GetPane(0), nullptr);
    ASSERT_NE(views_->GetPane(4), nullptr);
    ASSERT_EQ(views_->GetPane(1), nullptr);
  }
  void TearDown() override {
    if (views_)
      views_->CloseAllPanes();
    app_.reset();
    SetDisplayHooksKW(&previousHooks_);
    MonitorTableZP() = savedTable_;
    HostAppTest::TearDown();
  }

  void Load(const std::string& text) {
    scripts_->LoadScriptText(text.data(), static_cast<int64_t>(text.size()), nullptr, 0,
                             nullptr);
  }
  void Import(const std::string& text) {
    const std::string path = folder_ + "/imported.vwk";
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(scripts_->ImportWorkspace(path.c_str(), 0), 1);
  }
  std::string SaveText() {
    const std::string path = folder_ + "/saved.vwk";
    EXPECT_EQ(scripts_->SaveWorkspace(path.c_str()), 1);
    scripts_->SetScramble(0);  // a save leaves it on; the loads here read plain words
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Runs one record through the manager's reader, as the interpreter hands it over.
  int32_t Read(uint32_t token, const std::string& arguments) {
    ZPChunkReader reader(arguments.data(), static_cast<int64_t>(arguments.size()), nullptr);
    return views_->ReadViewSetup(token, reader);
  }
  // A view without route in `pane`, the pane owning it.
  template <typename View = PlainView>
  View* Show(uint32_t index) {
    ZPViewPane* pane = views_->GetPane(index);
    auto* view = new View();
    pane->SetView(view);
    view->SetContentSize(0, 0, 100, 100);
    return view;
  }
  SetupShownOperator* RootOperator() {
    auto* op = new SetupShownOperator(1, &kind_);
    op->AddReference(nullptr, 0, nullptr);
    return op;
  }

  std::unique_ptr<ZPHostApp> app_;
  ZPScriptManager* scripts_ = nullptr;
  ZPViewManager* views_ = nullptr;
  ZPMonitorTable savedTable_;
  KWDisplayHooks previousHooks_{};
  ShownKind kind_;
};

TEST_F(ViewSetupScriptTest, TwoMonitorsSaveTheirPanesByNumberAndLoadBack) {
  auto* first = Show<SetupOptionsView>(0);
  first->options.stored = {7, 0x10};
  PlainView* second = Show(4);
  second->SetZoom(2.0);
  second->SetPan(12.0, -3.0);
  second->SetLut(3);
  ASSERT_NE(views_->InitDisplayLut(3), nullptr);

  const std::string saved = SaveText();
  const std::filesystem::path golden =
      std::filesystem::path(VANDREL_SOURCE_DIR) / "tests/data/viewer/two_monitors.vwk";
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  EXPECT_EQ(saved, std::string(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()));

  second->SetZoom(1.0);
  second->SetPan(0.0, 0.0);
  second->SetLut(0);
  const int32_t layouts = views_->GetSetupPanesCount();
  Load(saved);
  EXPECT_EQ(views_->GetSetupPanesCount(), layouts + 2);
  // The layouts were made again; the views came back into the panes of their indexes.
  ASSERT_EQ(views_->GetPane(4)->GetView(), second);
  EXPECT_EQ(second->GetZoom(), 2.0);
  double x = 0.0;
  double y = 0.0;
  second->GetPan(&x, &y);
  EXPECT_EQ(x, 12.0);
  EXPECT_EQ(y, -3.0);
  EXPECT_EQ(second->GetLut(), 3);
  ASSERT_EQ(views_->GetPane(0)->GetView(), first);
  EXPECT_EQ(first->options.restored, (std::vector<uint32_t>{7, 0x10}));
  EXPECT_EQ(views_->GetLoadingPane(), nullptr);
}

TEST_F(ViewSetupScriptTest, OptionsLongerThanTheBufferAreNotWritten) {
  auto* view = Show<SetupOptionsView>(0);
  // The buffer holds 4096 words: exactly that many are written, more are not.
  for (uint32_t size : {4096u, 4097u, 20000u}) {
    SCOPED_TRACE(size);
    view->options.stored.assign(size, 0x5A5A5A5Au);
    view->options.capacities.clear();
    const std::string saved = SaveText();
    EXPECT_EQ(view->options.capacities, (std::vector<uint32_t>{4096}));
    EXPECT_EQ(saved.find("ViewOptions 4096 ") != std::string::npos, size == 4096);
    EXPECT_EQ(saved.find("ViewOptions") != std::string::npos, size == 4096);
  }
}

TEST_F(ViewSetupScriptTest, DescriptorViewsAreWrittenWhenPersistentAndComeBack) {
  auto* kept = new KeptViewDesc(0x0000abcdu, true);
  auto* passing = new KeptViewDesc(0x0000abceu, false);
  ZPDescriptorManager* descriptors = app_->GetDescriptorManager();
  ASSERT_NE(descriptors, nullptr);
  descriptors->AddDescriptor(std::unique_ptr<ZPDescriptor>(kept));
  descriptors->AddDescriptor(std::unique_ptr<ZPDescriptor>(passing));
  // Pane 0 stays empty and still takes number 0.
  views_->ShowViewInPane(kept, views_->GetPane(4));
  ASSERT_NE(views_->GetPane(4)->GetView(), nullptr);
  WriterCapture capture;
  views_->WriteScript(capture.writer);
  const std::string written = capture.Text();
  EXPECT_EQ(written.find("SetCurrentView 0"), std::string::npos) << written;
  EXPECT_NE(written.find("SetCurrentView 1\r\nViewDescriptor 0x4b657074 0x0000abcd\r\n"
                         "ViewSettings "),
            std::string::npos)
      << written;

  // A view whose descriptor does not persist writes neither its descriptor nor a route.
  views_->ShowViewInPane(passing, views_->GetPane(0));
  WriterCapture second;
  views_->WriteScript(second.writer);
  const std::string plain = second.Text();
  EXPECT_NE(plain.find("SetCurrentView 0\r\nViewSettings "), std::string::npos) << plain;
  EXPECT_EQ(plain.find("0x0000abce"), std::string::npos) << plain;

  // Read back into the empty pane.
  views_->ShowOperatorInPane(nullptr, views_->GetPane(0), 0, 0, true);
  ASSERT_EQ(views_->GetPane(0)->GetView(), nullptr);
  Load("SetCurrentView 0\r\nViewDescriptor 0x4b657074 0x0000abcd\r\n");
  ZPView* shown = views_->GetPane(0)->GetView();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->GetDescriptor(), kept);
}

TEST_F(ViewSetupScriptTest, ViewSettingsReachTheViewOfTheNumberedPane) {
  // Viewer panes are numbered in index order, counting those without a view: pane 4 is
  // number 1 even while pane 0 is empty.
  PlainView* later = Show(4);
  const std::string script =
      "ScriptInfo 4 0 1\r\n"
      "SetCurrentView 1\r\n"
      "ViewSettings 2 10.5 -3 4 2 on on off on 3 -4 on off on off on 2 10.5 20 0\r\n"
      "SetCurrentView 0\r\n"
      "ViewSettings 3 0 0 0 0 off off off\r\n"
      "SetCurrentView 9\r\n"
      "ViewSettings 3 0 0 0 0 off off off\r\n";
  Load(script);
  EXPECT_EQ(later->GetZoom(), 2.0);
  EXPECT_EQ(later->GetChannelViewMode(), zpChannelViewRed);
  EXPECT_EQ(later->GetGuides()->GetVerticalGuideList(), (std::vector<double>{10.5, 20.0}));

  // Bad values are ignored, good ones kept.
  Load("SetCurrentView 1\r\nViewSettings nan inf 1 99 7 on off on\r\n");
  EXPECT_EQ(later->GetZoom(), 2.0);
  EXPECT_TRUE(later->GetShowSafeZones());
  EXPECT_TRUE(later->GetHideOverlays());
}

TEST_F(ViewSetupScriptTest, AnImportLeavesThePanesButFillsTheLutSlots) {
  PlainView* view = Show(4);
  view->SetLut(1);
  // A load's last pane is forgotten when it ends: nothing after it acts on that pane.
  Load("SetCurrentView 1\r\n");
  EXPECT_EQ(views_->GetLoadingPane(), nullptr);
  const int32_t layouts = views_->GetSetupPanesCount();
  Import("Mon1ViewSetup 3\r\n"
         "Mon2ViewSetup 2\r\n"
         "SetCurrentView 1\r\n"
         "ViewSettings 4 0 0 0 0 off off off\r\n"
         "ViewLut 5\r\n"
         "ViewLUTSettings 2\r\n"
         "ViewLUTMap 4 0 1 2\r\n"
         "ViewLUTSettings 0\r\n"
         "ViewLUTMap 9 0 1 2\r\n");
  EXPECT_EQ(views_->GetSetupPanesCount(), layouts);
  EXPECT_EQ(views_->GetPane(4)->GetView(), view);
  EXPECT_EQ(view->GetZoom(), 1.0);
  EXPECT_EQ(view->GetLut(), 1);
  EXPECT_EQ(views_->GetLoadingPane(), nullptr);
  EXPECT_NE(views_->GetDisplayLut(2), nullptr);
  EXPECT_NE(views_->GetDisplayLut(4), nullptr);
  for (int32_t slot : {1, 3, 5})
    EXPECT_EQ(views_->GetDisplayLut(slot), nullptr) << slot;
}

// The display tables a slot's record gives its views, for 10-bit sources.
std::vector<uint8_t> SlotTables(const ZPViewLut& lut) {
  auto table = std::make_unique<SingleBasicLUT<unsigned short, unsigned char, 1024>>();
  std::vector<uint8_t> tables;
  for (int32_t c = 0; c < 3; ++c) {
    table->Build(*lut.GetParams(), c, 0.0);
    tables.insert(tables.end(), table->table, table->table + 1024);
  }
  return tables;
}

TEST_F(ViewSetupScriptTest, LutRecordsSaveReloadAndSaveAgainUnchanged) {
  ZPViewLut* straight = views_->InitDisplayLut(1);
  const double gamma[3] = {2.2, 1.0, 1.0};
  straight->SetGamma(gamma);
  straight->SetChannel(0, 2.2, 1.0, 0.0);
  straight->Apply(ZPViewLut::kStraight, 255);

  ZPViewLut* film = views_->InitDisplayLut(3);
  const double exposure[3] = {0.25, 0.0, -0.5};
  film->SetExposure(exposure);
  film->SetDataSource(kFilmSourceVideo);
  film->SetPrintFilm(1);
  film->Apply(ZPViewLut::kFilmLook, 255);

  ZPViewLut* imported = views_->InitDisplayLut(5);
  std::vector<uint16_t> curves[3];
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t i = 0; i < 1024; ++i)
      curves[c].push_back(static_cast<uint16_t>((i * (c + 1) / 4) % 256));
  ASSERT_TRUE(imported->SetCurves(curves, 1023));
  imported->SetName("three curves.lut");
  imported->Apply(ZPViewLut::kImported, 1023);

  std::vector<uint8_t> tables[6];
  for (int32_t slot : {1, 3, 5})
    tables[slot] = SlotTables(*views_->GetDisplayLut(slot));
  const std::string first = SaveText();
  EXPECT_NE(first.find("ViewLUTSettings 1 0 2.2 1 1 on"), std::string::npos) << first;
  EXPECT_NE(first.find("ViewLUTSettings 3 1 1 1 1 on 1 1 1 on 0 0 0 on 0.25 0 -0.5 on 1 2 "),
            std::string::npos);
  EXPECT_NE(first.find("ViewLUTMap 5 2 1023 960 "), std::string::npos);

  for (int32_t slot = 1; slot <= ZPViewManager::kDisplayLutSlots; ++slot)
    views_->SetDisplayLut(slot, nullptr);
  Load(first);
  for (int32_t slot : {2, 4})
    EXPECT_EQ(views_->GetDisplayLut(slot), nullptr) << slot;
  for (int32_t slot : {1, 3, 5}) {
    ASSERT_NE(views_->GetDisplayLut(slot), nullptr) << slot;
    EXPECT_EQ(SlotTables(*views_->GetDisplayLut(slot)), tables[slot]) << slot;
  }
  EXPECT_EQ(views_->GetDisplayLut(3)->GetMethod(), ZPViewLut::kFilmLook);
  EXPECT_EQ(views_->GetDisplayLut(5)->GetMethod(), ZPViewLut::kImported);
  EXPECT_STREQ(views_->GetDisplayLut(5)->GetName(), "three curves.lut");
  EXPECT_EQ(SaveText(), first);
}

TEST_F(ViewSetupScriptTest, RecordAnswers) {
  Show(4);
  struct Case {
    uint32_t token;
    const char* arguments;
    int32_t loading;    // the answer while loading
    int32_t importing;  // the answer while importing
  };
  // Read with pane 1 (index 4) as the loading pane where a record needs one.
  const Case cases[] = {
      {kTokMon1ViewSetup, " 7", 1, 0},        // a layout outside 1-6 changes nothing
      {kTokSetCurrentView, " 1", 1, 0},
      {kTokViewSettings, " 1", 1, 0},
      {kTokViewLut, " 2", 1, 0},
      {kTokViewLut, "", 0, 0},
      {kTokViewOptions, " 2 1 2", 1, 0},
      {kTokViewOptions, " 3 1 2", 0, 0},      // a word missing
      {kTokViewOptions, " 4097", 0, 0},       // more than any view keeps
      {kTokViewOptions, "", 0, 0},
      {kTokViewDescriptor, " 0x1 0x2", 1, 0},  // no such descriptor: nothing shown
      {kTokViewOperator, " 1 77 0", 0, 0},    // no route and no root to fall back on
      {kTokViewLUTSettings, " 0", 1, 1},
      {kTokViewLUTMap, " 9 1 2", 1, 1},
      {kTokViewLUTParams, " 5", 1, 1},
      {kTokViewLUTParams, "", 0, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.arguments) + " token " + std::to_string(test.token));
    ASSERT_EQ(Read(kTokSetCurrentView, " 1"), 1);
    EXPECT_EQ(Read(test.token, test.arguments), test.loading);
    scripts_->SetImporting(1);
    EXPECT_EQ(Read(test.token, test.arguments), test.importing);
    scripts_->SetImporting(0);
  }
  EXPECT_EQ(views_->GetPane(4)->GetLut(), 2);
  EXPECT_NE(views_->GetDisplayLut(5), nullptr);
  for (int32_t slot : {1, 2, 3, 4})
    EXPECT_EQ(views_->GetDisplayLut(slot), nullptr) << slot;
}

TEST_F(ViewSetupScriptTest, OptionsGoToTheShownViewOrWaitForTheNextOne) {
  auto* view = Show<SetupOptionsView>(0);
  ASSERT_EQ(Read(kTokSetCurrentView, " 0"), 1);
  EXPECT_EQ(Read(kTokViewOptions, " 3 5 0x6 4294967295"), 1);
  EXPECT_EQ(view->options.restored, (std::vector<uint32_t>{5, 6, 0xFFFFFFFFu}));
  EXPECT_EQ(Read(kTokViewOptions, " 2 1"), 0);
  EXPECT_EQ(view->options.restores, 1);
  // An empty pane keeps them for its next view.
  ASSERT_EQ(Read(kTokSetCurrentView, " 1"), 1);
  EXPECT_EQ(Read(kTokViewOptions, " 1 9"), 1);
  EXPECT_EQ(views_->GetPane(4)->GetView(), nullptr);
}

TEST_F(ViewSetupScriptTest, AnUnreadableRouteShowsTheFirstRootOperator) {
  SetupShownOperator* op = RootOperator();
  Load("SetCurrentView 1\r\nViewOperator 1 999 0\r\n");
  ZPView* view = views_->GetPane(4)->GetView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetOwnerOperator(), op);

  // What a save writes of it comes back to the same operator.
  const std::string saved = SaveText();
  EXPECT_NE(saved.find("ViewOperator 1 1 0\r\n"), std::string::npos) << saved;
}

class ViewSetupWithoutUserInterfaceTest : public HostAppTest {};

TEST_F(ViewSetupWithoutUserInterfaceTest, NoRecordIsRead) {
  // The records are the view manager's commands only where it has a user interface.
  ZPHostApp app("vandrel-test", nullptr, nullptr, 0, 1, 0);
  ZPViewManager* views = app.GetViewManager();
  ASSERT_NE(views, nullptr);
  for (uint32_t token = kTokMon1ViewSetup; token <= kTokViewLUTMap; ++token) {
    ZPChunkReader reader(" 1 1 1", 6, nullptr);
    EXPECT_EQ(views->ReadViewSetup(token, reader), 0) << token;
  }
  EXPECT_EQ(views->GetDisplayLut(1), nullptr);
}

}  // namespace
