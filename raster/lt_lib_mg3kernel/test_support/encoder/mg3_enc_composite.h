// Test encoder, files of several images: each member coded by the test
// encoder and written with its own image id and georeferencing block, and the
// painter's composition a composite reader must give back.
//
// A member is either a generation-3 image (a header packet and a planeset
// packet) or an embedded generation-2 image: a whole generation-2 file, as
// the generation-2 test encoder writes it, carried unchanged as the body of
// one MG2 packet (type 7, subtype 0, id 0, version 0.0, the member's image
// id). Its reader is handed exactly the bytes of that body.
//
// The composition follows the mosaic rules written out plainly: a canvas of
// the background value 0, each member drawn in file order over the ones
// before it, a member pixel replacing the canvas pixel unless it is the
// background in every band, and, where both differ from the background, only
// when the member pixel lies farther than 16 x bands / min(mag, 1) (squared
// distance) from it or the canvas pixel lies nearer than that.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "mg2_test_encoder.h"
#include "mg3_enc_image.h"

namespace mg3test {

struct CompositeMember {
  std::uint32_t imageID = 0;
  EncodedImage image;  // a generation-3 member; ignored when generation2File is set
  // Set: the member is this generation-2 file, embedded whole.
  std::optional<Bytes> generation2File;
  std::optional<GeorefRecord> georef;  // unset: no block
};

struct CompositeFile {
  Bytes bytes;
  // Per member, in file order. headers[i] is the packet that names the
  // member: its header packet, or the MG2 packet of a generation-2 member
  // (whose body, headers[i].body to headers[i].end(), is the embedded file).
  std::vector<PacketPlace> headers;
  std::vector<PlanesetLayout> planesets;  // empty for a generation-2 member
};

// Per member: header packet and planeset packet (generation 3) or the MG2
// packet (generation 2), then its block when it has one.
CompositeFile compositeFile(const std::vector<CompositeMember>& members);

// A generation-2 member from the generation-2 test encoder's file.
CompositeMember generation2Member(std::uint32_t imageID, const mg2enc::Encoded& encoded,
                                  const std::optional<GeorefRecord>& georef = {});

// A file holding one embedded generation-2 image and nothing else (its block
// when given).
CompositeFile embeddedGeneration2File(const mg2enc::Encoded& encoded, std::uint32_t imageID = 0,
                                      const std::optional<GeorefRecord>& georef = {});

// A generation-2 member's pixels as a reader gives them at magnification
// 1 / 2^level, from the encoder's own ground truth, for paintComposite: at
// level 0 mg2enc::referenceDecode, above it mg2enc::expectedAtLevel rounded
// to the nearest integer. A decoder lies within mg2enc::pixelTolerance
// (level 0) or mg2enc::levelTolerance of these, not always on them.
PixelImage generation2Pixels(const mg2enc::Encoded& encoded, std::uint32_t level = 0);

// A block placing an image of width x height pixels with its upper-left
// corner at (xUL, yUL).
GeorefRecord placedAt(double xUL, double yUL, double xRes, double yRes, std::uint32_t width,
                      std::uint32_t height);

// One member's pixels as read at the composition's scale, with the position
// of its upper-left pixel on the canvas.
struct PaintLayer {
  PixelImage pixels;
  std::int64_t x = 0;
  std::int64_t y = 0;
};

PixelImage paintComposite(std::uint32_t width, std::uint32_t height, std::uint16_t bands,
                          const std::vector<PaintLayer>& layers, double mag);

// The window (x, y, width, height) of an image.
PixelImage crop(const PixelImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                std::uint32_t height);

// The four-member composite of the reader's tests and Java scenarios, RGB
// 8-bit, on a grid of one unit a pixel with its upper-left corner at
// (1000, 5000), y growing downwards (mirrored: (1000, -5000), y upwards):
//   image 5: 48 x 40 at (0, 0), 2 levels;
//   image 2: 48 x 40 at (64, 0), 2 levels (a 16-pixel gap after image 5);
//   image 9: 32 x 24 pixels of two units at (16, 40), 3 levels;
//   image 1: 40 x 32 at (32, 24), 2 levels, over the other three and drawn
//            last, with a near-black band in rows 8 to 13.
// The composite is 112 x 88 pixels, 3 levels, magnifications 1/16 to 2^21.
struct PaintedComposite {
  CompositeFile file;
  std::vector<CompositeMember> members;
  PixelImage full;  // magnification 1
  PixelImage half;  // magnification 1/2
};

PaintedComposite paintedComposite(bool mirrored);

}  // namespace mg3test
