#pragma once
// The address of one coded bit plane (MG3PlaneDesc), the coded bytes of one
// plane with what the file says about them (MG3PlaneData) and the one-byte
// flag set both the planes and the plane-record decoders use (MG3BitFlags8).

#include "lti_io_big_endian.h"
#include "mg3_packet_type.h"

namespace Rastrel {

class MG3ImageInfo;

class MG3PlaneDesc {
 public:
  static constexpr lt_uint32 kUnsetSubblock = 0xFFFFFFFFu;
  static constexpr lt_uint16 kUnsetComponent = 0xFFFF;
  static constexpr lt_uint8 kUnsetSubband = 0xFF;
  static constexpr lt_uint8 kUnsetPlane = 0xFF;

  MG3PlaneDesc() = default;
  // A whole subblock: component and plane unset.
  MG3PlaneDesc(lt_uint8 subband, lt_uint32 subblock) : m_subblock(subblock), m_subband(subband) {}
  MG3PlaneDesc(lt_uint8 subband, lt_uint32 subblock, lt_uint16 component, lt_uint8 plane)
      : m_subblock(subblock), m_component(component), m_subband(subband), m_plane(plane) {}
  // Subband, subblock and component of `desc`, with another plane.
  MG3PlaneDesc(const MG3PlaneDesc& desc, lt_uint8 plane)
      : m_subblock(desc.m_subblock), m_component(desc.m_component), m_subband(desc.m_subband), m_plane(plane) {}
  explicit MG3PlaneDesc(lt_uint64 key);
  MG3PlaneDesc(const MG3PlaneDesc&) = default;
  MG3PlaneDesc& operator=(const MG3PlaneDesc&) = default;

  lt_uint8 subband() const { return m_subband; }
  lt_uint32 subblock() const { return m_subblock; }
  lt_uint16 component() const { return m_component; }
  lt_uint8 plane() const { return m_plane; }
  void set_subband(lt_uint8 subband) { m_subband = subband; }
  void set_subblock(lt_uint32 subblock) { m_subblock = subblock; }
  void set_component(lt_uint16 component) { m_component = component; }
  void set_plane(lt_uint8 plane) { m_plane = plane; }

  // None of the four fields holds its unset value.
  bool is_valid() const;
  // Every field inside the image's subbands, grids, bands and planes.
  bool is_valid_for(const MG3ImageInfo& info) const;

  // Subband in bits 63..56, subblock 55..24, component 23..8, plane 7..0.
  lt_uint64 to_uint64() const;
  // -1, 0 or 1 as the keys compare.
  static int compare(const MG3PlaneDesc& a, const MG3PlaneDesc& b);
  bool operator==(const MG3PlaneDesc& other) const { return to_uint64() == other.to_uint64(); }
  bool operator!=(const MG3PlaneDesc& other) const { return !(*this == other); }
  bool operator<(const MG3PlaneDesc& other) const { return compare(*this, other) < 0; }

  // Eight bytes, big-endian: subband, subblock, component, plane. False at the
  // first field that does not move in full.
  static constexpr lt_uint32 storage_size() { return 8; }
  bool write(LTIOBigEndianWriter& writer) const;
  bool read(LTIOBigEndianReader& reader);

  // "<subband.subblock.component.plane>" in a buffer of the calling thread,
  // valid until that thread's next call.
  const char* to_string() const;

 private:
  lt_uint32 m_subblock = kUnsetSubblock;
  lt_uint16 m_component = kUnsetComponent;
  lt_uint8 m_subband = kUnsetSubband;
  lt_uint8 m_plane = kUnsetPlane;
};

class MG3PlaneData {
 public:
  MG3PlaneData() = default;
  ~MG3PlaneData() { releaseData(); }
  MG3PlaneData(const MG3PlaneData&) = delete;
  MG3PlaneData& operator=(const MG3PlaneData&) = delete;

  bool hasData() const { return m_flags.isSet(kHasData); }
  bool hasMSE() const { return m_flags.isSet(kHasMSE); }
  lt_uint32 getLength() const;
  const lt_uint8* getData() const;
  bool getUseBypass() const;
  lt_uint16 getMSE() const { return m_mse; }
  lt_uint8 getFlags() const { return m_flags.getValue(); }

  // Frees owned bytes and clears the pointer; flags and length stay.
  void releaseData();
  // releaseData, then has data and has MSE cleared.
  void reset();
  // releaseData, then the bytes (allocated with new[] when owned).
  void setData(lt_uint8* bytes, bool owns);
  void setLength(lt_uint32 length) { m_length = length; }
  void setMSE(lt_uint16 mse) { m_mse = mse; }
  void setUseBypass(bool on) { m_flags.setTo(kUseBypass, on); }
  void setHasData(bool on = true) { m_flags.setTo(kHasData, on); }
  void setHasMSE(bool on = true) { m_flags.setTo(kHasMSE, on); }
  // A copy of the other's bytes, owned; 2012 when they cannot be allocated.
  LT_STATUS copyFrom(const MG3PlaneData& other);
  void assign(lt_uint8* bytes, bool owns, lt_uint32 length, lt_uint16 mse, bool bypass);
  // Coded bytes whose lowest bit is set.
  lt_uint32 getNumOddBytes() const;

  static constexpr int kUseBypass = 1;
  static constexpr int kOwnsData = 2;
  static constexpr int kHasData = 6;
  static constexpr int kHasMSE = 7;

 private:
  lt_uint8* m_data = nullptr;
  lt_uint32 m_length = 0;
  lt_uint16 m_mse = 0;
  MG3BitFlags8 m_flags;
};

}  // namespace Rastrel
