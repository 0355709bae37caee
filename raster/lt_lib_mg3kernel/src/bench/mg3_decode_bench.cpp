// Benchmark (not a test): the generation-3 reader beside opj_decompress on
// the same pixels, single-threaded.
//
// Two 8-bit RGB pictures of size x size: a smooth one (shapes, fields, a
// little noise) and a textured photo-like one (grain, striped and checked
// patches, hard edges). Each is coded losslessly by the test encoder (5
// levels, subblocks of 64, RGB to luma/chroma, every plane arithmetic coded,
// pipe order) into a data-first and an interleaved file, and by opj_compress
// from the same PPM (reversible 5/3, 6 resolutions, 64 x 64 code-blocks, one
// layer, no tiles).
//
// Reads, each from opening the reader to closing it, through the image
// stage's read as the bridge drives it: the whole image at full resolution,
// the image in strips of 64, 256 and 1024 rows (one read a strip, top to
// bottom, one reader), and the whole image at 1/4 and 1/16. The peer's
// figure is its own reported decode time (not the process nor its output)
// of opj_decompress -threads 1, with -r 2 and -r 4 for the reduced reads;
// that figure is process CPU time, and so is the reader's. Runs alternate
// between reader and peer; best and median are printed in ns per output
// pixel, with the ratios peer / reader of the best and of the median
// figures.
//
// The floor: the subblock decoding alone (all bit-plane passes of every
// coded subblock, planes in memory, no file, no wavelet) and the MQ decoder
// alone (the decisions of those passes replayed from recorded contexts), in
// ns per full-resolution pixel, with the ratio of the full read to each.
//
// Usage: mg3_decode_bench [folder [size [decode|all [runs]]]]   (size 1024
// by default; 4096 for the large figures; 5 runs of each read, 3 from 4096).
// With "decode" only the reader's full resolution reads of the files a
// previous run wrote (for profiling). More runs steady the figures on a
// shared machine.
//
// Memory: mg3_decode_bench folder width memory [height] writes a width x
// height x 3 image (subblocks of 64, 5 levels) of seeded, mostly-zero
// coefficients, coded subblock by subblock without ever holding the image,
// reads it strip by strip into a strip-sized buffer with the reader front's
// usage options, and prints the peak resident memory.

#include <algorithm>
#include <array>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lt_file_spec.h"
#include "lt_mq_decoder.h"
#include "lti_scene.h"
#include "lti_scene_buffer.h"
#include "mg3_image_info.h"
#include "mg3_enc_image.h"
#include "mg3_enc_pictures.h"
#include "mg3_mrsid_reader.h"
#include "mg3_subblock_decode.h"
#include "mg3_test_planes.h"

using namespace Rastrel;

namespace {

constexpr lt_uint8 kLevels = 5;
constexpr lt_uint16 kSubblock = 64;

// Process CPU time (user and system), as opj_decompress reports its own
// decode time: figures taken on a loaded machine leave out the time the
// process waits for a processor, on both sides alike.
double cpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

double seconds(double since) { return cpuNow() - since; }

// Smooth content: shapes, fields and a little noise.
mg3test::PixelImage smoothPicture(lt_uint32 n) {
  std::mt19937 rng(71);
  mg3test::PixelImage image(n, n, 3);
  std::normal_distribution<double> noise(0, 2.0);
  for (lt_uint32 y = 0; y < n; ++y)
    for (lt_uint32 x = 0; x < n; ++x) {
      const double u = x / double(n), v = y / double(n);
      const double hills = 60 * std::sin(9 * u + 3 * std::sin(7 * v)) * std::cos(5 * v);
      const double field = ((x / 300 + y / 220) % 3) * 25.0;
      const double base = 110 + hills + field + noise(rng);
      const double tint[3] = {1.0, 0.9, 0.7};
      for (int b = 0; b < 3; ++b)
        image.bands[b].at(x, y) = static_cast<std::int32_t>(
            std::min(255.0, std::max(0.0, base * tint[b] + 20 * b * v + noise(rng))));
    }
  return image;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::size_t fileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<std::size_t>(in.tellg()) : 0;
}

struct Figures {
  std::vector<double> runs;  // seconds
  double best() const { return runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end()); }
  double median() const {
    if (runs.empty()) return 0;
    std::vector<double> s = runs;
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
  }
};

// One read of the reader, open to close: the scene at `mag` (the whole image
// at that magnification) in strips of `stripRows` rows (0: one read). Checks
// full-resolution samples against `pixels` when given. Seconds, or a
// negative value on failure.
double readerRun(const std::string& sid, lt_uint32 n, double mag, lt_uint32 stripRows,
                 const mg3test::PixelImage* pixels, bool& exact) {
  const auto t = cpuNow();
  MrSIDImageReaderMG3 reader(LTFileSpec(sid.c_str()), false, 1, 3);
  if (reader.initialize() != 0) return -1;
  const lt_uint32 size = static_cast<lt_uint32>(std::ceil(n * mag));
  const lt_uint32 rows = stripRows == 0 ? size : std::min(stripRows, size);
  std::vector<lt_uint8> block(std::size_t{3} * size * rows);
  for (lt_uint32 y = 0; y < size; y += rows) {
    const lt_uint32 h = std::min(rows, size - y);
    const std::size_t stride = std::size_t{size} * h;
    void* data[3] = {block.data(), block.data() + stride, block.data() + 2 * stride};
    LTISceneBuffer buffer(*reader.getPixelProps(), size, h, data);
    if (reader.read(LTIScene(0, y, size, h, mag), buffer) != 0) return -1;
    if (pixels != nullptr)
      for (lt_uint32 r = (37 - y % 37) % 37; r < h; r += 37)
        for (lt_uint32 x = 0; x < size; ++x)
          for (int b = 0; b < 3; ++b)
            exact = exact && block[b * stride + std::size_t{r} * size + x] == pixels->bands[b].at(x, y + r);
  }
  return seconds(t);
}

// opj_decompress's own decode time, in seconds (negative on failure).
double peerRun(const std::string& j2k, const std::string& out, int reduce) {
  std::string command = "opj_decompress -threads 1 -i " + j2k + " -o " + out;
  if (reduce > 0) command += " -r " + std::to_string(reduce);
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return -1;
  double ms = -1;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const std::string s(line);
    const auto at = s.find("decode time:");
    if (at != std::string::npos) ms = std::atof(s.c_str() + at + 12);
  }
  if (pclose(pipe) != 0) return -1;
  return ms / 1000;
}

std::string fixed(double v, int digits = 1) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(digits) << v;
  return s.str();
}

// The decisions of one band's passes, replayed on the MQ decoder alone: the
// contexts are recorded by a plain pass over the planes (untimed), then the
// same decisions are decoded from the same bytes (timed).
class MqFloor {
 public:
  double seconds = 0;
  std::size_t decisions = 0;
  unsigned sink = 0;

  void band(int subband, std::uint32_t w, std::uint32_t h, const std::vector<const mg3test::CodedPlane*>& planes) {
    const std::uint32_t pitch = w + 4;
    std::vector<std::uint32_t> state(std::size_t{pitch} * (h + 4), 0);
    std::vector<std::vector<lt_uint8>> contexts(planes.size());
    LTMQDecoder record;
    for (std::size_t k = 0; k < planes.size(); ++k) {
      record.initDecoding(planes[k]->bytes.data(), planes[k]->bytes.size());
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
          std::uint32_t* s = &state[(y + 2) * pitch + x + 2];
          const auto take = [&](int cx) {
            contexts[k].push_back(static_cast<lt_uint8>(cx));
            return record.decode(static_cast<lt_uint8>(cx));
          };
          if (*s & (1u << 13)) {
            take((*s & (1u << 12)) ? 16 : ((*s & 0xFF) ? 15 : 14));
            *s |= 1u << 12;
            continue;
          }
          const auto bit = [&](int b) { return static_cast<int>((*s >> b) & 1); };
          const int hz = bit(4) + bit(5), vt = bit(6) + bit(7), dg = bit(0) + bit(1) + bit(2) + bit(3);
          if (!take(mg3test::zeroContext(subband, hz, vt, dg))) continue;
          const auto sum = [&](int sig1, int pos1, int sig2, int pos2) {
            const int a = bit(sig1) ? (bit(pos1) ? 1 : -1) : 0;
            const int b = bit(sig2) ? (bit(pos2) ? 1 : -1) : 0;
            return std::clamp(a + b, -1, 1);
          };
          const mg3test::SignCoding sc = mg3test::signCoding(sum(4, 8, 5, 9), sum(6, 10, 7, 11));
          const bool negative = (take(sc.context) ^ sc.flip) != 0;
          // The neighbours learn of it: (dx, dy, significant bit, not-negative bit).
          static constexpr int kMarks[8][4] = {{-1, 0, 4, 8},  {1, 0, 5, 9},   {0, -1, 7, 11}, {0, 1, 6, 10},
                                               {-1, -1, 0, -1}, {1, -1, 1, -1}, {-1, 1, 2, -1}, {1, 1, 3, -1}};
          *s |= 1u << 13;
          for (const auto& m : kMarks) {
            std::uint32_t& neighbour = s[m[1] * static_cast<std::ptrdiff_t>(pitch) + m[0]];
            neighbour |= 1u << m[2];
            if (!negative && m[3] >= 0) neighbour |= 1u << m[3];
          }
        }
      record.endDecoding();
    }
    const auto t = cpuNow();
    LTMQDecoder mq;
    for (std::size_t k = 0; k < planes.size(); ++k) {
      mq.initDecoding(planes[k]->bytes.data(), planes[k]->bytes.size());
      for (const lt_uint8 cx : contexts[k]) sink += mq.decode(cx);
      mq.endDecoding();
      decisions += contexts[k].size();
    }
    seconds += ::seconds(t);
  }
};

struct Floor {
  double passes = 0;  // seconds, every coded subblock decoded from memory
  double mq = 0;      // seconds, the MQ decisions alone
  std::size_t decisions = 0;
};

Floor floorOf(const mg3test::EncodedImage& image) {
  const std::vector<mg3test::SubbandGrid> grids = mg3test::subbandGrids(image.fields);
  Floor f;
  double best = 1e9;
  std::vector<lt_int32> out(std::size_t{3} * kSubblock * kSubblock);
  for (int run = 0; run < 3; ++run) {
    const auto t = cpuNow();
    for (const mg3test::CodedSubblock& sb : image.planes) {
      const mg3test::SubbandGrid& g = grids[sb.subband];
      const auto x0 = static_cast<std::uint32_t>((sb.subblock % g.cols) * kSubblock);
      const auto y0 = static_cast<std::uint32_t>((sb.subblock / g.cols) * kSubblock);
      SubblockInitInfo sii;
      sii.numBands = 3;
      sii.subband = sb.subband;
      sii.subblockIndex = static_cast<lt_uint32>(sb.subblock);
      sii.width = static_cast<lt_uint16>(std::min<std::uint32_t>(kSubblock, g.width - x0));
      sii.height = static_cast<lt_uint16>(std::min<std::uint32_t>(kSubblock, g.height - y0));
      sii.lastCol = sii.width - 1;
      sii.lastRow = sii.height - 1;
      MG3PlaneView views[3 * MG3_PLANES_PER_BAND];
      for (const mg3test::CodedPlane& p : sb.planes)
        views[p.index] = MG3PlaneView{p.bytes.data(), p.bytes.size(), true, p.bypass};
      lt_int32* bases[3] = {out.data(), out.data() + kSubblock * kSubblock, out.data() + 2 * kSubblock * kSubblock};
      SubblockDecode(sii).decode(views, bases);
    }
    best = std::min(best, seconds(t));
  }
  f.passes = best;
  MqFloor mq;
  for (const mg3test::CodedSubblock& sb : image.planes) {
    const mg3test::SubbandGrid& g = grids[sb.subband];
    const auto x0 = static_cast<std::uint32_t>((sb.subblock % g.cols) * kSubblock);
    const auto y0 = static_cast<std::uint32_t>((sb.subblock / g.cols) * kSubblock);
    for (unsigned b = 0; b < 3; ++b) {
      std::vector<const mg3test::CodedPlane*> planes;
      for (const mg3test::CodedPlane& p : sb.planes)
        if (p.index / 32 == b) planes.push_back(&p);
      if (!planes.empty())
        mq.band(sb.subband, std::min<std::uint32_t>(kSubblock, g.width - x0),
                std::min<std::uint32_t>(kSubblock, g.height - y0), planes);
    }
  }
  f.mq = mq.seconds;
  f.decisions = mq.decisions;
  if (mq.sink == 1) std::cout << "";
  return f;
}

struct Layout {
  const char* name;
  std::uint8_t code;
};
constexpr Layout kLayouts[] = {{"data-first", mg3test::kLayoutDataFirst}, {"interleaved", mg3test::kLayoutInterleaved}};

struct Read {
  const char* name;
  double mag;
  lt_uint32 strip;
  int reduce;  // the peer's -r
};
constexpr Read kReads[] = {{"full", 1.0, 0, 0},        {"strips 64", 1.0, 64, 0},   {"strips 256", 1.0, 256, 0},
                           {"strips 1024", 1.0, 1024, 0}, {"1/4", 0.25, 0, 2}, {"1/16", 0.0625, 0, 4}};

int benchPicture(const std::string& folder, const std::string& name, const mg3test::PixelImage& pixels,
                 bool decodeOnly, int runs) {
  const lt_uint32 n = pixels.width;
  const std::string base = folder + "/mg3bench_" + name;
  const std::string j2k = base + ".j2k", ppm = base + ".ppm";
  mg3test::EncodedImage image;
  if (!decodeOnly) {
    const auto t0 = cpuNow();
    mg3test::EncoderOptions options;
    options.levels = kLevels;
    options.subblockSize = kSubblock;
    options.colourTransform = mg3test::kColourFromRgb;
    options.keepGroundTruth = false;
    image = mg3test::encodeImage(pixels, options);
    for (const Layout& l : kLayouts) {
      image.planeset = mg3test::planesetOptions(mg3test::kOrderPipe, l.code, 1);
      image.writeFile(base + "_" + l.name + ".sid");
    }
    std::cout << name << ": coded in " << fixed(seconds(t0), 2) << " s";
    mg3test::writePnm(ppm, pixels, 255);
    if (std::system(("opj_compress -i " + ppm + " -o " + j2k + " -n 6 -b 64,64 > /dev/null").c_str()) != 0) {
      std::cerr << "\nopj_compress failed\n";
      return 1;
    }
    const double raw = 3.0 * n * n;
    std::cout << "; bits per pixel: ours " << fixed(8 * 3 * fileSize(base + "_data-first.sid") / raw, 2)
              << ", opj " << fixed(8 * 3 * fileSize(j2k) / raw, 2) << "\n";
  }

  std::cout << std::left << std::setw(12) << "layout" << std::setw(13) << "read" << std::right << std::setw(11)
            << "best ns/px" << std::setw(11) << "median" << std::setw(11) << "opj best" << std::setw(11) << "median"
            << std::setw(12) << "opj/reader" << std::setw(9) << "median" << std::setw(14) << "read/full\n";
  double fullBest = 0;
  for (const Layout& l : kLayouts) {
    const std::string sid = base + "_" + l.name + ".sid";
    for (const Read& r : kReads) {
      if (decodeOnly && (r.mag != 1.0 || r.strip != 0)) continue;
      Figures ours, peer;
      bool exact = true;
      const bool peerRuns = !decodeOnly && (r.strip == 0 || l.code == mg3test::kLayoutDataFirst);
      for (int run = 0; run < runs; ++run) {
        const bool check = !decodeOnly && r.mag == 1.0 && run == 0;
        const double s = readerRun(sid, n, r.mag, r.strip, check ? &pixels : nullptr, exact);
        if (s < 0) {
          std::cerr << name << " " << l.name << " " << r.name << ": read failed\n";
          return 1;
        }
        ours.runs.push_back(s);
        if (peerRuns && r.strip == 0) {
          const double p = peerRun(j2k, base + "_out.ppm", r.reduce);
          if (p < 0) {
            std::cerr << "opj_decompress failed\n";
            return 1;
          }
          peer.runs.push_back(p);
        }
      }
      const double pixelsOut = std::pow(std::ceil(n * r.mag), 2);
      if (r.mag == 1.0 && r.strip == 0) fullBest = ours.best();
      std::cout << std::left << std::setw(12) << l.name << std::setw(13) << r.name << std::right << std::setw(11)
                << fixed(ours.best() * 1e9 / pixelsOut) << std::setw(11) << fixed(ours.median() * 1e9 / pixelsOut);
      if (!peer.runs.empty())
        std::cout << std::setw(11) << fixed(peer.best() * 1e9 / pixelsOut) << std::setw(11)
                  << fixed(peer.median() * 1e9 / pixelsOut) << std::setw(12) << fixed(peer.best() / ours.best(), 2)
                  << std::setw(9) << fixed(peer.median() / ours.median(), 2);
      else
        std::cout << std::setw(43) << "";
      if (r.mag == 1.0) std::cout << std::setw(13) << fixed(ours.best() / fullBest, 2);
      if (!exact) std::cout << "  NOT LOSSLESS";
      std::cout << "\n";
    }
  }
  if (!decodeOnly) {
    const Floor f = floorOf(image);
    const double px = double(n) * n;
    std::cout << "floor: subblock passes " << fixed(f.passes * 1e9 / px) << " ns/px (full read / passes "
              << fixed(fullBest / f.passes, 2) << "), MQ decisions alone " << fixed(f.mq * 1e9 / px) << " ns/px ("
              << fixed(f.decisions / px, 1) << " decisions a pixel, " << fixed(f.mq * 1e9 / f.decisions, 2)
              << " ns each; full read / MQ " << fixed(fullBest / f.mq, 2) << ")\n";
  }
  return 0;
}

}  // namespace

// Peak resident memory of this process, in MB (VmHWM).
double peakResidentMB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kb = 0;
      status >> kb;
      return kb / 1024;
    }
    std::getline(status, key);
  }
  return 0;
}

int memoryRun(const std::string& folder, lt_uint32 width, lt_uint32 height) {
  const lt_uint8 levels = 5;
  const lt_uint16 subblock = 64;
  mg3test::HeaderFields f = mg3test::headerFields(width, height, levels, subblock, 3, 32);
  f.colorSpace = 10;
  f.colorTransform = 1;
  // One subblock in 64 of every subband holds small coefficients, drawn
  // from a generator seeded by the subblock's place.
  const MG3ImageInfo info(0, width, height, levels, 3, 32, subblock, 5, 0, 255, 10, 0, 1, 0, 0, 1, 0, false, 5, 0);
  mg3test::PlaneContent content;
  std::vector<std::int32_t> block(std::size_t{subblock} * subblock);
  for (lt_uint32 s = 0; s < info.getNumSubbands(); ++s)
    for (lt_uint32 i = 0; i < info.getNumSubblocks(s); ++i) {
      std::mt19937 rng(s * 1000003u + i);
      if (rng() % 64 != 0) continue;
      LTIRect r;
      info.getSubblockRect(s, i, r);
      mg3test::CodedSubblock sb;
      sb.subband = static_cast<std::uint8_t>(s);
      sb.subblock = i;
      for (std::uint32_t b = 0; b < 3; ++b) {
        for (auto& v : block) v = static_cast<std::int32_t>(rng() % 9) - 4;
        const mg3test::CoefficientView view{block.data(), static_cast<std::uint32_t>(r.getWidth()),
                                            static_cast<std::uint32_t>(r.getHeight()), subblock};
        for (const auto& p : mg3test::codeBand(static_cast<int>(s), view, 31, [](int) { return false; }))
          sb.planes.push_back({b * 32 + static_cast<std::uint32_t>(p.plane), p.bytes, p.bypass, 0});
      }
      content.push_back(std::move(sb));
    }
  const std::string sid = folder + "/mg3mem.sid";
  writeFile(sid, mg3test::planeFile(f, content, mg3test::planesetOptions(mg3test::kOrderPipe, 0, 1)).bytes);
  content.clear();
  content.shrink_to_fit();
  const double before = peakResidentMB();

  auto t = cpuNow();
  MrSIDImageReaderMG3 reader(LTFileSpec(sid.c_str()), false, 1, 3);
  if (reader.initialize() != 0) {
    std::cerr << "open failed\n";
    return 1;
  }
  const LTIScene scene(0, 0, width, height, 1.0);
  LT_STATUS sts = reader.readBegin(scene);
  const uint32_t strips = reader.getNumStrips();
  for (uint32_t i = 0; i < strips && sts == 0; ++i) {
    const LTIScene strip = reader.getStripScene(i);
    LTISceneBuffer buffer(*reader.getPixelProps(), static_cast<uint32_t>(strip.getNumCols()),
                          static_cast<uint32_t>(strip.getNumRows()), nullptr);
    sts = reader.readStrip(buffer, strip);
  }
  if (sts == 0) sts = reader.readEnd();
  std::cout << width << " x " << height << " x 3: status " << sts << ", " << seconds(t) << " s, peak resident "
            << peakResidentMB() << " MB (" << before << " MB before reading)\n";
  return sts == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[3]) == "memory") {
    const lt_uint32 width = static_cast<lt_uint32>(std::atoi(argv[2]));
    return memoryRun(argv[1], width, argc > 4 ? static_cast<lt_uint32>(std::atoi(argv[4])) : width);
  }
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  const lt_uint32 n = argc > 2 ? static_cast<lt_uint32>(std::atoi(argv[2])) : 1024;
  const bool decodeOnly = argc > 3 && std::string(argv[3]) == "decode";
  const int runs = argc > 4 ? std::atoi(argv[4]) : (n >= 4096 ? 3 : 5);
  if (n < 64 || runs < 1) {
    std::cerr << "size at least 64, runs at least 1\n";
    return 1;
  }
  std::cout << n << " x " << n << " x 3, 8-bit, lossless" << (decodeOnly ? " (reader only)" : "") << "\n";
  if (decodeOnly) return benchPicture(folder, "textured", mg3test::PixelImage(n, n, 3), true, runs);
  if (benchPicture(folder, "textured", mg3test::texturedImage(n, n, 3, 255, 29), false, runs) != 0) return 1;
  return benchPicture(folder, "smooth", smoothPicture(n), false, runs);
}
