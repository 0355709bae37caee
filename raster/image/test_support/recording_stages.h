// Stages and a stage manager that record what is asked of them, for the
// tests of the filters: a recording wrapper in front of any stage (its
// begin, strip and end calls, with a failure on the k-th call) and a
// recording stage manager of synthetic tiles (create and release events and
// the number of tiles alive).
#pragma once

#include "lti_image_filter.h"
#include "synthetic_reader.h"

#include <memory>
#include <string>
#include <vector>

namespace Rastrel {

struct RecordedCall {
  enum Kind { Begin, Strip, End };
  Kind kind;
  LTIScene scene;  // the begun scene, or the strip's scene; empty for End
};

// Passes every read through to the stage behind it and records the calls.
class RecordingStage : public LTIImageFilter {
public:
  RecordingStage(LTIImageStage* child, bool takeOwnership) : LTIImageFilter(child, takeOwnership) {}

  LT_STATUS initialize() override {
    const LT_STATUS status = LTIImageFilter::initialize();
    return status != LT_STS_Success ? status : copyProperties(*getPreviousStage());
  }

  LT_STATUS decodeBegin(const LTIScene& scene) override {
    return record(RecordedCall::Begin, scene, [&] { return getPreviousStage()->readBegin(scene); });
  }
  LT_STATUS decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) override {
    return record(RecordedCall::Strip, stripScene, [&] { return getPreviousStage()->readStrip(buffer, stripScene); });
  }
  LT_STATUS decodeEnd() override {
    return record(RecordedCall::End, LTIScene(), [&] { return getPreviousStage()->readEnd(); });
  }

  // The call (counted from 1 over all three kinds) that fails with status.
  void failOnCall(uint32_t call, LT_STATUS status) {
    m_failOnCall = call;
    m_failStatus = status;
  }
  const std::vector<RecordedCall>& calls() const { return m_calls; }
  void clearCalls() { m_calls.clear(); }
  // The calls as letters: "B", "S" and "E".
  std::string callLetters() const {
    std::string letters;
    for (const auto& call : m_calls) letters += "BSE"[call.kind];
    return letters;
  }

private:
  template <typename Pass> LT_STATUS record(RecordedCall::Kind kind, const LTIScene& scene, Pass pass) {
    m_calls.push_back({kind, scene});
    if (++m_callCount == m_failOnCall) return m_failStatus;
    return pass();
  }

  std::vector<RecordedCall> m_calls;
  uint32_t m_callCount = 0;
  uint32_t m_failOnCall = 0;
  LT_STATUS m_failStatus = 1;
};

struct StageEvent {
  enum Kind { Create, Release };
  Kind kind;
  uint32_t index;
  bool operator==(const StageEvent& other) const { return kind == other.kind && index == other.index; }
};

// Makes synthetic tile i from params[i] on request; records every create and
// release.
class RecordingStageManager : public LTIImageStageManager {
public:
  explicit RecordingStageManager(std::vector<SyntheticImageParams> params) : m_params(std::move(params)) {
    setNumImages(static_cast<uint32_t>(m_params.size()));
  }
  ~RecordingStageManager() override = default;

  LT_STATUS createImageStage(uint32_t index, LTIImageStage*& stage) override {
    stage = nullptr;
    if (index >= m_params.size()) return LT_STS_Failure;
    if (index == m_failIndex) return m_failStatus;
    if (index == m_nullIndex) return LT_STS_Success;
    auto reader = std::make_unique<SyntheticImageReader>(m_params[index]);
    const LT_STATUS status = reader->initialize();
    if (status != LT_STS_Success) return status;
    m_events.push_back({StageEvent::Create, index});
    ++m_live;
    stage = reader.release();
    return LT_STS_Success;
  }

  LT_STATUS releaseImageStage(uint32_t index, LTIImageStage* stage) override {
    m_events.push_back({StageEvent::Release, index});
    --m_live;
    delete stage;
    return LT_STS_Success;
  }

  // createImageStage of the index fails with the status, or gives no stage.
  void failCreate(uint32_t index, LT_STATUS status) {
    m_failIndex = index;
    m_failStatus = status;
  }
  void giveNullFor(uint32_t index) { m_nullIndex = index; }

  const std::vector<StageEvent>& events() const { return m_events; }
  void clearEvents() { m_events.clear(); }
  int32_t live() const { return m_live; }
  const SyntheticImageParams& params(uint32_t index) const { return m_params[index]; }

private:
  std::vector<SyntheticImageParams> m_params;
  std::vector<StageEvent> m_events;
  int32_t m_live = 0;
  uint32_t m_failIndex = UINT32_MAX;
  LT_STATUS m_failStatus = 1;
  uint32_t m_nullIndex = UINT32_MAX;
};

}  // namespace Rastrel
