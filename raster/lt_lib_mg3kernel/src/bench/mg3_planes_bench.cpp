// Speed and memory of the coded-plane readers on a test-writer image of about
// a million subblocks and three bands (pipe order, data-first layout, 64-bit
// records), read from a file: the index read and the table's memory for the
// full and the partial MSP table, the planes of every subblock through each
// table left to right and in random order, and the pipe-order enumeration.
//
//   mg3_planes_bench [side]     (image side in pixels, default 4096)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lti_io_stream_utils.h"
#include "mg3_plane_source.h"
#include "mg3_subblock_order.h"
#include "mg3_test_planes.h"

using namespace Rastrel;
using Clock = std::chrono::steady_clock;

namespace {

// Uses the steady clock, so changes to the wall clock during a run do not skew the measured
// nanoseconds.
long long nanosSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

// A subblock's address as readPlaneData takes it: the subband, then the subblock's index within
// that subband.
struct Subblock {
  lt_uint8 subband;
  lt_uint32 index;
};

// Reuses one array of getNumPlaneEntries() entries for every read, so only the reads themselves
// are timed. A failing read prints where it failed and returns before any timing is printed.
void readAll(const char* label, MG3PlaneStoreClient& client, const std::vector<Subblock>& order) {
  std::unique_ptr<MG3PlaneData[]> planes(new MG3PlaneData[client.getNumPlaneEntries()]);
  unsigned long long bytes = 0;
  const auto start = Clock::now();
  for (const Subblock& s : order) {
    if (client.readPlaneData(s.subband, s.index, planes.get()) != LT_STS_Success) {
      std::printf("  %s: read failed at %u:%u\n", label, s.subband, s.index);
      return;
    }
    // Each subblock's bytes are counted over all of its entries, but only entries that carry data
    // add to the total.
    for (lt_uint32 i = 0; i < client.getNumPlaneEntries(); ++i)
      if (planes[i].hasData()) bytes += planes[i].getLength();
  }
  const long long ns = nanosSince(start);
  std::printf("  readPlaneData %-14s %8lld ns a subblock (%llu coded bytes)\n", label,
              ns / static_cast<long long>(order.size()), bytes);
}

}  // namespace

int main(int argc, char** argv) {
  // The side is parsed as a decimal number; with the default of 4096 and subblocks of 4 there are
  // 1024 subblocks a side in the largest subband.
  const lt_uint32 side = argc > 1 ? static_cast<lt_uint32>(std::strtoul(argv[1], nullptr, 10)) : 4096;
  const mg3test::HeaderFields fields = mg3test::headerFields(side, side, 3, 4, 3, 8);
  std::printf("writing a %u x %u image, 3 bands, 8 planes, subblocks of 4\n", side, side);
  std::string path;
  {
    // The content and the file bytes live only in this block, so their memory is released before
    // the timed reads begin.
    const mg3test::PlaneContent content = mg3test::randomPlaneContent(fields, {17, 20, 30, 3});
    const mg3test::PlaneFile file = mg3test::planeFile(fields, content, mg3test::planesetOptions(1, 2, 1));
    // mkstemp replaces the XXXXXX with a unique name and creates the file; the descriptor is
    // closed at once because writeFile writes by path.
    char name[] = "/tmp/mg3-planes-bench-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) return 1;
    ::close(fd);
    path = name;
    mg3test::writeFile(path, file.bytes);
    std::printf("file of %zu bytes, %zu subblocks with data\n", file.bytes.size(), content.size());
  }
  int status = 0;
  // Model 2 builds the full MSP table and model 3 the partial one, as the printed label shows.
  for (lt_int32 model : {2, 3}) {
    std::unique_ptr<LTIOStreamInf> stream(LTIOStreamUtils::openReadOnlyFileStream(path.c_str()));
    if (!stream) return 1;
    stream->close();
    MG3FileSimpleContainer container(stream.get(), 0);
    MG3FileSimpleImageSource image(&container, 0);
    if (container.initialize() != LT_STS_Success || image.initialize() != LT_STS_Success) return 1;
    MG3FileSimplePlaneSource source(&image, model);
    // Only source.initialize() falls between the start time and the end time, so indexNs covers
    // the index read alone.
    const auto start = Clock::now();
    const LT_STATUS opened = source.initialize();
    const long long indexNs = nanosSince(start);
    if (opened != LT_STS_Success) {
      std::printf("plane source failed: %u\n", opened);
      status = 1;
      continue;
    }
    const MG3ImageInfo& info = *image.getImageInfo();
    std::printf("%s table: index read %lld ms, table memory %llu bytes, %llu subblocks\n",
                model == 2 ? "full" : "partial", indexNs / 1000000,
                static_cast<unsigned long long>(source.getFilePlaneStore()->getMSPTable()->getMemoryUsage()),
                static_cast<unsigned long long>(info.getTotalNumSubblocks()));
    // Subband by subband, indices ascending: this is the left-to-right pass, and the random pass
    // below shuffles it.
    std::vector<Subblock> order;
    for (lt_uint32 s = 0; s < info.getNumSubbands(); ++s)
      for (lt_uint32 j = 0; j < info.getNumSubblocks(s); ++j) order.push_back({static_cast<lt_uint8>(s), j});
    std::unique_ptr<MG3PlaneStoreClient> client(source.createStoreClient());
    auto* fileClient = static_cast<MG3FilePlaneStoreClient*>(client.get());
    // The stream is opened before both passes and closed after them, so opening and closing stay
    // outside the times readAll measures.
    fileClient->openStream();
    readAll("left to right", *client, order);
    // The fixed seed 5 gives the same permutation on every run, so the random-order figures can be
    // compared between runs.
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    readAll("random order", *client, order);
    fileClient->closeStream();
  }
  {
    // This is a fresh container and image for the enumeration alone; no plane source or table is
    // built here.
    std::unique_ptr<LTIOStreamInf> stream(LTIOStreamUtils::openReadOnlyFileStream(path.c_str()));
    MG3FileSimpleContainer container(stream.get(), 0);
    MG3FileSimpleImageSource image(&container, 0);
    if (container.initialize() == LT_STS_Success && image.initialize() == LT_STS_Success) {
      std::unique_ptr<MG3SubblockIter> iter(MG3SubblockIter::create(MG3SubblockIter::kOrderPipe));
      iter->init(*image.getImageInfo());
      lt_uint64 count = 0;
      lt_uint64 check = 0;
      const auto start = Clock::now();
      // Each step visits the next subblock in pipe order. Summing the subblock numbers into check
      // gives the loop a printed result.
      for (iter->reset(); !iter->end(); iter->advance(1)) {
        ++count;
        check += iter->current().subblock();
      }
      const long long ns = nanosSince(start);
      // The divisor is raised to 1 when there are no subblocks, so an empty enumeration prints 0
      // ns.
      std::printf("pipe-order enumeration: %lld ns a subblock over %llu subblocks (check %llu)\n",
                  ns / static_cast<long long>(count == 0 ? 1 : count), static_cast<unsigned long long>(count),
                  static_cast<unsigned long long>(check));
    }
  }
  std::remove(path.c_str());
  // The status is 1 if either table's plane source failed to initialise, and 0 otherwise.
  return status;
}
