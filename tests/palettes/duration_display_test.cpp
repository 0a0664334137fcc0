/*
 * Checks what a time display shows and when it asks to be drawn. A duration display counts the end
 * frame in, a current-time display shows the frame itself, and Update answers true when the shown
 * value or units changed or a redraw is forced.
 */
#include "palettes/duration_display.h"

#include <gtest/gtest.h>

#include "app/host_app.h"
#include "core/preference_manager.h"
#include "platform/kw/timecode.h"
#include "tests/support/host_app_fixture.h"

namespace {

class DurationDisplayTest : public HostAppTest {};

TEST_F(DurationDisplayTest, ShowsTheEndPlusOneAndSkipsUnchangedUpdates) {
  ZPHostApp app("vandrel-test", nullptr, nullptr, 0, 1, 0);
  ZPPreferenceManager* prefs = app.GetPreferenceManager();
  ASSERT_NE(prefs, nullptr);
  *prefs->TimeUnits = kTimeUnitsFrames;
  ZPDurationDisplay duration(true);
  // The first update always has something to draw, and an end of 47 reads 48.
  EXPECT_TRUE(duration.Update(47.0, 30.0, 24.0, kTimeUnitsFrames, false));
  EXPECT_EQ(duration.GetText(), "48");
  // The current time does not matter to a duration; nothing changed, nothing to draw.
  EXPECT_FALSE(duration.Update(47.0, 12.0, 24.0, kTimeUnitsFrames, false));
  // Same values as before, so only the last argument makes this true.
  EXPECT_TRUE(duration.Update(47.0, 12.0, 24.0, kTimeUnitsFrames, true));
  // A change of units draws again in the new units.
  *prefs->TimeUnits = kTimeUnitsTimecode;
  EXPECT_TRUE(duration.Update(47.0, 12.0, 24.0, kTimeUnitsTimecode, false));
  EXPECT_NE(duration.GetText(), "48");

  ZPDurationDisplay current(false);
  *prefs->TimeUnits = kTimeUnitsFrames;
  // Without the duration mode nothing is added: 12 stays 12.
  EXPECT_TRUE(current.Update(47.0, 12.0, 24.0, kTimeUnitsFrames, false));
  EXPECT_EQ(current.GetText(), "12");
  EXPECT_TRUE(current.Update(47.0, 13.0, 24.0, kTimeUnitsFrames, false));
  EXPECT_EQ(current.GetText(), "13");
}

}  // namespace
