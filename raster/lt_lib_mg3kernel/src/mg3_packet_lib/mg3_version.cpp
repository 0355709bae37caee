/*
 * Builds, compares, reads and writes the eight-byte version header: four magic bytes, then major,
 * minor, revision and letter. isCompatible accepts only 3.0.26 with a letter up to the current
 * one; read applies this check after parsing, and setToCurrent and setLetter assert it.
 */
#include "mg3_version.h"

#include <cstdio>
#include <cstring>

#include "lt_assert.h"
#include "mg3_alloc.h"

namespace Rastrel {
namespace {
constexpr lt_uint8 kMagic[4] = {'m', 's', 'i', 'd'};
constexpr char kCurrentLetter = 't';
}  // namespace

MG3Version::MG3Version() : MG3Version(3, 0, 26, kCurrentLetter) {}

MG3Version::MG3Version(lt_uint8 major, lt_uint8 minor, lt_uint8 revision, char letter)
    : m_major(major), m_minor(minor), m_revision(revision), m_letter(letter) {}

MG3Version::MG3Version(const lt_uint8 bytes[4])
    : MG3Version(bytes[0], bytes[1], bytes[2], static_cast<char>(bytes[3])) {}

bool MG3Version::operator==(const MG3Version& other) const {
  return m_major == other.m_major && m_minor == other.m_minor && m_revision == other.m_revision &&
         m_letter == other.m_letter;
}

// Example: 3.0.26 'q' passes, 3.0.26 'u' fails on its letter, and 3.0.25 't' fails on its revision
// whatever the letter.
bool MG3Version::isCompatible() const {
  const MG3Version current;
  if (*this == current) return true;
  if (m_major != current.m_major || m_minor != current.m_minor || m_revision != current.m_revision) return false;
  return static_cast<signed char>(m_letter) <= static_cast<signed char>(current.m_letter);
}

LT_STATUS MG3Version::read(LTIOStreamInf& stream) {
  lt_uint8 bytes[8];
  if (stream.read(bytes, 8) != 8) return LT_STS_MG3_ReadFailed;
  if (std::memcmp(bytes, kMagic, 4) != 0) return LT_STS_MG3_BadFormat;
  *this = MG3Version(bytes + 4);
  return isCompatible() ? LT_STS_Success : LT_STS_MG3_BadFormat;
}

LT_STATUS MG3Version::write(LTIOStreamInf& stream) const {
  const lt_uint8 bytes[8] = {kMagic[0], kMagic[1], kMagic[2], kMagic[3],
                             m_major,   m_minor,   m_revision, static_cast<lt_uint8>(m_letter)};
  return stream.write(bytes, 8) == 8 ? LT_STS_Success : LT_STS_MG3_WriteFailed;
}

void MG3Version::setToCurrent() {
  *this = MG3Version();
  LT_ASSERT(isCompatible());
}

void MG3Version::setLetter(char letter) {
  m_letter = letter;
  LT_ASSERT(isCompatible());
}

void MG3Version::toString(char*& text) const {
  char buffer[32];
  // The longest possible text, "255.255.255." plus one letter, is 13 characters, so 32 bytes
  // always hold it; n is its length without the terminator.
  const int n = std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%c", m_major, m_minor, m_revision, m_letter);
  text = MG3AllocSeam::nextFails() ? nullptr : new (std::nothrow) char[static_cast<std::size_t>(n) + 1];
  if (text != nullptr) std::memcpy(text, buffer, static_cast<std::size_t>(n) + 1);
}

bool MG3Version::isCurrentWithLetter(char letter) const { return *this == MG3Version(3, 0, 26, letter); }

}  // namespace Rastrel
