/*
 * Builds the named byte-file fixtures of the format tests. Well-formed files are assembled packet
 * by packet with FileWriter. Hostile files take such a file and change bytes at places that
 * FileWriter or the plane layout reports, using setUnsigned, setByte, orByte, cut, eraseAt and
 * insertAt. Plane fixtures come from planeFile on a small 24 x 16 image with random plane content;
 * their hostile variants find index records through the file's layout before rewriting them.
 * wellFormedFixtures and hostileFixtures rebuild their lists on every call, while fixture builds
 * both lists once into a static vector and searches it by name.
 */
#include "mg3_test_fixtures.h"

#include <functional>
#include <stdexcept>

#include "mg3_test_planes.h"

namespace mg3test {

namespace {

// A 100 x 60 three-band image with the plane MSE flag; the georeferencing fixtures pair it with
// three-value pixel records.
HeaderFields rgbFields() {
  HeaderFields fields;
  fields.width = 100;
  fields.height = 60;
  fields.bands = 3;
  fields.colorSpace = 10;  // RGB
  fields.flags = kFlagPlaneMSE;
  return fields;
}

// The transparent pixel has one uint8 value per band of rgbFields, and the default pixel has zeros
// in all three.
GeorefRecord sampleGeoref() {
  GeorefRecord record;
  record.position = GeoPosition{100, 200, 300, 100, 2, -2};
  record.zNumber = 33;
  record.transparentPixel = PixelRecord{kSampleUint8, {10, 20, 30}, {}};
  record.defaultPixel = PixelRecord{kSampleUint8, {0, 0, 0}, {}};
  return record;
}

// Image 0 with header, georeferencing, a classical block and a planeset.
FileWriter georefFile() {
  // The packets go in this order: header, georeferencing, classical metadata, planeset.
  // 'reordered' writes the same kinds in reverse, and 'georef-twice' appends a second
  // georeferencing block to this file.
  FileWriter file;
  file.addHeader(0, rgbFields());
  file.addGeoref(0, sampleGeoref());
  file.addMetadata(kMetadataClassical, 0, 0, patternBytes(24, 0x30));
  file.addPlaneset(0, PlanesetHead{}, patternBytes(32));
  return file;
}

FileWriter headerOnly(const HeaderFields& fields) {
  FileWriter file;
  file.addHeader(0, fields);
  return file;
}

// The flags field is 8 bytes at header_offset::kFlags within the body of packet 0, the only
// packet, so any flag value can be written without rebuilding the header.
Bytes withHeaderFlags(std::uint64_t flags) {
  const FileWriter file = headerOnly(HeaderFields{});
  return setUnsigned(file.bytes(), file.place(0).body + header_offset::kFlags, 8, flags);
}

// A single-image file whose last packet's length field is replaced.
Bytes withLastLength(std::uint64_t length) {
  FileWriter file;
  file.addHeader(0, HeaderFields{});
  const std::size_t last = file.addFiller(kTypeContents, 20);
  return setUnsigned(file.bytes(), file.place(last).length, 8, length);
}

Bytes withGeorefRecord(const Bytes& record) {
  FileWriter file;
  file.addHeader(0, rgbFields());
  file.addMetadata(kMetadataGeoref, 0, 0, record);
  return file.bytes();
}

Bytes withPlanesetVersion(std::uint8_t major, std::uint8_t minor) {
  FileWriter file;
  file.addHeader(0, HeaderFields{});
  // Only the version in the planeset packet header changes; the body stays a head with 8 data
  // bytes.
  PacketHeader header = planesetPacketType(0);
  header.versionMajor = major;
  header.versionMinor = minor;
  file.add(header, planesetBody(PlanesetHead{}, patternBytes(8)));
  return file.bytes();
}

// A small image with plane data: 24 x 16, one level, subblocks of 4 (30 in
// all), 2 bands of 3 planes.
HeaderFields planeImage(bool mse) {
  HeaderFields fields = headerFields(24, 16, 1, 4, 2, 3);
  fields.colorSpace = 5;  // any band count
  fields.flags = mse ? kFlagPlaneMSE : 0;
  return fields;
}

PlanesetOptions planeOptions(std::uint8_t order, std::uint8_t layout, std::uint8_t minor) {
  // Raster-block layout gets 3 as planesetOptions' fourth argument and every other layout gets 1.
  // 'planes-block-points-back' relies on the raster-block file having a second index offset field.
  return planesetOptions(order, layout, minor, layout == kLayoutRasterBlock ? 3 : 1);
}

// Every plane fixture is built from the same fields and the same randomPlaneContent arguments;
// only the planeset options and the MSE flag vary.
PlaneFile planeBase(std::uint8_t order, std::uint8_t layout, std::uint8_t minor, bool mse = false) {
  const HeaderFields fields = planeImage(mse);
  return planeFile(fields, randomPlaneContent(fields, {11, 30, 50, 40}),
                   planeOptions(order, layout, minor));
}

// Replaces `size` bytes at `offset` in the planeset, the file's last packet,
// and corrects the packet's length.
Bytes replaceInPlaneset(const PlaneFile& file, std::size_t offset, std::size_t size,
                        const Bytes& with) {
  // Erasing and then inserting at one offset swaps the bytes. With size 0 it only inserts, and at
  // bytes.size() it appends. The new length runs from the body start to the file end: swapping a
  // 2-byte record for a 5-byte one grows the stored length by 3.
  Bytes bytes = insertAt(eraseAt(file.bytes, offset, size), offset, with);
  const PacketPlace& p = file.planeset;
  const std::size_t bodySize = bytes.size() - p.body;
  return setUnsigned(std::move(bytes), p.length, p.lengthWidth, bodySize);
}

// The first record of the file's indexes that satisfies `pick`.
const RecordPlace& findRecord(const PlaneFile& file,
                              const std::function<bool(const RecordPlace&)>& pick) {
  // Returns a reference into file.layout.records, so file must outlive it; every caller keeps its
  // PlaneFile for the whole function.
  for (const RecordPlace& r : file.layout.records) {
    if (pick(r)) return r;
  }
  throw std::logic_error("no such plane record in the fixture");
}

void addPlaneFixtures(std::vector<Fixture>& list) {
  for (std::uint8_t layout : {kLayoutInterleaved, kLayoutDataFirst, kLayoutRasterBlock}) {
    for (std::uint8_t minor : {0, 1}) {
      for (std::uint8_t order : {kOrderSubband, kOrderPipe}) {
        // Flipping minor flips the parity, so each (layout, order) pair gets MSE values in exactly
        // one of its two minor versions: 6 of the 12 fixtures carry them.
        const bool mse = (layout + minor + order) % 2 == 0;
        list.push_back({"planes-layout" + std::to_string(layout) + "-v0." + std::to_string(minor) +
                            "-order" + std::to_string(order),
                        std::string("coded planes of a 24 x 16 image, 2 bands") +
                            (mse ? ", with MSE values" : ""),
                        planeBase(order, layout, minor, mse).bytes});
      }
    }
  }
}

void addHostilePlaneFixtures(std::vector<Fixture>& list) {
  // wide is passed unchanged to each planeRecord call below.
  const bool wide = true;
  const PlaneFile interleaved = planeBase(kOrderSubband, kLayoutInterleaved, 1);
  const PlaneFile dataFirst = planeBase(kOrderSubband, kLayoutDataFirst, 1);
  const PlaneFile blocks = planeBase(kOrderSubband, kLayoutRasterBlock, 1);
  // body is where the data-first planeset's body starts; the cases below write the plane layout at
  // body + 1, the subblock order at body and the data size at body + 2.
  const std::size_t body = dataFirst.planeset.body;

  // The first record without data is a skip record.
  const RecordPlace& firstSkip = findRecord(interleaved, [](const RecordPlace& r) { return !r.hasData; });
  // The replacement is given the old record's size as its last argument, so no later byte moves
  // and the packet length needs no change.
  list.push_back({"planes-skip-0", "a skip record of 0 planes",
                  overwrite(interleaved.bytes, firstSkip.offset,
                            planeRecord(0, false, false, wide, static_cast<int>(firstSkip.size)))});
  // Only bit 0x40 of the record's first byte changes; the rest of the file is untouched.
  list.push_back({"planes-bypass-on-skip", "a skip record with the bypass bit",
                  orByte(interleaved.bytes, firstSkip.offset, 0x40)});
  // A trailing skip grows by 5 planes; after a last coded plane, a skip of 5
  // is added.
  const RecordPlace& last = interleaved.layout.records.back();
  // Appending at bytes.size() with nothing erased adds a record; otherwise the trailing skip is
  // replaced with one whose count is 5 higher.
  list.push_back(
      {"planes-overshoot", "the index skips 5 planes past the image's last plane",
       last.hasData ? replaceInPlaneset(interleaved, interleaved.bytes.size(), 0,
                                        planeRecord(5, false, false, wide))
                    : replaceInPlaneset(interleaved, last.offset, last.size,
                                        planeRecord(last.value + 5, false, false, wide))});

  // A record of two or more bytes, so cutting one byte into it leaves the record incomplete.
  const RecordPlace& longRecord = findRecord(dataFirst, [](const RecordPlace& r) { return r.size > 1; });
  {
    const PacketPlace& p = dataFirst.planeset;
    // The file is cut right after the record's first byte, and the length is set to the body that
    // remains, so the packet is whole and only the index ends early.
    list.push_back({"planes-index-cut", "the index ends inside a two-byte plane record",
                    setUnsigned(cut(dataFirst.bytes, longRecord.offset + 1), p.length, p.lengthWidth,
                                longRecord.offset + 1 - p.body)});
  }
  const RecordPlace& coded = findRecord(dataFirst, [](const RecordPlace& r) { return r.hasData; });
  // The record claims 2^20 bytes while the plane data stays as small as before; replaceInPlaneset
  // keeps the packet length true to the rewritten index.
  list.push_back({"planes-count-beyond-body", "a coded plane of 2^20 bytes in a small body",
                  replaceInPlaneset(dataFirst, coded.offset, coded.size,
                                    planeRecord(1u << 20, true, false, wide))});
  // Same as above, with a count that does not fit in 32 bits.
  list.push_back({"planes-count-2^32", "a coded plane of 2^32 bytes",
                  replaceInPlaneset(dataFirst, coded.offset, coded.size,
                                    planeRecord(std::uint64_t{1} << 32, true, false, wide))});
  // Because the planeset is last, bytes.size() - body is its body size, so the written offset
  // points 100 bytes past the body's end.
  list.push_back({"planes-index-outside", "an index offset 100 bytes past the body",
                  setUnsigned(dataFirst.bytes, dataFirst.layout.indexOffsetFields[0], 8,
                              dataFirst.bytes.size() - body + 100)});
  // An index offset of 0 for block 1 points back to the start rather than past block 0.
  list.push_back({"planes-block-points-back", "the second block's index offset is 0",
                  setUnsigned(blocks.bytes, blocks.layout.indexOffsetFields[1], 8, 0)});
  list.push_back({"planes-block-count-huge", "a block count of 2^40",
                  setUnsigned(blocks.bytes, blocks.layout.blockCountField, 8, std::uint64_t{1} << 40)});
  // Layout bytes 1 and 5 are each written over the head's layout byte, giving one fixture each.
  for (std::uint8_t layout : {1, 5}) {
    list.push_back({"planes-layout-" + std::to_string(layout), "an unknown plane layout",
                    setByte(dataFirst.bytes, body + 1, layout)});
  }
  list.push_back({"planes-order-7", "an unknown subblock order", setByte(dataFirst.bytes, body, 7)});
  {
    // Same image as planeImage but with subblocks of 2, coded in pipe order, with random content
    // drawn for the smaller subblocks.
    HeaderFields fields = planeImage(false);
    fields.subblockSize = 2;
    list.push_back({"planes-pipe-subblock-2", "pipe order with subblocks of 2",
                    planeFile(fields, randomPlaneContent(fields, {12, 30, 50, 8}),
                              planeOptions(kOrderPipe, kLayoutInterleaved, 1))
                        .bytes});
  }
  {
    const HeaderFields fields = planeImage(false);
    PlanesetOptions options = planeOptions(kOrderSubband, kLayoutRasterBlock, 1);
    options.blockCount = 2;
    // The first coded plane of each subblock in block 0, the rest in block 1.
    options.blockOf = [](const CodedSubblock& sub, const CodedPlane& plane) {
      return &plane == &sub.planes.front() ? 0u : 1u;
    };
    list.push_back({"planes-split-subblock", "each subblock's planes split over two raster blocks",
                    planeFile(fields, randomPlaneContent(fields, {13, 0, 80, 6}), options).bytes});
  }
  {
    // Zero levels and subblocks of 1 leave one subband of 65535 x 65535 subblocks. The single
    // coded one, index 65535 * 300 + 7, sits in row 300, column 7.
    const HeaderFields fields = headerFields(65535, 65535, 0, 1, 1, 2);
    const PlaneContent one = {{0, 65535u * 300 + 7, {{1, {0x42, 0x43}, false, 0}}}};
    list.push_back({"planes-huge-subband", "65535 x 65535 subblocks, one of them coded",
                    planeFile(fields, one, planeOptions(kOrderSubband, kLayoutDataFirst, 1)).bytes});
  }
}

std::vector<Fixture> buildWellFormed() {
  std::vector<Fixture> list;
  list.push_back({"version-only", "the version header and no packet", versionHeader()});
  list.push_back({"single-image", "header and planeset of image 0", singleImageFile()});
  {
    HeaderFields fields = rgbFields();
    // A virtual support from (10, 5) to (89, 54) with level offset 1, inside the 100 x 60 image.
    fields.setVirtual(VirtualProps{10, 5, 89, 54, 1});
    list.push_back({"virtual-image", "a 57-byte header with a virtual support and level offset",
                    singleImageFile(fields)});
  }
  list.push_back({"georef", "header, georeferencing, classical block and planeset of image 0",
                  georefFile().bytes()});
  {
    // The same packet kinds as georefFile, written in reverse: planeset first, header last.
    FileWriter file;
    file.addPlaneset(0, PlanesetHead{}, patternBytes(16));
    file.addMetadata(kMetadataClassical, 0, 0, patternBytes(8, 0x30));
    file.addGeoref(0, sampleGeoref());
    file.addHeader(0, rgbFields());
    list.push_back({"reordered", "the packets of 'georef' in reverse order", file.bytes()});
  }
  {
    FileWriter file;
    // An MG2 packet alone, with no generation-3 header at all.
    file.addMG2(0, patternBytes(64, 0x10));
    list.push_back({"mg2-only", "one embedded generation-2 image (opaque body)", file.bytes()});
  }
  {
    FileWriter file;
    // There is no image 0: images 1 and 3 each get a header and a planeset, image 2 only an MG2
    // packet, and image 3 has its own 33 x 17 size and georeferencing.
    file.addHeader(1, rgbFields());
    file.addPlaneset(1, PlanesetHead{}, patternBytes(16));
    file.addMG2(2, patternBytes(40, 0x10));
    HeaderFields second;
    second.width = 33;
    second.height = 17;
    file.addHeader(3, second);
    file.addGeoref(3, GeorefRecord{GeoPosition{0, 17, 33, 0, 1, -1}, {}, {}, {}, 0});
    file.addPlaneset(3, PlanesetHead{}, patternBytes(8));
    list.push_back({"composite", "images 1 and 3 (generation 3) and 2 (embedded generation 2)",
                    file.bytes()});
  }
  {
    FileWriter file;
    // Fillers come before, between and after image 0's packets, and one of them has an empty body.
    file.addFiller(kTypeIndex, 12);
    file.addHeader(0, HeaderFields{});
    file.addFiller(kTypeContents, 0);
    file.addFiller(5, 3);
    file.addPlaneset(0, PlanesetHead{}, patternBytes(16));
    file.addFiller(15, 7);
    list.push_back({"fillers", "packets of types 3, 6, 5 and 15 around the image's packets",
                    file.bytes()});
  }
  {
    FileWriter file;
    // Each header is in a non-minimal form: a 1-byte length on the header, a 2-byte length with
    // over-wide subtype and id fields and aux value 9 on the planeset, and a 4-byte length with an
    // aux field on the metadata.
    PacketHeader header = headerPacketType(0);
    header.lengthWidth = 1;
    header.versionPresent = true;
    header.imageIDPresent = true;
    file.add(header, headerBody(HeaderFields{}));
    PacketHeader planeset = planesetPacketType(0);
    planeset.lengthWidth = 2;
    planeset.subtypeWidth = 4;
    planeset.idWidth = 2;
    planeset.auxValue = 9;
    file.add(planeset, planesetBody(PlanesetHead{}, patternBytes(16)));
    PacketHeader metadata = metadataPacketType(kMetadataClassical, 0, 0);
    metadata.lengthWidth = 4;
    metadata.subtypeWidth = 2;
    metadata.idWidth = 1;
    metadata.auxPresent = true;
    file.add(metadata, metadataBody(patternBytes(5)));
    list.push_back({"header-forms",
                    "non-canonical packet headers: 1-, 2- and 4-byte lengths, over-wide "
                    "fields, version 0.0 and zero image id and aux present, an aux value",
                    file.bytes()});
  }
  {
    FileWriter file;
    file.addHeader(0, HeaderFields{});
    file.addPlaneset(0, PlanesetHead{}, patternBytes(16));
    // kLengthToEnd makes the body run to the end of the file, so this packet has to be the last
    // one added.
    PacketHeader tail;
    tail.type = kTypeUnknown;
    tail.length = kLengthToEnd;
    file.add(tail, patternBytes(30));
    list.push_back({"length-to-end", "a last unknown packet whose all-ones length runs to the end",
                    file.bytes()});
  }
  // The 12 coded-plane files go after the hand-built ones.
  addPlaneFixtures(list);
  return list;
}

std::vector<Fixture> buildHostile() {
  std::vector<Fixture> list;
  // single is the base for the mutations of the version header at fixed byte offsets below 8.
  const Bytes single = singleImageFile();

  list.push_back({"version-short", "7 bytes of version header", cut(versionHeader(), 7)});
  list.push_back({"magic-capitals", "magic \"MSID\"",
                  setUnsigned(single, 0, 4, 0x4D534944)});
  list.push_back({"version-letter-u", "version 3.0.26 'u'", setByte(single, 7, 'u')});
  list.push_back({"version-revision-25", "version 3.0.25 't'", setByte(single, 6, 25)});
  {
    FileWriter file;
    // p indexes the only packet; its place gives the offsets of the type byte, the length field
    // and the body.
    const std::size_t p = file.addHeader(0, HeaderFields{});
    list.push_back({"type-reserved-bit", "type byte 0x81 on the header packet",
                    orByte(file.bytes(), file.place(p).start, 0x80)});
    // The cut falls three bytes into the length field, so the file ends before the packet header
    // does.
    list.push_back({"packet-header-cut", "the file ends inside a packet header",
                    cut(file.bytes(), file.place(p).length + 3)});
    // The length is one above the body actually written.
    list.push_back({"body-one-past-end", "the last body is one byte longer than the file",
                    setUnsigned(file.bytes(), file.place(p).length, 8, kHeaderBodySize + 1)});
  }
  // Negative lengths are stored as 64-bit two's complement: -10 becomes 2^64 - 10.
  list.push_back({"length-minus-10", "length -10", withLastLength(static_cast<std::uint64_t>(-10))});
  list.push_back(
      {"length-minus-1000", "length -1000", withLastLength(static_cast<std::uint64_t>(-1000))});
  list.push_back({"length-2^63", "length 2^63", withLastLength(std::uint64_t{1} << 63)});
  // 2^63 - 1 is the largest signed 64-bit value, so adding it to any position past 0 overflows a
  // signed end offset.
  list.push_back({"length-2^63-minus-1", "length 2^63 - 1: the end position overflows",
                  withLastLength((std::uint64_t{1} << 63) - 1)});
  // This is one below kLengthToEnd, so it is not the run-to-end value.
  list.push_back({"length-all-ones-minus-1", "length 2^64 - 2", withLastLength(kLengthToEnd - 1)});

  // Header bodies.
  {
    HeaderFields fields;
    fields.setVirtual(VirtualProps{0, 0, 31, 31, 1});
    const FileWriter file = headerOnly(fields);
    const PacketPlace& p = file.place(0);
    // A virtual header body is longer than kHeaderBodySize. Writing kHeaderBodySize as the length
    // and cutting the file there keeps the packet consistent but leaves out the virtual fields
    // that the flag announces.
    Bytes bytes = setUnsigned(file.bytes(), p.length, 8, kHeaderBodySize);
    list.push_back({"header-virtual-cut", "flag bit 15 with a body cut after byte 40",
                    cut(bytes, p.body + kHeaderBodySize)});
  }
  {
    FileWriter file;
    PacketHeader header = headerPacketType(0);
    header.versionMinor = 1;
    file.add(header, headerBody(HeaderFields{}));
    list.push_back({"header-version-0.1", "a header packet of version 0.1", file.bytes()});
  }
  {
    const FileWriter file = headerOnly(HeaderFields{});
    const PacketPlace& p = file.place(0);
    // The length and the cut both say 39, so the body is short but the packet agrees with itself.
    list.push_back({"header-body-short", "a 39-byte header body",
                    cut(setUnsigned(file.bytes(), p.length, 8, 39), p.body + 39)});
  }
  struct FlagCase {
    const char* name;
    int bit;
  };
  // Each bit is set alone on an otherwise default header.
  for (const FlagCase& c : {FlagCase{"header-flag-0", 0}, FlagCase{"header-flag-6", 6},
                            FlagCase{"header-flag-14", 14}, FlagCase{"header-flag-17", 17},
                            FlagCase{"header-flag-63", 63}}) {
    list.push_back({c.name, "a forbidden header flag bit", withHeaderFlags(std::uint64_t{1} << c.bit)});
  }
  struct FieldCase {
    const char* name;
    const char* what;
    void (*set)(HeaderFields&);
  };
  // Captureless lambdas convert to the plain function pointer that FieldCase holds.
  const FieldCase fieldCases[] = {
      {"header-trailing-0", "trailing byte 0", [](HeaderFields& f) { f.trailing = 0; }},
      {"header-trailing-6", "trailing byte 6", [](HeaderFields& f) { f.trailing = 6; }},
      {"header-levels-64", "64 levels", [](HeaderFields& f) { f.levels = 64; }},
      {"header-levels-255", "255 levels", [](HeaderFields& f) { f.levels = 255; }},
      {"header-subblock-0", "subblock size 0", [](HeaderFields& f) { f.subblockSize = 0; }},
      {"header-bands-0", "0 bands", [](HeaderFields& f) { f.bands = 0; }},
      {"header-planes-0", "0 planes", [](HeaderFields& f) { f.planes = 0; }},
      {"header-cols-65536", "a subband of 65536 subblock columns",
       [](HeaderFields& f) { f = headerFields(65536, 1, 0, 1); }},
      {"header-subblocks-2^32", "more than 2^32 - 1 subblocks in all",
       [](HeaderFields& f) { f = headerFields(65535, 65535, 1, 1); }},
      {"header-huge-grid", "4294967295 x 4294967295 samples in subblocks of 1",
       [](HeaderFields& f) { f = headerFields(0xFFFFFFFFu, 0xFFFFFFFFu, 2, 1); }},
      {"header-datatype-12", "domain-bits byte 12 (no data type)",
       [](HeaderFields& f) { f.domainBits = 12; }},
  };
  // Each case starts from default HeaderFields and changes one field, or, for the grid cases,
  // replaces all fields with headerFields' result.
  for (const FieldCase& c : fieldCases) {
    HeaderFields fields;
    c.set(fields);
    list.push_back({c.name, c.what, headerOnly(fields).bytes()});
  }
  {
    // One fields object is reused, and each setVirtual replaces the previous support.
    HeaderFields fields;
    fields.setVirtual(VirtualProps{20, 20, 10, 10, 0});
    list.push_back({"header-virtual-inverted", "a virtual support with x1 < x0 and y1 < y0",
                    headerOnly(fields).bytes()});
    fields.setVirtual(VirtualProps{0, 0, 31, 31, 3});
    list.push_back({"header-virtual-offset-3", "virtual level offset 3 above 2 levels",
                    headerOnly(fields).bytes()});
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int; from
    // -2^31 to 2^31 - 1 spans 2^32 columns.
    fields.setVirtual(VirtualProps{-2147483647 - 1, 0, 2147483647, 31, 0});
    list.push_back({"header-virtual-wide", "a virtual support 2^32 samples wide",
                    headerOnly(fields).bytes()});
  }
  {
    FileWriter file;
    file.addHeader(0, HeaderFields{});
    file.addHeader(0, HeaderFields{});
    list.push_back({"two-headers", "two header packets for image 0", file.bytes()});
  }

  // Metadata and georeferencing.
  {
    FileWriter file;
    const std::size_t p = file.addMetadata(kMetadataClassical, 0, 0, patternBytes(8));
    // The count is the first 4 bytes of the metadata body; 0xFFFFFFF0 asks for far more entries
    // than 12 bytes hold.
    list.push_back({"metadata-count-huge", "a metadata count of 0xFFFFFFF0 in a 12-byte body",
                    setUnsigned(file.bytes(), file.place(p).body, 4, 0xFFFFFFF0u)});
    // The length and the cut both say 3, so the packet is consistent but the body is too short.
    list.push_back({"metadata-body-short", "a metadata body of 3 bytes",
                    cut(setUnsigned(file.bytes(), file.place(p).length, 8, 3), file.place(p).body + 3)});
  }
  list.push_back({"georef-reserved-bits", "georeferencing flags 0x13", withGeorefRecord({0x13})});
  list.push_back({"georef-position-short", "flag bit 0 with 40 bytes of position",
                  withGeorefRecord(cut(georefRecord({GeoPosition{}, {}, {}, {}, 0}), 41))});
  list.push_back({"georef-pixel-no-bands", "a transparent-data pixel of 0 bands",
                  withGeorefRecord(georefRecord({{}, {}, PixelRecord{kSampleUint8, {}, {}}, {}, 0}))});
  list.push_back(
      {"georef-pixel-code-9", "a pixel record of sample type 9 before a default-data pixel",
       withGeorefRecord(georefRecord(
           {{}, {}, PixelRecord{9, {1, 2, 3}, {}}, PixelRecord{kSampleUint8, {4, 5, 6}, {}}, 0}))});
  // The optional last PixelRecord member states a band count that disagrees with the values given:
  // 3 against 1 here, and 65535 against 2 in the next case.
  list.push_back({"georef-pixel-short", "a 16-bit pixel record claiming 3 bands with 1 value",
                  withGeorefRecord(georefRecord(
                      {{}, {}, PixelRecord{kSampleUint16, {1}, std::uint16_t{3}}, {}, 0}))});
  list.push_back({"georef-pixel-huge-bands", "a pixel record claiming 65535 bands with 2 values",
                  withGeorefRecord(georefRecord(
                      {{}, {}, PixelRecord{kSampleUint8, {1, 2}, std::uint16_t{65535}}, {}, 0}))});
  // One value is given while rgbFields has 3 bands.
  list.push_back({"georef-pixel-band-mismatch", "a 1-band pixel in a 3-band RGB image",
                  withGeorefRecord(georefRecord({{}, {}, PixelRecord{kSampleUint8, {7}, {}}, {}, 0}))});
  {
    // A second georeferencing block on top of the one georefFile already has.
    FileWriter file = georefFile();
    file.addGeoref(0, GeorefRecord{});
    list.push_back({"georef-twice", "two georeferencing blocks of image 0", file.bytes()});
  }

  // Planesets.
  list.push_back({"planeset-version-0.2", "a planeset packet of version 0.2", withPlanesetVersion(0, 2)});
  list.push_back({"planeset-version-1.0", "a planeset packet of version 1.0", withPlanesetVersion(1, 0)});
  {
    FileWriter file;
    file.addHeader(0, HeaderFields{});
    // A planeset with no data bytes; its length is then set to 9 and the file is cut after 9 body
    // bytes.
    const std::size_t p = file.addPlaneset(0, PlanesetHead{}, {});
    const PacketPlace& place = file.place(p);
    list.push_back({"planeset-head-short", "a planeset body of 9 bytes",
                    cut(setUnsigned(file.bytes(), place.length, 8, 9), place.body + 9)});
    // The 8 bytes at body + 2, after the order and layout bytes, hold the data size; kLengthToEnd
    // sets it to 2^64 - 1.
    list.push_back({"planeset-data-size-huge", "a planeset data size of 2^64 - 1",
                    setUnsigned(file.bytes(), place.body + 2, 8, kLengthToEnd)});
  }
  // The hostile plane fixtures go last.
  addHostilePlaneFixtures(list);
  return list;
}

}  // namespace

// Both rebuild every fixture on each call and return a fresh list.
std::vector<Fixture> wellFormedFixtures() { return buildWellFormed(); }
std::vector<Fixture> hostileFixtures() { return buildHostile(); }

const Fixture& fixture(const std::string& name) {
  // A function-local static, built once on first use: the well-formed fixtures first, then the
  // hostile ones moved in after them.
  static const std::vector<Fixture> all = [] {
    std::vector<Fixture> both = buildWellFormed();
    for (Fixture& f : buildHostile()) both.push_back(std::move(f));
    return both;
  }();
  // A linear search; if two fixtures shared a name, the first would win.
  for (const Fixture& f : all) {
    if (f.name == name) return f;
  }
  throw std::out_of_range("no fixture named " + name);
}

}  // namespace mg3test
