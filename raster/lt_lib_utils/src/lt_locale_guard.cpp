/*
 * Switches only the calling thread to a locale that differs from its present one in a single
 * category, and undoes that switch later. set builds the new locale from a duplicate of the
 * present one, installs it with uselocale, and records both the previous and the installed locale.
 * restore reinstalls the previous one and frees the one it made. Each set restores any earlier
 * switch first, so switches never stack.
 */
#include "lt_locale_guard.h"

namespace Rastrel {

namespace {

// An unknown category gives false, which set reports as failure.
bool categoryMask(int category, int& mask) {
  switch (category) {
    case LC_NUMERIC: mask = LC_NUMERIC_MASK; return true;
    case LC_CTYPE: mask = LC_CTYPE_MASK; return true;
    case LC_COLLATE: mask = LC_COLLATE_MASK; return true;
    case LC_TIME: mask = LC_TIME_MASK; return true;
    case LC_MONETARY: mask = LC_MONETARY_MASK; return true;
    case LC_MESSAGES: mask = LC_MESSAGES_MASK; return true;
    case LC_ALL: mask = LC_ALL_MASK; return true;
    default: return false;
  }
}

}  // namespace

LT_STATUS LTUtilLocaleGuard::set(int category, const char* localeName) {
  restore();
  int mask = 0;
  if (localeName == nullptr || !categoryMask(category, mask)) return LT_STS_UTIL_NumericLocaleFailed;
  // The new locale starts as a copy of the thread's present one, so only the
  // named category changes.
  const locale_t present = uselocale(static_cast<locale_t>(0));
  const locale_t base = duplocale(present);
  if (base == static_cast<locale_t>(0)) return LT_STS_UTIL_NumericLocaleFailed;
  // newlocale takes over base on success, so only the failure path frees it.
  const locale_t made = newlocale(mask, localeName, base);
  if (made == static_cast<locale_t>(0)) {
    freelocale(base);
    return LT_STS_UTIL_NumericLocaleFailed;
  }
  m_previous = uselocale(made);
  m_current = made;
  return LT_STS_Success;
}

void LTUtilLocaleGuard::restore() {
  if (m_current == nullptr) return;
  uselocale(m_previous);
  freelocale(m_current);
  m_current = nullptr;
  m_previous = nullptr;
}

}  // namespace Rastrel
