// Checks the adapters make on host values before they store anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/model.h"
#include "foundation/result.h"

namespace limnova {

// Fails the record when an id list holds a negative id: the compute step walks
// ids from 0 up and would never reach such an element.
bool refuse_negative_ids(const std::vector<std::int32_t>& ids, const std::string& kind, T_RESULT& result);

// a + b, held at the 32-bit limits instead of overflowing.
std::int32_t saturating_add(std::int32_t a, std::int32_t b);

// Fails the record unless the subdomain is a reservoir whose layers are set
// (its geometry gave the layer thicknesses).
bool require_reservoir_layers(const T_WQ_SUBDOMAIN& s, T_RESULT& result);

// Fails the record unless the subdomain's layer elevations exist (a reservoir
// whose elevation-storage-area tables are set).
bool require_layer_elevations(const T_WQ_SUBDOMAIN& s, T_RESULT& result);

// Fails the record unless the value is a finite number.
bool require_finite(double value, const std::string& what, T_RESULT& result);

}  // namespace limnova
