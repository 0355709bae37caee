#pragma once
// Plane readers: the coded planes of an image in the body of its planeset
// packet, in one of three layouts - 0 interleaved (each plane record followed
// by its data), 2 data-first (an index offset, the plane data, then the index
// of plane records) and 3 raster-block (a block count, then blocks laid out
// as data-first bodies, each with an index over all planes of the image).
//
// A reader reads the whole index once, reporting every subblock's first
// coded plane (MSP); reads all coded planes of one subblock from an MSP; and
// (data-first only) scans the index forward within a row of subblocks for
// the partial MSP table.
//
// Every position a reader seeks to or reads from lies inside the planeset
// body: anything the index says that points elsewhere, or a byte count that
// runs past the body, gives 2001 before anything is allocated for it.

#include <memory>

#include "lti_io_big_endian.h"
#include "mg3_msp_table.h"
#include "mg3_packets.h"

namespace Rastrel {

class MG3PlaneReader {
 public:
  MG3PlaneReader(const MG3ImageInfo& info, const MG3PlanesetPacket& planeset, bool planeMSE)
      : m_info(&info), m_planeset(&planeset), m_planeMSE(planeMSE) {}
  const MG3PlanesetPacket& getPlanesetPacket() const { return *m_planeset; }
  const MG3ImageInfo& getImageInfo() const { return *m_info; }

 protected:
  const MG3ImageInfo* m_info;
  const MG3PlanesetPacket* m_planeset;
  bool m_planeMSE;
};

class MG3FilePlaneReader : public MG3PlaneReader {
 public:
  static constexpr lt_uint32 kIndexBufferSize = 262144;
  static constexpr lt_uint32 kScanBufferSize = 64;

  // The reader of the planeset's layout (0, 2 or 3), owned by the caller;
  // null for any other layout or when memory runs out (the stream is then
  // left to the caller).
  static MG3FilePlaneReader* create(const MG3ImageInfo& info, const MG3PlanesetPacket& planeset, LTIOStreamInf* stream,
                                    bool ownsStream, bool planeMSE, bool keepOpen);
  // Prefer create: it picks the layout's reader and sets it up.
  MG3FilePlaneReader(const MG3ImageInfo& info, const MG3PlanesetPacket& planeset, LTIOStreamInf* stream,
                     bool ownsStream, bool planeMSE, bool keepOpen);
  virtual ~MG3FilePlaneReader();
  MG3FilePlaneReader(const MG3FilePlaneReader&) = delete;
  MG3FilePlaneReader& operator=(const MG3FilePlaneReader&) = delete;

  // Fills planes[m.component x planes per band + m.plane ..] with the coded
  // planes of m's subblock, reading from the entry; `planes` holds bands x
  // planes per band entries, reset by the caller.
  virtual LT_STATUS readPlaneData(const MG3MSPEntry& entry, const MG3PlaneDesc& msp, MG3PlaneData* planes) = 0;
  // Reads the whole index from the data offset (the stream open), reporting
  // every coded plane to the recorder.
  virtual LT_STATUS readIndex(MG3MSPRecorder& recorder, lt_int64 dataOffset) = 0;
  // From the MSP of `source`, walks the index to the first record of
  // subblock `target` in the same row; both out offsets stay 0 when the walk
  // does not end in it. 2015 for the layouts without a scan.
  virtual LT_STATUS findPlanes(const MG3PlaneDesc& source, lt_int64 lengthOffset, lt_int64 dataOffset,
                               lt_uint32 target, MG3PlaneDesc& found, lt_int64& foundLengthOffset,
                               lt_int64& foundDataOffset);

  LT_STATUS openStream();
  LT_STATUS closeStream();
  LTIOStreamInf* getStream() const { return m_stream; }

  MG3PartialMSPTable::FindCache* getFindCache() const { return m_findCache.get(); }
  void setFindCache(MG3PartialMSPTable::FindCache* cache) { m_findCache.reset(cache); }

 protected:

  // One plane record: from the read-ahead buffer when there is one, else
  // from the stream. 2001 for a skip of 0 planes or a record cut by the end
  // of the buffer's data or of the body.
  struct PlaneRecord {
    bool hasData = false;
    bool bypass = false;  // meaningful for coded planes only
    lt_uint64 value = 0;  // byte count, or planes skipped
    lt_uint32 bytesUsed = 0;
  };
  LT_STATUS readPlaneHeader(PlaneRecord& record);
  // MSE (when the image has them) and `length` coded bytes of one plane at
  // the stream's position.
  LT_STATUS readPlane(MG3PlaneData& plane, lt_uint64 length, bool bypass);
  LT_STATUS fillBuffer(lt_uint32 size);
  LT_STATUS releaseBuffer();
  // Seeks inside the body (2001 otherwise) and tracks the position.
  LT_STATUS seekTo(lt_int64 position);
  // Whether `count` more bytes from `position` stay inside the body.
  bool fits(lt_int64 position, lt_uint64 count) const;
  // Bytes of the plane data record before the coded bytes.
  lt_uint64 fixedDataSize() const { return m_planeMSE ? 2 : 0; }
  lt_uint32 planesPerSubblock() const;
  LT_STATUS checkTotal(lt_uint64 skipCount, lt_uint64 planeCount) const;

  LTIOStreamInf* m_stream;
  bool m_ownsStream;
  bool m_keepOpen;
  LTIOBigEndianReader m_reader;
  bool m_wideNumbers;
  std::unique_ptr<MG3PartialMSPTable::FindCache> m_findCache;
  lt_uint8* m_buffer = nullptr;
  lt_uint32 m_bufferSize = 0;
  lt_uint32 m_readPosition = 0;
  lt_uint32 m_fillLength = 0;
  // The planeset body and the stream position this reader last moved to.
  lt_int64 m_bodyStart;
  lt_int64 m_bodyEnd;
  lt_int64 m_position = 0;
};

class MG3InterleavedPlaneReader : public MG3FilePlaneReader {
 public:
  using MG3FilePlaneReader::MG3FilePlaneReader;
  LT_STATUS readPlaneData(const MG3MSPEntry& entry, const MG3PlaneDesc& msp, MG3PlaneData* planes) override;
  LT_STATUS readIndex(MG3MSPRecorder& recorder, lt_int64 dataOffset) override;
};

class MG3DataFirstPlaneReader : public MG3FilePlaneReader {
 public:
  using MG3FilePlaneReader::MG3FilePlaneReader;
  ~MG3DataFirstPlaneReader() override = default;
  LT_STATUS readPlaneData(const MG3MSPEntry& entry, const MG3PlaneDesc& msp, MG3PlaneData* planes) override;
  LT_STATUS readIndex(MG3MSPRecorder& recorder, lt_int64 dataOffset) override;
  LT_STATUS findPlanes(const MG3PlaneDesc& source, lt_int64 lengthOffset, lt_int64 dataOffset, lt_uint32 target,
                       MG3PlaneDesc& found, lt_int64& foundLengthOffset, lt_int64& foundDataOffset) override;
  // The per-plane arrays of one subblock; 2012 when they cannot be had.
  LT_STATUS allocateArrays();

 protected:
  // One data-first body whose index offset field is at `fieldPosition`.
  LT_STATUS readBlockIndex(MG3MSPRecorder& recorder, lt_int64 fieldPosition);

 private:
  LT_STATUS readIndexSteps(MG3MSPRecorder& recorder, lt_int64 fieldPosition, lt_uint64& planeCount,
                           lt_uint64& skipCount);
  LT_STATUS findPlanesSteps(const MG3PlaneDesc& source, lt_int64 lengthOffset, lt_int64 dataOffset, lt_uint32 target,
                            MG3PlaneDesc& found, lt_int64& foundLengthOffset, lt_int64& foundDataOffset);

  lt_uint32 m_numPlanes = 0;
  std::unique_ptr<lt_uint32[]> m_lengths;
  std::unique_ptr<lt_uint8[]> m_hasData;
  std::unique_ptr<lt_uint8[]> m_bypass;
};

class MG3RasterBlockPlaneReader : public MG3DataFirstPlaneReader {
 public:
  using MG3DataFirstPlaneReader::MG3DataFirstPlaneReader;
  LT_STATUS readIndex(MG3MSPRecorder& recorder, lt_int64 dataOffset) override;
  LT_STATUS findPlanes(const MG3PlaneDesc& source, lt_int64 lengthOffset, lt_int64 dataOffset, lt_uint32 target,
                       MG3PlaneDesc& found, lt_int64& foundLengthOffset, lt_int64& foundDataOffset) override;
};

}  // namespace Rastrel
