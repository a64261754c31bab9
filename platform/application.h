// SPDX-License-Identifier: GPL-3.0-or-later
// The application: its entry point, its delegate, activation and termination.
//
// `NSApplicationMain` reads the bundle's property list, loads the interface file it names,
// creates the objects listed there by class name (see class_registry.h), connects their
// outlets, calls each object's `awakeFromNib` in file order, shows the windows marked
// visible, calls the delegate's `applicationDidFinishLaunching`, and then runs the run loop.
// A missing or damaged bundle file, or any other failure the program cannot go on after
// (platform/fatal_failure.h), makes `NSApplicationMain` return 1, with the reason (naming
// the file and the fault) in `fatalFailure()` for the program to say. `terminate` quits
// the run loop, after which `NSApplicationMain` lets the loaded objects go and returns 0.
//
// Launching does not activate the application: a window shown at launch takes the keyboard
// focus only when it can become key.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/status.h"
#include "platform/window_types.h"

namespace platform {

class NSApplication;
class NSWindow;

inline constexpr char NSApplicationDidFinishLaunchingNotification[] =
    "NSApplicationDidFinishLaunchingNotification";

struct NSNotification {
  std::string name{};
  NSObject* object = nullptr;
};

class NSApplicationDelegate : public NSObject {
 public:
  virtual void applicationDidFinishLaunching(const NSNotification& notification) {
    (void)notification;
  }
  virtual bool applicationShouldTerminateAfterLastWindowClosed(NSApplication& sender) {
    (void)sender;
    return false;
  }
  virtual bool applicationSupportsSecureRestorableState(NSApplication& sender) {
    (void)sender;
    return false;
  }
};

class NSApplication {
 public:
  static NSApplication& sharedApplication();

  // The delegate is held weakly; the application owns it as one of the loaded objects.
  std::shared_ptr<NSApplicationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::shared_ptr<NSApplicationDelegate> delegate) { delegate_ = delegate; }

  NSApplicationActivationPolicy activationPolicy() const { return policy_; }
  Status setActivationPolicy(NSApplicationActivationPolicy policy);
  // Makes the application the active one and gives the keyboard focus to its key window,
  // or to the first visible window that can become key, if any. `ignoringOtherApps` is
  // accepted for AppKit's sake: activation always goes ahead.
  Status activateIgnoringOtherApps(bool ignoringOtherApps);
  // Gives the keyboard focus back to the window that had it before the application took it.
  Status deactivate();
  bool isActive() const { return active_; }

  // Quits the run loop; NSApplicationMain then returns 0.
  void terminate(NSObject* sender);
  bool isTerminated() const { return terminated_; }

  // Windows initialised and not closed, in the order they were created.
  const std::vector<NSWindow*>& windows() const { return windows_; }
  NSWindow* keyWindow() const;
  // The objects the interface file created, in file order.
  const std::vector<std::shared_ptr<NSObject>>& topLevelObjects() const { return objects_; }

  // Tests: lets every loaded object go and forgets all state, so that another
  // NSApplicationMain can run in the same process.
  void resetForTesting();

 private:
  friend class NSWindow;
  friend int NSApplicationMain(int argc, char** argv);
  NSApplication() = default;

  void windowOpened(NSWindow& window);
  void windowClosed(NSWindow& window);
  void windowGone(NSWindow& window);
  void windowFocusChanged(NSWindow& window, bool focused);

  std::weak_ptr<NSApplicationDelegate> delegate_;
  std::vector<std::shared_ptr<NSObject>> objects_;
  std::vector<NSWindow*> windows_;
  NSApplicationActivationPolicy policy_ = NSApplicationActivationPolicyRegular;
  bool active_ = false;
  bool terminated_ = false;
  // Bumped by resetForTesting so that checks posted before it do nothing after it.
  std::uint64_t generation_ = 0;
};

NSApplication& NSApp();

// The program's entry into the application. Runs on the process's run loop (see
// run_loop.h); returns 0 after `terminate`, or at once when a virtual-clock loop has
// nothing left to run, and 1 after a fatal failure.
int NSApplicationMain(int argc, char** argv);

}  // namespace platform
