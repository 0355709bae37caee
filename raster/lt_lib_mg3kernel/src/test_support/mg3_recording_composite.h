#pragma once
// A composite reader whose member readers record what happens to them: how
// many live at once and, as each goes, its y resolution and its plane
// source's memory model. For the composite's tests and benchmark.

#include <algorithm>
#include <vector>

#include "lti_geo_coord.h"
#include "mg3_composite_image_reader.h"
#include "mg3_single_image_reader.h"

namespace Rastrel::TestSupport {

struct MemberLog {
  int alive = 0;
  int most = 0;
  int made = 0;
  std::vector<double> yRes;
  std::vector<lt_int32> models;
};

class RecordingMember : public MG3SingleImageReader {
 public:
  RecordingMember(MG3FileSimpleContainer* container, lt_uint32 id, int32_t option1, int32_t option2,
                  MemberLog& log)
      : MG3SingleImageReader(container, id, nullptr, option1, option2), m_log(log) {
    ++m_log.made;
    m_log.most = std::max(m_log.most, ++m_log.alive);
  }
  ~RecordingMember() override {
    --m_log.alive;
    m_log.yRes.push_back(getGeoCoord() != nullptr ? getGeoCoord()->getYRes() : 0.0);
    m_log.models.push_back(getMemoryModel());
  }

 private:
  MemberLog& m_log;
};

class RecordingComposite : public MG3CompositeImageReader {
 public:
  RecordingComposite(MG3FileSimpleContainer* container, int32_t option1, MemberLog& log)
      : MG3CompositeImageReader(container, nullptr, 0, nullptr, option1, 3), m_container(container), m_log(log) {}
  LT_STATUS createMG3Image(lt_uint32 id, MrSIDImageReaderBase*& reader) override {
    reader = new RecordingMember(m_container, id, getMemberUsageOption1(), getUsageOption2(), m_log);
    return LT_STS_Success;
  }

 private:
  MG3FileSimpleContainer* m_container;
  MemberLog& m_log;
};

}  // namespace Rastrel::TestSupport
