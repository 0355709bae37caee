#pragma once
// Status codes of the image library and the exception that carries one where
// no status can be returned.
//
// Every fallible operation returns an LT_STATUS: 0 for success, one of the
// codes below otherwise. Test a status with LT_SUCCESS and pass the first
// failure on unchanged.

#include <exception>
#include <new>

#include "lt_types.h"

namespace Rastrel {

using LT_STATUS = lt_uint32;

constexpr bool LT_SUCCESS(LT_STATUS status) { return status == 0; }

// --- General -----------------------------------------------------------------
constexpr LT_STATUS LT_STS_Success = 0;
constexpr LT_STATUS LT_STS_Failure = 1;      // no result could be produced
constexpr LT_STATUS LT_STS_OutOfMemory = 8;  // also carried by LTUtilException

// --- Generation-3 container and decoder ---------------------------------------
constexpr LT_STATUS LT_STS_MG3_ReadFailed = 2001;
constexpr LT_STATUS LT_STS_MG3_WriteFailed = 2002;
constexpr LT_STATUS LT_STS_MG3_StreamUnavailable = 2004;  // position, duplicate or memory stream
constexpr LT_STATUS LT_STS_MG3_GeoReservedBits = 2005;
constexpr LT_STATUS LT_STS_MG3_BadFormat = 2006;  // magic, version or reserved header bits
constexpr LT_STATUS LT_STS_MG3_NotFound = 2009;   // not there or out of range
constexpr LT_STATUS LT_STS_MG3_BadState = 2010;   // initialised twice, packet or class missing
constexpr LT_STATUS LT_STS_MG3_OutOfMemory = 2012;
constexpr LT_STATUS LT_STS_MG3_CannotStore = 2014;
constexpr LT_STATUS LT_STS_MG3_Unsupported = 2015;  // memory model or plane-index scan
constexpr LT_STATUS LT_STS_MG3_Overflow = 2020;     // level shift or dimension scaling

// --- Utilities: locks, files, status data, locale -------------------------------
constexpr LT_STATUS LT_STS_UTIL_CriticalSectionState = 3010;  // not initialised, or twice
constexpr LT_STATUS LT_STS_UTIL_MutexCloseFailed = 3020;
constexpr LT_STATUS LT_STS_UTIL_MutexWaitFailed = 3021;
constexpr LT_STATUS LT_STS_UTIL_MutexReleaseFailed = 3022;
constexpr LT_STATUS LT_STS_UTIL_DeleteFailed = 3030;  // file or directory, or no name
constexpr LT_STATUS LT_STS_UTIL_MoveFailed = 3031;
constexpr LT_STATUS LT_STS_UTIL_MakeDirectoryFailed = 3032;
constexpr LT_STATUS LT_STS_UTIL_ListDirectoryFailed = 3033;
constexpr LT_STATUS LT_STS_UTIL_TempFileFailed = 3037;
constexpr LT_STATUS LT_STS_UTIL_StatusDataState = 3070;  // absent, present already, nothing to read
constexpr LT_STATUS LT_STS_UTIL_StatusDataWrongKind = 3071;
constexpr LT_STATUS LT_STS_UTIL_NumericLocaleFailed = 3100;

// --- Generation-2 subbands, Huffman decoding, inverse wavelet --------------------
constexpr LT_STATUS LT_STS_MG2_ArrayPlaneIndex = 8001;
constexpr LT_STATUS LT_STS_MG2_SupportOutside = 8008;
constexpr LT_STATUS LT_STS_MG2_SupportLevels = 8009;
constexpr LT_STATUS LT_STS_MG2_CopyChildren = 8011;
constexpr LT_STATUS LT_STS_MG2_PlaneCount = 8012;
constexpr LT_STATUS LT_STS_MG2_ChildrenMismatch = 8013;
constexpr LT_STATUS LT_STS_MG2_OverlapEmptyLeaf = 8014;
constexpr LT_STATUS LT_STS_MG2_OverlapPlaneCount = 8015;
constexpr LT_STATUS LT_STS_MG2_OverlapChildren = 8016;
constexpr LT_STATUS LT_STS_MG2_ArraySetPlane = 8017;
constexpr LT_STATUS LT_STS_MG2_ArrayCopySize = 8018;
constexpr LT_STATUS LT_STS_MG2_ArrayCopyPlanes = 8019;
constexpr LT_STATUS LT_STS_MG2_ArrayIterator = 8020;
constexpr LT_STATUS LT_STS_MG2_RecordMarker = 8021;
constexpr LT_STATUS LT_STS_MG2_InvalidCode = 8022;
constexpr LT_STATUS LT_STS_MG2_TreeOperation = 8023;
constexpr LT_STATUS LT_STS_MG2_SynthesisLowColumns = 8024;
constexpr LT_STATUS LT_STS_MG2_SynthesisLowIncrement = 8025;
constexpr LT_STATUS LT_STS_MG2_SynthesisHighColumns = 8026;
constexpr LT_STATUS LT_STS_MG2_SynthesisHighIncrement = 8027;
constexpr LT_STATUS LT_STS_MG2_SynthesisRowIncrement = 8028;
constexpr LT_STATUS LT_STS_MG2_Interrupted = 8040;  // the interrupt delegate asked to stop
constexpr LT_STATUS LT_STS_MG2_FirstSubbandCode = 8001;
constexpr LT_STATUS LT_STS_MG2_LastSubbandCode = 8040;

// --- Generation-2 file and decoder -----------------------------------------------
constexpr LT_STATUS LT_STS_MG2_ShortRead = 8101;
constexpr LT_STATUS LT_STS_MG2_ShortWrite = 8102;
constexpr LT_STATUS LT_STS_MG2_StreamFailed = 8103;  // seek, open or close
constexpr LT_STATUS LT_STS_MG2_NotMrSID = 8104;
constexpr LT_STATUS LT_STS_MG2_VersionTooNew = 8105;
constexpr LT_STATUS LT_STS_MG2_BadMarker = 8106;
constexpr LT_STATUS LT_STS_MG2_DecoderException = 8114;
constexpr LT_STATUS LT_STS_MG2_SceneOutside = 8117;
constexpr LT_STATUS LT_STS_MG2_UnsupportedFloatBands = 8118;
constexpr LT_STATUS LT_STS_MG2_FirstFileCode = 8101;
constexpr LT_STATUS LT_STS_MG2_LastFileCode = 8118;

// --- Image model ------------------------------------------------------------------
constexpr LT_STATUS LT_STS_UnsupportedDataType = 50001;
constexpr LT_STATUS LT_STS_Unsupported = 50003;  // tolerated where a property is mirrored
constexpr LT_STATUS LT_STS_WorldFileWriteFailed = 50005;
constexpr LT_STATUS LT_STS_WorldFileReadFailed = 50006;
constexpr LT_STATUS LT_STS_AreaIndexOutOfMemory = 50008;
constexpr LT_STATUS LT_STS_NoWorldFileName = 50010;
constexpr LT_STATUS LT_STS_EmptyStripWindow = 50012;
constexpr LT_STATUS LT_STS_SceneNotPlaceable = 50013;
constexpr LT_STATUS LT_STS_SceneClipped = 50014;
constexpr LT_STATUS LT_STS_MagnificationOutOfRange = 50015;
constexpr LT_STATUS LT_STS_DataTypeMismatch = 50016;
constexpr LT_STATUS LT_STS_ColorSpaceMismatch = 50017;  // or precision, for samples
constexpr LT_STATUS LT_STS_BandCountMismatch = 50018;
constexpr LT_STATUS LT_STS_UnsupportedColorSpace = 50019;
constexpr LT_STATUS LT_STS_MetadataWrongType = 50021;
constexpr LT_STATUS LT_STS_DynamicRangeNotScalar = 50026;
constexpr LT_STATUS LT_STS_SceneBufferTooSmall = 50027;
constexpr LT_STATUS LT_STS_AreaNotRectangle = 50112;
constexpr LT_STATUS LT_STS_EmbeddedDataType = 50201;
constexpr LT_STATUS LT_STS_FilterStageUnavailable = 50203;
constexpr LT_STATUS LT_STS_MosaicXResolution = 50206;
constexpr LT_STATUS LT_STS_MosaicYResolution = 50207;
constexpr LT_STATUS LT_STS_MosaicResolutionRatio = 50212;
constexpr LT_STATUS LT_STS_MosaicResolutionSquare = 50213;
constexpr LT_STATUS LT_STS_EmbeddedColorSpace = 50215;
constexpr LT_STATUS LT_STS_EmbeddedNoBuffer = 50216;
constexpr LT_STATUS LT_STS_MultiResSceneMapping = 50232;

// --- Metadata -----------------------------------------------------------------------
constexpr LT_STATUS LT_STS_MetadataMissing = 50501;
constexpr LT_STATUS LT_STS_MetadataNotFound = 50503;  // tolerated
constexpr LT_STATUS LT_STS_MetadataDuplicate = 50504;
constexpr LT_STATUS LT_STS_MetadataMalformed = 50505;
constexpr LT_STATUS LT_STS_MetadataNotVector = 50507;

// --- MrSID readers --------------------------------------------------------------------
constexpr LT_STATUS LT_STS_MrSID_UnsupportedColorSpace = 50601;  // or band count
constexpr LT_STATUS LT_STS_MrSID_UnsupportedDataType = 50602;
constexpr LT_STATUS LT_STS_MrSID_ReadFailed = 50603;  // usage option, or a gen-2 database failure
constexpr LT_STATUS LT_STS_MrSID_BadLookupTable = 50605;
constexpr LT_STATUS LT_STS_MrSID_NotMrSID = 50607;
constexpr LT_STATUS LT_STS_MrSID_UnsupportedImageKind = 50612;
constexpr LT_STATUS LT_STS_MrSID_CannotOpenFile = 50613;

// --- Georeferencing --------------------------------------------------------------------
constexpr LT_STATUS LT_STS_TIFF_ReadFailed = 51301;
constexpr LT_STATUS LT_STS_TIFF_WriteFailed = 51302;
constexpr LT_STATUS LT_STS_GEO_UserDefinition = 51304;
constexpr LT_STATUS LT_STS_GEO_EPSGCode = 51305;
constexpr LT_STATUS LT_STS_GEO_NoGdalData = 51306;
constexpr LT_STATUS LT_STS_GEO_NoProjLibrary = 51307;
constexpr LT_STATUS LT_STS_GEO_InvalidWKT = 51312;

// --- Streams -----------------------------------------------------------------------------
constexpr LT_STATUS LT_STS_IO_NoFileOrMode = 145003;
constexpr LT_STATUS LT_STS_IO_InvalidArgument = 145011;
constexpr LT_STATUS LT_STS_IO_AlreadyOpen = 145012;
constexpr LT_STATUS LT_STS_IO_OutOfMemory = 145013;

// Thrown where no status can be returned (constructors, copies, allocations
// deep inside a utility); whoever catches it returns its status.
class LTUtilException : public std::exception {
 public:
  explicit LTUtilException(LT_STATUS status) noexcept : m_status(status) {}
  LTUtilException(const LTUtilException&) noexcept = default;
  LTUtilException& operator=(const LTUtilException&) noexcept = default;
  ~LTUtilException() override = default;

  LT_STATUS getStatusCode() const noexcept { return m_status; }
  const char* what() const noexcept override { return "Rastrel::LTUtilException"; }

 private:
  LT_STATUS m_status;
};

// Runs an allocating step and turns exhausted memory into LTUtilException(8).
template <class Step>
auto throwOnExhaustedMemory(Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    throw LTUtilException(LT_STS_OutOfMemory);
  }
}

}  // namespace Rastrel
