#pragma once
// MG3ImageInfo: one generation-3 image as its header packet describes it,
// with the derived subbands of every resolution level and the grid of square
// subblocks covering each; MG3ImageDesc, one entry of a container's image
// list; and the code tables between the file's data-type and colour-space
// codes and the image model's.

#include <vector>

#include "lt_rect.h"
#include "lt_status.h"

namespace Rastrel {

enum MG3DataTypeCode : lt_int32 {
  MG3_DATATYPE_INVALID = 0,
  MG3_DATATYPE_UINT8 = 5,
  MG3_DATATYPE_SINT8 = 6,
  MG3_DATATYPE_UINT16 = 7,
  MG3_DATATYPE_SINT16 = 8,
  MG3_DATATYPE_UINT32 = 9,
  MG3_DATATYPE_SINT32 = 10,
  MG3_DATATYPE_UINT64 = 11,
  MG3_DATATYPE_SINT64 = 12,
  MG3_DATATYPE_FLOAT32 = 13,
  MG3_DATATYPE_FLOAT64 = 14,
};

constexpr lt_uint32 MG3_WAVELET_5_3_HV = 0;
constexpr lt_uint32 MG3_BOUNDARY_REFLECTIVE = 0;
constexpr lt_int32 MG3_SUBBLOCK_MG3 = 0;
// Images of more levels do not fit the 8-bit subband numbers.
constexpr lt_uint32 MG3_MAX_LEVELS = 63;

lt_uint32 mg3BytesPerSample(lt_int32 dataTypeCode);
lt_uint32 mg3BitsPerSample(lt_int32 dataTypeCode);
bool mg3IsSignedType(lt_int32 dataTypeCode);
lt_int32 mg3ToLTIDataType(lt_int32 dataTypeCode);
lt_int32 mg3FromLTIDataType(lt_int32 ltiDataType);
lt_int32 mg3ToLTIColorSpace(lt_int32 colorSpaceCode);
lt_int32 mg3FromLTIColorSpace(lt_int32 ltiColorSpace);
// Bands the colour space implies; 0: any number (or an unknown code).
lt_uint32 mg3ColorSpaceBands(lt_int32 colorSpaceCode);
// Data-type code from the header's domain-bits byte (0 without a row), and back.
lt_int32 mg3DataTypeFromDomainBits(lt_uint8 domainBits);
lt_uint8 mg3DomainBits(lt_int32 dataTypeCode);

class MG3ImageInfo {
 public:
  struct Subband {
    lt_uint32 width = 0;
    lt_uint32 height = 0;
    lt_uint32 rows = 0;  // subblock rows and columns
    lt_uint32 cols = 0;
  };

  // Throws LTUtilException(8) when the subband table cannot be allocated.
  MG3ImageInfo(lt_uint32 imageID, lt_uint32 width, lt_uint32 height, lt_uint8 levels, lt_uint16 bands,
               lt_uint8 planes, lt_uint16 subblockSize, lt_int32 dataTypeCode, lt_int32 dynamicRangeMin,
               lt_int32 dynamicRangeMax, lt_int32 colorSpaceCode, lt_int32 spareHeaderByte, lt_int32 colorTransform,
               lt_int32 wavelet, lt_int32 subblockType, lt_int32 trailingHeaderByte, lt_uint32 boundaryCondition,
               bool planeMSE, lt_int32 subblockOrder, lt_int32 planeLayout);
  MG3ImageInfo(const MG3ImageInfo& that);
  MG3ImageInfo& operator=(const MG3ImageInfo&) = delete;
  ~MG3ImageInfo() = default;

  // Every field except the derived subband table.
  bool operator==(const MG3ImageInfo& other) const;
  bool operator!=(const MG3ImageInfo& other) const { return !(*this == other); }

  // Whether the image's subband grids fit the format's limits: at most 63
  // levels, a subblock size, bands and planes above 0, at most 65535
  // subblock rows and columns in a subband and 2^32 - 1 subblocks in all;
  // and whether width and height lie in 1 .. 2^31 - 2.
  static bool isGeometryValid(lt_uint32 width, lt_uint32 height, lt_uint32 levels, lt_uint32 subblockSize,
                              lt_uint32 bands, lt_uint32 planes);
  // Whether a virtual support and level offset fit the image: offset not
  // above the levels, a support neither empty nor inverted nor as wide or
  // as tall as 2^31 - 1.
  static bool isVirtualValid(const LTIRect& support, lt_uint8 levelOffset, lt_uint8 levels);

  lt_uint32 getImageID() const { return m_imageID; }
  lt_uint32 getWidth() const { return m_width; }
  lt_uint32 getHeight() const { return m_height; }
  lt_uint8 getNumLevels() const { return m_levels; }
  lt_uint16 getNumBands() const { return m_bands; }
  lt_uint8 getNumPlanes() const { return m_planes; }
  lt_uint16 getSubblockSize() const { return m_subblockSize; }
  lt_int32 getDataTypeCode() const { return m_dataTypeCode; }
  lt_uint8 getDomainBits() const { return m_domainBits; }
  lt_uint32 getBytesPerSample() const { return mg3BytesPerSample(m_dataTypeCode); }
  lt_int32 getDynamicRangeMin() const { return m_dynamicRangeMin; }
  lt_int32 getDynamicRangeMax() const { return m_dynamicRangeMax; }
  lt_int32 getColorSpaceCode() const { return m_colorSpaceCode; }
  lt_int32 getSpareHeaderByte() const { return m_spareHeaderByte; }
  lt_int32 getColorTransform() const { return m_colorTransform; }
  lt_int32 getWavelet() const { return m_wavelet; }
  lt_int32 getTrailingHeaderByte() const { return m_trailingHeaderByte; }
  lt_uint32 getBoundaryCondition() const { return m_boundaryCondition; }
  lt_int32 getSubblockType() const { return m_subblockType; }
  lt_uint32 getNumSubbands() const { return static_cast<lt_uint32>(m_subbands.size()); }
  lt_uint64 getTotalNumSubblocks() const { return m_totalSubblocks; }
  lt_uint64 getTotalNumPlanes() const { return lt_uint64{m_planes} * m_totalSubblocks * m_bands; }
  const LTIRect& getSupport() const { return m_support; }
  LTIRect getImageRect() const;
  lt_uint8 getVirtualLevelOffset() const { return m_virtualLevelOffset; }
  lt_uint8 getVirtualNumLevels() const { return static_cast<lt_uint8>(m_levels - m_virtualLevelOffset); }
  bool hasVirtualImageProps() const { return m_hasVirtualImageProps; }
  bool hasPlaneMSE() const { return m_planeMSE; }
  lt_int32 getSubblockOrder() const { return m_subblockOrder; }
  lt_int32 getPlaneLayout() const { return m_planeLayout; }

  lt_uint32 getSubbandWidth(lt_uint32 subband) const { return m_subbands.at(subband).width; }
  lt_uint32 getSubbandHeight(lt_uint32 subband) const { return m_subbands.at(subband).height; }
  lt_uint32 getSubbandRows(lt_uint32 subband) const { return m_subbands.at(subband).rows; }
  lt_uint32 getSubbandCols(lt_uint32 subband) const { return m_subbands.at(subband).cols; }
  lt_uint32 getNumSubblocks(lt_uint32 subband) const { return getSubbandRows(subband) * getSubbandCols(subband); }

  void setVirtualSupport(const LTIRect& support);
  void setVirtualLevelOffset(lt_uint8 offset);
  void setPlaneMSE(bool on) { m_planeMSE = on; }
  void setSubblockOrder(lt_int32 order) { m_subblockOrder = order; }
  void setPlaneLayout(lt_int32 layout) { m_planeLayout = layout; }

  lt_uint32 getSubblockIndex(lt_uint32 subband, lt_uint32 row, lt_uint32 col) const;
  void getSubblockRowCol(lt_uint32 subband, lt_uint32 index, lt_uint32& row, lt_uint32& col) const;
  void getSubblockDims(lt_uint32 subband, lt_uint32 index, lt_uint16& width, lt_uint16& height) const;
  void getSubblockRect(lt_uint32 subband, lt_uint32 index, LTIRect& rect) const;

  // Levels are signed: a negative level magnifies.
  LT_STATUS mapRectToLevel(lt_int8 level, const LTIRect& rect, bool inVirtual, LTIRect& out) const;
  LT_STATUS getImageRectAtLevel(lt_int8 level, bool levelIsVirtual, bool wantVirtual, LTIRect& out) const;

  // Significant bits of the sample range (answers for any minimum and maximum).
  lt_uint32 getDynamicRangeBits() const;
  static lt_uint8 getMaxNumLevels(lt_uint32 width, lt_uint32 height);

 private:
  void buildSubbands();
  void updateVirtualFlag();

  lt_uint32 m_imageID;
  lt_uint8 m_levels;
  lt_uint32 m_width;
  lt_uint32 m_height;
  lt_uint16 m_subblockSize;
  lt_uint16 m_bands;
  lt_uint8 m_planes;
  lt_uint8 m_domainBits = 0;
  lt_int32 m_dataTypeCode;
  lt_int32 m_dynamicRangeMin;
  lt_int32 m_dynamicRangeMax;
  lt_int32 m_colorSpaceCode;
  lt_int32 m_spareHeaderByte;
  lt_int32 m_colorTransform;
  lt_int32 m_wavelet;
  lt_int32 m_trailingHeaderByte;
  lt_uint32 m_boundaryCondition;
  lt_int32 m_subblockType;
  lt_uint64 m_totalSubblocks = 0;
  std::vector<Subband> m_subbands;
  LTIRect m_support;
  lt_uint8 m_virtualLevelOffset = 0;
  bool m_hasVirtualImageProps = false;
  bool m_planeMSE;
  lt_int32 m_subblockOrder;
  lt_int32 m_planeLayout;
};

// The data-type code widened to what the dynamic range's maximum needs.
lt_int32 mg3DataTypeFromRange(const MG3ImageInfo& info, lt_int32 dataTypeCode);

class MG3ImageDesc {
 public:
  MG3ImageDesc() = default;
  MG3ImageDesc(lt_uint32 imageID, lt_int32 imageType) : m_imageID(imageID), m_imageType(imageType) {}
  MG3ImageDesc(const MG3ImageDesc&) = default;
  MG3ImageDesc& operator=(const MG3ImageDesc&) = default;
  bool operator==(const MG3ImageDesc& other) const {
    return m_imageID == other.m_imageID && m_imageType == other.m_imageType;
  }
  lt_uint32 getImageID() const { return m_imageID; }
  lt_int32 getImageType() const { return m_imageType; }

  static constexpr lt_int32 kGeneration3 = 2;
  static constexpr lt_int32 kEmbeddedGeneration2 = 3;

 private:
  lt_uint32 m_imageID = 0;
  lt_int32 m_imageType = 0;
};

}  // namespace Rastrel
