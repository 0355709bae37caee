#include "bridge_reader_factory.h"
#include "standin_reader.h"

namespace Rastrel::Bridge {

std::unique_ptr<MrSIDImageReader> createBridgeReader(const LTFileSpec& fileSpec) {
  return std::make_unique<StandInMrSIDImageReader>(fileSpec, false, 1, 3);
}

}  // namespace Rastrel::Bridge
