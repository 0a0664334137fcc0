// Every monitor's copy of a family answers the family's palette id, class name and container
// kind, with its own class identity and window name.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "app/host_app.h"
#include "core/preference_manager.h"
#include "palettes/monitor_palettes.h"
#include "tests/support/host_app_fixture.h"
#include "viewer/monitor_table.h"
#include "viewer/view_manager.h"

namespace {

// One row of the expectations: the first three fields are shared by a family's four copies, while
// id and name differ from copy to copy.
struct VariantCase {
  const char* family;
  uint32_t paletteId;
  int32_t kind;
  ZPClassID id;
  const char* name;
  std::unique_ptr<ZPViewPalette> (*make)();
};

// Gives every copy's constructor the same signature, so that a plain function pointer in the table
// can stand for the type.
template <class T>
std::unique_ptr<ZPViewPalette> VariantsMake() {
  return std::make_unique<T>();
}

class MonitorPaletteVariantsTest : public HostAppTest {};

TEST_F(MonitorPaletteVariantsTest, EveryCopyHasItsOwnIdentityAndTheFamilysPlace) {
  // The application loads the string table the window names come from.
  ZPHostApp app("vandrel-test", nullptr, nullptr, 0, 1, 0);
  const VariantCase cases[] = {
      {"ZPFrameControlsPalette", 10002, 4, {0x25ea14aeu, 0x7fec7904u}, "Frame Controls",
       &VariantsMake<ZPFrameControlsPalette1>},
      {"ZPFrameControlsPalette", 10002, 4, {0x14895af2u, 0x5cbb21c5u}, "Frame Controls 2",
       &VariantsMake<ZPFrameControlsPalette2>},
      {"ZPFrameControlsPalette", 10002, 4, {0x2d0d13f7u, 0x4595589eu}, "Frame Controls 3",
       &VariantsMake<ZPFrameControlsPalette3>},
      {"ZPFrameControlsPalette", 10002, 4, {0x44930214u, 0x6b716bacu}, "Frame Controls 4",
       &VariantsMake<ZPFrameControlsPalette4>},
      {"ZPViewControlsPalette", 10008, 12, {0x5be5506bu, 0x34ca1ec6u}, "View Controls",
       &VariantsMake<ZPViewControlsPalette1>},
      {"ZPViewControlsPalette", 10008, 12, {0x73027efcu, 0x21a171eau}, "View Controls 2",
       &VariantsMake<ZPViewControlsPalette2>},
      {"ZPViewControlsPalette", 10008, 12, {0x24a4265du, 0x4314217cu}, "View Controls 3",
       &VariantsMake<ZPViewControlsPalette3>},
      {"ZPViewControlsPalette", 10008, 12, {0x3e8d3fdau, 0x62285e0au}, "View Controls 4",
       &VariantsMake<ZPViewControlsPalette4>},
      {"ZPQualityControlsPalette", 10009, 14, {0x6a991161u, 0x1f203ac9u}, "Quality Controls",
       &VariantsMake<ZPQualityControlsPalette1>},
      {"ZPQualityControlsPalette", 10009, 14, {0x02b834d6u, 0x14bd0fb7u}, "Quality Controls 2",
       &VariantsMake<ZPQualityControlsPalette2>},
      {"ZPQualityControlsPalette", 10009, 14, {0x49a10f81u, 0x551901dau}, "Quality Controls 3",
       &VariantsMake<ZPQualityControlsPalette3>},
      {"ZPQualityControlsPalette", 10009, 14, {0x6b475d9eu, 0x09965fe1u}, "Quality Controls 4",
       &VariantsMake<ZPQualityControlsPalette4>},
  };
  for (const VariantCase& c : cases) {
    // The window name tells the rows apart in a failure message; the family name would fit four of
    // them.
    SCOPED_TRACE(c.name);
    std::unique_ptr<ZPViewPalette> palette = c.make();
    EXPECT_STREQ(palette->ClassName(), c.family);
    EXPECT_EQ(palette->GetID(), c.paletteId);
    EXPECT_EQ(palette->GetScreenPlacement().kind, c.kind);
    EXPECT_EQ(palette->ClassID(), c.id);
    EXPECT_STREQ(palette->GetName(), c.name);
  }
  // The frame controls family itself keeps an identity of its own.
  EXPECT_EQ(ZPFrameControlsPalette().ClassID(), ZPClassID(0x1af36b9du, 0x59d10ccfu));
}

// The monitor comes from the slot the palette sits in, not from the number in its class name:
// ZPViewControlsPalette3 answers 0 until it is put in a slot.
TEST_F(MonitorPaletteVariantsTest, AViewControlsCopyServesTheMonitorOfItsSlot) {
  ZPHostApp app("vandrel-test", nullptr, nullptr, 0, 1, 0);
  ZPViewManager* views = app.GetViewManager();
  ASSERT_NE(views, nullptr);
  ZPViewControlsPalette3 third;
  ZPViewControlsPalette1 first;
  EXPECT_EQ(third.GetMonitorIndex(), 0);  // in no slot: the first monitor's
  // Slots count from 0, so slot 2 belongs to the third monitor.
  views->SetMonitorPalette(kPaletteViewControls, 2, &third);
  EXPECT_EQ(third.GetMonitorIndex(), 2);
  EXPECT_EQ(first.GetMonitorIndex(), 0);
  // The palette is a local declared after the application and is destroyed before it, so the slot
  // is emptied first; otherwise the view manager would keep a pointer to a dead object.
  views->SetMonitorPalette(kPaletteViewControls, 2, nullptr);
}

// The view manager makes monitor n's copy of each family only when "Monitors" counts n.
TEST_F(MonitorPaletteVariantsTest, OneCopyPerCountedMonitor) {
  // MonitorTableZP gives access to a table that outlives the test, so a copy is kept here and
  // written back at the end for the tests that follow.
  const ZPMonitorTable saved = MonitorTableZP();
  ZPHostApp app("vandrel-test", nullptr, nullptr, 1, 1, 0);
  ZPPreferenceManager* prefs = app.GetPreferenceManager();
  ASSERT_NE(prefs, nullptr);
  // A stored 0 still gives one copy, the same as 1.
  const struct {
    uint32_t monitors;
    int32_t copies;
  } cases[] = {{0, 1}, {1, 1}, {3, 3}};
  for (const auto& c : cases) {
    *prefs->Monitors = c.monitors;
    // A new manager is built in each round, after the setting is written, because the copies are
    // made according to the count it finds.
    ZPViewManager views;
    for (int32_t kind : {kPaletteFrameControls, kPaletteViewControls, kPaletteQualityControls})
      for (int32_t monitor = 0; monitor < 4; ++monitor) {
        ZPViewPalette* copy = views.GetMonitorPalette(kind, monitor);
        SCOPED_TRACE(testing::Message() << "Monitors " << c.monitors << ", kind " << kind
                                        << ", monitor " << monitor);
        // Checks presence and absence at once: with a count of 3, monitors 0 to 2 must have a copy
        // and monitor 3 must have none.
        ASSERT_EQ(copy != nullptr, monitor < c.copies);
        if (copy) {
          // Variants count from 1 and monitors from 0, hence the + 1. The cast relies on the
          // copies of these three families deriving from ZPMonitorPalette.
          EXPECT_EQ(static_cast<ZPMonitorPalette*>(copy)->GetVariant(), monitor + 1);
        }
      }
  }
  MonitorTableZP() = saved;
}

}  // namespace
