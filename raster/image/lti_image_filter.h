// The base of every filter: a stage without pixels of its own that reads
// from a previous stage, optionally owns it, and forwards what it does not
// answer itself.
#pragma once

#include "lti_image_stage.h"

namespace Rastrel {

class LTIImageFilter : public LTIImageStage {
public:
  LTIImageFilter(LTIImageStage* previousStage, bool takeOwnership);
  ~LTIImageFilter() override;

  // 50003 without a previous stage.
  LT_STATUS initialize() override;
  LT_STATUS getDimsAtMag(double mag, uint32_t& width, uint32_t& height) const override;
  int64_t getFileSize() const override;
  LT_STATUS getDimAtMagFloor(double dim, double mag, double& result) const override;
  LT_STATUS getDimAtMagCeil(double dim, double mag, double& result) const override;
  uint32_t getStripHeight() const override;
  LT_STATUS setStripHeight(uint32_t stripHeight) override;
  int64_t getSceneCost(const LTIScene& scene) const override;
  bool clipScene(const LTIScene& scene, LTIScene& clipped) const override;
  LT_STATUS removeAllMetadata() override;

  virtual LTIImageStage* getPreviousStage() const;

protected:
  bool hasPreviousStage() const { return m_previousStage != nullptr; }
  // Filters of another size than their previous stage answer size questions
  // from their own width and height instead of forwarding them.
  void answerSizesFromOwnDimensions() { m_ownDimensions = true; }

private:
  bool usesOwnDimensions() const { return m_ownDimensions || m_previousStage == nullptr; }

  bool m_ownDimensions = false;
  bool m_takeOwnership;
  LTIImageStage* m_previousStage;
};

}  // namespace Rastrel
