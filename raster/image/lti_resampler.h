// Resampling of buffered pixels from one grid onto another: nearest
// neighbour, bilinear or bicubic, for every sample data type.
//
// The destination sample in column i and row j of the destination rectangle
// comes from the source position (start x + i x step x, start y + j x step y);
// a position p selects sample trunc(p), and p - trunc(p) is the fraction
// towards the next one. Positions are formed in double precision for every
// sample and row, so that long rows do not drift.
#pragma once

#include "lti_foundation.h"
#include "lti_scene.h"
#include "lti_scene_buffer.h"
#include "lt_rect.h"

#include <cstdint>
#include <memory>

namespace Rastrel {

struct LTIFloatPoint {
  LTIFloatPoint(float ax, float ay) : x(ax), y(ay) {}
  LTIFloatPoint operator-(const LTIFloatPoint& other) const { return LTIFloatPoint(x - other.x, y - other.y); }
  float x;
  float y;
};

// Upper-left corner, then the exclusive lower-right corner.
struct LTIFloatRect {
  LTIFloatRect(float x0, float y0, float x1, float y1) : uLeft(x0, y0), lRight(x1, y1) {}
  float getWidth() const { return lRight.x - uLeft.x; }
  float getHeight() const { return lRight.y - uLeft.y; }
  LTIFloatRect& operator-=(const LTIFloatPoint& offset) {
    uLeft = uLeft - offset;
    lRight = lRight - offset;
    return *this;
  }
  LTIFloatPoint uLeft;
  LTIFloatPoint lRight;
};

// Computes one destination row from one, two or four source rows.
class LTIRowResampler {
public:
  virtual ~LTIRowResampler() = default;
  virtual void resampleRowNearest(float rowWeight, int32_t count, void* dest, float start, float step,
                                  int32_t sourceLength, const void* row) const = 0;
  virtual void resampleRowBilinear(float rowWeight, int32_t count, void* dest, float start, float step,
                                   int32_t sourceLength, const void* row0, const void* row1) const = 0;
  virtual void resampleRowBicubic(float rowWeight, int32_t count, void* dest, float start, float step,
                                  int32_t sourceLength, const void* rowM1, const void* row0, const void* row1,
                                  const void* row2) const = 0;
};

class LTIResampler {
public:
  LTIResampler(int32_t minOffset, int32_t maxOffset, LTIDataType dataType);
  virtual ~LTIResampler();
  LTIResampler(const LTIResampler&) = delete;
  LTIResampler& operator=(const LTIResampler&) = delete;

  // Two sources: buffer 1's window continues buffer 0's window downwards.
  // Rectangles outside their buffers' windows, different pixel properties or
  // a resampler without a row worker write nothing.
  virtual void resample(LTISceneBuffer& dest, const LTIRect& destRect, const LTISceneBuffer& src0,
                        const LTISceneBuffer& src1, const LTIRect& srcRect, float startX, float startY,
                        float stepX, float stepY) const = 0;
  virtual void resample(LTISceneBuffer& dest, const LTIRect& destRect, const LTISceneBuffer& src,
                        const LTIRect& srcRect, float startX, float startY, float stepX, float stepY) const = 0;

  int32_t getMinOffset() const { return m_minOffset; }
  int32_t getMaxOffset() const { return m_maxOffset; }
  const LTIRowResampler* getRowResampler() const { return m_rowResampler.get(); }

  // The source scene a destination scene needs, widened by the kernel.
  LTIScene expandScene(const LTIScene& scene) const;
  // expandScene clipped to the image; false when nothing is left.
  bool getClippedSourceScene(const LTIImage& image, const LTIScene& scene, LTIScene& clipped) const;
  LTIScene getClippedSourceScene(const LTIImage& image, const LTIScene& scene) const;

  // Scene a's rectangle relative to scene b's upper-left corner.
  static LTIFloatRect getRelativeRect(const LTIScene& a, const LTIScene& b);
  // Resamples the whole source window's area onto the destination rectangle.
  void resampleRect(LTISceneBuffer& dest, const LTIRect& destRect, const LTISceneBuffer& src,
                    const LTIFloatRect& area) const;

private:
  int32_t m_minOffset;
  int32_t m_maxOffset;
  std::unique_ptr<LTIRowResampler> m_rowResampler;
};

// Kinds: 1 nearest neighbour, 2 bilinear, 3 bicubic. Null for any other kind
// or when memory runs out.
LTIResampler* createResampler(LTIDataType dataType, int32_t kind);
// Null for a data type outside 1 to 8.
LTIRowResampler* createRowResampler(LTIDataType dataType);

}  // namespace Rastrel
