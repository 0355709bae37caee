#pragma once
// Switches one locale category of the calling thread and puts it back. Only
// the calling thread sees the change (newlocale and uselocale); the process
// locale is never touched, so other threads keep formatting as before.

#include <locale.h>

#include "lt_status.h"

namespace Rastrel {

class LTUtilLocaleGuard {
 public:
  LTUtilLocaleGuard() = default;
  ~LTUtilLocaleGuard() { restore(); }
  LTUtilLocaleGuard(const LTUtilLocaleGuard&) = delete;
  LTUtilLocaleGuard& operator=(const LTUtilLocaleGuard&) = delete;

  // Sets the category (LC_NUMERIC, LC_ALL, ...) of this thread to the named
  // locale. 3100 when the category is unknown or the locale cannot be made;
  // the thread's locale is then unchanged. A second set restores first.
  LT_STATUS set(int category, const char* localeName);
  // Puts the thread's earlier locale back; nothing when not set.
  void restore();

 private:
  locale_t m_previous = nullptr;
  locale_t m_current = nullptr;
};

}  // namespace Rastrel
