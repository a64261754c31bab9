// SPDX-License-Identifier: GPL-3.0-or-later
// Views: the immutable descriptions a UI is written as, and the state objects of
// stateful views.
//
// A view is a small value, built by factory functions (`Text(...)`, `Box(...)`) or with
// `make<MyView>(...)`, and never changes once built. A stateless view turns itself into
// other views in `build()`. A stateful view creates a state object (`createState()`);
// the state lives as long as the view's place in the tree (see element.h for exactly
// when it survives a rebuild), and rebuilds the view whenever `setState` changes it.
//
// Writing a stateful view:
//
//   class Counter : public StatefulView {
//    public:
//     explicit Counter(std::string label) : label(std::move(label)) {}
//     std::unique_ptr<StateBase> createState() const override;
//     std::string label;
//   };
//
//   class CounterState : public State<Counter> {
//     int taps = 0;
//     ViewPtr build() override {
//       return TapArea({.onTap = [this] { setState([&] { ++taps; }); }},
//                      Text(view().label + std::to_string(taps)));
//     }
//   };
//   std::unique_ptr<StateBase> Counter::createState() const {
//     return std::make_unique<CounterState>();
//   }
#pragma once

#include <memory>
#include <utility>

#include "engine/core/task.h"

namespace engine {

class Element;
class StatefulElement;
class View;

using ViewPtr = std::shared_ptr<const View>;

class View {
 public:
  virtual ~View() = default;
  // The element that holds this kind of view's place in the tree.
  virtual std::unique_ptr<Element> createElement() const = 0;
};

// Builds a view of type `V` from its constructor's arguments.
template <typename V, typename... Args>
ViewPtr make(Args&&... args) {
  return std::make_shared<const V>(std::forward<Args>(args)...);
}

class StatelessView : public View {
 public:
  virtual ViewPtr build() const = 0;
  std::unique_ptr<Element> createElement() const override;
};

class StateBase;

class StatefulView : public View {
 public:
  virtual std::unique_ptr<StateBase> createState() const = 0;
  std::unique_ptr<Element> createElement() const override;
};

class StateBase : public std::enable_shared_from_this<StateBase> {
 public:
  StateBase() = default;
  StateBase(const StateBase&) = delete;
  StateBase& operator=(const StateBase&) = delete;
  virtual ~StateBase() = default;

  // Runs once, when the view is first placed in the tree, before the first `build`.
  virtual void initState() {}
  // Runs when the view is removed from the tree; the state is never built again.
  virtual void dispose() {}
  virtual ViewPtr build() = 0;

  // Whether the state's view is still in the tree.
  bool mounted() const { return element_ != nullptr; }

  // Runs `change` and rebuilds this view at the next frame. On a state whose view has
  // left the tree, does nothing at all (`change` does not run).
  template <typename F>
  void setState(F&& change) {
    if (!mounted()) return;
    std::forward<F>(change)();
    markNeedsBuild();
  }

  // Starts `task` without waiting for it, keeping this state object alive until the task
  // ends, even if its view leaves the tree meanwhile. Use it for routines of the state
  // that outlive a handler. An error nobody awaits is reported as unhandled.
  template <typename T>
  void spawn(Task<T> task) {
    engine::spawn(keepAlive(shared_from_this(), std::move(task)));
  }

 protected:
  // The current view, as its base type; `State<V>::view()` gives it typed.
  const View& baseView() const { return *view_; }
  // Called after the view at this place was replaced by a new one of the same type.
  virtual void didUpdateBaseView(const View& /*oldView*/) {}

 private:
  friend class StatefulElement;
  void markNeedsBuild();
  template <typename T>
  static Task<> keepAlive(std::shared_ptr<StateBase> self, Task<T> task) {
    (void)self;
    co_await std::move(task);
  }

  StatefulElement* element_ = nullptr;
  ViewPtr view_;
};

template <typename V>
class State : public StateBase {
 public:
  // The view this state currently belongs to (the latest one placed at its position).
  // Still readable after the view has left the tree.
  const V& view() const { return static_cast<const V&>(baseView()); }

 protected:
  virtual void didUpdateView(const V& /*oldView*/) {}

 private:
  void didUpdateBaseView(const View& oldView) final {
    didUpdateView(static_cast<const V&>(oldView));
  }
};

}  // namespace engine
