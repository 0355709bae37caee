/*
 * Checks LTUtilException and the process-wide status-data channel. A writer frames a status with
 * typed records (beginStatus, the add calls, endStatus), and a reader takes them back in order
 * (readStatus, the read calls, endRead). Each Scenario is a list of Steps; run() maps each Step to
 * one static call and checks its result. Because the channel is static state, every scenario must
 * leave it inactive, either by terminating or by never initializing. AssertCapture counts the
 * frame-order assertions of each scenario.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "lt_status.h"
#include "lt_status_data.h"
#include "test_support/assert_capture.h"

namespace Rastrel {
namespace {

// Caught as std::exception, the object must still cast back to LTUtilException, and a copy of it
// keeps the status code.
TEST(LTUtilException, CarriesItsStatusAndIsAStandardException) {
  static_assert(std::is_base_of_v<std::exception, LTUtilException>);
  try {
    throw LTUtilException(50613);
  } catch (const std::exception& e) {
    const auto* lt = dynamic_cast<const LTUtilException*>(&e);
    ASSERT_NE(lt, nullptr);
    EXPECT_EQ(lt->getStatusCode(), 50613u);
    const LTUtilException copy(*lt);
    EXPECT_EQ(copy.getStatusCode(), 50613u);
  }
}

TEST(LTUtilException, ExhaustedMemoryBecomesStatus8) {
  try {
    // A std::bad_alloc escaping the callable must come out as an LTUtilException; FAIL reports the
    // case where nothing is thrown.
    throwOnExhaustedMemory([]() -> int { throw std::bad_alloc(); });
    FAIL() << "nothing thrown";
  } catch (const LTUtilException& e) {
    EXPECT_EQ(e.getStatusCode(), LT_STS_OutOfMemory);
  }
}

// One step of a status-data scenario and what it must give.
struct Step {
  // Init through End write a frame, the Read ops consume it in order, and EndRead and Discard drop
  // it.
  enum Op {
    Init, Term, Begin, AddUint32, AddInt32, AddDouble, AddString, AddNoString, AddFileSpec, End,
    ReadStatus, ReadUint32, ReadInt32, ReadDouble, ReadString, ReadFileSpec, EndRead, Discard
  };
  Op op;
  double value = 0;           // argument, or the value a read must give
  LT_STATUS expected = 0;     // result of a reading operation
  const char* text = nullptr; // argument, or the text a read must give
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
  std::size_t assertions;  // frame-order violations reported
};

// value carries every integer argument and expectation; a double holds every lt_int32 and
// lt_uint32 exactly, so the casts back are lossless. Each reading case pre-fills its output with
// 12345 or "untouched" and compares numbers only when success is expected.
void run(const Step& step) {
  switch (step.op) {
    case Step::Init: EXPECT_EQ(LTUtilStatusData::initialize(), step.expected); return;
    case Step::Term: EXPECT_EQ(LTUtilStatusData::terminate(), step.expected); return;
    case Step::Begin: LTUtilStatusData::beginStatus(static_cast<LT_STATUS>(step.value)); return;
    case Step::AddUint32: LTUtilStatusData::addUint32(static_cast<lt_uint32>(step.value)); return;
    case Step::AddInt32: LTUtilStatusData::addInt32(static_cast<lt_int32>(step.value)); return;
    case Step::AddDouble: LTUtilStatusData::addDouble(step.value); return;
    case Step::AddString: LTUtilStatusData::addString(step.text); return;
    case Step::AddNoString: LTUtilStatusData::addString(nullptr); return;
    case Step::AddFileSpec: LTUtilStatusData::addFileSpec(LTFileSpec(step.text)); return;
    case Step::End: LTUtilStatusData::endStatus(); return;
    case Step::ReadStatus: {
      LT_STATUS status = 12345;
      EXPECT_EQ(LTUtilStatusData::readStatus(status), step.expected);
      if (step.expected == 0) {
        EXPECT_EQ(status, static_cast<LT_STATUS>(step.value));
      }
      return;
    }
    case Step::ReadUint32: {
      lt_uint32 v = 12345;
      EXPECT_EQ(LTUtilStatusData::readUint32(v), step.expected);
      if (step.expected == 0) {
        EXPECT_EQ(v, static_cast<lt_uint32>(step.value));
      }
      return;
    }
    case Step::ReadInt32: {
      lt_int32 v = 12345;
      EXPECT_EQ(LTUtilStatusData::readInt32(v), step.expected);
      if (step.expected == 0) {
        EXPECT_EQ(v, static_cast<lt_int32>(step.value));
      }
      return;
    }
    case Step::ReadDouble: {
      double v = 12345;
      EXPECT_EQ(LTUtilStatusData::readDouble(v), step.expected);
      if (step.expected == 0) {
        EXPECT_EQ(v, step.value);
      }
      return;
    }
    case Step::ReadString: {
      char* v = nullptr;
      EXPECT_EQ(LTUtilStatusData::readString(v), step.expected);
      // The text is compared whatever the status, so a failing ReadString must leave v null. The
      // heap string handed back is released with std::free, which also accepts null.
      if (step.text == nullptr) {
        EXPECT_EQ(v, nullptr);
      } else {
        ASSERT_NE(v, nullptr);
        EXPECT_STREQ(v, step.text);
      }
      std::free(v);
      return;
    }
    case Step::ReadFileSpec: {
      // The path is compared even when the read fails, so a failing step must give "untouched" as
      // its text.
      LTFileSpec v("untouched");
      EXPECT_EQ(LTUtilStatusData::readFileSpec(v), step.expected);
      EXPECT_STREQ(v.getUtf8Path(), step.text);
      return;
    }
    case Step::EndRead: EXPECT_EQ(LTUtilStatusData::endRead(), step.expected); return;
    case Step::Discard: LTUtilStatusData::discardStatus(); return;
  }
}

// kAbsent is the result of reads with no object or nothing left to read; kWrongKind is the result
// of a read whose type does not match the next record.
constexpr LT_STATUS kAbsent = LT_STS_UTIL_StatusDataState;
constexpr LT_STATUS kWrongKind = LT_STS_UTIL_StatusDataWrongKind;

// Steps are written as {op, value, expected, text}, and omitted fields take their defaults. In the
// second scenario the repeated Init fails with kAbsent, yet the open frame survives. The last
// field counts assertions: a replaced unread status gives one, and reading past a frame's end
// gives one.
const Scenario kScenarios[] = {
    {"without initialize nothing is kept",
     {{Step::Begin, 50613}, {Step::AddFileSpec, 0, 0, "/maps/a.sid"}, {Step::End},
      {Step::ReadStatus, 0, kAbsent}, {Step::Term, 0, kAbsent}},
     0},
    {"a second initialize keeps the first object",
     {{Step::Init}, {Step::Begin, 7}, {Step::Init, 0, kAbsent}, {Step::AddInt32, -4}, {Step::End},
      {Step::ReadStatus, 7}, {Step::ReadInt32, -4}, {Step::EndRead}, {Step::Term}},
     0},
    {"a record of another kind is consumed and the next read goes on",
     {{Step::Init}, {Step::Begin, 50613}, {Step::AddUint32, 11}, {Step::AddUint32, 22}, {Step::End},
      {Step::ReadStatus, 50613}, {Step::ReadDouble, 0, kWrongKind}, {Step::ReadUint32, 22}, {Step::EndRead},
      {Step::Term}},
     0},
    {"endRead after the status destroys the remaining records",
     {{Step::Init}, {Step::Begin, 1}, {Step::AddDouble, 2.5}, {Step::AddString, 0, 0, "left"}, {Step::End},
      {Step::ReadStatus, 1}, {Step::EndRead}, {Step::ReadStatus, 0, kAbsent}, {Step::Term}},
     0},
    {"a newer status replaces an unread one",
     {{Step::Init}, {Step::Begin, 10}, {Step::End}, {Step::Begin, 20}, {Step::AddUint32, 3}, {Step::End},
      {Step::ReadStatus, 20}, {Step::ReadUint32, 3}, {Step::EndRead}, {Step::ReadStatus, 0, kAbsent},
      {Step::Term}},
     1},
    {"an absent text reads back absent",
     {{Step::Init}, {Step::Begin, 1}, {Step::AddNoString}, {Step::AddString, 0, 0, "text"}, {Step::End},
      {Step::ReadStatus, 1}, {Step::ReadString, 0, 0, nullptr}, {Step::ReadString, 0, 0, "text"},
      {Step::EndRead}, {Step::Term}},
     0},
    {"a file specification travels with its status",
     {{Step::Init}, {Step::Begin, 50613}, {Step::AddFileSpec, 0, 0, "/maps/a.sid"}, {Step::End},
      {Step::ReadStatus, 50613}, {Step::ReadFileSpec, 0, 0, "/maps/a.sid"}, {Step::EndRead}, {Step::Term}},
     0},
    {"discard drops the waiting status",
     {{Step::Init}, {Step::Begin, 5}, {Step::End}, {Step::Discard}, {Step::ReadStatus, 0, kAbsent}, {Step::Term}},
     0},
    {"reading past the end of a frame is refused",
     {{Step::Init}, {Step::Begin, 5}, {Step::End}, {Step::ReadStatus, 5}, {Step::ReadUint32, 0, kAbsent},
      {Step::EndRead}, {Step::Term}},
     1},
    {"out-of-order calls are reported and leave nothing behind",
     {{Step::Init}, {Step::AddUint32, 1}, {Step::End}, {Step::Begin, 5}, {Step::Begin, 6}, {Step::End},
      {Step::ReadStatus, 6}, {Step::Begin, 7}, {Step::AddUint32, 8}, {Step::ReadStatus, 0, kAbsent},
      {Step::EndRead}, {Step::Term}},
     6},
    {"terminate with frames under way destroys them",
     {{Step::Init}, {Step::Begin, 5}, {Step::AddString, 0, 0, "x"}, {Step::Term}}, 1},
};

// A fresh AssertCapture per scenario keeps the counts apart. The nested traces name the scenario
// and the step index, and isActive must be false once each scenario ends.
TEST(LTUtilStatusData, Scenarios) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    TestSupport::AssertCapture capture;
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      run(scenario.steps[i]);
    }
    EXPECT_EQ(capture.count(), scenario.assertions);
    EXPECT_FALSE(LTUtilStatusData::isActive());
  }
}

}  // namespace
}  // namespace Rastrel
