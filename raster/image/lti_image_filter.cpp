/*
 * Forwards the stage questions of a filter to its previous stage. Without one, it falls back to
 * the image's own answers or to neutral results: 0, false or LT_STS_Unsupported. Size questions
 * stay with the filter once answerSizesFromOwnDimensions has been called. The previous stage is
 * deleted with the filter only when ownership was taken at construction.
 */
#include "lti_image_filter.h"

namespace Rastrel {

LTIImageFilter::LTIImageFilter(LTIImageStage* previousStage, bool takeOwnership)
    : m_takeOwnership(takeOwnership), m_previousStage(previousStage) {}

LTIImageFilter::~LTIImageFilter() {
  // Only an owned previous stage is deleted; a borrowed one must outlive this filter.
  if (m_takeOwnership) delete m_previousStage;
  m_previousStage = nullptr;
}

LT_STATUS LTIImageFilter::initialize() {
  // The base initialization runs first so its failure wins; a filter without a previous stage is
  // refused even when the base succeeds.
  const LT_STATUS status = LTIImageStage::initialize();
  if (status != LT_STS_Success) return status;
  return m_previousStage != nullptr ? LT_STS_Success : LT_STS_Unsupported;
}

// Without a previous stage the questions fall back to the image's own answers.
LT_STATUS LTIImageFilter::getDimsAtMag(double mag, uint32_t& width, uint32_t& height) const {
  return usesOwnDimensions() ? LTIImageStage::getDimsAtMag(mag, width, height)
                             : m_previousStage->getDimsAtMag(mag, width, height);
}

int64_t LTIImageFilter::getFileSize() const { return m_previousStage ? m_previousStage->getFileSize() : 0; }

LT_STATUS LTIImageFilter::getDimAtMagFloor(double dim, double mag, double& result) const {
  return usesOwnDimensions() ? LTIImageStage::getDimAtMagFloor(dim, mag, result)
                             : m_previousStage->getDimAtMagFloor(dim, mag, result);
}

LT_STATUS LTIImageFilter::getDimAtMagCeil(double dim, double mag, double& result) const {
  return usesOwnDimensions() ? LTIImageStage::getDimAtMagCeil(dim, mag, result)
                             : m_previousStage->getDimAtMagCeil(dim, mag, result);
}

uint32_t LTIImageFilter::getStripHeight() const { return m_previousStage ? m_previousStage->getStripHeight() : 0; }

// A filter has no strip height of its own, so without a previous stage nothing can be set.
LT_STATUS LTIImageFilter::setStripHeight(uint32_t stripHeight) {
  return m_previousStage ? m_previousStage->setStripHeight(stripHeight) : LT_STS_Unsupported;
}

int64_t LTIImageFilter::getSceneCost(const LTIScene& scene) const {
  return m_previousStage ? m_previousStage->getSceneCost(scene) : 0;
}

bool LTIImageFilter::clipScene(const LTIScene& scene, LTIScene& clipped) const {
  return m_previousStage ? m_previousStage->clipScene(scene, clipped) : false;
}

LT_STATUS LTIImageFilter::removeAllMetadata() {
  // Own metadata is cleared first; when that fails, the previous stage is left untouched.
  const LT_STATUS status = LTIImageStage::removeAllMetadata();
  if (status != LT_STS_Success || m_previousStage == nullptr) return status;
  return m_previousStage->removeAllMetadata();
}

LTIImageStage* LTIImageFilter::getPreviousStage() const {
  // Callers that cannot rule out a missing stage should test hasPreviousStage first.
  LT_ASSERT(m_previousStage != NULL);
  return m_previousStage;
}

}  // namespace Rastrel
