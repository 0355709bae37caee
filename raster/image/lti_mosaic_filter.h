// Many georeferenced images (tiles) shown as one: the mosaic's size,
// resolution, georeferencing, magnification range, pixel properties and
// dynamic range come from the tiles; a strip is filled with the background
// and every tile meeting it draws its part through its own wrapper (an
// embedded image the size of the mosaic, behind a multi-resolution filter
// when the tile's grid or range differs or the read's magnification is not a
// power of two, so that every tile reaches the mosaic at the mosaic's own
// scale). Tiles come from a stage manager when a strip first needs them and
// go back once idle.
#pragma once

#include "lti_embedded_image.h"
#include "lti_image_filter.h"
#include "lti_multires_filter.h"
#include "lti_rtree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Rastrel {

class LTIMosaicFilter : public LTIImageFilter {
public:
  // The background pixel, when given, is copied (LTUtilException(8) when it
  // cannot be). With takeOwnership the manager is deleted with the mosaic.
  LTIMosaicFilter(LTIImageStageManager* manager, const LTIPixel* backgroundPixel, bool looseResolutionCheck,
                  bool finestResolution, bool takeOwnership);
  ~LTIMosaicFilter() override;

  LT_STATUS initialize() override;
  int64_t getFileSize() const override { return m_totalFileSize; }
  uint32_t getStripHeight() const override { return m_stripHeight; }
  // A height of 0 is refused with 1.
  LT_STATUS setStripHeight(uint32_t stripHeight) override;
  int64_t getSceneCost(const LTIScene& scene) const override;
  bool clipScene(const LTIScene&, LTIScene&) const override { return false; }
  LT_STATUS removeAllMetadata() override { return LTIImageStage::removeAllMetadata(); }

  LT_STATUS setFuzzyTransparency(bool on);
  bool getFuzzyTransparency() const { return m_fuzzyTransparency; }
  void setReleaseTiles(bool on) { m_releaseTiles = on; }
  bool getReleaseTiles() const { return m_releaseTiles; }

  // Makes tile i and its wrapper for reads at the magnification when they
  // do not exist yet (or the wrapper was made for another kind of
  // magnification and no read of the tile is open).
  LT_STATUS getTile(uint32_t index, LTIEmbeddedImage*& wrapper, LTIImageStage*& tile, double mag = 1.0);
  // Ends a finished tile read, or gives an idle tile back.
  LT_STATUS releaseTile(uint32_t index);
  // The part of the scene tile i covers, in mosaic coordinates.
  bool clipSceneToTile(uint32_t index, const LTIScene& scene, LTIScene& out, LTIScene& scratch);

  class TileVisitor {
  public:
    virtual ~TileVisitor() = default;
    virtual LT_STATUS visit(const LTIScene& scene, uint32_t index, LTIEmbeddedImage& wrapper,
                            LTIImageStage& tile) = 0;
  };
  LT_STATUS forEachTileInScene(const LTIScene& scene, TileVisitor& visitor);

  // Builds a mosaic with these options over the manager and initializes it.
  static LT_STATUS checkTiles(LTIImageStageManager* manager, bool looseResolutionCheck, bool finestResolution);

  // The tiles held now (made and not yet given back).
  uint32_t getNumTilesHeld() const { return uint32_t(m_heldTiles.size()); }
  const LTIRTree* getRTree() const { return m_rtree.get(); }

  LT_STATUS decodeBegin(const LTIScene& scene) override;
  LT_STATUS decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) override;
  LT_STATUS decodeEnd() override;

private:
  struct TileInfo;
  class ListImageStagesInSceneCallback;

  LT_STATUS readTileInfo(uint32_t index, LTIImageStage& tile, TileInfo& info, std::string& names,
                         double& sizeSum);
  LT_STATUS takeTileZeroProperties(LTIImageStage& tile);
  LT_STATUS checkTileAgainstMosaic(LTIImageStage& tile, const TileInfo& info);
  LT_STATUS setGeometry(const std::vector<TileInfo>& infos);
  LT_STATUS checkResolutions(const std::vector<TileInfo>& infos);
  LT_STATUS setCombinedDynamicRange(const std::vector<TileInfo>& infos);
  bool needsMultiRes(uint32_t index, double mag) const;
  LT_STATUS makeWrapper(uint32_t index, double mag);
  LT_STATUS beginTileRead(uint32_t index, const LTIScene& stripScene);
  LT_STATUS giveBack(uint32_t index);
  LT_STATUS findTiles(const LTIScene& scene, uint32_t& count);
  void noteHeld(uint32_t index);
  double tileXRatio(const LTIGeoCoord& geo) const;
  double tileYRatio(const LTIGeoCoord& geo) const;

  LTIImageStageManager* m_imageStageManager;
  std::unique_ptr<LTIPixel> m_backgroundPixel;
  bool m_looseResolutionCheck;
  bool m_finestResolution;
  bool m_takeOwnership;
  int64_t m_totalFileSize = 0;
  std::unique_ptr<LTIRTree> m_rtree;
  std::vector<LTIImageStage*> m_rImage;
  std::vector<std::unique_ptr<LTIEmbeddedImage>> m_embeddedImage;
  // The multi-resolution filter in front of tile i, when it has one.
  std::vector<std::unique_ptr<LTIMultiResFilter>> m_multiRes;
  std::vector<int32_t> m_sImage;
  std::vector<int32_t> m_tileIds;
  // The tile indexes held, ascending: a strip walks these, not every tile.
  std::vector<uint32_t> m_heldTiles;
  std::vector<uint32_t> m_heldScratch;
  bool m_fuzzyTransparency = false;
  bool m_releaseTiles = true;
  uint32_t m_stripHeight = 64;
  std::unique_ptr<LTIPixel> m_defaultBackgroundPixel;
  std::unique_ptr<LTIBandBufferSet> m_bandBuffers;
  std::unique_ptr<std::string> m_wkt;
  bool m_xResNegative = false;
  bool m_yResNegative = false;
  double m_xRes = 0;  // absolute mosaic resolutions
  double m_yRes = 0;
};

}  // namespace Rastrel
