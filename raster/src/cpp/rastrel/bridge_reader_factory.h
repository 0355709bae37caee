// The reader openFileJ opens a file with. Each library built from the
// bridge links exactly one definition: the product's makes MrSIDImageReader,
// the stand-in library's a reader over made-up images.
#pragma once

#include "lti_mrsid_image_reader.h"

#include <memory>

namespace Rastrel::Bridge {

// A reader not yet initialised; world files off, usage options 1 and 3.
std::unique_ptr<MrSIDImageReader> createBridgeReader(const LTFileSpec& fileSpec);

}  // namespace Rastrel::Bridge
