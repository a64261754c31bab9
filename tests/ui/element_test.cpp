// SPDX-License-Identifier: GPL-3.0-or-later
// State objects across rebuilds: kept while the same view type stays at a place, dropped
// when it leaves, and harmless to poke once dropped.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/debug_log.h"

#include "tests/ui/ui_test_support.h"

namespace engine::testing {
namespace {

// A stateful view that counts its state objects' starts, builds and disposals.
struct Counts {
  int starts = 0;
  int builds = 0;
  int disposals = 0;
};

// The counts are shared with the test, so they can still be read after the views and states that
// raised them are gone.
class Probe : public StatefulView {
 public:
  Probe(std::shared_ptr<Counts> counts, std::string label)
      : counts(std::move(counts)), label(std::move(label)) {}
  std::unique_ptr<StateBase> createState() const override;
  std::shared_ptr<Counts> counts;
  std::string label;
};

class ProbeState : public State<Probe> {
 public:
  void initState() override { ++view().counts->starts; }
  void dispose() override { ++view().counts->disposals; }
  ViewPtr build() override {
    ++view().counts->builds;
    // The text joins the label, which comes from the view, with the taps, which live in the state.
    // A rebuild may change the first and must keep the second.
    return Text(view().label + ":" + std::to_string(taps));
  }
  int taps = 0;
};

std::unique_ptr<StateBase> Probe::createState() const {
  return std::make_unique<ProbeState>();
}

// A stateful parent whose build is chosen by the test.
class Host : public StatefulView {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

// The tests replace `content` to change the tree below a root that itself stays in place.
class HostState : public State<Host> {
 public:
  ViewPtr build() override { return content(); }
  std::function<ViewPtr()> content = [] { return Text("start"); };
};

std::unique_ptr<StateBase> Host::createState() const {
  return std::make_unique<HostState>();
}

class ElementTest : public UiTest {
 protected:
  void SetUp() override {
    show(make<Host>());
    // The first content is plain text, so the host is the only stateful element. The raw pointer
    // stays good because the host is never replaced in these tests.
    host = &static_cast<HostState&>(only<StatefulElement>().state());
  }
  void rebuildHostWith(std::function<ViewPtr()> content) {
    // setState marks the host for rebuilding, and the loop then runs the frame that applies the
    // new content.
    host->setState([&] { host->content = std::move(content); });
    loop.runUntilIdle();
  }
  ProbeState& probeState(size_t index = 0) {
    // Index 0 of the stateful elements is the host itself, so probes start at 1. at() throws when
    // the probe is not there.
    return static_cast<ProbeState&>(all<StatefulElement>().at(index + 1)->state());
  }

  HostState* host = nullptr;
  std::shared_ptr<Counts> counts = std::make_shared<Counts>();
};

TEST_F(ElementTest, StateSurvivesRebuildsWhileTheSameViewTypeStaysAtItsPlace) {
  rebuildHostWith([this] { return Padding({}, make<Probe>(counts, "a")); });
  ProbeState* first = &probeState();
  first->setState([&] { first->taps = 3; });
  loop.runUntilIdle();

  // The insets differ but the view types along the path do not, so the elements are updated in
  // place.
  rebuildHostWith([this] { return Padding({1, 1, 1, 1}, make<Probe>(counts, "b")); });
  EXPECT_EQ(&probeState(), first);
  EXPECT_EQ(first->taps, 3);
  EXPECT_EQ(first->view().label, "b");  // the state reads the latest view
  EXPECT_EQ(counts->starts, 1);         // the start hook ran once
  EXPECT_EQ(counts->disposals, 0);
  // One build when mounted, one for the change of taps, one for the host's rebuild.
  EXPECT_EQ(counts->builds, 3);
}

TEST_F(ElementTest, AnotherViewTypeAtThePlaceReplacesTheState) {
  rebuildHostWith([this] { return Padding({}, make<Probe>(counts, "a")); });
  // The probe is the same type as before, but its parent changed from Padding to Align. Replacing
  // the parent drops the whole subtree, including the probe's state.
  rebuildHostWith([this] { return Align(Alignment::Center, make<Probe>(counts, "a")); });
  EXPECT_EQ(counts->starts, 2);
  EXPECT_EQ(counts->disposals, 1);
  EXPECT_EQ(probeState().taps, 0);
}

TEST_F(ElementTest, ChildrenArePairedByIndex) {
  rebuildHostWith([this] { return Column({make<Probe>(counts, "a"), make<Probe>(counts, "b")}); });
  // Set directly, without setState, since only the stored value matters here.
  probeState(1).taps = 7;
  // Dropping the first child moves the second one to index 0: its state does not follow.
  rebuildHostWith([this] { return Column({make<Probe>(counts, "b")}); });
  // The state at index 0 stays and now reads the view labelled "b". The state holding 7 sat at
  // index 1 and is the one disposed of.
  EXPECT_EQ(probeState(0).taps, 0);
  EXPECT_EQ(probeState(0).view().label, "b");
  EXPECT_EQ(counts->disposals, 1);
}

TEST_F(ElementTest, RemovedStateIsUnmountedAndIgnoresStateChanges) {
  rebuildHostWith([this] { return make<Probe>(counts, "a"); });
  // This reference keeps the object alive after removal, so it can still be called below.
  std::shared_ptr<StateBase> kept = probeState().shared_from_this();
  auto& removed = static_cast<ProbeState&>(*kept);
  ASSERT_TRUE(removed.mounted());

  rebuildHostWith([] { return Text("gone"); });
  EXPECT_FALSE(removed.mounted());
  EXPECT_EQ(counts->disposals, 1);

  bool ran = false;
  removed.setState([&] { ran = true; });
  // The callback itself is skipped, not just the rebuild, so a late change does not touch a
  // removed state.
  EXPECT_FALSE(ran);
  EXPECT_FALSE(binding.hasScheduledFrame());
  EXPECT_EQ(counts->builds, 1);
}

TEST_F(ElementTest, SpawnedRoutineKeepsItsStateAliveAfterRemoval) {
  rebuildHostWith([this] { return make<Probe>(counts, "kept label"); });
  Completer<> gate;
  std::string seen;
  bool mountedAtEnd = true;
  ProbeState& state = probeState();
  // A weak pointer observes the lifetime without extending it.
  std::weak_ptr<StateBase> watch = state.shared_from_this();
  // It captures nothing and takes what it needs as parameters, which are stored in the coroutine's
  // own frame.
  auto routine = [](ProbeState* self, Task<> wait, std::string* seen, bool* mounted) -> Task<> {
    co_await std::move(wait);
    *seen = self->view().label;
    *mounted = self->mounted();
  };
  state.spawn(routine(&state, gate.task(), &seen, &mountedAtEnd));

  rebuildHostWith([] { return Text("gone"); });
  EXPECT_FALSE(watch.expired());
  // Completing the gate resumes the routine at once, with no loop run in between. When it ends,
  // the last hold on the state goes too, so the weak pointer has expired.
  gate.complete();
  EXPECT_EQ(seen, "kept label");
  EXPECT_FALSE(mountedAtEnd);
  EXPECT_TRUE(watch.expired());
}

TEST_F(ElementTest, ASpawnedRoutineThatFailsIsReportedAsUnhandled) {
  rebuildHostWith([this] { return make<Probe>(counts, "a"); });
  DebugLogCapture log;
  Completer<> gate;
  auto failing = [](Task<> wait) -> Task<> {
    co_await std::move(wait);
    throw std::runtime_error("write refused");
  };
  probeState().spawn(failing(gate.task()));
  // Nobody awaits the spawned routine, so its error has no caller to reach and goes to the debug
  // log.
  gate.complete();
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Unhandled asynchronous error: write refused"});
}

TEST_F(ElementTest, StateChangesOfOneHandlerRebuildOnceAtTheNextFrame) {
  rebuildHostWith([this] { return make<Probe>(counts, "a"); });
  ProbeState& state = probeState();
  state.setState([&] { state.taps = 1; });
  // The state is already waiting for a rebuild, so this second change joins the same frame: one
  // build on mounting plus one for both changes makes 2.
  state.setState([&] { state.taps = 2; });
  EXPECT_EQ(counts->builds, 1);  // nothing rebuilds before the frame
  loop.runUntilIdle();
  EXPECT_EQ(counts->builds, 2);
  EXPECT_FALSE(loop.hasPendingTimers());
  EXPECT_FALSE(binding.hasScheduledFrame());
}

}  // namespace
}  // namespace engine::testing
