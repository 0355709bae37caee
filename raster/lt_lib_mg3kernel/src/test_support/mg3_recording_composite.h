#pragma once
// A composite reader whose member readers record what happens to them: how
// many live at once, how many of each generation were made and, as each
// goes, its y resolution and, for a generation-3 member, its plane source's
// memory model. For the composite's tests and benchmark.

#include <algorithm>
#include <vector>

#include "MG2ImageReader.h"
#include "lti_geo_coord.h"
#include "mg3_composite_image_reader.h"
#include "mg3_container.h"
#include "mg3_single_image_reader.h"

namespace Rastrel::TestSupport {

struct MemberLog {
  int alive = 0;
  int most = 0;
  int made = 0;
  int madeGeneration2 = 0;
  std::vector<double> yRes;
  std::vector<lt_int32> models;

  void born() {
    ++made;
    most = std::max(most, ++alive);
  }
  void gone(const LTIImage& member) {
    --alive;
    yRes.push_back(member.getGeoCoord() != nullptr ? member.getGeoCoord()->getYRes() : 0.0);
  }
};

class RecordingMember : public MG3SingleImageReader {
 public:
  RecordingMember(MG3FileSimpleContainer* container, lt_uint32 id, int32_t option1, int32_t option2,
                  MemberLog& log)
      : MG3SingleImageReader(container, id, nullptr, option1, option2), m_log(log) {
    m_log.born();
  }
  ~RecordingMember() override {
    m_log.gone(*this);
    m_log.models.push_back(getMemoryModel());
  }

 private:
  MemberLog& m_log;
};

class RecordingGeneration2Member : public MG2ImageReader {
 public:
  RecordingGeneration2Member(LTIOStreamInf* stream, int32_t option1, int32_t option2, MemberLog& log)
      : MG2ImageReader(stream, nullptr, option1, option2), m_log(log) {
    m_log.born();
    ++m_log.madeGeneration2;
  }
  ~RecordingGeneration2Member() override { m_log.gone(*this); }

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
  // The composite gives the reader its sub-stream after initialising it.
  LT_STATUS createMG2Image(lt_uint32 id, MrSIDImageReaderBase*& reader) override {
    reader = nullptr;
    LTIOStreamInf* stream = nullptr;
    const LT_STATUS sts = m_container->getMG2Stream(id, stream);
    if (!LT_SUCCESS(sts)) return sts;
    reader = new RecordingGeneration2Member(stream, getMemberUsageOption1(), getUsageOption2(), m_log);
    return LT_STS_Success;
  }

 private:
  MG3FileSimpleContainer* m_container;
  MemberLog& m_log;
};

}  // namespace Rastrel::TestSupport
