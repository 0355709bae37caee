#include "reader_registry.h"

#include <cstdint>
#include <map>

namespace Rastrel::Bridge {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<jlong, std::shared_ptr<ReaderEntry>> entries;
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
  const jlong handle = static_cast<jlong>(reinterpret_cast<std::intptr_t>(reader.get()));
  entry->reader = std::move(reader);
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.entries[handle] = std::move(entry);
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
