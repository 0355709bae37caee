#include "reader_registry.h"

#include <limits>
#include <map>

namespace Rastrel::Bridge {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<jlong, std::shared_ptr<ReaderEntry>> entries;
  // The handle the next reader gets; counts up from 1 and never wraps, so
  // no handle is 0, -1 or one given out before.
  jlong nextHandle = 1;
};

// Never destroyed: a call may still be running on another thread while the
// process exits.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

}  // namespace

jlong registerReader(std::unique_ptr<MrSIDImageReader> reader) {
  auto entry = std::make_shared<ReaderEntry>();
  entry->reader = std::move(reader);
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  if (r.nextHandle == std::numeric_limits<jlong>::max()) return 0;
  const jlong handle = r.nextHandle++;
  r.entries.emplace(handle, std::move(entry));
  return handle;
}

std::shared_ptr<ReaderEntry> findReader(jlong handle) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  const auto found = r.entries.find(handle);
  return found != r.entries.end() ? found->second : nullptr;
}

bool unregisterReader(jlong handle) {
  std::shared_ptr<ReaderEntry> removed;
  Registry& r = registry();
  {
    const std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.entries.find(handle);
    if (found == r.entries.end()) return false;
    removed = std::move(found->second);
    r.entries.erase(found);
  }
  // The reader goes here, outside the registry's lock, unless a call on it
  // is still running; then it goes when that call ends.
  return true;
}

}  // namespace Rastrel::Bridge
