#pragma once
// A process-wide table of objects behind integer handles. Handles count up and are never reused,
// so a stale handle is always refused. Lookups hand out shared ownership, so an object removed
// while a call uses it lives until that call returns.
#include <map>
#include <memory>
#include <mutex>

namespace platform {

template <typename Handle, typename T>
class HandleTable {
 public:
  explicit HandleTable(Handle first) : next_(first) {}

  Handle Add(std::shared_ptr<T> item) {
    std::lock_guard lock(mutex_);
    const Handle handle = next_++;
    items_.emplace(handle, std::move(item));
    return handle;
  }

  std::shared_ptr<T> Find(Handle handle) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(handle);
    return it == items_.end() ? nullptr : it->second;
  }

  // Removes the object when `mayRemove(object)` holds; returns it, or null when the handle is
  // unknown or the object stays.
  template <typename Pred>
  std::shared_ptr<T> RemoveIf(Handle handle, Pred mayRemove) {
    std::lock_guard lock(mutex_);
    auto it = items_.find(handle);
    if (it == items_.end() || !mayRemove(*it->second)) return nullptr;
    auto item = std::move(it->second);
    items_.erase(it);
    return item;
  }

 private:
  mutable std::mutex mutex_;
  std::map<Handle, std::shared_ptr<T>> items_;
  Handle next_;
};

}  // namespace platform
