#pragma once
// Shared helpers of the plane tests: images from header fields, a file from
// the test-file writer opened as far as its plane source, and the planes
// read back compared with the writer's ground truth.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mg3_plane_source.h"
#include "mg3_test_helpers.h"
#include "mg3_test_planes.h"

namespace Rastrel::TestSupport {

inline MG3ImageInfo imageInfo(const mg3test::HeaderFields& f, bool planeMSE = false) {
  return MG3ImageInfo(0, f.width, f.height, f.levels, f.bands, f.planes, f.subblockSize, 5, 0, 255, 1, 0, 0,
                      f.wavelet, 0, 1, 0, planeMSE, 5, 0);
}

// A writer file opened through container, image source and plane source.
struct PlaneImage {
  PlaneImage(const Bytes& bytes, lt_int32 model, lt_uint8 keepOpen = 0)
      : stream(std::make_unique<CountingStream>(bytes)),
        container(stream.get(), keepOpen),
        image(&container, 0),
        source(&image, model) {}
  // The container and image source must open; the plane source's status.
  LT_STATUS open() {
    const LT_STATUS c = container.initialize();
    if (c != LT_STS_Success) return 100000 + c;
    const LT_STATUS i = image.initialize();
    if (i != LT_STS_Success) return 200000 + i;
    return source.initialize();
  }
  std::unique_ptr<MG3PlaneStoreClient> client() { return std::unique_ptr<MG3PlaneStoreClient>(source.createStoreClient()); }

  std::unique_ptr<CountingStream> stream;
  MG3FileSimpleContainer container;
  MG3FileSimpleImageSource image;
  MG3FileSimplePlaneSource source;
};

// The planes of one subblock as text, one line a coded plane:
// "index len bypass mse hexbytes".
inline std::string planesText(const MG3PlaneData* planes, lt_uint32 count, bool withMSE) {
  std::string text;
  for (lt_uint32 i = 0; i < count; ++i) {
    const MG3PlaneData& p = planes[i];
    if (!p.hasData()) continue;
    text += std::to_string(i) + " " + std::to_string(p.getLength()) + " " + (p.getUseBypass() ? "b" : "-");
    if (withMSE) text += " " + std::to_string(p.hasMSE() ? p.getMSE() : -1);
    text += " " + mg3test::toHex(Bytes(p.getData(), p.getData() + p.getLength())) + "\n";
  }
  return text;
}

inline std::string truthText(const mg3test::CodedSubblock* sub, bool withMSE) {
  std::string text;
  if (sub == nullptr) return text;
  for (const mg3test::CodedPlane& p : sub->planes) {
    text += std::to_string(p.index) + " " + std::to_string(p.bytes.size()) + " " + (p.bypass ? "b" : "-");
    if (withMSE) text += " " + std::to_string(p.mse);
    text += " " + mg3test::toHex(p.bytes) + "\n";
  }
  return text;
}

// Reads every subblock through the client, checks it and hasPlaneData
// against the truth, and returns everything read (for comparing rows).
inline std::string readAllAndCompare(MG3PlaneStoreClient& client, const MG3ImageInfo& info,
                                     const mg3test::PlaneContent& truth, bool withMSE) {
  std::map<std::pair<lt_uint32, lt_uint64>, const mg3test::CodedSubblock*> bySubblock;
  for (const auto& sub : truth) bySubblock[{sub.subband, sub.subblock}] = &sub;
  const lt_uint32 count = client.getNumPlaneEntries();
  std::unique_ptr<MG3PlaneData[]> planes(new MG3PlaneData[count]);
  std::string all;
  for (lt_uint32 s = 0; s < info.getNumSubbands(); ++s) {
    for (lt_uint32 j = 0; j < info.getNumSubblocks(s); ++j) {
      const auto it = bySubblock.find({s, j});
      const mg3test::CodedSubblock* sub = it == bySubblock.end() ? nullptr : it->second;
      EXPECT_EQ(client.readPlaneData(static_cast<lt_uint8>(s), j, planes.get()), 0u) << s << ":" << j;
      const std::string got = planesText(planes.get(), count, withMSE);
      EXPECT_EQ(got, truthText(sub, withMSE)) << s << ":" << j;
      EXPECT_EQ(client.hasPlaneData(static_cast<lt_uint8>(s), j, j), sub != nullptr) << s << ":" << j;
      all += std::to_string(s) + ":" + std::to_string(j) + "\n" + got;
    }
  }
  return all;
}

}  // namespace Rastrel::TestSupport
