// The MrSID reader's front: the inner reader of each kind, and the stream it
// reads a file through, chosen by the file's size for both generations.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MG2ImageReader.h"
#include "lti_io_file64_stream.h"
#include "lti_io_file_stream.h"
#include "lti_io_stream_utils.h"
#include "mg3_coded_image.h"
#include "mg3_composite_image_reader.h"
#include "mg3_enc_composite.h"
#include "mg3_enc_pictures.h"
#include "mg3_grey_members.h"
#include "mg3_mrsid_reader.h"
#include "mg3_single_image_reader.h"

namespace Rastrel {
namespace {

// A file of the test's own, removed at the end.
struct TempFile {
  explicit TempFile(const std::string& name)
      : path((std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))).string()) {}
  ~TempFile() { std::remove(path.c_str()); }
  void write(const std::vector<std::uint8_t>& bytes) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Extends the file to `size` bytes with a hole (no blocks written).
  bool extendTo(lt_int64 size) const { return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0; }
  std::string path;
};

// The reader with its image stream in view.
struct ProbedReader : MrSIDImageReaderMG3 {
  explicit ProbedReader(const std::string& path) : MrSIDImageReaderMG3(LTFileSpec(path.c_str()), false, 1, 3) {}
  using MrSIDImageReader::getImageStream;
};

std::vector<std::uint8_t> generation3File() {
  mg3test::EncoderOptions options;
  options.levels = 2;
  return mg3test::encodeImage(mg3test::naturalImage(40, 30, 1, 255, 4), options).file();
}

std::vector<std::uint8_t> generation2File() {
  return TestSupport::generation2Grey(40, 32, 2, 6).encoded.file.bytes;
}

std::vector<std::uint8_t> compositeFile() {
  return mg3test::compositeFile({TestSupport::greyMember(1, 24, 20, 0.0, 100.0, 1),
                                 TestSupport::greyMember(2, 24, 20, 24.0, 100.0, 2)})
      .bytes;
}

TEST(ReaderFront, InnerReaderOfEachKind) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int32_t kind;
  } cases[] = {
      {"generation 2", generation2File(), MrSIDImageReader::kMG2Reader},
      {"generation 3", generation3File(), MrSIDImageReader::kMG3SingleReader},
      {"composite", compositeFile(), MrSIDImageReader::kMG3CompositeReader},
      {"not MrSID", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, MrSIDImageReader::kNoReader},
  };
  for (const auto& c : cases) {
    TempFile file("front");
    file.write(c.bytes);
    MrSIDImageReaderMG3 reader(LTFileSpec(file.path.c_str()), false, 1, 3);
    const LT_STATUS status = reader.initialize();
    EXPECT_EQ(status == LT_STS_Success, c.kind != MrSIDImageReader::kNoReader) << c.name;
    EXPECT_EQ(reader.getKind(), c.kind) << c.name;
    MrSIDImageReaderBase* inner = reader.getInnerReader();
    EXPECT_EQ(reader.getMG2Reader(), c.kind == MrSIDImageReader::kMG2Reader ? inner : nullptr) << c.name;
    EXPECT_EQ(reader.getMG3SingleImageReader(), c.kind == MrSIDImageReader::kMG3SingleReader ? inner : nullptr)
        << c.name;
    EXPECT_EQ(reader.getMG3CompositeImageReader(),
              c.kind == MrSIDImageReader::kMG3CompositeReader ? inner : nullptr)
        << c.name;
  }
}

TEST(ReaderFront, StreamChosenByFileSize) {
  TempFile file("sized");
  file.write({'x'});
  const struct {
    lt_int64 size;
    bool large;
  } cases[] = {{1, false}, {2147483646, false}, {2147483647, true}, {2147483648LL, true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(file.extendTo(c.size));
    std::unique_ptr<LTIOStreamInf> stream(LTIOStreamUtils::openReadOnlyStreamBySize(LTFileSpec(file.path.c_str())));
    ASSERT_NE(stream, nullptr) << c.size;
    EXPECT_EQ(dynamic_cast<LTIOFile64Stream*>(stream.get()) != nullptr, c.large) << c.size;
    EXPECT_EQ(dynamic_cast<LTIOFileStream*>(stream.get()) != nullptr, !c.large) << c.size;
    EXPECT_EQ(LTIOStreamUtils::getStreamLength(*stream), c.size);
  }
  EXPECT_EQ(LTIOStreamUtils::openReadOnlyStreamBySize(LTFileSpec((file.path + ".missing").c_str())), nullptr);
}

// A generation-3 file grown to `size` bytes: one packet of unknown type,
// whose body is a hole, after the image's packets. The reader only lists it
// and never reads its body.
std::vector<std::uint8_t> withTrailingPacket(std::vector<std::uint8_t> bytes, lt_int64 size) {
  constexpr std::size_t kHeader = 10;  // type, layout, 8-byte length
  mg3test::putPacketHeader(bytes, mg3test::PacketHeader{}, static_cast<std::uint64_t>(size) - bytes.size() - kHeader);
  return bytes;
}

// A valid image followed by a hole reaching either side of 2147483647 bytes
// (generation 2 ignores bytes after its data; generation 3 gets them inside
// a packet): each generation reads it through the stream its size calls for.
TEST(ReaderFront, EachGenerationOpensTheStreamItsSizeCallsFor) {
  const struct {
    bool generation3;
    const char* name;
    std::vector<std::uint8_t> bytes;
  } images[] = {{false, "generation 2", generation2File()}, {true, "generation 3", generation3File()}};
  for (const auto& image : images) {
    // What the image reads as from a file of its own size.
    TempFile plain("plain");
    plain.write(image.bytes);
    MrSIDImageReaderMG3 small(LTFileSpec(plain.path.c_str()), false, 1, 3);
    ASSERT_EQ(small.initialize(), LT_STS_Success) << image.name;
    std::vector<lt_int32> want;
    ASSERT_EQ(readScene(small, LTIScene(0, 0, small.getWidth(), small.getHeight(), 1.0), want), LT_STS_Success);
    for (const lt_int64 size : {lt_int64{2147483646}, lt_int64{2147483647}}) {
      const std::string what = std::string(image.name) + ", " + std::to_string(size) + " bytes";
      TempFile file("sparse");
      file.write(image.generation3 ? withTrailingPacket(image.bytes, size) : image.bytes);
      ASSERT_TRUE(file.extendTo(size)) << what;
      ProbedReader reader(file.path);
      const LT_STATUS status = reader.initialize();
      const LTIOStreamInf* stream = nullptr;
      if (reader.getMG2Reader() != nullptr) {
        stream = reader.getMG2Reader()->getStream();
      } else {
        stream = reader.getImageStream();
      }
      ASSERT_NE(stream, nullptr) << what << " (status " << status << ")";
      const bool large = size >= 2147483647;
      EXPECT_EQ(dynamic_cast<const LTIOFile64Stream*>(stream) != nullptr, large) << what;
      EXPECT_EQ(dynamic_cast<const LTIOFileStream*>(stream) != nullptr, !large) << what;
      ASSERT_EQ(status, LT_STS_Success) << what;
      EXPECT_EQ(reader.getKind(), image.generation3 ? MrSIDImageReader::kMG3SingleReader : MrSIDImageReader::kMG2Reader);
      std::vector<lt_int32> got;
      EXPECT_EQ(readScene(reader, LTIScene(0, 0, reader.getWidth(), reader.getHeight(), 1.0), got), LT_STS_Success)
          << what;
      EXPECT_EQ(got, want) << what;
    }
  }
}

}  // namespace
}  // namespace Rastrel
