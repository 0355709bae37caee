// One band's sample: colour, data type, precision and one value, held inline.
#pragma once

#include "lti_foundation.h"
#include "lti_types.h"

#include <cstdint>
#include <cstring>

namespace Rastrel {

class LTISample {
public:
  // Upper bound on one value's size in bytes; m_value is sized from it, and store's static_assert
  // keeps every typed setter within it.
  static constexpr uint32_t kMaxValueBytes = 16;

  LTISample();
  LTISample(LTIColor color, LTIDataType dataType, const void* initialValue = nullptr);
  LTISample(const LTISample& other) = default;
  virtual ~LTISample() = default;
  // Assignment is virtual, so assigning through a base reference runs a derived override.
  virtual LTISample& operator=(const LTISample& other);

  bool operator==(const LTISample& other) const;
  bool operator!=(const LTISample& other) const { return !(*this == other); }

  LTIDataType getDataType() const { return m_dataType; }
  LTIColor getColor() const { return m_color; }
  uint32_t getNumBytes() const { return m_numBytes; }
  uint32_t getPrecision() const { return m_precision; }
  const void* getValue() const { return m_value; }

  void setPrecision(uint32_t precision);

  uint8_t getValueUint8() const;
  uint16_t getValueUint16() const;
  uint32_t getValueUint32() const;
  uint64_t getValueUint64() const;
  int8_t getValueSint8() const;
  int16_t getValueSint16() const;
  int32_t getValueSint32() const;
  int64_t getValueSint64() const;
  float getValueFloat32() const;
  double getValueFloat64() const;

  // The typed setters copy the argument's bytes through store without checking T against
  // m_dataType, so the caller must pick the setter that matches getDataType().
  void setValueUint8(uint8_t value) { store(value); }
  void setValueUint16(uint16_t value) { store(value); }
  void setValueUint32(uint32_t value) { store(value); }
  void setValueUint64(uint64_t value) { store(value); }
  void setValueSint8(int8_t value) { store(value); }
  void setValueSint16(int16_t value) { store(value); }
  void setValueSint32(int32_t value) { store(value); }
  void setValueSint64(int64_t value) { store(value); }
  void setValueFloat32(float value) { store(value); }
  void setValueFloat64(double value) { store(value); }
  void setValue(const void* bytes);

  void setValueToMin();
  void setValueToMax();
  void setValueToLesser(const LTISample& other);
  void setValueToGreater(const LTISample& other);

  LT_STATUS checkCompatibility(const LTISample& other) const;

  // The value converted to double by the sample's own type (0 for complex types).
  double getValueAsDouble() const;

private:
  // Copies exactly sizeof(T) bytes to the front of m_value; later bytes keep their earlier
  // contents.
  template <typename T> void store(T value) {
    static_assert(sizeof(T) <= kMaxValueBytes, "sample value too wide");
    std::memcpy(m_value, &value, sizeof(T));
  }
  template <typename T> T load(LTIDataType expected, const char* text, int line) const;
  void combine(const LTISample& other, bool lesser);

  // Value bytes in native layout, aligned to 8 so each typed value can sit at offset 0; getValue
  // returns a pointer into this array, valid only while the sample lives.
  alignas(8) unsigned char m_value[kMaxValueBytes];
  uint32_t m_numBytes;
  uint32_t m_precision;
  LTIDataType m_dataType;
  LTIColor m_color;
};

}  // namespace Rastrel
