#pragma once
// MrSIDImageReaderMG3: the MrSID reader whose generation-3 create hook makes
// the container over the image stream and the reader of its images: the
// single-image reader of its lowest image id, or, for several images, the
// composite reader that shows them as one mosaic. A container listing no
// image gives 2009. Over a file it opens the stream the file's size calls
// for (LTIOStreamUtils::openReadOnlyStreamBySize). Its generation-2 hook makes
// the generation-2 reader.

#include <memory>

#include "lti_mrsid_image_reader.h"

namespace Rastrel {

class MG3FileSimpleContainer;

class MrSIDImageReaderMG3 : public MrSIDImageReader {
 public:
  MrSIDImageReaderMG3(const LTFileSpec& fileSpec, bool useWorldFile, int32_t usageOption1, int32_t usageOption2);
  MrSIDImageReaderMG3(LTIOStreamInf* imageStream, LTIOStreamInf* worldFileStream, int32_t usageOption1,
                      int32_t usageOption2);
  ~MrSIDImageReaderMG3() override;

  LT_STATUS createMG3Reader() override;
  // The generation-2 reader over the image stream, or over the file (which
  // it then opens itself).
  LT_STATUS createMG2Reader() override;

 private:
  LT_STATUS makeReader();

  // The inner reader goes first (the destructor drops it), then the
  // container; the stream it reads, when the reader opened it on its file,
  // belongs to the base's record and goes last.
  std::unique_ptr<MG3FileSimpleContainer> m_container;
};

}  // namespace Rastrel
