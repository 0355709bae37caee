#pragma once
// MG2ImageReader: the image reader of a generation-2 MrSID image. It reads
// the image's classical metadata and its database, sets the image's
// properties from them, and hands every read to an MG2Decoder it makes on the
// first read. No exception leaves it.

#include <memory>

#include "lti_mrsid_image_reader_base.h"

namespace Rastrel {

class MG2Decoder;
class MG2FileDBInfo;

class MG2ImageReader : public MrSIDImageReaderBase {
 public:
  // Over a file: keeps a copy of the file specification and opens (and owns)
  // its own stream. Throws LTUtilException(8) when memory runs out.
  MG2ImageReader(const LTFileSpec& fileSpec, bool useWorldFile, int32_t usageOption1, int32_t usageOption2);
  // Over a stream the caller keeps alive (and owns, unless ownership is
  // handed over after initialize); the world-file stream is read during
  // initialize only.
  MG2ImageReader(LTIOStreamInf* stream, LTIOStreamInf* worldFileStream, int32_t usageOption1,
                 int32_t usageOption2);
  ~MG2ImageReader() override;

  // True: the reader closes and deletes the stream when it goes.
  void setStreamOwnership(bool owns) { m_ownsStream = owns; }
  bool isDithered() const { return m_dithered; }
  // Null before the first read.
  const MG2Decoder* getDecoder() const { return m_decoder.get(); }
  // Null until initialize has read the database.
  const MG2FileDBInfo* getDatabase() const { return m_db.get(); }
  // The stream the reader reads the file through (null until the file form
  // has opened its own).
  const LTIOStreamInf* getStream() const { return m_stream; }

  // 50613 when the file cannot be opened, 50605 for an unreadable metadata
  // position, the database's statuses (8101 to 8106), 50603 for an
  // unexpected failure while reading it, 50601 for a band count without a
  // colour space, 50602 for a data type without a range, 8 for exhausted
  // memory elsewhere.
  LT_STATUS initialize() override;
  // 2020 for a magnification whose level lies outside -127..126 or whose
  // scaling overflows 32 bits.
  LT_STATUS getDimsAtMag(double mag, uint32_t& width, uint32_t& height) const override;
  int64_t getFileSize() const override;
  LT_STATUS getDimAtMagFloor(double dim, double mag, double& result) const override;
  LT_STATUS getDimAtMagCeil(double dim, double mag, double& result) const override;
  uint32_t getStripHeight() const override { return m_stripHeight; }
  // A height of 0 is refused with 1.
  LT_STATUS setStripHeight(uint32_t stripHeight) override;
  // 8117 for a scene outside the image; the decoder's statuses; 8114 when
  // the decoder cannot be made.
  LT_STATUS decodeBegin(const LTIScene& scene) override;
  // Strips come strictly in order: the k-th call after decodeBegin gives strip k.
  LT_STATUS decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) override;
  LT_STATUS decodeEnd() override;
  uint8_t getNumLevels() const override;
  void getVersion(uint8_t& major, uint8_t& minor, uint8_t& revision, char& letter) const override;

 private:
  LT_STATUS initializeSteps();
  LT_STATUS openOwnStream();
  LT_STATUS readMetadata();
  LT_STATUS readDatabase();
  LT_STATUS setUp();
  LT_STATUS setPixelProperties();
  LT_STATUS setRange(const LTIPixel& pixel, double minimum, double maximum);
  LT_STATUS dimAtMag(double dim, double mag, bool roundUp, double& result) const;

  std::unique_ptr<LTIOStreamInf> m_buffered;  // over m_stream, for the database
  std::unique_ptr<MG2FileDBInfo> m_db;
  bool m_dithered = true;
  std::unique_ptr<MG2Decoder> m_decoder;
  uint32_t m_stripHeight = 64;
  std::unique_ptr<LTFileSpec> m_fileSpec;
  LTIOStreamInf* m_stream = nullptr;
  bool m_ownsStream = false;
  LTIOStreamInf* m_worldFileStream = nullptr;
};

}  // namespace Rastrel
