#pragma once
// MG3Version: the file version of a generation-3 MrSID file and its version
// header ("msid" and four bytes).

#include "lti_io_stream.h"

namespace Rastrel {

class MG3Version {
 public:
  // The current version, 3.0.26 't'.
  MG3Version();
  MG3Version(lt_uint8 major, lt_uint8 minor, lt_uint8 revision, char letter);
  explicit MG3Version(const lt_uint8 bytes[4]);
  MG3Version(const MG3Version&) = default;
  MG3Version& operator=(const MG3Version&) = default;

  lt_uint8 getMajor() const { return m_major; }
  lt_uint8 getMinor() const { return m_minor; }
  lt_uint8 getRevision() const { return m_revision; }
  char getLetter() const { return m_letter; }
  bool operator==(const MG3Version& other) const;
  bool operator!=(const MG3Version& other) const { return !(*this == other); }

  // 3.0.26 with a letter not above 't' (letters compared as signed bytes).
  bool isCompatible() const;
  LT_STATUS read(LTIOStreamInf& stream);
  LT_STATUS write(LTIOStreamInf& stream) const;
  void setToCurrent();
  void setLetter(char letter);
  // "major.minor.revision.letter" in a new buffer the caller frees with
  // delete[]; null when memory runs out.
  void toString(char*& text) const;

  bool isVersion_o() const { return isCurrentWithLetter('o'); }
  bool isVersion_q() const { return isCurrentWithLetter('q'); }
  bool isVersion_r() const { return isCurrentWithLetter('r'); }
  static MG3Version makeVersion_q() { return MG3Version(3, 0, 26, 'q'); }
  static MG3Version makeVersion_r() { return MG3Version(3, 0, 26, 'r'); }
  static MG3Version makeVersion_s() { return MG3Version(3, 0, 26, 's'); }
  static MG3Version makeVersion_t() { return MG3Version(3, 0, 26, 't'); }

 private:
  bool isCurrentWithLetter(char letter) const;

  lt_uint8 m_major;
  lt_uint8 m_minor;
  lt_uint8 m_revision;
  char m_letter;
};

}  // namespace Rastrel
