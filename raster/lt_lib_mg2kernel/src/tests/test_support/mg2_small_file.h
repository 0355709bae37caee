#pragma once
// Small generation-2 files laid out by hand for the database tests: one
// subband (no wavelet levels), blocks with their present bands, and in every
// band the same code table (by default one code of length 1 for value 180, a
// zero) and records of the block's width by two rows, each "FF A3" and the
// same data bytes (by default one 0x00: eight zeros).

#include <string>
#include <vector>

#include "test_support/mg2_bytes.h"

namespace Rastrel {
namespace TestSupport {

struct SmallBlock {
  LTIRect rect;
  std::vector<bool> bands;  // present or not, per band
};

struct SmallFile {
  Bytes bytes;
  lt_uint32 subbandOffset = 0;
  // Per block and band, where its header starts (0: absent).
  std::vector<std::vector<lt_uint32>> bandOffsets;
  // Per block and band, where each record starts.
  std::vector<std::vector<std::vector<lt_uint32>>> recordOffsets;
  lt_uint32 metadataOffset = 0;
};

struct SmallFileOptions {
  lt_uint32 width = 32;
  lt_uint32 height = 16;
  lt_uint8 ditherX = 5;
  lt_uint8 ditherY = 7;
  bool metadata = false;  // a metadata block "FF D1 ..." after the data
  std::vector<lt_uint8> counts = {1};  // the first code-length counts
  std::vector<lt_uint8> values = {180};
  std::string recordData = "00";  // hex
};

inline lt_uint32 smallRecordCount(const LTIRect& rect) {
  return static_cast<lt_uint32>((rect.getHeight() + 1) / 2);
}

inline SmallFile makeSmallFile(lt_uint32 numBands, const std::vector<SmallBlock>& blocks,
                               const SmallFileOptions& options = SmallFileOptions()) {
  SmallFile file;
  Bytes& b = file.bytes;
  b.text("msid").hex("01 00 01").u32(numBands).u32(0).u32(options.width).u32(options.height);
  const lt_uint32 subbandOffsetAt = b.size();
  b.u32(0);
  const lt_uint32 metadataAt = b.size() + 2;
  if (options.metadata) b.hex("ffd0").u32(0);
  b.hex("ffd3");
  file.subbandOffset = b.size();
  b.patchU32(subbandOffsetAt, file.subbandOffset);
  b.hex("ffac").u8(options.ditherX).u8(options.ditherY).u32(static_cast<lt_uint32>(blocks.size()));
  std::vector<lt_uint32> entryAt;
  for (const SmallBlock& block : blocks) {
    entryAt.push_back(b.size());
    for (lt_uint32 band = 0; band < numBands; ++band) b.u32(0);
    b.rect(block.rect.uLeft.x, block.rect.uLeft.y, block.rect.lRight.x, block.rect.lRight.y);
  }
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    file.bandOffsets.emplace_back(numBands, 0);
    file.recordOffsets.emplace_back(numBands);
    for (lt_uint32 band = 0; band < numBands; ++band) {
      if (band >= blocks[k].bands.size() || !blocks[k].bands[band]) continue;
      const lt_uint32 at = b.size();
      file.bandOffsets[k][band] = at;
      b.patchU32(entryAt[k] + 4 * band, at);
      const lt_uint32 records = smallRecordCount(blocks[k].rect);
      b.hex("ffaa");
      for (std::size_t c = 0; c < 16; ++c) b.u8(c < options.counts.size() ? options.counts[c] : 0);
      for (const lt_uint8 value : options.values) b.u8(value);
      b.f32(1.0f).i32(blocks[k].rect.getWidth()).i32(2);
      const lt_uint32 tableAt = b.size();
      for (lt_uint32 r = 0; r < records; ++r) b.u32(0);
      for (lt_uint32 r = 0; r < records; ++r) {
        b.patchU32(tableAt + 4 * r, b.size());
        file.recordOffsets[k][band].push_back(b.size());
        b.hex("ffa3").hex(options.recordData.c_str());
      }
    }
  }
  if (options.metadata) {
    file.metadataOffset = b.size();
    b.patchU32(metadataAt, file.metadataOffset);
    b.hex("ffd1 00000000 0000");
  } else {
    b.hex("ffd9");
  }
  return file;
}

}  // namespace TestSupport
}  // namespace Rastrel
