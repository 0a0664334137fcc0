// The running application started without a workspace: a composition made with File > New
// Composition and a picture added with Add Layer, the layer's rotation keyed. In the Timeline
// palette's list a double click on the rotation's value opens the numeric entry; what the user
// types there keys the rotation, and 0 or a value that rounds to nothing shows as "0.00°",
// never "-0.00°": in the list, in the entry when it opens again and beside the key pressed in
// the time area. A double click on a key in the time area, with the time bars or the graph
// shown, opens the key's own numeric entry, and what the user types there is the key's value.

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "channels/channel_header.h"
#include "core/preference_manager.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/script_manager.h"
#include "palettes/auto_layout_palette.h"
#include "platform/kwclass/job.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/number_box_qt.h"
#include "platform/ui/palette.h"
#include "tests/app/composite_app_support.h"
#include "tests/app/timeline_row_in_view.h"
#include "tests/support/qt_input.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"
#include "viewer/time_manager.h"

namespace {

constexpr const char* kDegree = "\xC2\xB0";

// The numeric entry a double click opens runs its own loop: a timer answers it from inside,
// keeping the text it opened with, typing `typed` over it and confirming with Return, or
// leaving it with Escape when there is nothing to type.
class EntryAnswer {
 public:
  explicit EntryAnswer(const char* typed) : typed_(typed ? typed : ""), cancel_(typed == nullptr) {
    timer_ = new QTimer(qApp);
    QObject::connect(timer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible() || answered_)
        return;
      auto* field = dialog->findChild<QDoubleSpinBox*>();
      if (field == nullptr)
        return;
      answered_ = true;
      opened_ = field->text().toStdString();
      auto* line = field->findChild<QLineEdit*>();
      QWidget* target = line != nullptr ? static_cast<QWidget*>(line) : field;
      if (cancel_) {
        qt_input::KeyClick(target, Qt::Key_Escape);
        return;
      }
      qt_input::KeyClick(target, Qt::Key_A, Qt::ControlModifier);
      qt_input::TypeText(target, typed_.c_str());
      qt_input::KeyClick(target, Qt::Key_Return);
      // A refused number keeps the entry open with the text and says why; the user leaves.
      if (dialog->isVisible()) {
        refusal_ = FieldRefusalTextQt(field);
        kept_ = field->text().toStdString();
        qt_input::KeyClick(target, Qt::Key_Escape);
      }
    });
    timer_->start(10);
  }
  ~EntryAnswer() { delete timer_; }
  EntryAnswer(const EntryAnswer&) = delete;
  EntryAnswer& operator=(const EntryAnswer&) = delete;

  bool Answered() const { return answered_; }
  const std::string& Opened() const { return opened_; }
  // Empty unless the entry refused what was typed: what it said, and the text it kept.
  const std::string& Refusal() const { return refusal_; }
  const std::string& Kept() const { return kept_; }

 private:
  std::string typed_;
  bool cancel_;
  QPointer<QTimer> timer_;
  bool answered_ = false;
  std::string opened_;
  std::string refusal_;
  std::string kept_;
};

constexpr double kDegreesPerRadian = 57.29577951308232;

class TimelineValueEntryAppTest : public composite_app::CompositeAppTest {
 protected:
  void TearDown() override {
    if (hooked_)
      SetModalHookKW(previousHook_);
    current_ = nullptr;
    composite_app::CompositeAppTest::TearDown();
  }

  void Settle() {
    RedrawTimeline(app_->GetTimeline());
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      RunJobsKW();
    }
  }

  // A new composition with a picture layer whose rotation is keyed at frames 0 (30°) and 10
  // (60°) with Animate on, as the user keys it; the current frame 0 and the rotation's row in
  // view in the Timeline. A failure is fatal: check HasFatalFailure() after the call.
  void KeyedRotationInView() {
    NewComposition();
    ASSERT_FALSE(HasFatalFailure());
    AddPictureLayer("layer.png", 8, 8, [](int32_t, int32_t, uint8_t* p) {
      p[0] = p[1] = p[2] = p[3] = 255;
    });
    ASSERT_FALSE(HasFatalFailure());
    rotation_ = composite_app::ChannelAt(comp_, "~1/~6");
    ASSERT_NE(rotation_, nullptr);
    ZPPreferenceManager* prefs = app_->GetPreferenceManager();
    ASSERT_NE(prefs, nullptr);
    ASSERT_NE(prefs->Animate, nullptr);
    *prefs->Animate = 1;
    NewInsertKeyframe(rotation_, 0, 30.0 / kDegreesPerRadian);
    NewInsertKeyframe(rotation_, 10, 60.0 / kDegreesPerRadian);
    ZPTimeManager* time = app_->GetTimeManager();
    const KWTimeValue start{0.0, time->GetFrameRate()};
    time->SetTime(&start, 0);
    timeline_ = app_->GetTimeline();
    ASSERT_TRUE(RunUntil([&] {
      timeline_->UpdateCurrentFrame();
      return timeline_->GetCurrentFrame() == 0;
    }));
    ShowTimelineRow(views_, timeline_, rotation_,
                    [this](const auto& done) { return RunUntil(done); }, &shown_);
    ASSERT_FALSE(HasFatalFailure());
    Settle();
  }

  // The rotation's key at `frame` in degrees; NaN when there is none.
  double KeyDegrees(int32_t frame) const {
    const ChannelData* key = GetKeyframe(rotation_, frame);
    return key != nullptr ? GetChannelValue(rotation_, frame, 1) * kDegreesPerRadian
                          : std::numeric_limits<double>::quiet_NaN();
  }

  // A click takes the rotation's row in the Timeline's list, a double click on its value
  // opens the entry, and `typed` is typed there (null: Escape leaves it). Answers the text the
  // entry opened with; with `refusal`, what the entry said when it refused the text.
  std::string TypeIntoValue(const char* typed, std::string* refusal = nullptr) {
    EntryAnswer answer(typed);
    ZPFoldEntryListGad* list = shown_.list;
    QWidget* listWidget = qt_input::ItemWidget(list->GetItem());
    EXPECT_NE(listWidget, nullptr);
    if (listWidget == nullptr)
      return {};
    KWCDrawInfo info(list->GetItem());
    ZPFoldEntryListGad::LineInfo line;
    EXPECT_TRUE(list->GetLineInfo(&info, shown_.row, &line, false));
    EXPECT_GT(line.value.width, 0);
    const QPoint at(line.value.left + 2, line.value.top + list->GetRowHeight() / 2);
    qt_input::Click(listWidget, at);
    Settle();
    qt_input::DoubleClick(listWidget, at);
    Settle();
    EXPECT_TRUE(answer.Answered()) << "no entry opened on the value";
    if (refusal != nullptr) {
      *refusal = answer.Refusal();
    } else {
      EXPECT_EQ(answer.Refusal(), "") << "kept " << answer.Kept();
    }
    return answer.Opened();
  }

  // `typed` and Return in the rotation's readout beside its slider in the Layer palette;
  // answers the readout, null when it is not shown.
  QLineEdit* TypeIntoReadout(const char* typed) {
    constexpr uint32_t kLayerPalette = 1;
    auto* rotationChannel = dynamic_cast<ZPChannel*>(ZPChannelBase::FromHeader(rotation_));
    EXPECT_NE(rotationChannel, nullptr);
    QSlider* track = nullptr;
    EXPECT_TRUE(RunUntil([&] {
      auto* layer = dynamic_cast<ZPAutoLayoutPalette*>(comp_->FindPalette(kLayerPalette));
      ZPAutoLayoutPalette::LayoutItem* item =
          layer && layer->GetPalette() && rotationChannel ? layer->FindItem(*rotationChannel)
                                                          : nullptr;
      track = item && item->GetGadget() ? qt_input::ItemWidget<QSlider>(item->GetGadget())
                                        : nullptr;
      return track != nullptr && track->isVisible();
    }));
    if (track == nullptr)
      return nullptr;
    auto* readout = track->parentWidget()->findChild<QLineEdit*>(
        track->objectName() + QStringLiteral(".value"), Qt::FindDirectChildrenOnly);
    EXPECT_NE(readout, nullptr);
    if (readout == nullptr)
      return nullptr;
    readout->window()->activateWindow();
    QApplication::processEvents();
    QTest::mouseClick(readout, Qt::LeftButton, {}, qt_input::Middle(readout));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), readout);
    qt_input::TypeText(readout, typed);
    qt_input::KeyClick(readout, Qt::Key_Return);
    Settle();
    return readout;
  }

  // The entry a double click on a key opens is one of the application's dialogs: while the
  // hook is in, the user answers each one by typing `typed` over its number and pressing
  // Return; what it opened with is kept.
  void AnswerKeyEntries(const char* typed) {
    typed_ = typed;
    opened_.clear();
    answered_ = 0;
    if (!hooked_) {
      current_ = this;
      previousHook_ = SetModalHookKW([](KWCPalette* palette) { current_->InKeyEntry(palette); });
      hooked_ = true;
    }
  }

 public:
  void InKeyEntry(KWCPalette* palette) {
    ++answered_;
    KWPalette* window = palette != nullptr ? palette->GetPalette() : nullptr;
    ASSERT_NE(window, nullptr);
    QDoubleSpinBox* field = nullptr;
    for (const auto& item : window->GetItems())
      if (field == nullptr && item->kind == kKWItemReal)
        field = qt_input::ItemWidget<QDoubleSpinBox>(item.get());
    ASSERT_NE(field, nullptr) << "the dialog has no number to type";
    opened_ = field->text().toStdString();
    ASSERT_TRUE(qt_input::TypeKey(field, Qt::Key_A, Qt::ControlModifier));
    ASSERT_TRUE(qt_input::TypeInto(field, typed_.c_str()));
    const QPointer<QDoubleSpinBox> typedInto = field;
    ASSERT_TRUE(qt_input::TypeKey(field, Qt::Key_Return));
    // A refused number keeps the entry open and says why; the user leaves it. A number taken
    // closes the entry, which may take its field along at once.
    keyRefusal_ = typedInto ? FieldRefusalTextQt(typedInto) : std::string();
    if (!keyRefusal_.empty()) {
      ASSERT_TRUE(qt_input::TypeKey(typedInto, Qt::Key_Escape));
    }
  }

 protected:
  ChannelHeader* rotation_ = nullptr;
  Timeline* timeline_ = nullptr;
  TimelineRowInView shown_;
  std::string typed_;
  std::string opened_;
  std::string keyRefusal_;
  int32_t answered_ = 0;
  bool hooked_ = false;
  KWModalHook previousHook_ = nullptr;
  static inline TimelineValueEntryAppTest* current_ = nullptr;
};

TEST_F(TimelineValueEntryAppTest, ARotationTypedAsZeroShowsWithoutAMinus) {
  KeyedRotationInView();
  ASSERT_FALSE(HasFatalFailure());
  ChannelHeader* rotation = rotation_;
  Timeline* timeline = timeline_;
  const TimelineRowInView& shown = shown_;
  ZPFoldEntryListGad* list = shown.list;
  EXPECT_EQ(list->GetValueText(shown.row), std::string("  30.00") + kDegree);

  struct Case {
    const char* typed;
    bool inReadout;
  } cases[] = {{"0", false}, {"-0.001", false}, {"-0.004", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TypeIntoValue("30");
    ASSERT_EQ(list->GetValueText(shown.row), std::string("  30.00") + kDegree);
    if (c.inReadout)
      TypeIntoReadout(c.typed);
    else
      TypeIntoValue(c.typed);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(GetKeyframe(rotation, 0), nullptr);
    EXPECT_NEAR(GetChannelValue(rotation, 0, 1) * kDegreesPerRadian, 0.0, 0.005);
    EXPECT_EQ(list->GetValueText(shown.row), std::string("  0.00") + kDegree);

    // The key at frame 0 pressed in the time area and held: the text beside it is its frame
    // and value.
    QWidget* timeWidget = qt_input::ItemWidget(shown.gadget->GetItem());
    ASSERT_NE(timeWidget, nullptr);
    const QPoint key(timeline->leftMargin + frame_to_pixel_rounded(timeline, 0),
                     timeline->topMargin + shown.visibleRow * timeline->rowHeight +
                         kTLKeyLineOffset);
    qt_input::Press(timeWidget, key);
    qt_input::MoveHeld(timeWidget, key + QPoint(0, 1));
    const std::string feedback = shown.gadget->FeedbackText(kTLHitKey);
    qt_input::Release(timeWidget, key + QPoint(0, 1));
    Settle();
    EXPECT_NE(feedback.find(",0.00)"), std::string::npos) << feedback;
    EXPECT_EQ(feedback.find('-'), std::string::npos) << feedback;

    // The entry opened again shows what the list shows; Escape leaves it.
    EXPECT_EQ(TypeIntoValue(nullptr), "0.00 \xC2\xB0");
    EXPECT_EQ(list->GetValueText(shown.row), std::string("  0.00") + kDegree);
  }
}

// A double click on a key in the time area opens the entry on the key's value, with the time
// bars shown and with the graph; what the user types there is the key's value.
TEST_F(TimelineValueEntryAppTest, ADoubleClickOnAKeyInTheTimeAreaOpensItsValueEntry) {
  KeyedRotationInView();
  ASSERT_FALSE(HasFatalFailure());
  QWidget* timeWidget = qt_input::ItemWidget(shown_.gadget->GetItem());
  ASSERT_NE(timeWidget, nullptr);
  const auto doubleClickTyping = [&](QPoint at, const char* typed) {
    AnswerKeyEntries(typed);
    qt_input::DoubleClick(timeWidget, at);
    Settle();
    EXPECT_EQ(answered_, 1) << "no entry opened on the key";
    return opened_;
  };

  // The time bars: the key at frame 10 on the rotation's row.
  const QPoint bar(frame_to_pixel_rounded(timeline_, 10),
                   shown_.visibleRow * timeline_->rowHeight + kTLKeyLineOffset);
  ChannelData* hit = nullptr;
  ASSERT_EQ(TLBarHitTest(timeline_, bar.x(), bar.y(), 0, nullptr, &hit, nullptr), kTLHitKey);
  ASSERT_EQ(hit, GetKeyframe(rotation_, 10));
  const QPoint margins(timeline_->leftMargin, timeline_->topMargin);
  EXPECT_EQ(doubleClickTyping(bar + margins, "45"), "60.00");
  EXPECT_NEAR(KeyDegrees(10), 45.0, 0.005);
  EXPECT_NEAR(KeyDegrees(0), 30.0, 0.005);

  // The graph of the selected rotation: the same key where its curve draws it.
  shown_.rows->DeselectAll(false);
  shown_.rows->SelectEntry(shown_.row, false, false);
  timeline_->SetGraphView(1);
  Settle();
  std::optional<QPoint> graph;
  for (const auto& record : timeline_->graphKeyList)
    if (record->channel == rotation_ && record->key == GetKeyframe(rotation_, 10) &&
        (record->flags & GraphKeyRecord::kKeyDrawn))
      graph = QPoint(record->keyX, static_cast<int32_t>(std::lround(record->keyY)));
  ASSERT_TRUE(graph) << "the graph draws no key at frame 10";
  hit = nullptr;
  ASSERT_EQ(TLGraphHitTest(timeline_, graph->x(), graph->y(), nullptr, &hit, nullptr, nullptr),
            kTLHitKey);
  ASSERT_EQ(hit, GetKeyframe(rotation_, 10));
  EXPECT_EQ(doubleClickTyping(*graph + margins, "15"), "45.00");
  EXPECT_NEAR(KeyDegrees(10), 15.0, 0.005);
  EXPECT_NEAR(KeyDegrees(0), 30.0, 0.005);
  timeline_->SetGraphView(0);
}

// The application as a German user's session starts it. Numbers show with a decimal comma in
// the Timeline's list, its value entry, a key's entry and the Layer palette's readout, and a
// number typed with either mark is read as the user meant it. A point before three digits,
// which German writes for thousands and others for decimals, is refused with a message rather
// than taken as a thousand (the entry before took "1.8" as 18).
class TimelineValueEntryGermanAppTest : public TimelineValueEntryAppTest {
 protected:
  void BeforeStart(std::vector<std::string>* arguments) override {
    Remember("LANG", "de_DE.UTF-8");
    Remember("LC_ALL", "de_DE.UTF-8");
    TimelineValueEntryAppTest::BeforeStart(arguments);
  }
};

TEST_F(TimelineValueEntryGermanAppTest, NumbersAreReadAsTypedWithEitherMark) {
  KeyedRotationInView();
  ASSERT_FALSE(HasFatalFailure());
  ZPFoldEntryListGad* list = shown_.list;
  const auto listed = [&] { return list->GetValueText(shown_.row); };
  EXPECT_EQ(listed(), std::string("  30,00") + kDegree);

  // The list's value entry.
  struct Case {
    const char* typed;
    double degrees;  // NaN: refused, the value stays
    const char* listed;
  } cases[] = {
      {"1.8", 1.8, "  1,80"},
      {"-0,25", -0.25, "  -0,25"},
      {"1.000,5", 1000.5, "  1000,50"},
      {"1,000.5", 1000.5, "  1000,50"},
      {"2e1", 20.0, "  20,00"},
      {"2.500", std::nan(""), "  20,00"},
      {"zwei", std::nan(""), "  20,00"},
  };
  std::string opened = "30,00 " + std::string(kDegree);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string refusal;
    EXPECT_EQ(TypeIntoValue(c.typed, &refusal), opened);
    if (std::isnan(c.degrees)) {
      EXPECT_NE(refusal.find(c.typed), std::string::npos) << refusal;
      EXPECT_NEAR(KeyDegrees(0), 20.0, 0.005);
    } else {
      EXPECT_EQ(refusal, "");
      EXPECT_NEAR(KeyDegrees(0), c.degrees, 0.005);
    }
    EXPECT_EQ(listed(), c.listed + std::string(kDegree));
    opened = std::string(c.listed).substr(2) + " " + kDegree;
  }
  // Both readings of the refused "2.500" are offered.
  std::string refusal;
  TypeIntoValue("2.500", &refusal);
  EXPECT_NE(refusal.find("2,500"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("2500"), std::string::npos) << refusal;

  // The entry of the key at frame 10, a dialog of the application's own fields.
  QWidget* timeWidget = qt_input::ItemWidget(shown_.gadget->GetItem());
  ASSERT_NE(timeWidget, nullptr);
  const QPoint bar(timeline_->leftMargin + frame_to_pixel_rounded(timeline_, 10),
                   timeline_->topMargin + shown_.visibleRow * timeline_->rowHeight +
                       kTLKeyLineOffset);
  for (const auto& [typed, degrees, shown, refused] :
       {std::tuple{"45.5", 45.5, "60,00", false}, std::tuple{"12,25", 12.25, "45,50", false},
        std::tuple{"7.000", 12.25, "12,25", true}}) {
    AnswerKeyEntries(typed);
    qt_input::DoubleClick(timeWidget, bar);
    Settle();
    EXPECT_EQ(answered_, 1) << "no entry opened on the key";
    EXPECT_EQ(opened_, shown);
    EXPECT_NEAR(KeyDegrees(10), degrees, 0.005) << typed;
    EXPECT_EQ(keyRefusal_.find(typed) != std::string::npos, refused) << keyRefusal_;
  }

  // The readout beside the rotation's slider: a refused number changes nothing, and the
  // readout says why.
  QLineEdit* readout = TypeIntoReadout("1.000");
  ASSERT_NE(readout, nullptr);
  EXPECT_NE(FieldRefusalTextQt(readout).find("1.000"), std::string::npos);
  EXPECT_NEAR(KeyDegrees(0), 20.0, 0.005);
  TypeIntoReadout("-12.0");
  EXPECT_EQ(FieldRefusalTextQt(readout), "");
  EXPECT_NEAR(KeyDegrees(0), -12.0, 0.005);
  EXPECT_EQ(listed(), std::string("  -12,00") + kDegree);

  // What goes to disk stays in the C locale: the key's -12 degrees in radians with a point.
  const std::string workspace = folder_ + "/german.vwk";
  ASSERT_EQ(app_->GetScriptManager()->SaveWorkspace(workspace.c_str()), 1);
  std::ifstream file(workspace);
  const std::string saved{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_NE(saved.find("-0.2094395"), std::string::npos);
  EXPECT_EQ(saved.find("0,2094395"), std::string::npos);
}

}  // namespace
