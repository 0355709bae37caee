// Speed of the mosaic over 100 x 100 synthetic tiles of 256 x 256 RGB pixels:
// nanoseconds per output pixel for a 1,024-square window and for the whole
// mosaic at magnifications 1 and 1/4, the R-tree search per strip beside a
// scan of every tile rectangle, the most tiles held at once, and the size of
// the tree. Not a test: it prints what it measures.
#include "lti_mosaic_filter.h"
#include "recording_stages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace Rastrel;
using Clock = std::chrono::steady_clock;

// 100 x 100 tiles of 256 pixels make a 25,600-pixel square mosaic when they abut, as grid() places
// them.
constexpr uint32_t kTilesPerSide = 100;
constexpr uint32_t kTileSize = 256;

std::vector<SyntheticImageParams> grid() {
  std::vector<SyntheticImageParams> tiles;
  for (uint32_t row = 0; row < kTilesPerSide; ++row)
    for (uint32_t col = 0; col < kTilesPerSide; ++col) {
      SyntheticImageParams p;
      p.width = p.height = kTileSize;
      p.numBands = 3;
      p.numLevels = 4;
      p.hasGeoCoord = true;
      // Upper-left corners step 256 units right per column and 256 down per row (y negative), at
      // one unit per pixel, so neighbouring tiles touch without overlapping.
      p.geoCoord = LTIGeoCoord(double(col) * kTileSize, -double(row) * kTileSize, 1, -1, 0, 0);
      tiles.push_back(p);
    }
  return tiles;
}

struct ReadStats {
  double nsPerPixel = 0;
  uint32_t mostHeld = 0;
  LT_STATUS status = 0;
};

// Reads the scene strip by strip into one strip-sized buffer.
ReadStats readScene(LTIMosaicFilter& mosaic, const LTIScene& scene) {
  // The timing covers readBegin and readEnd as well. A failing readBegin returns with nsPerPixel
  // still 0.
  ReadStats stats;
  const auto start = Clock::now();
  stats.status = mosaic.readBegin(scene);
  if (stats.status != LT_STS_Success) return stats;
  // One buffer of a full strip's height is reused. Each strip reads into a window of its own size,
  // so a shorter last strip still fits.
  LTISceneBuffer buffer(*mosaic.getPixelProps(), uint32_t(scene.getNumCols()), mosaic.getStripHeight(), nullptr);
  for (uint32_t i = 0; i < mosaic.getNumStrips() && stats.status == LT_STS_Success; ++i) {
    const LTIScene strip = mosaic.getStripScene(i);
    LTISceneBuffer window(buffer, 0, 0, uint32_t(strip.getNumCols()), uint32_t(strip.getNumRows()));
    stats.status = mosaic.readStrip(window, strip);
    // Tiles held are sampled only after each strip, so a higher count reached during a strip's
    // read is not seen.
    stats.mostHeld = std::max(stats.mostHeld, mosaic.getNumTilesHeld());
  }
  const LT_STATUS end = mosaic.readEnd();
  // readEnd's status is kept only when every strip succeeded, so the first failure is the one
  // reported.
  if (stats.status == LT_STS_Success) stats.status = end;
  const double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
  stats.nsPerPixel = ns / (double(scene.getNumCols()) * scene.getNumRows());
  return stats;
}

class Counter : public LTIRTree::SearchCallback {
public:
  LT_STATUS found(int32_t) override {
    ++count;
    return LT_STS_Success;
  }
  uint64_t count = 0;
};

// Counts this node and, above leaf level 0, each child subtree recursively.
void countNodes(const LTIMemoryRTree::Node& node, uint64_t& nodes) {
  ++nodes;
  if (node.level > 0)
    for (int32_t i = 0; i < node.count; ++i) countNodes(*node.branches[i].child, nodes);
}

void searchTimes(const LTIMemoryRTree& tree, const std::vector<LTIRTree::Rect>& rects) {
  // One strip of 64 rows across the whole mosaic, at every strip position.
  const double width = double(kTilesPerSide) * kTileSize;
  // 25,600 / 64 = 400 strip positions, each timed once through the tree and once through a scan.
  const uint32_t strips = kTilesPerSide * kTileSize / 64;
  Counter treeHits;
  Counter scanHits;
  auto start = Clock::now();
  for (uint32_t s = 0; s < strips; ++s) {
    // Rectangles are given as min x, min y, max x, max y. Strip s covers y from -64(s+1) to -64s,
    // matching the tiles' downward y.
    const LTIRTree::Rect strip{0, -(s + 1.0) * 64, width, -double(s) * 64};
    tree.search(strip, treeHits);
  }
  const double treeNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
  start = Clock::now();
  for (uint32_t s = 0; s < strips; ++s) {
    const LTIRTree::Rect strip{0, -(s + 1.0) * 64, width, -double(s) * 64};
    for (const auto& r : rects)
      if (LTIMemoryRTree::overlap(strip, r)) scanHits.found(0);
  }
  const double scanNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
  std::printf("R-tree search per strip: %.0f ns (%llu hits); scan of %zu rectangles: %.0f ns (%llu hits)\n",
              treeNs / strips, static_cast<unsigned long long>(treeHits.count), rects.size(), scanNs / strips,
              static_cast<unsigned long long>(scanHits.count));
}

}  // namespace

int main() {
  const std::vector<SyntheticImageParams> tiles = grid();
  RecordingStageManager manager(tiles);
  LTIMosaicFilter mosaic(&manager, nullptr, false, false, false);
  LT_STATUS status = mosaic.initialize();
  if (status != LT_STS_Success) {
    std::printf("initialize failed: %u\n", status);
    return 1;
  }
  std::printf("mosaic %u x %u from %u tiles\n", mosaic.getWidth(), mosaic.getHeight(), manager.getNumImages());
  for (double mag : {1.0, 0.25}) {
    const double side = 1024;
    const double w = mosaic.getWidth() * mag;
    const double h = mosaic.getHeight() * mag;
    // The window is centred. On a 25,600-square mosaic it starts at 12,800 - 512 = 12,288 at
    // magnification 1, and at 3,200 - 512 = 2,688 at 1/4.
    const LTIScene window(w / 2 - side / 2, h / 2 - side / 2, side, side, mag);
    const LTIScene whole(0, 0, w, h, mag);
    // Each magnification reads the window and then the whole mosaic with the same filter.
    for (const auto& [name, scene] : {std::pair<const char*, LTIScene>{"1024 window", window}, {"whole", whole}}) {
      const ReadStats stats = readScene(mosaic, scene);
      std::printf("mag %.2f %-11s: %.2f ns per output pixel, most tiles held %u, status %u\n", mag, name,
                  stats.nsPerPixel, stats.mostHeld, stats.status);
    }
  }
  // A tree of the same rectangles for the search comparison and its size.
  LTIMemoryRTree tree;
  std::vector<LTIRTree::Rect> rects;
  for (uint32_t i = 0; i < tiles.size(); ++i) {
    const LTIGeoCoord& g = tiles[i].geoCoord;
    // Each tile's rectangle runs from its upper-left y down 256 units, the same layout the strip
    // rectangles use.
    rects.push_back({g.getX(), g.getY() - kTileSize, g.getX() + kTileSize, g.getY()});
    tree.insert(rects.back(), int32_t(i));
  }
  searchTimes(tree, rects);
  uint64_t nodes = 0;
  countNodes(*tree.getRoot(), nodes);
  // The byte count covers node structures only.
  std::printf("R-tree: %llu nodes, %llu bytes\n", static_cast<unsigned long long>(nodes),
              static_cast<unsigned long long>(nodes * sizeof(LTIMemoryRTree::Node)));
  return 0;
}
