/*
 * Builds every bridge reader as an MG3 reader of the given file with fixed constructor arguments.
 */
#include "bridge_reader_factory.h"

#include "mg3_mrsid_reader.h"

namespace Rastrel::Bridge {

std::unique_ptr<MrSIDImageReader> createBridgeReader(const LTFileSpec& fileSpec) {
  return std::make_unique<MrSIDImageReaderMG3>(fileSpec, false, 1, 3);
}

}  // namespace Rastrel::Bridge
