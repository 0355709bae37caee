// Records the library's assertion reports while a test runs, instead of
// printing them; and catches thrown statuses.
#pragma once

#include "lti_foundation.h"

#include <functional>
#include <string>
#include <vector>

namespace Rastrel {

class AssertRecorder {
public:
  AssertRecorder() : m_previous(ltGetAssertHandler()) {
    expressions().clear();
    ltSetAssertHandler(&AssertRecorder::record);
  }
  ~AssertRecorder() { ltSetAssertHandler(m_previous); }
  AssertRecorder(const AssertRecorder&) = delete;
  AssertRecorder& operator=(const AssertRecorder&) = delete;

  static std::vector<std::string>& expressions() {
    static std::vector<std::string> recorded;
    return recorded;
  }
  bool saw(const std::string& expression) const {
    for (const auto& e : expressions())
      if (e == expression) return true;
    return false;
  }
  size_t count() const { return expressions().size(); }

private:
  static void record(const char* expression, const char*, int) { expressions().push_back(expression); }

  LTAssertHandler m_previous;
};

// The status of the LTUtilException the call throws; 0 when it throws none.
inline LT_STATUS thrownStatus(const std::function<void()>& f) {
  try {
    f();
  } catch (const LTUtilException& e) {
    return e.getStatusCode();
  }
  return LT_STS_Success;
}

}  // namespace Rastrel
