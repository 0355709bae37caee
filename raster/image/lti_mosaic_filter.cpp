#include "lti_mosaic_filter.h"

#include "lti_metadata_acc.h"
#include "lti_multires_filter.h"
#include "lti_type_dispatch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace Rastrel {

// What initialize learns of a tile while it holds it.
struct LTIMosaicFilter::TileInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  double minMag = 1.0;
  double maxMag = 1.0;
  LTISample dynamicMin;
  LTISample dynamicMax;
  LTIGeoCoord geo;
  LTIRTree::Rect ground;
};

// Collects the ids of a search into the mosaic's id array, never more than
// the array holds.
class LTIMosaicFilter::ListImageStagesInSceneCallback : public LTIRTree::SearchCallback {
public:
  explicit ListImageStagesInSceneCallback(std::vector<int32_t>& ids) : m_ids(ids) {}
  LT_STATUS found(int32_t id) override {
    if (m_count < m_ids.size()) m_ids[m_count++] = id;
    return LT_STS_Success;
  }
  uint32_t getCount() const { return uint32_t(m_count); }

private:
  std::vector<int32_t>& m_ids;
  size_t m_count = 0;
};

namespace {

// The ground rectangle of a scene under a geo-coordinate, widened by margin
// pixels of the scene on every side; rotations are ignored.
LTIRTree::Rect groundRect(const LTIGeoCoord& geo, const LTIScene& scene, double margin = 0) {
  LTIGeoCoord sceneGeo;
  makeSceneGeoCoord(sceneGeo, geo, scene);
  const double x0 = sceneGeo.getX() - margin * sceneGeo.getXRes();
  const double y0 = sceneGeo.getY() - margin * sceneGeo.getYRes();
  const double x1 = sceneGeo.getX() + (scene.getWidth() + margin) * sceneGeo.getXRes();
  const double y1 = sceneGeo.getY() + (scene.getHeight() + margin) * sceneGeo.getYRes();
  LTIRTree::Rect r;
  r.xMin = std::min(x0, x1);
  r.yMin = std::min(y0, y1);
  r.xMax = std::max(x0, x1);
  r.yMax = std::max(y0, y1);
  return r;
}

bool usableResolution(double res) { return std::isfinite(res) && res != 0.0; }

// Within 1% of a power of two.
bool nearPowerOfTwo(double x) {
  int exponent = 0;
  double f = std::frexp(x, &exponent);
  if (f < 0.75) f *= 2;
  return std::fabs(f - 1) < 0.01;
}

// Whether the magnification is exactly 2^e: the only magnifications at
// which a tile's reader gives pixels at their own scale.
bool exactPowerOfTwo(double mag) {
  int exponent = 0;
  return std::frexp(mag, &exponent) == 0.5;
}

// A size in pixels of an extent; 0 when it is empty, not finite or beyond a
// positive 32-bit integer.
uint32_t pixelsOf(double extent, double res) {
  const double q = extent / res;
  if (!(q >= 0.5) || q + 0.5 > std::numeric_limits<int32_t>::max()) return 0;
  return uint32_t(roundToInt(q));
}

}  // namespace

LTIMosaicFilter::LTIMosaicFilter(LTIImageStageManager* manager, const LTIPixel* backgroundPixel,
                                 bool looseResolutionCheck, bool finestResolution, bool takeOwnership)
    : LTIImageFilter(nullptr, false),
      m_imageStageManager(manager),
      m_looseResolutionCheck(looseResolutionCheck),
      m_finestResolution(finestResolution),
      m_takeOwnership(takeOwnership) {
  if (backgroundPixel != nullptr)
    m_backgroundPixel = throwOnExhaustedMemory([&] { return std::make_unique<LTIPixel>(*backgroundPixel); });
}

LTIMosaicFilter::~LTIMosaicFilter() {
  m_rtree.reset();
  for (uint32_t i = 0; i < m_rImage.size(); ++i) {
    m_embeddedImage[i].reset();
    m_multiRes[i].reset();
    if (m_rImage[i] != nullptr) {
      const LT_STATUS sts = m_imageStageManager->releaseImageStage(i, m_rImage[i]);
      LT_ASSERT(LT_SUCCESS(sts));
      m_rImage[i] = nullptr;
    }
  }
  if (m_takeOwnership) delete m_imageStageManager;
}

LT_STATUS LTIMosaicFilter::checkTiles(LTIImageStageManager* manager, bool looseResolutionCheck, bool finestResolution) {
  LTIMosaicFilter mosaic(manager, nullptr, looseResolutionCheck, finestResolution, false);
  return mosaic.initialize();
}

LT_STATUS LTIMosaicFilter::initialize() {
  const uint32_t n = m_imageStageManager != nullptr ? m_imageStageManager->getNumImages() : 0;
  if (n == 0) return LT_STS_FilterStageUnavailable;
  LT_STATUS status = LTIImageFilter::initialize();
  if (status != LT_STS_Success && status != LT_STS_Unsupported) return status;
  // A tile's description is kept once the tile could be opened: a list of
  // tiles the first of which fails costs no description for the others.
  std::vector<TileInfo> infos;
  status = statusOfStep([&] {
    m_rtree = std::make_unique<LTIMemoryRTree>();
    return LT_STS_Success;
  });
  if (status != LT_STS_Success) return status;

  bool allRows = true;
  std::string names;
  double sizeSum = 0.0;
  m_totalFileSize = 0;
  for (uint32_t i = 0; i < n; ++i) {
    LTIImageStage* tile = nullptr;
    status = m_imageStageManager->createImageStage(i, tile);
    if (status != LT_STS_Success) return status;
    if (tile == nullptr) return LT_STS_FilterStageUnavailable;
    allRows = allRows && tile->getRowSampling();
    status = statusOfStep([&] {
      infos.emplace_back();
      return readTileInfo(i, *tile, infos.back(), names, sizeSum);
    });
    // The tile goes back even when it was refused.
    const LT_STATUS released = m_imageStageManager->releaseImageStage(i, tile);
    if (status != LT_STS_Success) return status;
    if (released != LT_STS_Success) return released;
  }
  setRowSampling(allRows);
  LTIMetadataAcc acc(getWritableMetadata());
  if (!names.empty()) status = acc.setInputName(names.c_str());
  if (status == LT_STS_Success && sizeSum != 0.0) status = acc.setInputFileSize(sizeSum);
  if (status == LT_STS_Success) status = setGeometry(infos);
  if (status == LT_STS_Success) status = checkResolutions(infos);
  if (status == LT_STS_Success) status = setCombinedDynamicRange(infos);
  if (status != LT_STS_Success) return status;
  return statusOfStep([&] {
    m_rImage.assign(n, nullptr);
    m_embeddedImage.clear();
    m_embeddedImage.resize(n);
    m_multiRes.clear();
    m_multiRes.resize(n);
    m_sImage.assign(n, -1);
    m_tileIds.assign(n, 0);
    m_heldTiles.reserve(64);
    m_bandBuffers = std::make_unique<LTIBandBufferSet>(*getPixelProps());
    return LT_STS_Success;
  });
}

// Step of initialize for one tile while it is held: its sizes, range,
// geo-coordinate and ground rectangle (refused when they cannot be used),
// its file size, name and size metadata, and its agreement with tile 0.
LT_STATUS LTIMosaicFilter::readTileInfo(uint32_t index, LTIImageStage& tile, TileInfo& info, std::string& names,
                                        double& sizeSum) {
  // A tile that cannot be described cannot be placed.
  if (tile.getPixelProps() == nullptr || tile.getGeoCoord() == nullptr) return LT_STS_MosaicXResolution;
  info.width = tile.getWidth();
  info.height = tile.getHeight();
  info.minMag = tile.getMinMagnification();
  info.maxMag = tile.getMaxMagnification();
  info.geo = *tile.getGeoCoord();
  const LTIPixel& props = *tile.getPixelProps();
  info.dynamicMin = tile.getDynamicRangeMin() != nullptr ? tile.getDynamicRangeMin()->getSample(0) : props.getSample(0);
  info.dynamicMax = tile.getDynamicRangeMax() != nullptr ? tile.getDynamicRangeMax()->getSample(0) : props.getSample(0);
  // Nothing divides by a resolution or reaches the tree before it is known usable.
  const double x0 = info.geo.getX();
  const double y0 = info.geo.getY();
  const double x1 = x0 + info.width * info.geo.getXRes();
  const double y1 = y0 + info.height * info.geo.getYRes();
  if (!usableResolution(info.geo.getXRes()) || !std::isfinite(x0) || !std::isfinite(x1))
    return LT_STS_MosaicXResolution;
  if (!usableResolution(info.geo.getYRes()) || !std::isfinite(y0) || !std::isfinite(y1))
    return LT_STS_MosaicYResolution;
  info.ground.xMin = std::min(x0, x1);
  info.ground.yMin = std::min(y0, y1);
  info.ground.xMax = std::max(x0, x1);
  info.ground.yMax = std::max(y0, y1);

  m_totalFileSize += tile.getFileSize();
  LTIMetadataAcc acc(tile.getWritableMetadata());
  const char* name = nullptr;
  if (acc.getInputName(name) == LT_STS_Success && name != nullptr) {
    names += name;
    if (index + 1 != m_imageStageManager->getNumImages()) names += ", ";
  }
  double size = 0.0;
  if (acc.getInputFileSize(size) == LT_STS_Success) sizeSum += size;

  const LT_STATUS status = index == 0 ? takeTileZeroProperties(tile) : checkTileAgainstMosaic(tile, info);
  if (status != LT_STS_Success) return status;
  m_rtree->insert(info.ground, int32_t(index));
  return LT_STS_Success;
}

LT_STATUS LTIMosaicFilter::takeTileZeroProperties(LTIImageStage& tile) {
  LT_STATUS status = copyProperties(tile);
  if (status != LT_STS_Success) return status;
  m_defaultBackgroundPixel.reset(createBackgroundPixel());
  if (m_backgroundPixel)
    status = LTIImageStage::setDefaultDataPixel(m_backgroundPixel.get());
  else if (getDefaultDataPixel() == nullptr)
    status = LTIImageStage::setDefaultDataPixel(m_defaultBackgroundPixel.get());
  if (status != LT_STS_Success) return status;
  const LTIGeoCoord& geo = *tile.getGeoCoord();
  m_wkt.reset(geo.getWKT() != nullptr ? new std::string(geo.getWKT()) : nullptr);
  m_xResNegative = geo.getXRes() < 0;
  m_yResNegative = geo.getYRes() < 0;
  m_xRes = std::fabs(geo.getXRes());
  m_yRes = std::fabs(geo.getYRes());
  return LT_STS_Success;
}

LT_STATUS LTIMosaicFilter::checkTileAgainstMosaic(LTIImageStage& tile, const TileInfo& info) {
  const LT_STATUS status = getPixelProps()->checkCompatibility(*tile.getPixelProps());
  if (status != LT_STS_Success) return status;
  if ((info.geo.getXRes() < 0) != m_xResNegative) return LT_STS_MosaicXResolution;
  if ((info.geo.getYRes() < 0) != m_yResNegative) return LT_STS_MosaicYResolution;
  if (m_finestResolution) {
    m_xRes = std::min(m_xRes, std::fabs(info.geo.getXRes()));
    m_yRes = std::min(m_yRes, std::fabs(info.geo.getYRes()));
  }
  return LT_STS_Success;
}

// The mosaic's geo-coordinate and size from the tiles' bounds. The
// upper-left corner follows the resolution signs of tile 0.
LT_STATUS LTIMosaicFilter::setGeometry(const std::vector<TileInfo>&) {
  LTIRTree::Rect bbox;
  m_rtree->getBounds(bbox);
  const double xRes = m_xResNegative ? -m_xRes : m_xRes;
  const double yRes = m_yResNegative ? -m_yRes : m_yRes;
  const uint32_t width = pixelsOf(bbox.xMax - bbox.xMin, m_xRes);
  const uint32_t height = pixelsOf(bbox.yMax - bbox.yMin, m_yRes);
  if (width == 0) return LT_STS_MosaicXResolution;
  if (height == 0) return LT_STS_MosaicYResolution;
  const LTIGeoCoord geo(m_xResNegative ? bbox.xMax : bbox.xMin, m_yResNegative ? bbox.yMax : bbox.yMin, xRes, yRes,
                        0, 0, m_wkt ? m_wkt->c_str() : nullptr);
  LT_STATUS status = LTIImageStage::setGeoCoord(geo);
  if (status == LT_STS_Success) status = setDimensions(width, height);
  return status;
}

double LTIMosaicFilter::tileXRatio(const LTIGeoCoord& geo) const {
  return geo.getXRes() / (m_xResNegative ? -m_xRes : m_xRes);
}

double LTIMosaicFilter::tileYRatio(const LTIGeoCoord& geo) const {
  return geo.getYRes() / (m_yResNegative ? -m_yRes : m_yRes);
}

LT_STATUS LTIMosaicFilter::checkResolutions(const std::vector<TileInfo>& infos) {
  double minMag = 1.0;
  double maxMag = 1.0;
  for (const TileInfo& info : infos) {
    const double rx = tileXRatio(info.geo);
    const double ry = tileYRatio(info.geo);
    const double w = info.width;
    const double h = info.height;
    if (m_finestResolution && m_looseResolutionCheck) {
      // any ratio
    } else if (m_finestResolution) {
      if (!nearPowerOfTwo(rx)) return LT_STS_MosaicResolutionRatio;
      if (!nearPowerOfTwo(ry)) return LT_STS_MosaicResolutionSquare;
      if (ry != rx) return LT_STS_MosaicXResolution;
    } else if (m_looseResolutionCheck) {
      if (std::fabs(w * rx / ry - w) >= 1) return LT_STS_MosaicXResolution;
      if (std::fabs(h * ry / rx - h) >= 1) return LT_STS_MosaicYResolution;
    } else {
      if (std::fabs(rx - 1) > 1e-9) return LT_STS_MosaicXResolution;
      if (std::fabs(ry - 1) > 1e-9) return LT_STS_MosaicYResolution;
    }
    const double s = std::sqrt(rx * ry);
    minMag = std::min(minMag, info.minMag / s);
    maxMag = std::max(maxMag, info.maxMag * s);
  }
  return setMagnificationRange(minMag, maxMag);
}

LT_STATUS LTIMosaicFilter::setCombinedDynamicRange(const std::vector<TileInfo>& infos) {
  LTISample low = infos[0].dynamicMin;
  LTISample high = infos[0].dynamicMax;
  for (size_t i = 1; i < infos.size(); ++i) {
    low.setValueToLesser(infos[i].dynamicMin);
    high.setValueToGreater(infos[i].dynamicMax);
  }
  LTIPixel dmin(*getPixelProps());
  LTIPixel dmax(*getPixelProps());
  for (uint16_t b = 0; b < dmin.getNumBands(); ++b) {
    dmin.getSample(b).setValue(low.getValue());
    dmax.getSample(b).setValue(high.getValue());
  }
  return setDynamicRange(dmin, dmax);
}

LT_STATUS LTIMosaicFilter::setStripHeight(uint32_t stripHeight) {
  if (stripHeight == 0) return LT_STS_Failure;
  m_stripHeight = stripHeight;
  return LT_STS_Success;
}

LT_STATUS LTIMosaicFilter::setFuzzyTransparency(bool on) {
  m_fuzzyTransparency = on;
  return LT_STS_Success;
}

void LTIMosaicFilter::noteHeld(uint32_t index) {
  const auto at = std::lower_bound(m_heldTiles.begin(), m_heldTiles.end(), index);
  if (at == m_heldTiles.end() || *at != index) m_heldTiles.insert(at, index);
}

LT_STATUS LTIMosaicFilter::getTile(uint32_t index, LTIEmbeddedImage*& wrapper, LTIImageStage*& tile, double mag) {
  wrapper = nullptr;
  tile = nullptr;
  if (index >= m_rImage.size()) return LT_STS_Failure;
  // A wrapper made for another kind of magnification is made again, unless
  // a read of the tile is open.
  if (m_embeddedImage[index] && m_sImage[index] < 1 && bool(m_multiRes[index]) != needsMultiRes(index, mag)) {
    m_embeddedImage[index].reset();
    m_multiRes[index].reset();
  }
  if (m_rImage[index] == nullptr) {
    LTIImageStage* made = nullptr;
    const LT_STATUS status = m_imageStageManager->createImageStage(index, made);
    if (status != LT_STS_Success) return status;
    if (made == nullptr) return LT_STS_FilterStageUnavailable;
    m_rImage[index] = made;
    m_sImage[index] = -1;
    statusOfStep([&] {
      noteHeld(index);
      return LT_STS_Success;
    });
  }
  if (!m_embeddedImage[index]) {
    const LT_STATUS status = statusOfStep([&] { return makeWrapper(index, mag); });
    if (status != LT_STS_Success) return status;
    m_sImage[index] = -1;
  }
  wrapper = m_embeddedImage[index].get();
  tile = m_rImage[index];
  return LT_STS_Success;
}

// Whether tile i reaches the mosaic at magnification mag through a
// multi-resolution filter: when its grid or range differs from the mosaic's,
// or when the magnification is not a power of two, where its reader would
// answer with its nearest level (twice the scale at 1.5, the full scale at
// 0.75) instead of pixels at the mosaic's own scale.
bool LTIMosaicFilter::needsMultiRes(uint32_t index, double mag) const {
  const LTIImageStage& tile = *m_rImage[index];
  if (tile.getGeoCoord() == nullptr) return false;
  return tileXRatio(*tile.getGeoCoord()) != 1.0 || tileYRatio(*tile.getGeoCoord()) != 1.0 ||
         tile.getMinMagnification() != getMinMagnification() ||
         tile.getMaxMagnification() != getMaxMagnification() || !exactPowerOfTwo(mag);
}

// Wraps tile i for reads at magnification mag, behind a multi-resolution
// filter when needsMultiRes says so. A failure keeps nothing of the
// half-made wrapper, so that a later call starts over.
LT_STATUS LTIMosaicFilter::makeWrapper(uint32_t index, double mag) {
  LTIImageStage* tile = m_rImage[index];
  if (tile->getGeoCoord() == nullptr) return LT_STS_MosaicXResolution;
  const double rx = tileXRatio(*tile->getGeoCoord());
  const double ry = tileYRatio(*tile->getGeoCoord());
  LTIImageStage* stage = tile;
  std::unique_ptr<LTIMultiResFilter> multiRes;
  if (needsMultiRes(index, mag)) {
    multiRes = std::make_unique<LTIMultiResFilter>(tile, 0.0, getMinMagnification(), getMaxMagnification(), false);
    multiRes->setScale(rx, ry);
    const LT_STATUS status = multiRes->initialize();
    if (status != LT_STS_Success) return status;
    stage = multiRes.get();
  }
  const LTIPixel* transparent =
      stage->getTransparentDataPixel() != nullptr ? stage->getTransparentDataPixel() : m_defaultBackgroundPixel.get();
  const LTIGeoCoord& geo = *getGeoCoord();
  const double xPos = (stage->getGeoCoord()->getX() - geo.getX()) / geo.getXRes();
  const double yPos = (stage->getGeoCoord()->getY() - geo.getY()) / geo.getYRes();
  auto wrapper =
      std::make_unique<LTIEmbeddedImage>(stage, getWidth(), getHeight(), xPos, yPos, nullptr, transparent, false);
  LT_STATUS status = wrapper->setBandBuffers(m_bandBuffers.get());
  if (status == LT_STS_Success) status = wrapper->initialize();
  if (status != LT_STS_Success) return status;
  m_embeddedImage[index] = std::move(wrapper);
  m_multiRes[index] = std::move(multiRes);
  return LT_STS_Success;
}

LT_STATUS LTIMosaicFilter::giveBack(uint32_t index) {
  m_embeddedImage[index].reset();
  m_multiRes[index].reset();
  LT_ASSERT(m_rImage[index]);
  LTIImageStage* tile = m_rImage[index];
  m_rImage[index] = nullptr;
  const auto at = std::lower_bound(m_heldTiles.begin(), m_heldTiles.end(), index);
  if (at != m_heldTiles.end() && *at == index) m_heldTiles.erase(at);
  return tile != nullptr ? m_imageStageManager->releaseImageStage(index, tile) : LT_STS_Success;
}

LT_STATUS LTIMosaicFilter::releaseTile(uint32_t index) {
  if (index >= m_rImage.size()) return LT_STS_Failure;
  if (m_rImage[index] == nullptr && !m_embeddedImage[index]) return LT_STS_Success;
  if (m_sImage[index] == 0 && m_embeddedImage[index]) return m_embeddedImage[index]->readEnd();
  if (m_sImage[index] < 0 && m_releaseTiles) return giveBack(index);
  return LT_STS_Success;
}

// The ids of the tiles whose ground rectangles meet the scene's, ascending,
// in m_tileIds.
LT_STATUS LTIMosaicFilter::findTiles(const LTIScene& scene, uint32_t& count) {
  count = 0;
  if (!m_rtree || getGeoCoord() == nullptr) return LT_STS_Failure;
  ListImageStagesInSceneCallback callback(m_tileIds);
  // A tile's pixels at a magnification reach past its ground rectangle by
  // the rounding of its position and size: under a pixel at magnification 1
  // for a tile enlarged to whole pixels of the mosaic's grid, scaled by the
  // magnification, and under two pixels more. The search takes that margin,
  // and each wrapper decides its own pixels.
  const double margin = std::ceil(std::max(1.0, scene.getMag())) + 2.0;
  const LT_STATUS status = m_rtree->search(groundRect(*getGeoCoord(), scene, margin), callback);
  if (status != LT_STS_Success) return status;
  count = callback.getCount();
  std::sort(m_tileIds.begin(), m_tileIds.begin() + count);
  return LT_STS_Success;
}

LT_STATUS LTIMosaicFilter::decodeBegin(const LTIScene&) {
  for (uint32_t i : m_heldTiles) LT_ASSERT(m_sImage[i] < 1);
  return LT_STS_Success;
}

LT_STATUS LTIMosaicFilter::decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) {
  uint32_t count = 0;
  LT_STATUS status = findTiles(stripScene, count);
  if (status != LT_STS_Success) return status;
  status = fillWithDefaultDataPixel(stripScene, buffer);
  if (status != LT_STS_Success) return status;
  // Higher indexes draw over lower ones.
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t id = uint32_t(m_tileIds[k]);
    LTIEmbeddedImage* wrapper = nullptr;
    LTIImageStage* tile = nullptr;
    status = getTile(id, wrapper, tile, stripScene.getMag());
    if (status != LT_STS_Success) return status;
    if (m_sImage[id] < 1) {
      status = beginTileRead(id, stripScene);
      if (status != LT_STS_Success) return status;
      if (m_sImage[id] < 1) continue;
    }
    status = wrapper->readStrip(buffer, stripScene);
    if (status != LT_STS_Success) return status;
  }
  // Count down the held tiles' reads: a finished read is ended, an idle tile
  // given back. Tiles not held have nothing to count.
  m_heldScratch = m_heldTiles;
  for (uint32_t i : m_heldScratch) {
    --m_sImage[i];
    status = releaseTile(i);
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

// Begins tile i's read from this strip to the strip holding its bottom edge;
// a tile that ends above the strip is left alone.
LT_STATUS LTIMosaicFilter::beginTileRead(uint32_t index, const LTIScene& stripScene) {
  LTIEmbeddedImage& wrapper = *m_embeddedImage[index];
  LT_STATUS status = wrapper.setStripHeight(m_stripHeight);
  if (status == LT_STS_Success) status = wrapper.setFuzzyTransparency(m_fuzzyTransparency);
  if (status != LT_STS_Success) return status;
  const LTIScene& full = getFullScene();
  LT_ASSERT(getFullScene().getMag() == stripScene.getMag());
  LT_ASSERT(getFullScene().getX() == stripScene.getX());
  LT_ASSERT(getFullScene().getWidth() == stripScene.getWidth());
  LTIScene mapped;
  if (!wrapper.mapSceneToChild(full, mapped)) return LT_STS_Success;
  const double mag = stripScene.getMag();
  const int64_t bottom =
      std::min<int64_t>(wrapper.getChildEndRow(mag), int64_t{full.getUpperLeftRow()} + full.getNumRows());
  const int64_t top = stripScene.getUpperLeftRow();
  if (top >= bottom) return LT_STS_Success;
  const LTIScene read(stripScene.getX(), stripScene.getY(), stripScene.getWidth(), double(bottom - top), mag);
  if (read.getNumRows() == 0) return LT_STS_Success;
  status = wrapper.readBegin(read);
  if (status != LT_STS_Success) return status;
  m_sImage[index] = int32_t(wrapper.getNumStrips());
  return LT_STS_Success;
}

// Ends the reads an interrupted read left open and, when tiles are given
// back, gives back every tile still held: none outlives the read.
LT_STATUS LTIMosaicFilter::decodeEnd() {
  m_heldScratch = m_heldTiles;
  for (uint32_t i : m_heldScratch) {
    if (!m_embeddedImage[i] || m_sImage[i] <= 0) continue;
    const LT_STATUS status = m_embeddedImage[i]->readEnd();
    if (status != LT_STS_Success) return status;
    m_sImage[i] = 0;
  }
  if (!m_releaseTiles) return LT_STS_Success;
  LT_STATUS first = LT_STS_Success;
  for (uint32_t i : m_heldScratch) {
    m_sImage[i] = -1;
    const LT_STATUS status = giveBack(i);
    if (first == LT_STS_Success) first = status;
  }
  return first;
}

int64_t LTIMosaicFilter::getSceneCost(const LTIScene& scene) const {
  const LTIPixel* props = getPixelProps();
  const int64_t bytesPerPixel = props != nullptr ? props->getNumBytesPerPixel() : 0;
  int64_t own = 0;
  if (__builtin_mul_overflow(saturatingCast<int64_t>(std::trunc(scene.getWidth())),
                             saturatingCast<int64_t>(std::trunc(scene.getHeight())), &own) ||
      __builtin_mul_overflow(own, bytesPerPixel, &own))
    own = std::numeric_limits<int64_t>::max();
  own /= 1024;
  // Making tiles changes only what the mosaic holds, not what it shows.
  auto& self = const_cast<LTIMosaicFilter&>(*this);
  uint32_t count = 0;
  if (self.findTiles(scene, count) != LT_STS_Success) return own;
  const std::vector<int32_t> ids(m_tileIds.begin(), m_tileIds.begin() + count);
  int64_t sum = 0;
  for (int32_t id : ids) {
    LTIEmbeddedImage* wrapper = nullptr;
    LTIImageStage* tile = nullptr;
    if (self.getTile(uint32_t(id), wrapper, tile, scene.getMag()) != LT_STS_Success) continue;
    const int64_t cost = wrapper->getSceneCost(scene);
    sum = cost > std::numeric_limits<int64_t>::max() - sum ? std::numeric_limits<int64_t>::max() : sum + cost;
    const LT_STATUS status = self.releaseTile(uint32_t(id));
    LT_ASSERT(LT_SUCCESS(status));
  }
  return std::min(own, sum);
}

bool LTIMosaicFilter::clipSceneToTile(uint32_t index, const LTIScene& scene, LTIScene& out, LTIScene& scratch) {
  LT_ASSERT(index < m_imageStageManager->getNumImages());
  LTIEmbeddedImage* wrapper = nullptr;
  LTIImageStage* tile = nullptr;
  if (getTile(index, wrapper, tile, scene.getMag()) != LT_STS_Success) return false;
  const bool clipped = wrapper->clipScene(scene, scratch);
  LTIScene mapped;
  if (clipped && wrapper->mapSceneToChild(scene, mapped)) {
    const double mag = scene.getMag();
    out = LTIScene(mapped.getX() + wrapper->getChildColOffset(mag), mapped.getY() + wrapper->getChildRowOffset(mag),
                   mapped.getWidth(), mapped.getHeight(), mag);
  }
  releaseTile(index);
  return clipped;
}

LT_STATUS LTIMosaicFilter::forEachTileInScene(const LTIScene& scene, TileVisitor& visitor) {
  uint32_t count = 0;
  LT_STATUS status = findTiles(scene, count);
  if (status != LT_STS_Success) return status;
  const std::vector<int32_t> ids(m_tileIds.begin(), m_tileIds.begin() + count);
  for (int32_t id : ids) {
    LTIEmbeddedImage* wrapper = nullptr;
    LTIImageStage* tile = nullptr;
    status = getTile(uint32_t(id), wrapper, tile, scene.getMag());
    if (status == LT_STS_Success) status = visitor.visit(scene, uint32_t(id), *wrapper, *tile);
    if (status == LT_STS_Success) status = releaseTile(uint32_t(id));
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

}  // namespace Rastrel
