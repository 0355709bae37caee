#include "bridge_reader_factory.h"

namespace Rastrel::Bridge {

std::unique_ptr<MrSIDImageReader> createBridgeReader(const LTFileSpec& fileSpec) {
  return std::make_unique<MrSIDImageReader>(fileSpec, false, 1, 3);
}

}  // namespace Rastrel::Bridge
