// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keycode_pool.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/event_loop.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Tests how a pool shares spare keycodes among keysyms and how its queue types characters that may
// have to wait. The first three tests pass explicit time points to the pool and use a type head
// that asks for no wait, so no clock runs. The queue tests put the pool on a virtual event loop,
// where the type head appends to a string, asks for a wait or reports a stall. There, enqueue,
// resume, drain and the advancing clock are what move characters along.
constexpr KeycodePool::Options kOptions{.rebindGuard = 50ms, .remapSpacing = 30ms};

// Zero means typed with no wait. The tests using this type head put nothing in the queue.
KeycodePool::TypeHead noTyping() {
  return [](Keysym) { return Duration::zero(); };
}

// Binds `keysym` where the pool says, as a keyboard does, and presses it at `now`.
std::uint32_t bindAndPress(KeycodePool& pool, Keysym keysym, TimePoint now) {
  // A keysym that is already bound needs no remap, so no wait applies. The press still has to be
  // recorded, since it makes the keycode the most recently used.
  if (auto code = pool.find(keysym)) {
    pool.pressed(*code, now);
    return *code;
  }
  const auto choice = pool.choose(now);
  EXPECT_TRUE(choice);
  // Callers must space their calls beyond the guard and the spacing, or this check fails.
  EXPECT_EQ(choice->wait, Duration::zero());
  pool.bind(choice->keycode, keysym);
  pool.remapped(now);
  pool.pressed(choice->keycode, now);
  return choice->keycode;
}

TEST(KeycodePoolTest, AKeysymKeepsItsKeycodeAndTheOneUsedLongestAgoIsRebound) {
  KeycodePool pool(kOptions, noTyping());
  for (std::uint32_t code : {40u, 41u, 42u}) pool.addKeycode(code);
  pool.addKeycode(41);  // no second slot for the same keycode
  ASSERT_EQ(pool.slots().size(), 3u);
  TimePoint now = TimePoint{} + 1h;
  // Steps of 100 ms exceed both the 50 ms guard and the 30 ms spacing, so each rebind may happen
  // at once.
  auto step = [&] { return now += 100ms; };
  // Empty keycodes first, in the order they were added.
  EXPECT_EQ(bindAndPress(pool, 'a', step()), 40u);
  EXPECT_EQ(bindAndPress(pool, 'b', step()), 41u);
  EXPECT_EQ(bindAndPress(pool, 'a', step()), 40u);
  EXPECT_EQ(bindAndPress(pool, 'c', step()), 42u);
  // Full: 'b' is the one used longest ago.
  EXPECT_EQ(bindAndPress(pool, 'd', step()), 41u);
  EXPECT_EQ(pool.find('b'), std::nullopt);
  EXPECT_EQ(pool.find('a'), std::optional<std::uint32_t>(40u));
  EXPECT_EQ(bindAndPress(pool, 'a', step()), 40u);
  // 'c' was last pressed at step 4, 'd' at step 5 and 'a' at step 6, so the keycode of 'c' goes
  // next.
  EXPECT_EQ(bindAndPress(pool, 'e', step()), 42u);
}

TEST(KeycodePoolTest, APairHasItsCapitalOnTheSecondLevelUntilTheKeycodeIsRebound) {
  KeycodePool pool(kOptions, noTyping());
  pool.addKeycode(40);
  pool.bind(40, 'b', 'B');
  EXPECT_EQ(pool.find('b'), std::optional<std::uint32_t>(40u));
  EXPECT_EQ(pool.find('B'), std::nullopt);
  EXPECT_EQ(pool.findShifted('B'), std::optional<std::uint32_t>(40u));
  EXPECT_EQ(pool.findShifted('b'), std::nullopt);
  // Binding without a second keysym must also clear the old capital, or 'B' would still be found
  // on a key that now types 'c'.
  pool.bind(40, 'c');
  EXPECT_EQ(pool.findShifted('B'), std::nullopt);
  pool.bind(40, 'd', 'D');
  pool.bind(40, 0);
  EXPECT_EQ(pool.findShifted('D'), std::nullopt);
  EXPECT_EQ(pool.slotOf(40)->shifted, 0u);
}

TEST(KeycodePoolTest, ARebindWaitsForTheKeycodesGuardAndTheSpacingOfRemaps) {
  KeycodePool pool(kOptions, noTyping());
  pool.addKeycode(40);
  EXPECT_EQ(pool.choose(TimePoint{} + 1h)->wait, Duration::zero());
  const TimePoint pressed = TimePoint{} + 1h;
  bindAndPress(pool, 'a', pressed);
  struct Case {
    Duration after;
    Duration wait;
  };
  // The guard (50 ms from the press) outlasts the spacing (30 ms from the remap).
  for (const Case& c :
       {Case{0ms, 50ms}, Case{20ms, 30ms}, Case{49ms, 1ms}, Case{50ms, 0ms}, Case{200ms, 0ms}}) {
    // The longer remaining wait counts: at 20 ms the guard has 30 ms left and the spacing 10 ms,
    // so the answer is 30 ms.
    EXPECT_EQ(pool.choose(pressed + c.after)->wait, c.wait) << c.after.count();
  }
  // An empty keycode waits only for the spacing.
  pool.addKeycode(41);
  // At 10 ms keycode 40 is guarded for another 40 ms, while the empty 41 needs just the 20 ms left
  // of the spacing.
  EXPECT_EQ(pool.choose(pressed + 10ms)->keycode, 41u);
  EXPECT_EQ(pool.choose(pressed + 10ms)->wait, 20ms);
  EXPECT_EQ(pool.untilRemap(pressed + 40ms), Duration::zero());
  KeycodePool empty(kOptions, noTyping());
  EXPECT_FALSE(empty.choose(pressed));
}

// Types into a string: the characters listed in `waits` ask once for that wait first.
class QueueTest : public ::testing::Test {
 protected:
  QueueTest() { setRunLoop(&loop); }
  ~QueueTest() override { setRunLoop(nullptr); }

  engine::EventLoop loop{engine::EventLoop::ClockKind::Virtual};
  std::string typed;
  std::map<Keysym, Duration> waits;
  bool stalled = false;
  // Declared last because the type head uses the members above: they are built before the pool and
  // destroyed after it.
  KeycodePool pool{kOptions, [this](Keysym keysym) {
                     if (stalled) return KeycodePool::kStalled;
                     if (auto wait = waits.find(keysym); wait != waits.end()) {
                       const Duration d = wait->second;
                       // Forgetting the wait lets the next attempt type the character; otherwise
                       // it would ask again each time.
                       waits.erase(wait);
                       return d;
                     }
                     typed += static_cast<char>(keysym);
                     return Duration::zero();
                   }};

  void enqueue(const std::string& text) {
    const std::vector<Keysym> keysyms(text.begin(), text.end());
    pool.enqueue(keysyms);
  }
};

TEST_F(QueueTest, ACharacterThatMustWaitHoldsBackThoseAfterItInOrder) {
  waits['b'] = 40ms;
  enqueue("ab");
  enqueue("c");
  EXPECT_EQ(typed, "a");
  EXPECT_TRUE(pool.hasPending());
  loop.advance(39ms);
  EXPECT_EQ(typed, "a");
  loop.advance(1ms);
  EXPECT_EQ(typed, "abc");
  EXPECT_FALSE(pool.hasPending());
}

TEST_F(QueueTest, AStallLastsUntilResumeAndResumeEndsAWaitEarly) {
  stalled = true;
  enqueue("xy");
  loop.advance(1s);
  EXPECT_EQ(typed, "");
  stalled = false;
  waits['y'] = 500ms;
  pool.resume();
  EXPECT_EQ(typed, "x");
  // The first attempt at 'y' used up its 500 ms entry, so this retry types it without the clock
  // moving.
  pool.resume();
  EXPECT_EQ(typed, "xy");
  bool idle = false;
  pool.setOnIdle([&] { idle = true; });
  enqueue("z");
  EXPECT_EQ(typed, "xyz");
  EXPECT_TRUE(idle);
}

TEST_F(QueueTest, DrainTypesEverythingLeftAndGivesUpAStall) {
  waits['b'] = 2ms;
  enqueue("ab");
  pool.drain(1ms);
  EXPECT_EQ(typed, "ab");
  stalled = true;
  enqueue("c");
  // The type head is still stalled, so 'c' cannot be typed and drain has to drop it to empty the
  // queue.
  pool.drain(1ms);
  EXPECT_FALSE(pool.hasPending());
}

}  // namespace
}  // namespace platform
