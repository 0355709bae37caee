// One water-quality step over the network: every junction and subdomain in
// ascending id order.
#pragma once

#include <string>

#include "foundation/result.h"

namespace limnova {

// Computes the junction and then the subdomain of every id from 0 up to the
// largest, visiting only ids that some element has. A failed element ends the
// step with "Compute step: <time> Junction: <name>" (or " Subdomain: ").
// Returns whether every element succeeded.
bool compute_elements(const std::string& time_text, T_RESULT& result);

}  // namespace limnova
