// The reader of MrSID files: it detects the file's generation, makes the
// generation reader for it, copies that reader's image properties and
// forwards to it every operation that needs the file's data.
#pragma once

#include "lti_mrsid_image_reader_base.h"

#include <memory>

namespace Rastrel {

class MG2ImageReader;
class MG3CompositeImageReader;
class MG3SingleImageReader;

class MrSIDImageReader : public MrSIDImageReaderBase {
public:
  // Kinds of inner reader.
  enum : int32_t { kNoReader = 0, kMG2Reader = 2, kMG3SingleReader = 3, kMG3CompositeReader = 4 };

  // Over a file: the reader keeps a copy of the file specification.
  MrSIDImageReader(const LTFileSpec& fileSpec, bool useWorldFile, int32_t usageOption1, int32_t usageOption2);
  // Over streams the caller keeps open and alive for the reader's life; the
  // world-file flag is set exactly when a world-file stream is given.
  MrSIDImageReader(LTIOStreamInf* imageStream, LTIOStreamInf* worldFileStream, int32_t usageOption1,
                   int32_t usageOption2);
  ~MrSIDImageReader() override;

  LT_STATUS initialize() override;

  // Make the inner reader for the detected generation and initialise it.
  virtual LT_STATUS createMG2Reader();
  virtual LT_STATUS createMG3Reader();

  int32_t getKind() const;
  MrSIDImageReaderBase* getInnerReader() const;
  // The inner reader when it is of that kind, else null. Defined beside the
  // generation readers, in the library that makes them.
  MG2ImageReader* getMG2Reader() const;
  MG3SingleImageReader* getMG3SingleImageReader() const;
  MG3CompositeImageReader* getMG3CompositeImageReader() const;

  // Forwarded to the inner reader. Without one they fail: status 1, size 0,
  // strip height 0, no levels, version 0.0.0.
  LT_STATUS getDimsAtMag(double mag, uint32_t& width, uint32_t& height) const override;
  int64_t getFileSize() const override;
  LT_STATUS getDimAtMagFloor(double dim, double mag, double& result) const override;
  LT_STATUS getDimAtMagCeil(double dim, double mag, double& result) const override;
  void setProgressDelegate(LTIProgressCallback* delegate) override;
  void setInterruptDelegate(LTIInterruptCallback* delegate) override;
  uint32_t getStripHeight() const override;
  LT_STATUS setStripHeight(uint32_t stripHeight) override;
  LT_STATUS decodeBegin(const LTIScene& scene) override;
  LT_STATUS decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) override;
  LT_STATUS decodeEnd() override;
  uint8_t getNumLevels() const override;
  void getVersion(uint8_t& major, uint8_t& minor, uint8_t& revision, char& letter) const override;

protected:
  // Null when the reader was made over streams.
  const LTFileSpec* getFileSpec() const;
  // The stream given to the constructor, or the one the reader opened on its
  // file specification (see adoptImageStream).
  LTIOStreamInf* getImageStream() const;
  // A stream the reader opened on its own file: the record keeps it and
  // closes and deletes it after the inner reader has gone.
  void adoptImageStream(LTIOStreamInf* stream);
  LTIOStreamInf* getWorldFileStream() const;
  // The create operations hand their reader over here before initialising it.
  void adoptInnerReader(std::unique_ptr<MrSIDImageReaderBase> reader, int32_t kind);

private:
  struct Imp;
  std::unique_ptr<Imp> m_imp;
};

}  // namespace Rastrel
