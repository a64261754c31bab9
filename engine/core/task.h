// SPDX-License-Identifier: GPL-3.0-or-later
// Asynchronous routines: `Task<T>`, an eager C++20 coroutine, and `Completer<T>`, which
// finishes a task from a callback.
//
// A task runs as soon as it is called, up to its first suspension, like the
// asynchronous routines of the UI. `co_await task` waits for it and gives its result
// or rethrows its error. `spawn(task)` lets it run on without anyone waiting. An error
// that nobody ever retrieves is reported once to the debug log as an unhandled
// asynchronous error when the task's last reference goes; it never ends the process.
//
// GCC 12 miscompiles two shapes of coroutine code; write around them:
// - a `co_await` inside the condition of an `if`, `while` or `?:` corrupts the coroutine's
//   frame: bind the result first (`bool full = co_await isFullScreen(); if (full) ...`);
// - a braced initializer list holding string constants inside a coroutine body does not
//   compile ("array used as initializer"): build such values in an ordinary function.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace engine {

// The text of an error, as the debug log and error messages show it.
std::string errorText(const std::exception_ptr& error);

// Writes "Unhandled asynchronous error: <text>" to the debug log.
void reportUnhandledError(const std::exception_ptr& error);

// A completer was dropped without completing its task.
class BrokenPromise : public std::runtime_error {
 public:
  BrokenPromise() : std::runtime_error("the operation was abandoned before it completed") {}
};

namespace detail {

struct TaskStateBase {
  std::exception_ptr error;
  bool done = false;
  bool errorObserved = false;
  std::coroutine_handle<> continuation;

  TaskStateBase() = default;
  TaskStateBase(const TaskStateBase&) = delete;
  TaskStateBase& operator=(const TaskStateBase&) = delete;
  ~TaskStateBase() {
    if (error && !errorObserved) reportUnhandledError(error);
  }

  void fail(std::exception_ptr e) { error = std::move(e); }

  // Marks the task done and resumes whoever waits for it.
  void finish() {
    done = true;
    if (auto waiting = std::exchange(continuation, nullptr)) waiting.resume();
  }

  void rethrowIfFailed() {
    if (error) {
      errorObserved = true;
      std::rethrow_exception(error);
    }
  }
};

template <typename T>
struct TaskState : TaskStateBase {
  std::optional<T> value;
  T take() {
    rethrowIfFailed();
    return std::move(*value);
  }
};

template <>
struct TaskState<void> : TaskStateBase {
  void take() { rethrowIfFailed(); }
};

}  // namespace detail

template <typename T = void>
class [[nodiscard]] Task {
 public:
  using State = detail::TaskState<T>;

  struct promise_type;

  explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}
  Task(Task&&) noexcept = default;
  Task& operator=(Task&&) noexcept = default;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  bool done() const { return state_->done; }

  // Awaiting a task consumes it.
  auto operator co_await() && noexcept {
    struct Awaiter {
      std::shared_ptr<State> state;
      bool await_ready() const noexcept { return state->done; }
      void await_suspend(std::coroutine_handle<> waiting) noexcept {
        state->continuation = waiting;
      }
      T await_resume() { return state->take(); }
    };
    return Awaiter{std::move(state_)};
  }

  // For tests and the loop's edge: the result of a task that has completed.
  T result() && { return state_->take(); }

 private:
  template <typename U>
  friend void spawn(Task<U> task);
  std::shared_ptr<State> state_;
};

namespace detail {

template <typename T>
struct PromiseBase {
  std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();

  Task<T> get_return_object() { return Task<T>(state); }
  std::suspend_never initial_suspend() noexcept { return {}; }

  template <typename Promise>
  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Promise> self) noexcept {
      // The frame goes first; the waiting routine may then run on without it.
      auto finished = std::move(self.promise().state);
      self.destroy();
      finished->finish();
    }
    void await_resume() const noexcept {}
  };

  void unhandled_exception() noexcept { state->fail(std::current_exception()); }
};

}  // namespace detail

template <typename T>
struct Task<T>::promise_type : detail::PromiseBase<T> {
  auto final_suspend() noexcept { return typename detail::PromiseBase<T>::template FinalAwaiter<promise_type>{}; }
  template <typename U>
  void return_value(U&& value) {
    this->state->value.emplace(std::forward<U>(value));
  }
};

template <>
struct Task<void>::promise_type : detail::PromiseBase<void> {
  auto final_suspend() noexcept { return FinalAwaiter<promise_type>{}; }
  void return_void() noexcept {}
};

// Lets `task` run on with nobody waiting for it.
template <typename T>
void spawn(Task<T> task) {
  task.state_.reset();
}

// Finishes a task from outside a coroutine (a reply callback, a timer). Copies share
// one task. When the last copy goes without completing, the task fails with
// `BrokenPromise`, so nothing waits for ever on a callback that never came.
template <typename T = void>
class Completer {
  using State = detail::TaskState<T>;

  struct Link {
    std::shared_ptr<State> state = std::make_shared<State>();
    bool completed = false;
    ~Link() {
      // Nobody holds the task: there is no one to tell.
      if (!completed && state.use_count() > 1) {
        state->fail(std::make_exception_ptr(BrokenPromise()));
        state->finish();
      }
    }
  };

 public:
  Completer() : link_(std::make_shared<Link>()) {}

  // The task that this completer finishes. Ask for it once.
  Task<T> task() const { return Task<T>(link_->state); }

  bool isCompleted() const { return link_->completed; }

  template <typename... U>
  void complete(U&&... value) {
    if (!claim()) return;
    if constexpr (!std::is_void_v<T>) link_->state->value.emplace(std::forward<U>(value)...);
    link_->state->finish();
  }

  void fail(std::exception_ptr error) {
    if (!claim()) return;
    link_->state->fail(std::move(error));
    link_->state->finish();
  }

 private:
  bool claim() {
    if (link_->completed) return false;
    link_->completed = true;
    return true;
  }
  std::shared_ptr<Link> link_;
};

}  // namespace engine
