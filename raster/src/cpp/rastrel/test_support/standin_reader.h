// The reader of the bridge's stand-in library: the product's MrSID reader
// front (generation detection, dispatch, property copying and forwarding all
// run for real) whose create operations install a synthetic generation
// reader in place of the real ones.
//
// A stand-in file is a MrSID file start ("msid", version byte 1, 2 or 3 and
// three more bytes) followed by the image's parameters as text, blank
// separated "key=value" words:
//   width=640 height=480 bands=3 levels=4    (these are the defaults)
//   type=uint8|uint16                         sample data type
//   fail_strip=N fail_status=S                the N-th strip decode fails with S
//   geo=x,y,xres,yres,xrot,yrot               an explicit geo-coordinate
// An unknown key or a bad value fails the open with status 1.
#pragma once

#include "lti_mrsid_image_reader.h"
#include "synthetic_reader.h"

#include <string>

namespace Rastrel::Bridge {

// The parameters of the text; false when it is not understood.
bool parseStandInParameters(const std::string& text, SyntheticImageParams& params);

class StandInMrSIDImageReader : public MrSIDImageReader {
public:
  using MrSIDImageReader::MrSIDImageReader;
  LT_STATUS createMG2Reader() override { return createStandIn(2, kMG2Reader); }
  LT_STATUS createMG3Reader() override { return createStandIn(3, kMG3SingleReader); }

private:
  LT_STATUS createStandIn(uint8_t generation, int32_t kind);
};

}  // namespace Rastrel::Bridge
