// Host ids to engine indexes, and small list searches.
//
// Every search is a forward linear scan stopping at the first match; indexes
// are one-based and -1 means not found. The logging variants write one line
// naming the kind of id to the engine log when the id is absent.
#pragma once

#include <cstdint>
#include <string>

#include "arrays.h"

namespace limnova {

std::int32_t find_constituent_idx(std::int32_t id);
std::int32_t find_sd_idx(std::int32_t id);
std::int32_t find_sdb_idx(std::int32_t id);
std::int32_t find_jnct_idx(std::int32_t id);
std::int32_t find_wqreg_idx(std::int32_t id);
std::int32_t find_ms_idx(std::int32_t id);
std::int32_t find_mi_idx(std::int32_t id);
std::int32_t find_jnct_idx_quiet(std::int32_t id);
std::int32_t find_sd_idx_quiet(std::int32_t id);
std::int32_t find_constituent_idx_quiet(std::int32_t id);

// First position of `value` in `list`, or -1.
std::int32_t find_int_idx(std::int32_t value, const Array1<std::int32_t>& list);
// First position i in 1..min(n, list size) where list(i) is `value` and mask(i)
// is set, or -1. Positions beyond the mask's size are never read.
std::int32_t find_int_idx_masked(std::int32_t value, const Array1<std::int32_t>& list, const Array1<flag_t>& mask,
                                 std::int32_t n);
// The first junction whose boundary list holds the boundary index, or -1 (logged).
std::int32_t find_jnct_of_bc(std::int32_t bc_idx);
// The first junction upstream of the subdomain whose boundary list holds the
// boundary index, or -1.
std::int32_t find_upstream_jnct_of_bc(std::int32_t sd_idx, std::int32_t bc_idx);

// Label of a meteorological variable code 1..6; other codes leave `label` as it was.
void get_met_var_name(std::int32_t code, std::string& label);

}  // namespace limnova
