/*
 * Checks how long the two pauses sleep and when the screen is shown around them. Each case builds
 * a fake clock, a display that logs its frames against that clock, and a console on top of both,
 * then runs one pause and compares the time slept.
 */
#include "support/delay.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/console_kit.h"
#include "testkit/fakes.h"

namespace merix::support {
namespace {

// Records when frames were offered and whether they were forced.
class FrameLog : public testing::FakeDisplay {
 public:
  explicit FrameLog(testing::FakeClock& clock) : clock_(clock) {}
  struct Frame {
    std::int64_t atMs;
    bool forced;
  };
  std::vector<Frame> frames;
  // Keeps only the time and the force flag; the cells and their size do not matter here.
  void Present(const std::uint8_t*, int, int, bool, bool force) override {
    frames.push_back({clock_.steadyMs, force});
  }

 private:
  // Held by reference, so the clock must be declared before the display and outlive it.
  testing::FakeClock& clock_;
};

TEST(Delay, PausesForAPersonAreSkippedWithoutOneErrorPausesAlwaysWait) {
  struct Case {
    const char* label;
    bool interactive;
    bool errorPause;
    std::int32_t ms;
    std::int64_t slept;
  } cases[] = {
      {"DelayMs without a person watching", false, false, 2000, 0},
      {"DelayMs on a terminal", true, false, 2000, 2000},
      {"DelayMs of nothing", true, false, 0, 0},
      {"ErrorPause without a person watching", false, true, 3000, 3000},
      {"ErrorPause on a terminal", true, true, 3000, 3000},
  };
  for (const Case& c : cases) {
    testing::FakeClock clock;
    FrameLog display(clock);
    display.interactive = c.interactive;
    console::ConsoleKit kit(display, clock);
    if (c.errorPause) {
      ErrorPause(kit, clock, c.ms);
    } else {
      DelayMs(kit, c.ms);
    }
    EXPECT_EQ(clock.sleptMs, c.slept) << c.label;
    if (c.slept > 0) {
      // The screen is shown before the wait, and kept up during it.
      ASSERT_FALSE(display.frames.empty()) << c.label;
      // The ASSERT above leaves the test on an empty list, where front() would be undefined.
      EXPECT_TRUE(display.frames.front().forced) << c.label;
      EXPECT_EQ(display.frames.front().atMs, 0) << c.label;
      // One frame before the wait and one after it would not be enough.
      EXPECT_GT(display.frames.size(), 2u) << c.label;
    }
  }
}

}  // namespace
}  // namespace merix::support
