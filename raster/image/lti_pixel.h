// A pixel: a colour space and one sample per band; and the pixel lookup table.
#pragma once

#include "lti_foundation.h"
#include "lti_sample.h"

#include <cstdint>
#include <vector>

namespace Rastrel {

class LTIPixel {
public:
  // Throws LTUtilException(50018) when the band count does not fit the colour
  // space (1: 3 bands, 3: 4, 4: 1, 6: 3, 7: 4).
  LTIPixel(LTIColorSpace colorSpace, uint16_t numBands, LTIDataType dataType,
           const LTISample* samples = nullptr);
  LTIPixel(const LTISample* samples, uint16_t numBands, LTIColorSpace colorSpace);
  LTIPixel(const LTIPixel& other) = default;
  virtual ~LTIPixel() = default;
  virtual LTIPixel& operator=(const LTIPixel& other);

  bool operator==(const LTIPixel& other) const;
  bool operator!=(const LTIPixel& other) const { return !(*this == other); }

  LTIColorSpace getColorSpace() const { return m_colorSpace; }
  uint16_t getNumBands() const { return m_numBands; }
  const LTISample* getSamples() const { return m_samples.data(); }
  // Band indexes outside the pixel throw LTUtilException(1).
  LTISample& getSample(uint16_t band);
  const LTISample& getSample(uint16_t band) const;
  const void* getSampleValue(uint16_t band) const { return getSample(band).getValue(); }

  LTIDataType getDataType() const;
  uint32_t getNumBytesPerPixel() const;
  uint32_t getMaxBytesPerSample() const;
  LT_STATUS checkCompatibility(const LTIPixel& other) const;

  uint8_t getSampleValueUint8(uint16_t band) const { return getSample(band).getValueUint8(); }
  int8_t getSampleValueSint8(uint16_t band) const { return getSample(band).getValueSint8(); }
  uint16_t getSampleValueUint16(uint16_t band) const { return getSample(band).getValueUint16(); }
  int16_t getSampleValueSint16(uint16_t band) const { return getSample(band).getValueSint16(); }
  float getSampleValueFloat32(uint16_t band) const { return getSample(band).getValueFloat32(); }

  void setSampleValueUint8(uint16_t band, uint8_t v) { getSample(band).setValueUint8(v); }
  void setSampleValueSint8(uint16_t band, int8_t v) { getSample(band).setValueSint8(v); }
  void setSampleValueUint16(uint16_t band, uint16_t v) { getSample(band).setValueUint16(v); }
  void setSampleValueSint16(uint16_t band, int16_t v) { getSample(band).setValueSint16(v); }
  void setSampleValueFloat32(uint16_t band, float v) { getSample(band).setValueFloat32(v); }
  void setSampleValue(uint16_t band, const void* bytes) { getSample(band).setValue(bytes); }

  void fillSamplesUint8(uint8_t v) { for (auto& s : m_samples) s.setValueUint8(v); }
  void fillSamplesSint8(int8_t v) { for (auto& s : m_samples) s.setValueSint8(v); }
  void fillSamplesUint16(uint16_t v) { for (auto& s : m_samples) s.setValueUint16(v); }
  void fillSamplesSint16(int16_t v) { for (auto& s : m_samples) s.setValueSint16(v); }
  void fillSamplesFloat32(float v) { for (auto& s : m_samples) s.setValueFloat32(v); }

  void setSamplesUint8(const uint8_t* v) { for (uint16_t i = 0; i < m_numBands; ++i) m_samples[i].setValueUint8(v[i]); }
  void setSamplesSint8(const int8_t* v) { for (uint16_t i = 0; i < m_numBands; ++i) m_samples[i].setValueSint8(v[i]); }
  void setSamplesUint16(const uint16_t* v) { for (uint16_t i = 0; i < m_numBands; ++i) m_samples[i].setValueUint16(v[i]); }
  void setSamplesSint16(const int16_t* v) { for (uint16_t i = 0; i < m_numBands; ++i) m_samples[i].setValueSint16(v[i]); }
  void setSamplesFloat32(const float* v) { for (uint16_t i = 0; i < m_numBands; ++i) m_samples[i].setValueFloat32(v[i]); }

  void setValuesToMin() { for (auto& s : m_samples) s.setValueToMin(); }
  void setValuesToMax() { for (auto& s : m_samples) s.setValueToMax(); }

private:
  void createSamples(LTIDataType dataType);
  void copySamples(const LTISample* samples);

  std::vector<LTISample> m_samples;
  uint16_t m_numBands;
  LTIColorSpace m_colorSpace;
};

// A pixel description with a table of entries, band-major: the value of band
// b for entry i is element b x tableSize + i.
class LTIPixelLookupTable : public LTIPixel {
public:
  LTIPixelLookupTable(const LTIPixel& pixelProps, uint32_t tableSize);
  LTIPixelLookupTable(const LTIPixelLookupTable& other);
  ~LTIPixelLookupTable() override = default;
  using LTIPixel::operator=;

  uint32_t getTableSize() const { return m_tableSize; }
  // The table in use; null when the pixel's data type has no table.
  const void* getTable() const { return m_table.empty() ? nullptr : m_table.data(); }

  // Copies numBands x tableSize elements from values, or zero-fills.
  void setTable(const void* values);
  // Throws LTUtilException(1) for an index outside the table, a pixel of
  // another colour space or band count, or a table that is not in use.
  uint16_t setTableEntry(uint32_t index, const LTIPixel& pixel);
  // A new pixel owned by the caller.
  LTIPixel* getTableEntry(uint32_t index) const;

private:
  uint32_t elementBytes() const;
  void checkIndex(uint32_t index) const;

  uint32_t m_tableSize;
  std::vector<uint8_t> m_table;
};

}  // namespace Rastrel
