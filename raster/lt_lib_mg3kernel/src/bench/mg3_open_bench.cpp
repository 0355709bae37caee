// Benchmark (not a test): what opening costs for files that carry little
// beyond their size.
//
//   padded    a small valid image followed by `megabytes` MiB of zero bytes
//             (refused, as the zeros end in a packet header cut short);
//   empties   a small valid image followed by `megabytes` MiB of three-byte
//             empty packets of type 9, a type id with no packet kind (opened);
//   index     the same with empty Index packets (type 3);
//   contents  the same with empty Contents packets (type 6);
//   onebyte   the same with four-byte packets of type 9 with a one-byte body;
//   metapackets  the same with the smallest valid metadata packets: seven
//             bytes, a four-byte body whose count word says no bytes follow;
//   metaspaced  the same with metadata packets 32 bytes apart (a count word
//             of 25 and 25 bytes);
//   metaimages, planesets, headers, mg2images  the same with the smallest
//             packets of the kinds looked up by image, each naming an image
//             of its own: 11-byte metadata packets (a count word of 0),
//             7-byte empty planeset, header and generation-2 packets (the
//             last two declare images: the reader refuses the file when the
//             first of them fails to load);
//   metarandom, headersrandom  metaimages and headers with image ids drawn
//             at random (the same every run);
//   metadata  a small valid image whose classical metadata block holds one
//             text record of `megabytes` million empty texts.
//
// The file is written into the folder, opened through the MrSID reader by
// its path, as the bridge opens it, and closed. Prints the open's status,
// its wall time and the process's peak resident memory before and after
// (run each case in a process of its own: the peak never goes down). With
// `keep` the file stays in the folder (for the JVM's open bench,
// OpenBench.java beside the bridge) and its path is printed last.
//
// Usage: mg3_open_bench folder KIND [megabytes] [keep]   (16 MiB, or 4
// million texts, by default).

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "lt_file_spec.h"
#include "mg3_enc_image.h"
#include "mg3_enc_pictures.h"
#include "mg3_mrsid_reader.h"
#include "mg3_test_writer.h"

namespace {

using mg3test::Bytes;

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

Bytes smallImage() {
  mg3test::EncoderOptions options;
  options.levels = 2;
  return mg3test::encodeImage(mg3test::naturalImage(40, 30, 1, 255, 4), options).file();
}

// Header, one text record of `count` empty texts, end record.
Bytes emptyTextsBlock(std::uint32_t count) {
  Bytes block;
  auto u32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) block.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  auto text = [&](const char* t) {
    for (; *t != 0; ++t) block.push_back(static_cast<std::uint8_t>(*t));
    block.push_back(0);
  };
  u32(0);  // version 0, second field 0
  u32(0);
  text("USER::KEYWORDS");
  u32(5);  // texts
  u32(count);
  u32(1);
  u32(count);
  block.insert(block.end(), count, 0);
  u32(0);
  text("IMAGE::EOM");
  for (std::uint32_t v : {1u, 1u, 1u, 1u}) u32(v);  // one UINT8 in one dimension of 1: 0
  block.push_back(0);
  return block;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s folder "
                 "padded|empties|index|contents|onebyte|metapackets|metaspaced|metaimages|planesets|headers|mg2images|"
                 "metarandom|headersrandom|"
                 "metadata [megabytes] [keep]\n",
                 argv[0]);
    return 2;
  }
  const std::string what = argv[2];
  // The packet the file repeats, for the kinds that repeat one, and where
  // each copy's image id lies (a count from 1; 0: none).
  struct Flood {
    Bytes packet;
    std::size_t idAt = 0;
    bool randomIDs = false;
  };
  Bytes spaced = {2, 0, 29, 0, 0, 0, 25};
  spaced.resize(32, 7);
  const std::map<std::string, Flood> floods = {
      {"empties", {{9, 0, 0}}},
      {"index", {{3, 0, 0}}},
      {"contents", {{6, 0, 0}}},
      {"onebyte", {{9, 0, 1, 0x5A}}},
      {"metapackets", {{2, 0, 4, 0, 0, 0, 0}}},
      {"metaspaced", {spaced}},
      {"metaimages", {{2, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0}, 2}},
      {"planesets", {{4, 4, 0, 0, 0, 0, 0}, 2}},
      {"headers", {{1, 4, 0, 0, 0, 0, 0}, 2}},
      {"mg2images", {{7, 4, 0, 0, 0, 0, 0}, 2}},
      {"metarandom", {{2, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0}, 2, true}},
      {"headersrandom", {{1, 4, 0, 0, 0, 0, 0}, 2, true}}};
  const auto flood = floods.find(what);
  const bool padded = what == "padded";
  if (!padded && flood == floods.end() && what != "metadata") return 2;
  const bool metadata = what == "metadata";
  const unsigned long size = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : (metadata ? 4 : 16);
  const bool keep = argc > 4 && std::string(argv[4]) == "keep";
  Bytes bytes = smallImage();
  if (padded) {
    bytes.insert(bytes.end(), size << 20, 0);
  } else if (!metadata) {
    Bytes packet = flood->second.packet;
    const std::size_t idAt = flood->second.idAt;
    std::uint32_t id = 0;
    std::uint64_t draw = 88172645463325252u;
    for (unsigned long n = 0; n + packet.size() <= (size << 20); n += packet.size()) {
      ++id;
      if (flood->second.randomIDs) {
        draw ^= draw << 13;  // xorshift64
        draw ^= draw >> 7;
        draw ^= draw << 17;
        id = static_cast<std::uint32_t>(draw >> 32);
      }
      for (int b = 0; idAt != 0 && b < 4; ++b) packet[idAt + b] = static_cast<std::uint8_t>(id >> (24 - 8 * b));
      bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
  } else {
    const Bytes block = emptyTextsBlock(static_cast<std::uint32_t>(size * 1000000));
    mg3test::putPacketHeader(bytes, mg3test::metadataPacketType(1, 0, 0), block.size() + 4);
    const Bytes body = mg3test::metadataBody(block);
    bytes.insert(bytes.end(), body.begin(), body.end());
  }
  const std::string path = std::string(argv[1]) + "/open_bench_" + what + ".sid";
  mg3test::writeFile(path, bytes);
  const long before = peakKiB();
  const auto start = std::chrono::steady_clock::now();
  Rastrel::LT_STATUS status = 0;
  {
    Rastrel::MrSIDImageReaderMG3 reader(Rastrel::LTFileSpec(path.c_str()), false, 1, 3);
    status = reader.initialize();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s, %lu: file %zu bytes, status %u, %.3f s, peak RSS %ld KiB before, %ld KiB after\n", what.c_str(),
              size, bytes.size(), static_cast<unsigned>(status), seconds, before, peakKiB());
  if (keep)
    std::printf("%s\n", path.c_str());
  else
    std::remove(path.c_str());
  return 0;
}
