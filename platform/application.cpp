// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/application.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/backend.h"
#include "platform/bundle.h"
#include "platform/class_registry.h"
#include "platform/fatal_failure.h"
#include "platform/interface_file.h"
#include "platform/run_loop.h"
#include "platform/translation.h"
#include "platform/window.h"

namespace platform {

NSApplication& NSApplication::sharedApplication() {
  // Never destroyed: the loaded objects must not outlive the backend at exit.
  static auto* application = new NSApplication;
  return *application;
}

NSApplication& NSApp() {
  return NSApplication::sharedApplication();
}

Status NSApplication::setActivationPolicy(NSApplicationActivationPolicy policy) {
  Status status = backend().setActivationPolicy(policy);
  if (status) policy_ = policy;
  return status;
}

NSWindow* NSApplication::keyWindow() const {
  for (auto* window : windows_)
    if (window->isKeyWindow()) return window;
  return nullptr;
}

Status NSApplication::activateIgnoringOtherApps(bool ignoringOtherApps) {
  (void)ignoringOtherApps;
  NSWindow* candidate = keyWindow();
  if (candidate && !candidate->canBecomeKeyWindow()) candidate = nullptr;
  for (auto* window : windows_) {
    if (candidate) break;
    if (window->isVisible() && window->canBecomeKeyWindow()) candidate = window;
  }
  Status status = backend().activate(candidate ? candidate->backendWindow() : nullptr);
  if (status) active_ = true;
  return status;
}

Status NSApplication::deactivate() {
  Status status = backend().deactivate();
  if (status) active_ = false;
  return status;
}

void NSApplication::terminate(NSObject* sender) {
  (void)sender;
  terminated_ = true;
  active_ = false;
  if (hasRunLoop()) runLoop().quit();
}

void NSApplication::windowOpened(NSWindow& window) {
  if (std::find(windows_.begin(), windows_.end(), &window) == windows_.end())
    windows_.push_back(&window);
}

void NSApplication::windowGone(NSWindow& window) {
  std::erase(windows_, &window);
}

void NSApplication::windowClosed(NSWindow& window) {
  std::erase(windows_, &window);
  // A closed window is let go, as AppKit releases a window when it closes; that happens in
  // a later task because the close may come from inside the window's own content.
  auto after = [this, &window, generation = generation_] {
    if (generation != generation_) return;
    auto owned = std::find_if(objects_.begin(), objects_.end(),
                              [&](const auto& object) { return object.get() == &window; });
    std::shared_ptr<NSObject> released;
    if (owned != objects_.end()) {
      released = std::move(*owned);
      objects_.erase(owned);
    }
    released.reset();
    if (!windows_.empty() || terminated_) return;
    auto delegate = this->delegate();
    if (delegate && delegate->applicationShouldTerminateAfterLastWindowClosed(*this))
      terminate(nullptr);
  };
  if (hasRunLoop()) {
    runLoop().post(after);
  } else {
    after();
  }
}

void NSApplication::windowFocusChanged(NSWindow& window, bool focused) {
  // A click that focuses an ordinary window activates its application; a non-activating
  // panel takes the focus without that.
  if (focused && !(window.styleMask() & NSWindowStyleMaskNonactivatingPanel)) active_ = true;
}

void NSApplication::resetForTesting() {
  ++generation_;
  auto objects = std::move(objects_);
  objects_.clear();
  delegate_.reset();
  objects.clear();
  windows_.clear();
  policy_ = NSApplicationActivationPolicyRegular;
  active_ = false;
  terminated_ = false;
  clearFatalFailureForTesting();
}

namespace {

using platform::fillIn;

bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

int NSApplicationMain(int argc, char** argv) {
  (void)argc;
  (void)argv;
  assert(hasRunLoop() &&
         "NSApplicationMain needs the run loop: create the engine's event loop before calling it");
  NSApplication& app = NSApp();
  // Loads the bundle's interface file and makes its objects, as far as they can be made.
  auto launch = [&]() -> Status {
    NSBundle& bundle = NSBundle::mainBundle();
    if (Status loaded = bundle.loadInfoDictionary(); !loaded)
      return Status::failure(loaded.error());
    std::string plistPath = bundle.pathForResource(kInfoPlistFileName);
    auto nibName = bundle.objectForInfoDictionaryKey(kMainNibFileKey);
    if (!nibName || nibName->empty())
      return Status::failure(plistPath + ": " + fillIn(_("no %s entry"), {kMainNibFileKey}));
    if (!isPlainFileName(*nibName))
      return Status::failure(
          plistPath + ": " +
          fillIn(_("%s \"%s\" is not a file name inside the bundle"), {kMainNibFileKey, *nibName}));
    if (auto library = bundle.objectForInfoDictionaryKey(kUILibraryKey)) {
      if (!isPlainFileName(*library))
        return Status::failure(
            plistPath + ": " +
            fillIn(_("%s \"%s\" is not a file name inside the bundle"), {kUILibraryKey, *library}));
      std::string libraryPath = bundle.pathForResource(*library);
      if (Status checked = checkLibraryFile(libraryPath); !checked)
        return Status::failure(checked.error());
    }

    std::string nibPath = bundle.pathForResource(*nibName);
    std::string text;
    if (Status read = readBundleFile(nibPath, text); !read) return Status::failure(read.error());
    auto parsed = parseInterfaceFile(text);
    if (!parsed.ok()) return Status::failure(nibPath + ": " + parsed.error);
    const InterfaceDescription& description = parsed.description;
    auto fault = [&](int line, const std::string& what) {
      return Status::failure(nibPath + ": " + fillIn(_("line %s"), {std::to_string(line)}) + ": " +
                             what);
    };

    for (const auto& object : description.objects)
      if (!ClassRegistry::shared().contains(object.className))
        return fault(object.line, fillIn(_("unknown class \"%s\""), {object.className}));

    std::map<std::string, std::shared_ptr<NSObject>, std::less<>> byId;
    std::vector<std::shared_ptr<NSObject>> created;
    for (const auto& object : description.objects) {
      auto instance = ClassRegistry::shared().create(object.className);
      if (!instance)
        return fault(object.line, fillIn(_("class \"%s\" made no object"), {object.className}));
      if (object.isWindow && !std::dynamic_pointer_cast<NSWindow>(instance))
        return fault(object.line, fillIn(_("class \"%s\" is not a window"), {object.className}));
      byId.emplace(object.id, instance);
      created.push_back(instance);
    }
    std::shared_ptr<NSApplicationDelegate> delegate;
    if (!description.delegateId.empty()) {
      delegate = std::dynamic_pointer_cast<NSApplicationDelegate>(byId.at(description.delegateId));
      if (!delegate)
        return fault(
            description.delegateLine,
            fillIn(_("object \"%s\" is not an application delegate"), {description.delegateId}));
    }
    app.objects_ = created;
    app.setDelegate(delegate);

    for (std::size_t i = 0; i < created.size(); ++i) {
      const auto& object = description.objects[i];
      if (!object.isWindow) continue;
      auto window = std::static_pointer_cast<NSWindow>(created[i]);
      window->initWithContentRect(object.frame, object.styleMask, NSBackingStoreBuffered, false);
      if (!object.title.empty()) (void)window->setTitle(object.title);
    }
    for (const auto& outlet : description.outlets) {
      if (!byId.at(outlet.source)->setOutlet(outlet.name, byId.at(outlet.target))) {
        const auto& source = *std::find_if(description.objects.begin(), description.objects.end(),
                                           [&](const auto& o) { return o.id == outlet.source; });
        return fault(outlet.line, fillIn(_("class \"%s\" has no outlet \"%s\""),
                                         {source.className, outlet.name}));
      }
    }
    for (const auto& object : created) object->awakeFromNib();
    for (std::size_t i = 0; i < created.size(); ++i) {
      if (!description.objects[i].visibleAtLaunch) continue;
      auto window = std::static_pointer_cast<NSWindow>(created[i]);
      if (!window->isClosed()) (void)window->makeKeyAndOrderFront(nullptr);
    }
    created.clear();
    byId.clear();

    if (delegate)
      delegate->applicationDidFinishLaunching(
          {.name = NSApplicationDidFinishLaunchingNotification, .object = nullptr});
    delegate.reset();
    return Status::success();
  };
  if (Status launched = launch(); !launched) {
    reportFatalFailure(printableText(launched.error()));
    return 1;
  }
  // A failure while launching (no window system, a UI library that does not load) ends it
  // before the loop runs.
  if (hasFatalFailure()) return 1;
  runLoop().run();
  if (app.terminated_) {
    auto objects = std::move(app.objects_);
    app.objects_.clear();
    app.delegate_.reset();
    objects.clear();
  }
  return hasFatalFailure() ? 1 : 0;
}

}  // namespace platform
