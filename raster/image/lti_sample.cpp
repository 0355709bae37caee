/*
 * Holds one sample value as raw bytes in an inline block, together with its color, data type, byte
 * size and precision, and reads, writes and compares it by that type. Typed getters go through
 * load, which asserts the type before copying from the block. Setting to the type's minimum or
 * maximum, taking the lesser or greater value, and converting to double all dispatch on the stored
 * type through withSampleType and write back with store.
 */
#include "lti_sample.h"

#include "lti_type_dispatch.h"
#include "lti_utils.h"

#include <cstring>

namespace Rastrel {

// A default sample is a uint8 of unknown color, with a zero-filled value.
LTISample::LTISample() : LTISample(LTI_COLOR_UNKNOWN, LTI_DATATYPE_UINT8, nullptr) {}

LTISample::LTISample(LTIColor color, LTIDataType dataType, const void* initialValue)
    : m_value{}, m_numBytes(0), m_precision(0), m_dataType(dataType), m_color(color) {
  LT_ASSERT(m_color != LTI_COLOR_INVALID);
  LT_ASSERT(m_dataType != LTI_DATATYPE_INVALID);
  if (m_dataType != LTI_DATATYPE_INVALID) m_numBytes = LTIUtils::getNumBytes(m_dataType);
  // Precision starts at the full bit width of the type, e.g. 16 for a 16-bit type; setPrecision
  // can narrow it.
  m_precision = 8 * m_numBytes;
  if (initialValue != nullptr) std::memcpy(m_value, initialValue, m_numBytes);
}

LTISample& LTISample::operator=(const LTISample& other) {
  // The whole inline block is copied, not only m_numBytes, so every byte matches the source
  // afterwards.
  std::memcpy(m_value, other.m_value, kMaxValueBytes);
  m_numBytes = other.m_numBytes;
  m_precision = other.m_precision;
  m_dataType = other.m_dataType;
  m_color = other.m_color;
  return *this;
}

bool LTISample::operator==(const LTISample& other) const {
  // Only the first m_numBytes bytes of the value take part, so bytes beyond the value never affect
  // equality.
  return m_color == other.m_color && m_dataType == other.m_dataType &&
         m_precision == other.m_precision && m_numBytes == other.m_numBytes &&
         std::memcmp(m_value, other.m_value, m_numBytes) == 0;
}

void LTISample::setPrecision(uint32_t precision) {
  LT_ASSERT(precision > 0);
  // Precision must lie between 1 and the type's bit width, e.g. at most 8 for uint8.
  LT_ASSERT(precision <= LTIUtils::getNumBytes(m_dataType) * 8u);
  m_precision = precision;
}

void LTISample::setValue(const void* bytes) {
  // A null pointer leaves the current value unchanged.
  if (bytes != nullptr) std::memcpy(m_value, bytes, m_numBytes);
}


// A getter on the wrong type is reported, and still reads only the inline
// value block, which is wide enough for every type.
template <typename T> T LTISample::load(LTIDataType expected, const char* text, int line) const {
  ltAssert(m_dataType == expected, text, __FILE__, line);
  T value;
  std::memcpy(&value, m_value, sizeof(T));
  return value;
}

#define RASTREL_SAMPLE_GETTER(Name, T, Type)                                  \
  T LTISample::getValue##Name() const {                                       \
    return load<T>(Type, "m_dataType == " #Type, __LINE__);                   \
  }
RASTREL_SAMPLE_GETTER(Uint8, uint8_t, LTI_DATATYPE_UINT8)
RASTREL_SAMPLE_GETTER(Uint16, uint16_t, LTI_DATATYPE_UINT16)
RASTREL_SAMPLE_GETTER(Uint32, uint32_t, LTI_DATATYPE_UINT32)
RASTREL_SAMPLE_GETTER(Uint64, uint64_t, LTI_DATATYPE_UINT64)
RASTREL_SAMPLE_GETTER(Sint8, int8_t, LTI_DATATYPE_SINT8)
RASTREL_SAMPLE_GETTER(Sint16, int16_t, LTI_DATATYPE_SINT16)
RASTREL_SAMPLE_GETTER(Sint32, int32_t, LTI_DATATYPE_SINT32)
RASTREL_SAMPLE_GETTER(Sint64, int64_t, LTI_DATATYPE_SINT64)
RASTREL_SAMPLE_GETTER(Float32, float, LTI_DATATYPE_FLOAT32)
RASTREL_SAMPLE_GETTER(Float64, double, LTI_DATATYPE_FLOAT64)
#undef RASTREL_SAMPLE_GETTER


void LTISample::setValueToMin() {
  // The lambda's parameter only carries the sample type; a data type withSampleType does not
  // handle fails the assertion.
  if (!withSampleType(m_dataType, [this](auto zero) { store(typeMinimum<decltype(zero)>()); }))
    LT_ASSERT(0);
}

void LTISample::setValueToMax() {
  if (!withSampleType(m_dataType, [this](auto zero) {
        store(std::numeric_limits<decltype(zero)>::max());
      }))
    LT_ASSERT(0);
}

void LTISample::combine(const LTISample& other, bool lesser) {
  const bool known = withSampleType(m_dataType, [&](auto zero) {
    using T = decltype(zero);
    T mine;
    T theirs;
    std::memcpy(&mine, m_value, sizeof(T));
    std::memcpy(&theirs, other.m_value, sizeof(T));
    // Only a strictly lesser or greater value replaces the current one. On equality, or when a
    // comparison is false as with NaN, the current value stays.
    const bool takeOther = lesser ? theirs < mine : theirs > mine;
    if (takeOther) store(theirs);
  });
  if (!known) LT_ASSERT(0);
}

void LTISample::setValueToLesser(const LTISample& other) { combine(other, true); }
void LTISample::setValueToGreater(const LTISample& other) { combine(other, false); }

LT_STATUS LTISample::checkCompatibility(const LTISample& other) const {
  if (m_dataType != other.m_dataType) return LT_STS_DataTypeMismatch;
  if (m_color != other.m_color) return LT_STS_ColorSpaceMismatch;
  return LT_STS_Success;
}

double LTISample::getValueAsDouble() const {
  // The result stays 0.0 unless the type dispatch runs the lambda.
  double result = 0.0;
  withSampleType(m_dataType, [&](auto zero) {
    using T = decltype(zero);
    T value;
    std::memcpy(&value, m_value, sizeof(T));
    result = static_cast<double>(value);
  });
  return result;
}

}  // namespace Rastrel
