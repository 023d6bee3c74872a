#pragma once
// The handle of the running application: cheap to copy, usable from any thread. It leads
// to the managed state records, the application's folders, the event emitter and the
// opener, and knows the package's name and version.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "common/error.h"
#include "common/json.h"
#include "desktop/webview/event_hub.h"

namespace cedar::webview {

struct PackageInfo {
    std::string name;
    std::string version;  // "major.minor.patch"
};

// One record per type, registered once and kept until the process ends.
class StateRegistry {
public:
    // False (and the record is dropped) when one of that type is already registered.
    template <class T>
    bool manage(std::unique_ptr<T> record) {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = records_.try_emplace(std::type_index(typeid(T)), nullptr);
        if (!inserted) return false;
        it->second = std::shared_ptr<void>(std::move(record));
        return true;
    }

    template <class T>
    T* get() const {
        std::lock_guard lock(mutex_);
        auto it = records_.find(std::type_index(typeid(T)));
        return it == records_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> records_;
};

// Opens a path or URL with the system's default handler; the error is the system's text.
using Opener = std::function<Result<void>(const std::string& path_or_url)>;

struct AppCore {
    AppCore(std::string identifier, PackageInfo package, std::function<void()> wake_events, Opener opener)
        : identifier(std::move(identifier)),
          package(std::move(package)),
          events(std::move(wake_events)),
          opener(std::move(opener)) {}

    std::string identifier;
    PackageInfo package;
    EventHub events;
    StateRegistry states;
    Opener opener;
};

class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

    const std::string& identifier() const { return core_->identifier; }
    const PackageInfo& package() const { return core_->package; }

    // To every listener of the page, never waiting for the window.
    void emit(std::string event, OrderedJson payload) const;

    template <class T>
    bool manage(std::unique_ptr<T> record) const {
        return core_->states.manage(std::move(record));
    }
    template <class T>
    T* try_state() const {
        return core_->states.get<T>();
    }

    // The application's folders in the user's roaming and local data folders; not created.
    Result<std::filesystem::path> roaming_app_folder() const;
    Result<std::filesystem::path> local_app_folder() const;

    Result<void> open_with_default_handler(const std::string& path_or_url) const;

    AppCore& core() const { return *core_; }

private:
    std::shared_ptr<AppCore> core_;
};

}  // namespace cedar::webview
