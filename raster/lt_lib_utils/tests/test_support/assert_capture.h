/*
 * Swaps in a recording assertion handler for the object's lifetime and puts back the previous one
 * on destruction. Each call the handler receives adds its expression, file and line to one static
 * list, which every new capture clears first.
 */
#pragma once
// Replaces the assertion handler for the life of the object and records
// what it receives.

#include <string>
#include <vector>

#include "lt_assert.h"

namespace Rastrel::TestSupport {

struct CapturedAssertion {
  std::string expression;
  std::string file;
  int line;
};

class AssertCapture {
 public:
  AssertCapture() : m_previous(ltGetAssertHandler()) {
    captured().clear();
    ltSetAssertHandler(&record);
  }
  ~AssertCapture() { ltSetAssertHandler(m_previous); }
  AssertCapture(const AssertCapture&) = delete;
  AssertCapture& operator=(const AssertCapture&) = delete;

  const std::vector<CapturedAssertion>& assertions() const { return captured(); }
  std::size_t count() const { return captured().size(); }

 private:
  // A function-local static, so the plain function pointer passed to ltSetAssertHandler can reach
  // it without an object.
  static std::vector<CapturedAssertion>& captured() {
    static std::vector<CapturedAssertion> list;
    return list;
  }
  static void record(const char* expression, const char* file, int line) {
    captured().push_back({expression, file, line});
  }

  LTAssertHandler m_previous;
};

}  // namespace Rastrel::TestSupport
