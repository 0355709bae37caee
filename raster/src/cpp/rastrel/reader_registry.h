// The readers the Java side holds handles of. A handle is a number drawn
// from a process-wide counter when the reader is registered: never 0 or -1,
// never given out twice, so a handle that was closed never answers again,
// whatever opens after it. Only handles of readers registered here and not
// yet closed are ever turned back into a reader.
#pragma once

#include "lti_mrsid_image_reader.h"
#include "scene_read.h"

#include <jni.h>

#include <memory>
#include <mutex>

namespace Rastrel::Bridge {

// One open reader. Calls on it hold its mutex, so they run one at a time;
// the reader is deleted with the entry, once closed and no call holds it.
// The block its reads decode into lives and goes with it.
struct ReaderEntry {
  std::mutex mutex;
  std::unique_ptr<MrSIDImageReader> reader;
  SceneBlock sceneBlock;
};

// Registers the reader and returns its new handle; 0 (nothing registered)
// once the counter has run out of handles.
jlong registerReader(std::unique_ptr<MrSIDImageReader> reader);
// The entry of a live handle, else null.
std::shared_ptr<ReaderEntry> findReader(jlong handle);
// Unregisters the handle; false when it was not live.
bool unregisterReader(jlong handle);

}  // namespace Rastrel::Bridge
