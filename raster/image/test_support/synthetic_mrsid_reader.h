// The synthetic reader as a MrSID generation reader, for the tests of the
// MrSID reader front and the bridge's stand-in library. It reports the
// generation as its major version and its level count as its levels.
#pragma once

#include "lti_mrsid_image_reader_base.h"
#include "synthetic_reader.h"

namespace Rastrel {

class SyntheticMrSIDReader : public BasicSyntheticReader<MrSIDImageReaderBase> {
public:
  SyntheticMrSIDReader(const SyntheticImageParams& params, uint8_t generation, int32_t usageOption1,
                       int32_t usageOption2)
      : BasicSyntheticReader<MrSIDImageReaderBase>(params, usageOption1, usageOption2, false),
        m_generation(generation) {}

  uint8_t getNumLevels() const override { return static_cast<uint8_t>(getParams().numLevels); }
  void getVersion(uint8_t& major, uint8_t& minor, uint8_t& revision, char& letter) const override {
    major = m_generation;
    minor = 0;
    revision = 0;
    letter = 0;
  }

private:
  uint8_t m_generation;
};

}  // namespace Rastrel
