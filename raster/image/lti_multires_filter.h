// Reads a stage at any magnification of a range wider than its own and on
// another pixel grid: the child is read at the power-of-two magnification
// nearest the one needed, inside its own range, and resampled by nearest
// neighbour to the requested size.
#pragma once

#include "lti_image_filter.h"
#include "lti_resampler.h"

#include <memory>
#include <vector>

namespace Rastrel {

class LTIMultiResFilter : public LTIImageFilter {
public:
  // The child must be initialized: its size is read here.
  LTIMultiResFilter(LTIImageStage* child, bool takeOwnership);
  LTIMultiResFilter(LTIImageStage* child, double scale, double minMag, double maxMag, bool takeOwnership);
  ~LTIMultiResFilter() override;

  // 50003 without a child or with a scale that is not finite and positive.
  LT_STATUS initialize() override;
  int64_t getSceneCost(const LTIScene& scene) const override;
  bool clipScene(const LTIScene& scene, LTIScene& clipped) const override;

  // To be called before initialize.
  void setScale(double xScale, double yScale);
  // 1 nearest neighbour, 2 bilinear, 3 bicubic; 50203 otherwise (and no
  // resampler is left).
  LT_STATUS setResampler(int32_t kind);

  enum Mode { TwoStrips = 1, PassThrough = 2, RowByRow = 3, OneStrip = 4 };
  // The read mode, factors (child pixels per filter pixel) and clipped child
  // scene of a scene; false when the scene maps to nothing.
  bool mapSceneToChild(const LTIScene& scene, int32_t& mode, double& xFactor, double& yFactor,
                       LTIScene& childScene) const;

  // The magnification at which the smaller side first fits 64 pixels under
  // halving with rounding up.
  static double getDefaultMinMag(const LTIImage& image);

  LT_STATUS decodeBegin(const LTIScene& scene) override;
  LT_STATUS decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) override;
  LT_STATUS decodeEnd() override;

  // The most child strips held at once since construction (for tests).
  int32_t getMostStripsHeld() const { return m_mostStripsHeld; }

private:
  class StripBuffer;

  // The child magnification, factors and mode of a read of the scene;
  // false when no read can be made.
  bool chooseChildRead(const LTIScene& scene, int32_t& mode, double& xFactor, double& yFactor,
                       double& childMag) const;
  LT_STATUS beginTwoStripRead();
  LT_STATUS fetchStrip(std::unique_ptr<StripBuffer>& target);
  LT_STATUS decodeRows(LTISceneBuffer& buffer, const LTIScene& stripScene);
  LT_STATUS holdRows(int64_t first, int64_t last);
  void writeRow(LTISceneBuffer& buffer, int32_t row, int64_t outRow, int64_t childRow);
  LT_STATUS mapColumns(const LTIScene& stripScene);
  void releaseStrips();
  void noteStripsHeld();

  double m_minMag;
  double m_maxMag;
  double m_xScale = 1.0;
  double m_yScale = 1.0;
  int32_t m_mode = TwoStrips;
  double m_xFactor = 1.0;
  double m_yFactor = 1.0;
  LTIScene m_childScene;
  // The child's columns and rows at the read's magnification that any
  // output pixel may sample: [0, size - 1].
  int64_t m_childWidth = 0;
  int64_t m_childHeight = 0;
  // Columns [m_colLo, m_colHi] and rows [m_rowLo, m_rowHi] of the child
  // read in progress.
  int64_t m_colLo = 0, m_colHi = -1, m_rowLo = 0, m_rowHi = -1;
  // Per output column of the strip: its child column less m_colLo.
  std::vector<int32_t> m_colMap;
  int64_t m_mappedCol0 = 0;
  int32_t m_childStrip = 0;
  int32_t m_stripCount = 0;
  bool m_childReadOpen = false;
  std::unique_ptr<StripBuffer> m_stripBuffer0;
  std::unique_ptr<StripBuffer> m_stripBuffer1;
  std::unique_ptr<LTIResampler> m_resampler;
  int32_t m_mostStripsHeld = 0;
};

}  // namespace Rastrel
