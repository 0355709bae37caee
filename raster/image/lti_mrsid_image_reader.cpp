/*
 * Reads MrSID files through an inner generation reader. The reader's state sits in a private
 * record: the image stream or file specification, whether it owns that stream, the world-file
 * stream, the inner reader and its kind. initialize runs the base initialization and detects the
 * generation, from the stream when there is one and otherwise from the file specification. It then
 * calls the create hook for generation 2 or 3 and copies the inner reader's properties. The hooks
 * hand their reader over through adoptInnerReader. Until a reader is held, each data operation
 * answers with a failure or a zero value.
 */
#include "lti_mrsid_image_reader.h"

#include <new>
#include <utility>

namespace Rastrel {

struct MrSIDImageReader::Imp {
  LTIOStreamInf* imageStream = nullptr;
  std::unique_ptr<LTFileSpec> fileSpec;
  bool ownsStream = false;
  LTIOStreamInf* worldFileStream = nullptr;
  std::unique_ptr<MrSIDImageReaderBase> innerReader;
  // Stays kNoReader until adoptInnerReader receives a non-null reader.
  int32_t kind = kNoReader;

  // The inner reader goes first, then the file specification, then the
  // stream the record owns.
  ~Imp() {
    innerReader.reset();
    fileSpec.reset();
    if (ownsStream) LTIOStreamUtils::closeAndDelete(imageStream);
  }
};

namespace {

// Turns std::bad_alloc into an LTUtilException carrying LT_STS_OutOfMemory, so the constructors
// report running out of memory with the library's exception type.
template <typename T, typename... Args> std::unique_ptr<T> makeOrThrow(Args&&... args) {
  try {
    return std::make_unique<T>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    throw LTUtilException(LT_STS_OutOfMemory);
  }
}

}  // namespace

MrSIDImageReader::MrSIDImageReader(const LTFileSpec& fileSpec, bool useWorldFile, int32_t usageOption1,
                                   int32_t usageOption2)
    : MrSIDImageReaderBase(usageOption1, usageOption2, useWorldFile), m_imp(makeOrThrow<Imp>()) {
  m_imp->fileSpec = makeOrThrow<LTFileSpec>(fileSpec);
  // The record owns its stream from the start here, so a stream later opened on the file and
  // adopted is closed and deleted with the record.
  m_imp->ownsStream = true;
}

MrSIDImageReader::MrSIDImageReader(LTIOStreamInf* imageStream, LTIOStreamInf* worldFileStream,
                                   int32_t usageOption1, int32_t usageOption2)
    : MrSIDImageReaderBase(usageOption1, usageOption2, worldFileStream != nullptr), m_imp(makeOrThrow<Imp>()) {
  // ownsStream stays false, so the record never closes these caller streams.
  m_imp->imageStream = imageStream;
  m_imp->worldFileStream = worldFileStream;
}

MrSIDImageReader::~MrSIDImageReader() = default;

LT_STATUS MrSIDImageReader::initialize() {
  LT_STATUS status = MrSIDImageReaderBase::initialize();
  if (status != LT_STS_Success) return status;
  int32_t generation = 0;
  // A stream, when present, is probed before the file specification. With neither, the file is
  // refused as not MrSID.
  if (m_imp->imageStream != nullptr)
    status = detectGeneration(*m_imp->imageStream, generation);
  else if (m_imp->fileSpec)
    status = detectGeneration(*m_imp->fileSpec, generation);
  else
    status = LT_STS_MrSID_NotMrSID;
  if (status != LT_STS_Success) return status;
  if (generation == 2)
    status = createMG2Reader();
  else if (generation == 3)
    status = createMG3Reader();
  else
    status = LT_STS_MrSID_NotMrSID;
  if (status != LT_STS_Success) return status;
  // A hook that reports success without adopting a reader still leaves initialize failing with
  // LT_STS_Failure.
  if (!m_imp->innerReader) return LT_STS_Failure;
  // Only after the inner reader exists are its image properties copied into this reader.
  return copyProperties(*m_imp->innerReader);
}

// The generation readers live in the libraries above this one, whose reader
// (MrSIDImageReaderMG3) overrides these hooks; the front alone refuses files
// of either generation as unreadable.
LT_STATUS MrSIDImageReader::createMG2Reader() { return LT_STS_MrSID_NotMrSID; }
LT_STATUS MrSIDImageReader::createMG3Reader() { return LT_STS_MrSID_NotMrSID; }

int32_t MrSIDImageReader::getKind() const { return m_imp->kind; }
MrSIDImageReaderBase* MrSIDImageReader::getInnerReader() const { return m_imp->innerReader.get(); }
const LTFileSpec* MrSIDImageReader::getFileSpec() const { return m_imp->fileSpec.get(); }
LTIOStreamInf* MrSIDImageReader::getImageStream() const { return m_imp->imageStream; }
LTIOStreamInf* MrSIDImageReader::getWorldFileStream() const { return m_imp->worldFileStream; }

void MrSIDImageReader::adoptImageStream(LTIOStreamInf* stream) {
  // Only a stream the record already owns is closed and deleted; a caller's stream given to the
  // constructor is just replaced. From here on the record owns the new stream.
  if (m_imp->ownsStream) LTIOStreamUtils::closeAndDelete(m_imp->imageStream);
  m_imp->imageStream = stream;
  m_imp->ownsStream = true;
}

void MrSIDImageReader::adoptInnerReader(std::unique_ptr<MrSIDImageReaderBase> reader, int32_t kind) {
  m_imp->innerReader = std::move(reader);
  // A null reader gives kind kNoReader whatever kind is passed; any previous inner reader is
  // destroyed by the move.
  m_imp->kind = m_imp->innerReader ? kind : kNoReader;
}

LT_STATUS MrSIDImageReader::getDimsAtMag(double mag, uint32_t& width, uint32_t& height) const {
  return m_imp->innerReader ? m_imp->innerReader->getDimsAtMag(mag, width, height) : LT_STS_Failure;
}

int64_t MrSIDImageReader::getFileSize() const {
  return m_imp->innerReader ? m_imp->innerReader->getFileSize() : 0;
}

LT_STATUS MrSIDImageReader::getDimAtMagFloor(double dim, double mag, double& result) const {
  return m_imp->innerReader ? m_imp->innerReader->getDimAtMagFloor(dim, mag, result) : LT_STS_Failure;
}

LT_STATUS MrSIDImageReader::getDimAtMagCeil(double dim, double mag, double& result) const {
  return m_imp->innerReader ? m_imp->innerReader->getDimAtMagCeil(dim, mag, result) : LT_STS_Failure;
}

// Without an inner reader the delegate is not stored here, so one set before initialize is not
// passed on later.
void MrSIDImageReader::setProgressDelegate(LTIProgressCallback* delegate) {
  if (m_imp->innerReader) m_imp->innerReader->setProgressDelegate(delegate);
}

void MrSIDImageReader::setInterruptDelegate(LTIInterruptCallback* delegate) {
  if (m_imp->innerReader) m_imp->innerReader->setInterruptDelegate(delegate);
}

uint32_t MrSIDImageReader::getStripHeight() const {
  return m_imp->innerReader ? m_imp->innerReader->getStripHeight() : 0;
}

LT_STATUS MrSIDImageReader::setStripHeight(uint32_t stripHeight) {
  return m_imp->innerReader ? m_imp->innerReader->setStripHeight(stripHeight) : LT_STS_Failure;
}

LT_STATUS MrSIDImageReader::decodeBegin(const LTIScene& scene) {
  return m_imp->innerReader ? m_imp->innerReader->decodeBegin(scene) : LT_STS_Failure;
}

LT_STATUS MrSIDImageReader::decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) {
  return m_imp->innerReader ? m_imp->innerReader->decodeStrip(buffer, stripScene) : LT_STS_Failure;
}

LT_STATUS MrSIDImageReader::decodeEnd() {
  return m_imp->innerReader ? m_imp->innerReader->decodeEnd() : LT_STS_Failure;
}

uint8_t MrSIDImageReader::getNumLevels() const {
  return m_imp->innerReader ? m_imp->innerReader->getNumLevels() : 0;
}

void MrSIDImageReader::getVersion(uint8_t& major, uint8_t& minor, uint8_t& revision, char& letter) const {
  // Zeroed first, so a call without an inner reader yields 0.0.0 with a zero letter; an inner
  // reader overwrites these.
  major = minor = revision = 0;
  letter = 0;
  if (m_imp->innerReader) m_imp->innerReader->getVersion(major, minor, revision, letter);
}

}  // namespace Rastrel
