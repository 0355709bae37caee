// Benchmark (not a test): a composite of 8 x 8 members, each 128 x 128 x 3
// 8-bit pixels coded losslessly (3 levels, subblocks of 32) and placed side
// by side by its georeferencing block, beside one single-image file of the
// same 1024 x 1024 pixels. Prints the time to open each through the MrSID
// reader, the nanoseconds per pixel of a full strip-wise read at
// magnification 1 (the best of several runs), whether both read the same
// pixels, the most member readers alive at once during a read, and the
// nanoseconds per output pixel of whole reads of the composite at 0.75 and
// 1.5, where its members are resampled.
// Then composites of 100, 1,000, 10,000 and 100,000 small members (16 x 16 grey
// pixels of noise each, side by side in a square): the time to open each,
// per member, and the nanoseconds per pixel of a whole strip-wise read, which
// should not grow with the member count; and the same for each composite
// followed by 4.5 metadata packets per member for every image (the wildcard
// image id, a subtype no member asks for), which should cost about the same.
// The files stay in the folder (mg3_composite_bench_N.sid and
// mg3_composite_bench_N_every.sid), for the JVM's open bench.
// Usage: mg3_composite_bench [folder [runs [largest member count]]]
//        mg3_composite_bench once FILE   (one open and whole read, for perf)

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "lt_file_spec.h"
#include "lti_io_stream_utils.h"
#include "lti_scene.h"
#include "lti_scene_buffer.h"
#include "mg3_container.h"
#include "mg3_enc_composite.h"
#include "mg3_enc_pictures.h"
#include "mg3_mrsid_reader.h"
#include "mg3_recording_composite.h"

using namespace Rastrel;

namespace {

constexpr std::uint32_t kGrid = 8;
constexpr std::uint32_t kMember = 128;
constexpr std::uint32_t kSide = kGrid * kMember;

double seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

mg3test::EncoderOptions options() {
  mg3test::EncoderOptions o;
  o.levels = 3;
  o.subblockSize = 32;
  return o;
}

// Reads the whole image strip by strip into one buffer; the samples of the
// first band, or an empty vector on failure.
std::vector<std::uint8_t> readWhole(LTIImageStage& image, LT_STATUS& status) {
  LTISceneBuffer buffer(*image.getPixelProps(), image.getWidth(), image.getHeight(), nullptr);
  status = image.read(LTIScene(0, 0, image.getWidth(), image.getHeight(), 1.0), buffer);
  std::vector<std::uint8_t> out;
  if (status != LT_STS_Success) return out;
  for (std::uint32_t y = 0; y < image.getHeight(); ++y)
    for (std::uint32_t x = 0; x < image.getWidth(); ++x)
      out.push_back(*static_cast<const std::uint8_t*>(buffer.getWindowBandPosition(x, y, 0)));
  return out;
}

struct Timing {
  double open = 1e30;
  double nsPerPixel = 1e30;
  std::vector<std::uint8_t> band;
};

bool timeFile(const std::string& path, int runs, Timing& timing) {
  for (int run = 0; run < runs; ++run) {
    auto t = std::chrono::steady_clock::now();
    MrSIDImageReaderMG3 reader(LTFileSpec(path.c_str()), false, 1, 3);
    if (reader.initialize() != LT_STS_Success) return false;
    timing.open = std::min(timing.open, seconds(t));
    t = std::chrono::steady_clock::now();
    LT_STATUS status = LT_STS_Success;
    timing.band = readWhole(reader, status);
    if (status != LT_STS_Success) return false;
    timing.nsPerPixel = std::min(timing.nsPerPixel, seconds(t) * 1e9 / (double(kSide) * kSide));
  }
  return true;
}

// The most member readers alive at once during a full read.
int mostMembersAlive(const std::string& path) {
  std::unique_ptr<LTIOStreamInf> stream(LTIOStreamUtils::openReadOnlyFile64Stream(LTFileSpec(path.c_str())));
  if (!stream) return -1;
  MG3FileSimpleContainer container(stream.get(), 0);
  if (container.initialize() != LT_STS_Success) return -1;
  TestSupport::MemberLog log;
  TestSupport::RecordingComposite reader(&container, 1, log);
  if (reader.initialize() != LT_STS_Success) return -1;
  log.most = 0;
  LT_STATUS status = LT_STS_Success;
  readWhole(reader, status);
  return status == LT_STS_Success ? log.most : -1;
}

// Nanoseconds per output pixel of a whole strip-wise read at the
// magnification (the best of several runs); negative on failure.
double nsPerPixelAt(const std::string& path, double mag, int runs) {
  MrSIDImageReaderMG3 reader(LTFileSpec(path.c_str()), false, 1, 3);
  std::uint32_t width = 0, height = 0;
  if (reader.initialize() != LT_STS_Success || reader.getDimsAtMag(mag, width, height) != LT_STS_Success) return -1;
  LTISceneBuffer buffer(*reader.getPixelProps(), width, height, nullptr);
  double best = 1e30;
  for (int run = 0; run < runs; ++run) {
    const auto t = std::chrono::steady_clock::now();
    if (reader.read(LTIScene(0, 0, width, height, mag), buffer) != LT_STS_Success) return -1;
    best = std::min(best, seconds(t) * 1e9 / (double(width) * height));
  }
  return best;
}

std::string everyPath(const std::string& path) { return path.substr(0, path.size() - 4) + "_every.sid"; }

mg3test::Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return mg3test::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct OpenAndRead {
  double open = 1e30;  // seconds
  double read = 1e30;  // ns per pixel
  std::uint32_t width = 0, height = 0;
};

// The best open and whole read of several runs.
OpenAndRead openAndRead(const std::string& path, int runs) {
  OpenAndRead best;
  for (int run = 0; run < runs; ++run) {
    auto t = std::chrono::steady_clock::now();
    MrSIDImageReaderMG3 reader(LTFileSpec(path.c_str()), false, 1, 3);
    if (reader.initialize() != LT_STS_Success) throw std::runtime_error("cannot open " + path);
    best.open = std::min(best.open, seconds(t));
    best.width = reader.getWidth();
    best.height = reader.getHeight();
    t = std::chrono::steady_clock::now();
    LT_STATUS status = LT_STS_Success;
    readWhole(reader, status);
    if (status != LT_STS_Success) throw std::runtime_error("cannot read " + path);
    best.read = std::min(best.read, seconds(t) * 1e9 / (double(best.width) * best.height));
  }
  return best;
}

// Composites of many small members: open time and whole-read cost.
void memberCounts(const std::string& folder, int runs, std::uint32_t largest) {
  constexpr std::uint32_t kSmall = 16;
  mg3test::EncoderOptions o;
  o.levels = 1;
  o.subblockSize = 16;
  o.keepGroundTruth = false;
  const mg3test::EncodedImage small = mg3test::encodeImage(mg3test::noiseImage(kSmall, kSmall, 1, 60, 250, 5), o);
  std::cout << "members  side   open ms  open us/member  whole read ns/pixel  with packets for every image: "
               "open us/member, whole read ns/pixel\n";
  for (std::uint32_t count : {100u, 1000u, 10000u, 100000u}) {
    if (count > largest) break;
    std::uint32_t perRow = 1;
    while (perRow * perRow < count) ++perRow;
    const std::string path = folder + "/mg3_composite_bench_" + std::to_string(count) + ".sid";
    {
      // The members' copies go before the timed runs, so that the reader
      // works in a heap of its own size.
      std::vector<mg3test::CompositeMember> members(count);
      for (std::uint32_t i = 0; i < count; ++i) {
        members[i].imageID = i;
        members[i].image = small;
        members[i].georef = mg3test::placedAt(1000.0 + (i % perRow) * kSmall, 9000.0 - (i / perRow) * kSmall, 1,
                                              -1, kSmall, kSmall);
      }
      writeBytes(path, mg3test::compositeFile(members).bytes);
    }
    {
      // 4.5 packets per member: metadata for every image, of subtype 0.
      const mg3test::Bytes every = {2, 4, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0, 0};
      mg3test::Bytes bytes = readBytes(path);
      for (std::uint32_t i = 0; i < count / 2 * 9; ++i) bytes.insert(bytes.end(), every.begin(), every.end());
      writeBytes(everyPath(path), bytes);
    }
    const OpenAndRead plain = openAndRead(path, runs), withEvery = openAndRead(everyPath(path), runs);
    std::cout << count << "  " << plain.width << " x " << plain.height << "  " << plain.open * 1e3 << "  "
              << plain.open * 1e6 / count << "  " << plain.read << "  " << withEvery.open * 1e6 / count << "  "
              << withEvery.read << "\n";
  }
}

}  // namespace

// One open and one whole read of a file, timed, for perf.
int once(const std::string& path) {
  auto t = std::chrono::steady_clock::now();
  MrSIDImageReaderMG3 reader(LTFileSpec(path.c_str()), false, 1, 3);
  if (reader.initialize() != LT_STS_Success) return 1;
  const double open = seconds(t);
  t = std::chrono::steady_clock::now();
  LT_STATUS status = LT_STS_Success;
  readWhole(reader, status);
  if (status != LT_STS_Success) return 1;
  std::cout << "open " << open * 1e3 << " ms, whole read "
            << seconds(t) * 1e9 / (double(reader.getWidth()) * reader.getHeight()) << " ns/pixel\n";
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "once") return once(argv[2]);
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::uint32_t largest = argc > 3 ? std::uint32_t(std::max(1, std::atoi(argv[3]))) : 100000u;
  try {
    const mg3test::PixelImage picture = mg3test::naturalImage(kSide, kSide, 3, 255, 17);
    std::vector<mg3test::CompositeMember> members;
    for (std::uint32_t i = 0; i < kGrid * kGrid; ++i) {
      const std::uint32_t col = i % kGrid, row = i / kGrid;
      mg3test::CompositeMember member;
      member.imageID = i;
      member.image =
          mg3test::encodeImage(mg3test::crop(picture, col * kMember, row * kMember, kMember, kMember), options());
      member.georef = mg3test::placedAt(500000.0 + col * kMember, 4000000.0 - row * kMember, 1, -1, kMember, kMember);
      members.push_back(std::move(member));
    }
    const std::string compositePath = folder + "/mg3_composite_bench.sid";
    const std::string singlePath = folder + "/mg3_composite_bench_single.sid";
    writeBytes(compositePath, mg3test::compositeFile(members).bytes);
    mg3test::EncoderOptions single = options();
    single.keepGroundTruth = false;
    writeBytes(singlePath, mg3test::encodeImage(picture, single).file());

    Timing composite, alone;
    if (!timeFile(compositePath, runs, composite) || !timeFile(singlePath, runs, alone)) {
      std::cerr << "a file failed to read\n";
      return 1;
    }
    std::cout << "composite of " << kGrid << " x " << kGrid << " members, " << kSide << " x " << kSide << " x 3\n"
              << "  open: composite " << composite.open * 1e3 << " ms, single image " << alone.open * 1e3 << " ms\n"
              << "  full read: composite " << composite.nsPerPixel << " ns/pixel, single image " << alone.nsPerPixel
              << " ns/pixel\n"
              << "  same pixels: " << (composite.band == alone.band ? "yes" : "NO") << "\n"
              << "  most member readers alive at once: " << mostMembersAlive(compositePath) << " of "
              << kGrid * kGrid << "\n"
              << "  composite between powers of two, resampled: " << nsPerPixelAt(compositePath, 0.75, runs)
              << " ns/output pixel at 0.75, " << nsPerPixelAt(compositePath, 1.5, runs) << " at 1.5\n";
    memberCounts(folder, runs, largest);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
