#pragma once
// A file's bytes through the MrSID reader, as the bridge opens it.

#include <memory>

#include "mg3_counting_stream.h"
#include "mg3_enc_image.h"
#include "mg3_mrsid_reader.h"
#include "mg3_test_writer.h"

namespace Rastrel::TestSupport {

struct OpenFile {
  explicit OpenFile(const mg3test::Bytes& bytes) : stream(std::make_unique<CountingStream>(bytes)) {
    stream->open();
    reader = std::make_unique<MrSIDImageReaderMG3>(stream.get(), nullptr, 1, 3);
    status = reader->initialize();
  }
  std::unique_ptr<CountingStream> stream;
  std::unique_ptr<MrSIDImageReaderMG3> reader;
  LT_STATUS status;
};

}  // namespace Rastrel::TestSupport
