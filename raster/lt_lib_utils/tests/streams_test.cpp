/*
 * Checks the stream classes through their shared LTIOStreamInf interface and the LTIOStreamUtils
 * helpers. kKinds builds each kind (file, 64-bit file, memory, substream and buffered) over the
 * same bytes and leaves it unopened. One contract sequence of open, read, seek, length, duplicate,
 * compare, close and reopen then runs on each kind. Further tests cover the block counts of the
 * buffered stream, edge cases of each kind, a read far into a file with a hole, memory-stream size
 * limits, locale-independent formatting and close-on-exec descriptors. File data lives in a
 * TempDir that must outlive the streams that read it.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "lti_io_buffered_stream.h"
#include "lti_io_dynamic_mem_stream.h"
#include "lti_io_file64_stream.h"
#include "lti_io_file_stream.h"
#include "lti_io_stream_utils.h"
#include "lti_io_sub_stream.h"
#include "test_support/temp_dir.h"

namespace Rastrel {
namespace {

using StreamPtr = std::unique_ptr<LTIOStreamInf>;

// Byte i is (7i + 3) mod 256, giving 3, 10, 17 and so on. Since 7 is odd, the sequence repeats
// only every 256 bytes, so a read at the wrong offset shows.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return bytes;
}

// Writes the bytes into a fresh memory stream with a 16-byte start size and a 1.6 growth factor,
// then closes it. The stream keeps its data and restarts at 0 when reopened, like the other
// unopened kinds.
std::unique_ptr<LTIODynamicMemStream> memoryStream(const std::string& bytes) {
  auto stream = std::make_unique<LTIODynamicMemStream>();
  EXPECT_EQ(stream->initialize(16, 1.6f), 0u);
  EXPECT_EQ(stream->open(), 0u);
  EXPECT_EQ(stream->write(reinterpret_cast<const lt_uint8*>(bytes.data()), static_cast<lt_uint32>(bytes.size())),
            bytes.size());
  EXPECT_EQ(stream->close(), 0u);
  return stream;
}

// Each kind of stream, initialised over the given bytes and not yet open.
struct StreamKind {
  const char* name;
  // Receives the test's TempDir so the file kinds can write their data there; the twin in the
  // contract test rewrites the same name with the same bytes.
  std::function<StreamPtr(const TestSupport::TempDir&, const std::string&)> make;
};

const StreamKind kKinds[] = {
    {"file",
     [](const TestSupport::TempDir& dir, const std::string& bytes) -> StreamPtr {
       auto stream = std::make_unique<LTIOFileStream>();
       EXPECT_EQ(stream->initialize(dir.write("data", bytes).c_str(), "rb"), 0u);
       return stream;
     }},
    {"file64",
     [](const TestSupport::TempDir& dir, const std::string& bytes) -> StreamPtr {
       auto stream = std::make_unique<LTIOFile64Stream>();
       EXPECT_EQ(stream->initialize(LTFileSpec(dir.write("data", bytes).c_str()), "rb"), 0u);
       return stream;
     }},
    {"memory", [](const TestSupport::TempDir&, const std::string& bytes) -> StreamPtr { return memoryStream(bytes); }},
    {"substream",
     [](const TestSupport::TempDir&, const std::string& bytes) -> StreamPtr {
       auto stream = std::make_unique<LTIOSubStream>();
       // The inner stream holds three bytes before the data and four after it, and the window [3,
       // 3 + size) must hide both; release passes the inner stream to the substream.
       auto inner = memoryStream("abc" + bytes + "tail");
       EXPECT_EQ(stream->initialize(inner.release(), 3, 3 + static_cast<lt_int64>(bytes.size()), true), 0u);
       return stream;
     }},
    {"buffered file64",
     [](const TestSupport::TempDir& dir, const std::string& bytes) -> StreamPtr {
       auto inner = std::make_unique<LTIOFile64Stream>();
       EXPECT_EQ(inner->initialize(LTFileSpec(dir.write("data", bytes).c_str()), "rb"), 0u);
       return std::make_unique<LTIOBufferedStream>(inner.release(), true, 16);
     }},
};

// Allocates count bytes, then shrinks the string to what read returned: a short read near the end
// gives a shorter string, and a read at the end gives an empty one.
std::string readBytes(LTIOStreamInf& stream, lt_uint32 count) {
  std::string out(count, '\0');
  out.resize(stream.read(reinterpret_cast<lt_uint8*>(out.data()), count));
  return out;
}

// Traced on 1000 bytes: seeking -10 from the end lands on 990, and a 20-byte read returns only the
// last 10 and sets end-of-file. An unknown origin fails with 1, and a seek back clears the flag.
// Length, duplicate and compare must leave the position at 500, and close followed by open
// restarts at 0.
TEST(Streams, ContractOfEveryKind) {
  const std::string bytes = pattern(1000);
  for (const StreamKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TestSupport::TempDir dir;
    StreamPtr stream = kind.make(dir, bytes);
    EXPECT_FALSE(stream->isOpen());
    ASSERT_EQ(stream->open(), 0u);
    EXPECT_TRUE(stream->isOpen());
    EXPECT_EQ(stream->tell(), 0);
    EXPECT_EQ(readBytes(*stream, 4), bytes.substr(0, 4));
    EXPECT_EQ(stream->tell(), 4);
    EXPECT_EQ(stream->seek(2, LTIO_SEEK_FROM_START), 0u);
    EXPECT_EQ(readBytes(*stream, 1), bytes.substr(2, 1));
    EXPECT_EQ(stream->seek(-1, LTIO_SEEK_FROM_CURRENT), 0u);
    EXPECT_EQ(stream->tell(), 2);
    EXPECT_EQ(stream->seek(-10, LTIO_SEEK_FROM_END), 0u);
    EXPECT_EQ(stream->tell(), 990);
    EXPECT_EQ(readBytes(*stream, 20), bytes.substr(990));
    EXPECT_TRUE(stream->isEOF());
    EXPECT_EQ(readBytes(*stream, 1), "");
    EXPECT_EQ(stream->seek(0, static_cast<LTIOSeekOrigin>(99)), 1u);
    EXPECT_EQ(stream->seek(500, LTIO_SEEK_FROM_START), 0u);
    EXPECT_FALSE(stream->isEOF());

    EXPECT_EQ(LTIOStreamUtils::getStreamLength(*stream), 1000);
    EXPECT_EQ(stream->tell(), 500);
    StreamPtr copy(LTIOStreamUtils::duplicateAtPosition(*stream));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->tell(), 500);
    EXPECT_EQ(readBytes(*copy, 3), bytes.substr(500, 3));
    copy.reset();  // a substream's copy shares the inner stream and closes it on its way out
    if (!stream->isOpen()) {
      ASSERT_EQ(stream->open(), 0u);
    }
    ASSERT_EQ(stream->seek(500, LTIO_SEEK_FROM_START), 0u);

    StreamPtr twin = kind.make(dir, bytes);
    ASSERT_EQ(twin->open(), 0u);
    EXPECT_EQ(LTIOStreamUtils::compareStreams(*stream, *twin), 0u);
    EXPECT_EQ(stream->tell(), 500);
    // Same length as the tested stream, but pattern(1000) has another byte where this one ends in
    // '!', so the comparison must give 1.
    auto other = memoryStream(pattern(999) + "!");
    ASSERT_EQ(other->open(), 0u);
    EXPECT_EQ(LTIOStreamUtils::compareStreams(*stream, *other), 1u);
    EXPECT_NE(stream->getID(), nullptr);

    ASSERT_EQ(stream->close(), 0u);
    EXPECT_FALSE(stream->isOpen());
    ASSERT_EQ(stream->open(), 0u);
    EXPECT_EQ(stream->tell(), 0);
    EXPECT_EQ(readBytes(*stream, 1000), bytes);
  }
}

// A memory stream that counts the reads and seeks that reach it.
class CountingMemoryStream : public LTIODynamicMemStream {
 public:
  // Counts only the calls that reach the inner stream, so the test sees how often the buffered
  // stream goes back to its source.
  lt_uint32 read(lt_uint8* buffer, lt_uint32 count) override {
    ++reads;
    return LTIODynamicMemStream::read(buffer, count);
  }
  LT_STATUS seek(lt_int64 offset, LTIOSeekOrigin origin) override {
    ++seeks;
    return LTIODynamicMemStream::seek(offset, origin);
  }
  int reads = 0;
  int seeks = 0;
};

TEST(Streams, BufferedStreamReadsTheSameBytesInBlocks) {
  const std::string bytes = pattern(100000);
  auto* inner = new CountingMemoryStream;
  ASSERT_EQ(inner->initialize(16, 1.6f), 0u);
  ASSERT_EQ(inner->open(), 0u);
  ASSERT_EQ(inner->write(reinterpret_cast<const lt_uint8*>(bytes.data()), 100000), 100000u);
  ASSERT_EQ(inner->close(), 0u);
  LTIOBufferedStream stream(inner, true, 4096);
  ASSERT_EQ(stream.open(), 0u);
  inner->reads = inner->seeks = 0;
  // Small records in two regions read alternately, with skips between them:
  // each region is filled once per block, whatever the number of reads.
  lt_int64 index = 1000, data = 50000;
  // Worked numbers: index runs from 1000 to 2990 and data from 50000 to 52985, each inside one
  // 4096-byte block from its start. 200 alternating rounds then cost two inner reads and two
  // seeks, a count reachable only if both blocks stay held at once.
  for (int i = 0; i < 200; ++i, index += 10, data += 15) {
    ASSERT_EQ(stream.seek(index, LTIO_SEEK_FROM_START), 0u);
    ASSERT_EQ(readBytes(stream, 3), bytes.substr(static_cast<std::size_t>(index), 3));
    ASSERT_EQ(stream.seek(data, LTIO_SEEK_FROM_START), 0u);
    ASSERT_EQ(readBytes(stream, 5), bytes.substr(static_cast<std::size_t>(data), 5));
    ASSERT_EQ(stream.tell(), data + 5);
  }
  EXPECT_EQ(inner->reads, 2);  // one block from 1000, one from 50000
  EXPECT_EQ(inner->seeks, 2);
  // A read of a block or more goes straight through; the tail of the stream
  // ends short with the end-of-file flag.
  ASSERT_EQ(stream.seek(-10000, LTIO_SEEK_FROM_END), 0u);
  inner->reads = 0;
  // From 90000, the 20000-byte request returns the 10000 bytes left through a single inner read.
  EXPECT_EQ(readBytes(stream, 20000), bytes.substr(90000));
  EXPECT_EQ(inner->reads, 1);
  EXPECT_TRUE(stream.isEOF());
  EXPECT_EQ(stream.tell(), 100000);
  // A negative position is refused; a seek past the end reads nothing.
  EXPECT_EQ(stream.seek(-1, LTIO_SEEK_FROM_START), 1u);
  ASSERT_EQ(stream.seek(200000, LTIO_SEEK_FROM_START), 0u);
  EXPECT_EQ(readBytes(stream, 1), "");
  EXPECT_TRUE(stream.isEOF());
}

// Named checks, each run with its own TempDir, so a file written by one never reaches another.
TEST(Streams, EdgeCases) {
  const struct {
    const char* name;
    std::function<void(const TestSupport::TempDir&)> check;
  } cases[] = {
      {"32-bit streams refuse offsets outside the signed 32-bit range; the 64-bit stream does not",
       [](const TestSupport::TempDir& dir) {
         LTIOFileStream file;
         ASSERT_EQ(file.initialize(dir.write("f", "abc").c_str(), "rb"), 0u);
         ASSERT_EQ(file.open(), 0u);
         ASSERT_EQ(file.seek(1, LTIO_SEEK_FROM_START), 0u);
         // 2^31 from the start and -(2^31 + 1) from the current position both fall outside the
         // signed 32-bit range; refused seeks leave the position at 1.
         EXPECT_EQ(file.seek(2147483648LL, LTIO_SEEK_FROM_START), LT_STS_IO_InvalidArgument);
         EXPECT_EQ(file.seek(-2147483649LL, LTIO_SEEK_FROM_CURRENT), LT_STS_IO_InvalidArgument);
         EXPECT_EQ(file.tell(), 1);
         auto memory = memoryStream("abc");
         ASSERT_EQ(memory->open(), 0u);
         ASSERT_EQ(memory->seek(1, LTIO_SEEK_FROM_START), 0u);
         EXPECT_EQ(memory->seek(2147483648LL, LTIO_SEEK_FROM_START), LT_STS_IO_InvalidArgument);
         EXPECT_EQ(memory->seek(-2147483649LL, LTIO_SEEK_FROM_START), LT_STS_IO_InvalidArgument);
         EXPECT_EQ(memory->seek(-2, LTIO_SEEK_FROM_CURRENT), LT_STS_IO_InvalidArgument);
         EXPECT_EQ(memory->tell(), 1);
         LTIOFile64Stream big;
         // Reuses the three-byte file; the 64-bit stream accepts a position far past its end.
         ASSERT_EQ(big.initialize(dir.file("f").c_str(), "rb"), 0u);
         ASSERT_EQ(big.open(), 0u);
         EXPECT_EQ(big.seek(2147483648LL, LTIO_SEEK_FROM_START), 0u);
         EXPECT_EQ(big.tell(), 2147483648LL);
       }},
      {"a second open of a file stream is refused, of a memory stream accepted",
       [](const TestSupport::TempDir& dir) {
         // The openReadOnly helpers return streams that are already open, hence AlreadyOpen on a
         // second open. closeAndDelete given the pointer's address nulls the pointer; given the
         // null pointer itself, it still returns 0.
         StreamPtr file(LTIOStreamUtils::openReadOnlyFileStream(dir.write("f", "abc").c_str()));
         ASSERT_NE(file, nullptr);
         EXPECT_EQ(file->open(), LT_STS_IO_AlreadyOpen);
         StreamPtr big(LTIOStreamUtils::openReadOnlyFile64Stream(LTFileSpec(dir.file("f").c_str())));
         ASSERT_NE(big, nullptr);
         EXPECT_EQ(big->open(), LT_STS_IO_AlreadyOpen);
         LTIOStreamInf* memory = LTIOStreamUtils::createDynamicMemStream();
         EXPECT_EQ(memory->open(), 0u);
         EXPECT_EQ(LTIOStreamUtils::closeAndDelete(&memory), 0u);
         EXPECT_EQ(memory, nullptr);
         EXPECT_EQ(LTIOStreamUtils::closeAndDelete(memory), 0u);
       }},
      {"a write past the end fills the gap with zeros",
       [](const TestSupport::TempDir&) {
         auto memory = memoryStream("abc");
         ASSERT_EQ(memory->open(), 0u);
         // On "abc", writing one byte at offset 10 leaves offsets 3 to 9 as zeros, 11 bytes in
         // all.
         ASSERT_EQ(memory->seek(10, LTIO_SEEK_FROM_START), 0u);
         ASSERT_EQ(memory->write(reinterpret_cast<const lt_uint8*>("z"), 1), 1u);
         EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory->getData()), memory->getDataSize()),
                   std::string("abc\0\0\0\0\0\0\0z", 11));
       }},
      {"a read beyond the data stops at its end",
       [](const TestSupport::TempDir&) {
         auto memory = memoryStream("abcd");
         ASSERT_EQ(memory->open(), 0u);
         EXPECT_EQ(readBytes(*memory, 10), "abcd");
         EXPECT_TRUE(memory->isEOF());
         EXPECT_EQ(readBytes(*memory, 10), "");
       }},
      {"a substream keeps to its window",
       [](const TestSupport::TempDir&) {
         LTIOSubStream sub;
         // The window [100, 200) holds 100 bytes, so a 150-byte read gives 100 and sets
         // end-of-file. Seeking to 101 from the start is refused, the end is position 100, and a
         // reversed window fails with 1.
         ASSERT_EQ(sub.initialize(memoryStream(pattern(1000)).release(), 100, 200, true), 0u);
         ASSERT_EQ(sub.open(), 0u);
         EXPECT_EQ(sub.tell(), 0);
         EXPECT_EQ(readBytes(sub, 150), pattern(1000).substr(100, 100));
         EXPECT_TRUE(sub.isEOF());
         EXPECT_EQ(sub.seek(101, LTIO_SEEK_FROM_START), LT_STS_IO_InvalidArgument);
         EXPECT_EQ(sub.seek(0, LTIO_SEEK_FROM_END), 0u);
         EXPECT_EQ(sub.tell(), 100);
         EXPECT_EQ(sub.seek(9223372036854775807LL, LTIO_SEEK_FROM_END), LT_STS_IO_InvalidArgument);
         LTIODynamicMemStream inner;
         LTIOSubStream reversed;
         EXPECT_EQ(reversed.initialize(&inner, 10, 5, true), 1u);  // held, not owned
       }},
      {"a 64-bit stream refuses an append-only mode and an uninitialised open",
       [](const TestSupport::TempDir& dir) {
         LTIOFile64Stream stream;
         // open before initialize fails with NoFileOrMode. initialize accepts the append mode
         // "ab", but open then fails with 1 and leaves the stream closed.
         EXPECT_EQ(stream.open(), LT_STS_IO_NoFileOrMode);
         ASSERT_EQ(stream.initialize(dir.write("f", "abc").c_str(), "ab"), 0u);
         EXPECT_EQ(stream.open(), 1u);
         EXPECT_FALSE(stream.isOpen());
       }},
      {"the length of a stream leaves its position",
       [](const TestSupport::TempDir&) {
         auto memory = memoryStream("abcde");
         ASSERT_EQ(memory->open(), 0u);
         ASSERT_EQ(memory->seek(2, LTIO_SEEK_FROM_START), 0u);
         EXPECT_EQ(LTIOStreamUtils::getStreamLength(*memory), 5);
         EXPECT_EQ(memory->tell(), 2);
       }},
      {"formatting grows its buffer for a long text",
       [](const TestSupport::TempDir&) {
         StreamPtr memory(LTIOStreamUtils::createDynamicMemStream());
         const std::string text(3000, 'x');
         // formatToStream returns the number of characters written: 3000 for the long text and 0
         // for an empty one.
         EXPECT_EQ(LTIOStreamUtils::formatToStream(*memory, "%s", text.c_str()), 3000);
         EXPECT_EQ(LTIOStreamUtils::getStreamLength(*memory), 3000);
         EXPECT_EQ(LTIOStreamUtils::formatToStream(*memory, "%s", ""), 0);
       }},
      {"copying more than the source holds stops at its end",
       [](const TestSupport::TempDir&) {
         auto source = memoryStream(pattern(100000));
         ASSERT_EQ(source->open(), 0u);
         StreamPtr destination(LTIOStreamUtils::createDynamicMemStream());
         // Asked for 200000 bytes from a 100000-byte source, copyBytes copies what there is and
         // still returns 0.
         EXPECT_EQ(LTIOStreamUtils::copyBytes(*destination, *source, 200000), 0u);
         EXPECT_EQ(LTIOStreamUtils::getStreamLength(*destination), 100000);
         EXPECT_EQ(LTIOStreamUtils::compareStreams(*destination, *source), 0u);
       }},
      {"a memory stream's copy keeps its growth factor",
       [](const TestSupport::TempDir&) {
         auto memory = memoryStream(pattern(16));
         StreamPtr copy(memory->duplicate());
         // The static_cast relies on the duplicate of a memory stream being a memory stream. One
         // byte past 16 forces growth, and 16 x 1.6 = 25.6 truncates to 25.
         auto& duplicate = static_cast<LTIODynamicMemStream&>(*copy);
         ASSERT_EQ(duplicate.open(), 0u);
         ASSERT_EQ(duplicate.seek(0, LTIO_SEEK_FROM_END), 0u);
         ASSERT_EQ(duplicate.write(reinterpret_cast<const lt_uint8*>("x"), 1), 1u);
         EXPECT_EQ(duplicate.getAllocatedSize(), 25u);  // 16 x 1.6, not the 17 bytes needed
       }},
      {"a stream written to a file and compared back",
       [](const TestSupport::TempDir& dir) {
         auto memory = memoryStream(pattern(70000));
         ASSERT_EQ(memory->open(), 0u);
         ASSERT_EQ(memory->seek(7, LTIO_SEEK_FROM_START), 0u);
         // writeToFile writes the whole stream although the position is 7, and leaves the position
         // there; a target under a missing directory fails with 1.
         EXPECT_EQ(LTIOStreamUtils::writeToFile(*memory, LTFileSpec(dir.file("out").c_str())), 0u);
         EXPECT_EQ(memory->tell(), 7);
         EXPECT_EQ(TestSupport::readAll(dir.file("out")), pattern(70000));
         EXPECT_EQ(LTIOStreamUtils::writeToFile(*memory, LTFileSpec(dir.file("no/such/dir").c_str())), 1u);
       }},
      {"a file stream reads after writing",
       [](const TestSupport::TempDir& dir) {
         LTIOFileStream stream;
         ASSERT_EQ(stream.initialize(dir.write("rw", "0123456789").c_str(), "r+b"), 0u);
         ASSERT_EQ(stream.open(), 0u);
         // In "r+b" the stream starts at 0: "ab" covers "01", the read gets "234" and "Z" replaces
         // "5". The position must therefore carry across each switch between writing and reading.
         ASSERT_EQ(stream.write(reinterpret_cast<const lt_uint8*>("ab"), 2), 2u);
         EXPECT_EQ(readBytes(stream, 3), "234");
         ASSERT_EQ(stream.write(reinterpret_cast<const lt_uint8*>("Z"), 1), 1u);
         ASSERT_EQ(stream.close(), 0u);
         EXPECT_EQ(TestSupport::readAll(dir.file("rw")), "ab234Z6789");
       }},
      {"stream identifiers",
       [](const TestSupport::TempDir&) {
         LTIOFileStream absolute;
         ASSERT_EQ(absolute.initialize("/maps/a\\b.sid", "rb"), 0u);
         EXPECT_STREQ(absolute.getID(), "file:///maps/a\\b.sid");
         LTIOFile64Stream relative;
         ASSERT_EQ(relative.initialize("maps/a.sid", "rb"), 0u);
         EXPECT_STREQ(relative.getID(), "maps/a.sid");
         LTIOFileStream wide;
         ASSERT_EQ(wide.initialize(u"/m\u00e4ps/a.sid", u"rb"), 0u);
         EXPECT_STREQ(wide.getID(), "file:///m\xc3\xa4ps/a.sid");
         EXPECT_EQ(wide.initialize(static_cast<const char*>(nullptr), "rb"), LT_STS_IO_InvalidArgument);
         EXPECT_STREQ(LTIODynamicMemStream().getID(), "lt_dynamicmemstream:");
         EXPECT_STREQ(LTIOSubStream().getID(), "lt_substream:");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::TempDir dir;
    c.check(dir);
  }
}

TEST(Streams, MarkerBeyondFourGigabytesOfASparseFile) {
  TestSupport::TempDir dir;
  const std::string path = dir.file("sparse");
  const lt_int64 offset = 3000000000LL;
  {
    // pwrite puts four bytes at 3,000,000,000 and leaves a hole before them; that offset lies
    // beyond 2^31, past what the 32-bit streams accept.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "MSID", 4, offset), 4);
    ::close(fd);
  }
  StreamPtr stream(LTIOStreamUtils::openReadOnlyFile64Stream(LTFileSpec(path.c_str())));
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->seek(offset, LTIO_SEEK_FROM_START), 0u);
  EXPECT_EQ(readBytes(*stream, 8), "MSID");
  EXPECT_TRUE(stream->isEOF());
  EXPECT_EQ(stream->tell(), offset + 4);
  EXPECT_EQ(LTIOStreamUtils::getStreamLength(*stream), offset + 4);
}

TEST(Streams, MemoryStreamRefusesToWrapPastTwoGigabytes) {
  auto memory = memoryStream("abc");
  ASSERT_EQ(memory->open(), 0u);
  ASSERT_EQ(memory->seek(2147483647LL, LTIO_SEEK_FROM_START), 0u);
  const lt_uint8 bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // At 2^31 - 1, an 8-byte write would end beyond the signed 32-bit range. It writes nothing,
  // records OutOfMemory and leaves the 3 bytes. Seeks that would reach 2^32 - 2 or 4294967292 are
  // refused, and the position stays where it was.
  EXPECT_EQ(memory->write(bytes, 8), 0u);
  EXPECT_EQ(memory->getLastError(), LT_STS_IO_OutOfMemory);
  EXPECT_EQ(memory->getDataSize(), 3u);
  EXPECT_EQ(memory->seek(2147483647LL, LTIO_SEEK_FROM_CURRENT), LT_STS_IO_InvalidArgument);
  EXPECT_EQ(memory->tell(), 2147483647LL);
  EXPECT_EQ(memory->seek(4294967292LL - 2147483647LL, LTIO_SEEK_FROM_CURRENT), LT_STS_IO_InvalidArgument);
  // A count that would have wrapped the old 32-bit end straight back into the block.
  ASSERT_EQ(memory->seek(1, LTIO_SEEK_FROM_START), 0u);
  std::vector<lt_uint8> large(16);
  EXPECT_EQ(memory->write(large.data(), 0xFFFFFFF0u), 0u);
  EXPECT_EQ(memory->getDataSize(), 3u);
}

TEST(Streams, FormattingUsesADecimalPointWhateverTheLocale) {
  // Copied into a string because the pointer setlocale returns may be overwritten by the next
  // setlocale call; the copy is restored at the end.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is missing";
  char localised[32];
  std::snprintf(localised, sizeof localised, "%.2f", 3.25);
  EXPECT_STREQ(localised, "3,25");  // the process's locale is German indeed
  StreamPtr memory(LTIOStreamUtils::createDynamicMemStream());
  // Ten characters, "3.25 1e-07", with decimal points although the process locale writes commas.
  EXPECT_EQ(LTIOStreamUtils::formatToStream(*memory, "%.2f %g", 3.25, 1e-7), 10);
  ASSERT_EQ(memory->seek(0, LTIO_SEEK_FROM_START), 0u);
  EXPECT_EQ(readBytes(*memory, 100), "3.25 1e-07");
  std::setlocale(LC_ALL, previous.c_str());
}

// Lists the open descriptors from /proc/self/fd, skipping the . and .. entries and removing the
// descriptor that the listing itself holds open.
std::set<int> openDescriptors() {
  std::set<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') fds.insert(std::atoi(entry->d_name));
  }
  fds.erase(::dirfd(dir));
  ::closedir(dir);
  return fds;
}

// The descriptors present after opening a read stream and a newly created 64-bit write stream, but
// absent before, must number exactly two. Each must carry FD_CLOEXEC, so it closes across exec.
TEST(Streams, EveryDescriptorIsCloseOnExec) {
  TestSupport::TempDir dir;
  const std::string path = dir.write("f", "abc");
  const std::set<int> before = openDescriptors();
  StreamPtr file(LTIOStreamUtils::openReadOnlyFileStream(path.c_str()));
  StreamPtr big(LTIOStreamUtils::openWriteFile64Stream(dir.file("g").c_str()));
  ASSERT_NE(file, nullptr);
  ASSERT_NE(big, nullptr);
  const std::set<int> after = openDescriptors();
  int added = 0;
  for (int fd : after) {
    if (before.count(fd) != 0) continue;
    ++added;
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
  }
  EXPECT_EQ(added, 2);
}

}  // namespace
}  // namespace Rastrel
