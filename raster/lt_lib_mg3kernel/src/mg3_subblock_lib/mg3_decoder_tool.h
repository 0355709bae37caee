#pragma once
// MG3DecoderTool: the image stage that turns one generation-3 image into
// pixels. Its properties come from the image information and image source;
// each read creates a wavelet decoder over the tool's decode base (kept from
// the first read on) and hands strips to the caller's scene buffer. No
// exception leaves an entry: exhausted memory becomes 2012, an
// LTUtilException its status.
//
// The projectors map the image and a scene to the rectangles of a level.

#include <memory>

#include "lti_image_stage.h"
#include "mg3_decode_base.h"
#include "mg3_wavelet_decoder.h"

namespace Rastrel {

class MG3ImageInfo;
class MG3ImageSource;

// Level dimensions: the image's shifted right by `level` rounding up (left
// for a negative level); 2020 when that overflows 32 bits.
LT_STATUS mg3LevelDims(lt_uint32 width, lt_uint32 height, lt_int32 level, lt_uint32& levelWidth,
                       lt_uint32& levelHeight);
// A rectangle at a level: corner shifted (arithmetically), size rounded up.
LTIRect mg3ProjectRect(const LTIRect& rect, lt_int32 level);
// Whether the decoder can read an image of this kind at all: 32 planes a
// band, its own subblocks, the 5/3 wavelet with reflective boundaries and a
// colour transform that fits the band count. Checked before anything sized
// by the band or plane count is made.
bool mg3IsDecodable(const MG3ImageInfo& info);

// A dimension at a magnification's level, rounded down or up; 2020 when the
// scaling overflows 32 bits.
LT_STATUS mg3DimAtMag(double dim, double mag, bool roundUp, double& result);

// Runs one entry of a generation-3 reader or tool: no exception leaves it.
// An LTUtilException gives its status, anything else (only allocations
// throw) `outOfMemory`.
template <class Step>
LT_STATUS mg3GuardEntry(LT_STATUS outOfMemory, Step&& step) noexcept {
  try {
    return step();
  } catch (const LTUtilException& e) {
    return e.getStatusCode();
  } catch (...) {
    return outOfMemory;
  }
}

class MG3DecoderTool : public LTIImageReader {
 public:
  // Neither is owned; the image source may be null (no georeferencing and
  // no special pixels then). The plane source is set before the first read.
  MG3DecoderTool(const MG3ImageInfo& info, const MG3ImageSource* imageSource);
  ~MG3DecoderTool() override;

  // Image properties. 2009 for an image the decoder cannot read (planes per
  // band other than 32, a colour transform that does not fit its bands, a
  // subblock kind, wavelet or boundary of another kind), 50019 and 50001
  // for colour spaces and data types the image model has no code for (every
  // data type but the 8- and 16-bit ones).
  LT_STATUS initialize() override;
  int64_t getFileSize() const override { return -1; }
  LT_STATUS getDimsAtMag(double mag, uint32_t& width, uint32_t& height) const override;
  LT_STATUS getDimAtMagFloor(double dim, double mag, double& result) const override;
  LT_STATUS getDimAtMagCeil(double dim, double mag, double& result) const override;

  // A read whose scene continues the previous one (same magnification and
  // columns, its first row right below the previous last) goes on with the
  // previous read's wavelet rows and decoded subblocks instead of starting
  // over; the samples are the same either way. A read whose working memory
  // would exceed the read memory budget (512 MiB, or the MiB of
  // RASTREL_READ_MEMORY_MIB when the read starts) is refused with 2012
  // before anything is allocated.
  LT_STATUS decodeBegin(const LTIScene& scene) override;
  // The buffer's window may be larger than the strip: the strip fills its
  // upper-left corner.
  LT_STATUS decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) override;
  // Keeps the wavelet decoder and the decoded subblocks when the read
  // delivered all its rows and rows of the level remain below it.
  LT_STATUS decodeEnd() override;

 protected:
  void setPlaneSource(MG3SubblockPlaneSource* planes) { m_planes = planes; }

 private:
  LT_STATUS initializeProperties();
  LT_STATUS setupDecoder(const LTIScene& scene);
  // Whether the read of m_window through `levels` stages of a level of
  // levelWidth x levelHeight stays within the read memory budget.
  bool fitsBudget(lt_uint32 levels, lt_uint32 levelWidth, lt_uint32 levelHeight) const;
  LT_STATUS nextStrip(LTISceneBuffer& buffer);
  void dropDecoder() { m_waveletDecoder.reset(); }
  // Drops the decoder and every decoded window.
  void startAfresh();
  bool continues(lt_int32 level, const LTIRect& window) const;

  const MG3ImageInfo& m_info;
  const MG3ImageSource* m_imageSource;
  MG3SubblockPlaneSource* m_planes = nullptr;
  lt_uint8 m_numLevels = 0;
  std::unique_ptr<DecodeBase> m_decodeBase;
  std::unique_ptr<PipelinedWaveletDecoder> m_waveletDecoder;
  LTIRect m_window;          // at the decode level
  LTIRect m_relativeWindow;  // relative to the scene's upper-left corner
  LTIPoint m_sceneCorner;    // the scene's upper-left corner at the level
  lt_uint32 m_numStrips = 0;
  lt_uint32 m_currentStrip = 0;
  lt_uint32 m_readStripHeight = 0;
  lt_int32 m_level = 0;               // the decode level of the current read
  lt_uint32 m_levelHeight = 0;
  bool m_kept = false;                // the last read's decoder waits for a continuation
};

}  // namespace Rastrel
