// Class-wide facts about data types and colour spaces.
#pragma once

#include "lti_types.h"

namespace Rastrel {

class LTIUtils {
public:
  static uint32_t getColorSpaceBandCount(LTIColorSpace colorSpace);
  static uint32_t getNumBytes(LTIDataType dataType);
  static bool isSignedDataType(LTIDataType dataType);
  static bool isIntegerDataType(LTIDataType dataType);

  static void windowLevelToMinMax(double window, double level, double& dmin, double& dmax);
  static void minMaxToWindowLevel(double dmin, double dmax, double& window, double& level);

  static int32_t magToLevel(double magnification);
  static double levelToMag(int32_t level);

  static void getSDKVersion(uint32_t& major, uint32_t& minor, uint32_t& revision,
                            uint32_t& build, const char*& buildLabel);
  static const char* getSDKVersionString();
};

// Name of a metadata data type ("UINT8" ... "ASCII"); null for other codes.
const char* getMetadataDataTypeName(LTIMetadataDataType type);

}  // namespace Rastrel
