// Benchmark of the generation-2 reader (not a test).
//
//   mg2_decode_bench speed FOLDER
//     Writes 4096 x 4096 x 3 8-bit files at a fine and a typical bin width
//     with the test encoder's streaming generator and reads each strip-wise
//     through the reader; prints ns/pixel and the shares of Huffman decoding
//     (with dequantisation), synthesis, pixel conversion and the trees'
//     bookkeeping.
//   mg2_decode_bench memory FILE WIDTH HEIGHT
//     Writes a WIDTH x HEIGHT x 3 file and reads it strip-wise into one
//     strip-sized buffer; prints the peak resident memory of the process.
//   mg2_decode_bench race FOLDER [SIZE [BIN_WIDTH [RUNS]]]
//     Writes a SIZE x SIZE x 3 textured photo-like picture (2048, the test
//     encoder's textured picture) as a PPM, codes it with the test encoder
//     (5 levels, blocks of 512, dithered) and measures the decoded image's
//     PSNR against the picture. Codes the same PPM with OpenJPEG's
//     opj_compress as irreversible 9/7 (6 resolutions, 64 x 64 code-blocks,
//     one layer) at that PSNR (-q) and at that file size (-r). Then, in RUNS
//     alternating rounds, times our whole read as the Java bridge drives it
//     (open the reader, one read(scene, buffer) into zero-filled planes;
//     process CPU time) beside the decode time opj_decompress -threads 1
//     prints itself (CPU time), and our strip reads of 64, 256 and 1024 rows
//     top to bottom (one read per strip, user and system time). Prints best
//     and median, ns per output pixel and each ratio.
//   mg2_decode_bench once FILE ROWS [REPEAT]
//     Reads FILE REPEAT times as the race does (ROWS 0: whole), for perf.
//   mg2_decode_bench checksum FILE
//     Reads FILE whole as 32-bit float samples and as its own 8-bit ones and
//     prints a hash of each, to show a change of the decoder leaves its
//     results as they were.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "MG2ImageReader.h"
#include "lti_scene.h"
#include "lti_scene_buffer.h"
#include "mg2_decoder.h"
#include "mg2_test_encoder.h"
#include "mg3_enc_pictures.h"

namespace {

using namespace Rastrel;

double peakResidentMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct ReadResult {
  LT_STATUS status = 0;
  double seconds = 0;
  MG2DecoderTimes times;
};

// The whole image, strip after strip, into one strip-sized buffer.
ReadResult readStripWise(const std::string& path) {
  ReadResult result;
  MG2ImageReader reader(LTFileSpec(path.c_str()), false, 1, 3);
  result.status = reader.initialize();
  if (result.status != 0) return result;
  const auto start = std::chrono::steady_clock::now();
  const LTIScene scene(0, 0, reader.getWidth(), reader.getHeight(), 1.0);
  result.status = reader.readBegin(scene);
  LTISceneBuffer buffer(*reader.getPixelProps(), reader.getWidth(), reader.getStripHeight(), nullptr);
  for (uint32_t k = 0; result.status == 0 && k < reader.getNumStrips(); ++k) {
    const LTIScene strip = reader.getStripScene(k);
    LTISceneBuffer window(buffer, 0, 0, static_cast<uint32_t>(strip.getNumCols()), static_cast<uint32_t>(strip.getNumRows()));
    result.status = reader.readStrip(window, strip);
  }
  if (result.status == 0) result.status = reader.readEnd();
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (reader.getDecoder() != nullptr) result.times = reader.getDecoder()->getTimes();
  return result;
}

int speed(const std::string& folder) {
  std::filesystem::create_directories(folder);
  struct Case {
    const char* name;
    float binWidth;
    double nonZeroShare;
  };
  const Case cases[] = {{"fine", 0.25f, 0.5}, {"typical", 4.0f, 0.05}};
  for (const Case& c : cases) {
    mg2enc::GeneratorOptions options;
    options.width = 4096;
    options.height = 4096;
    options.bands = 3;
    options.levels = 5;
    options.binWidth = c.binWidth;
    options.nonZeroShare = c.nonZeroShare;
    const std::string path = folder + "/bench_" + c.name + ".sid";
    const std::uint64_t bytes = mg2enc::generateFile(path, options);
    const ReadResult r = readStripWise(path);
    if (r.status != 0) {
      std::cerr << c.name << ": read failed with " << r.status << "\n";
      return 1;
    }
    const double pixels = 4096.0 * 4096.0;
    const double strips = r.times.strips > 0 ? r.times.strips : 1;
    const double bookkeeping = strips - r.times.leaves - r.times.synthesis - r.times.output;
    std::printf("%-8s B %-5g file %8.1f MB  %6.2f ns/pixel  Huffman+dequantisation %4.1f%%  synthesis %4.1f%%  "
                "pixels %4.1f%%  tree bookkeeping %4.1f%%\n",
                c.name, double(c.binWidth), bytes / 1048576.0, r.seconds * 1e9 / pixels, 100 * r.times.leaves / strips,
                100 * r.times.synthesis / strips, 100 * r.times.output / strips, 100 * bookkeeping / strips);
    std::filesystem::remove(path);
  }
  return 0;
}

int memory(const std::string& path, std::uint32_t width, std::uint32_t height) {
  mg2enc::GeneratorOptions options;
  options.width = width;
  options.height = height;
  options.bands = 3;
  options.levels = 5;
  const std::uint64_t bytes = mg2enc::generateFile(path, options);
  const double before = peakResidentMB();
  const ReadResult r = readStripWise(path);
  std::filesystem::remove(path);
  if (r.status != 0) {
    std::cerr << "read failed with " << r.status << "\n";
    return 1;
  }
  std::printf("%u x %u x 3: file %.1f MB, read %.1f s (%.2f ns/pixel), peak resident %.1f MB (%.1f MB before the read)\n",
              width, height, bytes / 1048576.0, r.seconds, r.seconds * 1e9 / (double(width) * height), peakResidentMB(),
              before);
  return 0;
}

// --- race ----------------------------------------------------------------------------

double cpuSeconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; }

struct Cpu {
  double user = 0, system = 0;
  double total() const { return user + system; }
};

Cpu cpuNow() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return {cpuSeconds(usage.ru_utime), cpuSeconds(usage.ru_stime)};
}

// Samples band after band, each row-major.
using Samples = std::vector<std::vector<std::uint8_t>>;

// Opens the file as the bridge does and reads the image in scenes of `rows`
// rows top to bottom (0: the whole image at once), each into zero-filled
// planes. `out` receives the samples when given.
LT_STATUS readAsBridge(const std::string& path, std::uint32_t rows, Samples* out = nullptr) {
  MG2ImageReader reader(LTFileSpec(path.c_str()), false, 1, 3);
  LT_STATUS sts = reader.initialize();
  if (sts != 0) return sts;
  const std::uint32_t w = reader.getWidth(), h = reader.getHeight();
  const std::uint32_t step = rows == 0 ? h : rows;
  if (out != nullptr) out->assign(3, std::vector<std::uint8_t>(std::size_t{w} * h));
  std::vector<std::uint8_t> block;
  for (std::uint32_t y = 0; y < h && sts == 0; y += step) {
    const std::uint32_t n = std::min(step, h - y);
    const std::size_t plane = std::size_t{w} * n;
    block.assign(3 * plane, 0);
    void* data[3] = {block.data(), block.data() + plane, block.data() + 2 * plane};
    LTISceneBuffer buffer(*reader.getPixelProps(), w, n, data);
    sts = reader.read(LTIScene(0, y, w, n, 1.0), buffer);
    if (out != nullptr)
      for (int b = 0; b < 3; ++b)
        std::copy(block.begin() + b * plane, block.begin() + (b + 1) * plane, (*out)[b].begin() + std::size_t{w} * y);
  }
  return sts;
}

double psnr(const mg3test::PixelImage& source, const Samples& decoded) {
  if (decoded.size() != 3 || decoded[0].size() != source.bands[0].samples.size()) return 0;
  double sum = 0;
  std::size_t count = 0;
  for (int b = 0; b < 3; ++b)
    for (std::size_t i = 0; i < decoded[b].size(); ++i, ++count) {
      const double d = double(source.bands[b].samples[i]) - decoded[b][i];
      sum += d * d;
    }
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

// A binary 8-bit PPM as three planes; empty on anything else.
Samples readPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  std::uint32_t fields[3] = {0, 0, 0};
  in >> magic;
  for (std::uint32_t& field : fields) {
    while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');  // comment lines
    in >> field;
  }
  in.get();
  const std::uint32_t w = fields[0], h = fields[1];
  if (!in || magic != "P6" || fields[2] != 255) return {};
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  Samples planes(3, std::vector<std::uint8_t>(std::size_t{w} * h));
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
    for (int b = 0; b < 3; ++b) planes[b][i] = rgb[3 * i + b];
  return planes;
}

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  pclose(pipe);
  return output;
}

// The "decode time: N ms" opj_decompress prints, in seconds; negative when
// it printed none.
double opjDecodeSeconds(const std::string& j2k, const std::string& out) {
  const std::string output = run("opj_decompress -threads 1 -i " + j2k + " -o " + out);
  const std::size_t at = output.find("decode time:");
  if (at == std::string::npos) return -1;
  return std::atof(output.c_str() + at + 12) * 1e-3;
}

struct Series {
  std::vector<double> values;
  double best() const { return *std::min_element(values.begin(), values.end()); }
  double median() const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
};

int checksum(const std::string& path) {
  MG2ImageReader reader(LTFileSpec(path.c_str()), false, 1, 3);
  if (reader.initialize() != 0) return 1;
  const LTIPixel& props = *reader.getPixelProps();
  const LTIPixel pixel(props.getColorSpace(), props.getNumBands(), LTI_DATATYPE_FLOAT32);
  LTISceneBuffer buffer(pixel, reader.getWidth(), reader.getHeight(), nullptr);
  // Straight through the decoder: a read converts to the image's own sample type.
  const LTIScene scene(0, 0, reader.getWidth(), reader.getHeight(), 1.0);
  if (reader.decodeBegin(scene) != 0) return 1;
  const std::uint32_t rows = reader.getStripHeight();
  for (std::uint32_t y = 0; y < reader.getHeight(); y += rows) {
    const std::uint32_t n = std::min(rows, reader.getHeight() - y);
    LTISceneBuffer window(buffer, 0, y, reader.getWidth(), n);
    if (reader.decodeStrip(window, LTIScene(0, y, reader.getWidth(), n, 1.0)) != 0) return 1;
  }
  if (reader.decodeEnd() != 0) return 1;
  std::uint64_t hash = 1469598103934665603ull;
  for (uint16_t b = 0; b < pixel.getNumBands(); ++b) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer.getTotalBandData(b));
    for (std::size_t i = 0; i < buffer.getTotalNumPixels() * sizeof(float); ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  }
  Samples samples;
  if (readAsBridge(path, 0, &samples) != 0) return 1;
  std::uint64_t hash8 = 1469598103934665603ull;
  for (const auto& band : samples)
    for (const std::uint8_t byte : band) hash8 = (hash8 ^ byte) * 1099511628211ull;
  std::printf("float %016jx  8-bit %016jx\n", std::uintmax_t(hash), std::uintmax_t(hash8));
  return 0;
}

int race(const std::string& folder, std::uint32_t n, float binWidth, int runs) {
  std::filesystem::create_directories(folder);
  const std::string tag = folder + "/race_" + std::to_string(n);
  const std::string ppm = tag + ".ppm", sid = tag + ".sid", j2kQ = tag + "_q.j2k", j2kR = tag + "_r.j2k";
  const mg3test::PixelImage picture = mg3test::texturedImage(n, n, 3, 255, 11);
  mg3test::writePnm(ppm, picture, 255);
  mg2enc::Planes planes(3, mg2enc::Plane(n, n));
  for (int b = 0; b < 3; ++b)
    for (std::size_t i = 0; i < picture.bands[b].samples.size(); ++i) planes[b].values[i] = picture.bands[b].samples[i];
  mg2enc::EncodeOptions options;
  options.levels = 5;
  options.binWidth = binWidth;
  options.dithered = true;
  options.blockWidth = options.blockHeight = 512;
  {
    const std::vector<lt_uint8> bytes = mg2enc::encode(planes, options).file.bytes;
    std::ofstream(sid, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  }
  Samples ours;
  if (readAsBridge(sid, 0, &ours) != 0) {
    std::cerr << "read failed\n";
    return 1;
  }
  const double ourPsnr = psnr(picture, ours);
  const double raw = 3.0 * n * n;
  const double sidBytes = static_cast<double>(std::filesystem::file_size(sid));
  char arguments[256];
  std::snprintf(arguments, sizeof arguments, " -I -n 6 -b 64,64 -q %.3f", ourPsnr);
  run("opj_compress -i " + ppm + " -o " + j2kQ + arguments);
  std::snprintf(arguments, sizeof arguments, " -I -n 6 -b 64,64 -r %.4f", raw / sidBytes);
  run("opj_compress -i " + ppm + " -o " + j2kR + arguments);
  const std::string decodedPpm = tag + "_opj.ppm";
  struct Peer {
    const char* name;
    std::string j2k;
    Series times;
  } peers[] = {{"opj -q same PSNR", j2kQ, {}}, {"opj -r same size", j2kR, {}}};
  std::printf("%u x %u x 3 textured picture, bin width %g; load: %s", n, n, double(binWidth),
              run("cat /proc/loadavg").c_str());
  std::printf("  generation 2: %9.0f bytes  PSNR %.2f dB\n", sidBytes, ourPsnr);
  for (Peer& peer : peers) {
    if (opjDecodeSeconds(peer.j2k, decodedPpm) < 0) {
      std::cerr << "opj_decompress failed on " << peer.j2k << "\n";
      return 1;
    }
    std::printf("  %-17s %9ju bytes  PSNR %.2f dB\n", peer.name, std::uintmax_t(std::filesystem::file_size(peer.j2k)),
                psnr(picture, readPpm(decodedPpm)));
  }
  const std::uint32_t stripRows[] = {64, 256, 1024};
  Series whole, wholeUser, wholeSystem;
  Series strips[3];
  Series stripUser[3], stripSystem[3];
  for (int r = 0; r < runs; ++r) {
    Cpu before = cpuNow();
    if (readAsBridge(sid, 0) != 0) return 1;
    Cpu after = cpuNow();
    whole.values.push_back(after.total() - before.total());
    wholeUser.values.push_back(after.user - before.user);
    wholeSystem.values.push_back(after.system - before.system);
    for (Peer& peer : peers) peer.times.values.push_back(opjDecodeSeconds(peer.j2k, decodedPpm));
    for (int k = 0; k < 3; ++k) {
      before = cpuNow();
      if (readAsBridge(sid, stripRows[k]) != 0) return 1;
      after = cpuNow();
      strips[k].values.push_back(after.total() - before.total());
      stripUser[k].values.push_back(after.user - before.user);
      stripSystem[k].values.push_back(after.system - before.system);
    }
  }
  const double pixels = double(n) * n;
  const auto line = [&](const char* what, const Series& s, const char* extra) {
    std::printf("  %-24s best %7.1f ms  median %7.1f ms  %6.2f ns/pixel%s\n", what, s.best() * 1e3, s.median() * 1e3,
                s.best() * 1e9 / pixels, extra);
  };
  std::printf("CPU time, %d alternating runs:\n", runs);
  char wholeExtra[96];
  std::snprintf(wholeExtra, sizeof wholeExtra, "  user %.1f sys %.1f ms", wholeUser.median() * 1e3,
                wholeSystem.median() * 1e3);
  line("ours, whole read", whole, wholeExtra);
  for (const Peer& peer : peers) {
    char ratio[96];
    std::snprintf(ratio, sizeof ratio, "  ours / opj: best %.2f median %.2f", whole.best() / peer.times.best(),
                  whole.median() / peer.times.median());
    line(peer.name, peer.times, ratio);
  }
  for (int k = 0; k < 3; ++k) {
    char extra[128];
    std::snprintf(extra, sizeof extra, "  x%.2f of whole (median x%.2f)  user %.1f sys %.1f ms",
                  strips[k].best() / whole.best(), strips[k].median() / whole.median(), stripUser[k].median() * 1e3,
                  stripSystem[k].median() * 1e3);
    line(("ours, strips of " + std::to_string(stripRows[k])).c_str(), strips[k], extra);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "speed" && argc == 3) return speed(argv[2]);
    if (mode == "race" && argc >= 3 && argc <= 6)
      return race(argv[2], argc > 3 ? static_cast<std::uint32_t>(std::stoul(argv[3])) : 2048,
                  argc > 4 ? std::stof(argv[4]) : 4.0f, argc > 5 ? std::stoi(argv[5]) : 7);
    if (mode == "once" && argc >= 4) {
      const int repeat = argc > 4 ? std::stoi(argv[4]) : 1;
      for (int k = 0; k < repeat; ++k)
        if (readAsBridge(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3]))) != 0) return 1;
      return 0;
    }
    if (mode == "checksum" && argc == 3) return checksum(argv[2]);
    if (mode == "memory" && argc == 5)
      return memory(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])), static_cast<std::uint32_t>(std::stoul(argv[4])));
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: mg2_decode_bench speed FOLDER | memory FILE WIDTH HEIGHT | race FOLDER [SIZE [BIN_WIDTH [RUNS]]]"
               " | once FILE ROWS [REPEAT]\n";
  return 2;
}
