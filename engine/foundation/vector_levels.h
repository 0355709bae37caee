// LIMNOVA_VECTOR_LEVELS before a function compiles it for the plain x86-64
// instruction set and for the AVX2 and AVX-512 levels; the version for the
// processor is chosen when the library loads, so the library still runs on
// any x86-64. Loops built with -ffp-contract=off compute the same values at
// every level: the levels differ in vector width only.
//
// The sanitizer build keeps the plain x86-64 loops, so that the tests run
// them as well as the wider ones the plain build picks on a recent processor.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define LIMNOVA_VECTOR_LEVELS __attribute__((target_clones("default", "arch=x86-64-v3", "arch=x86-64-v4")))
#else
#define LIMNOVA_VECTOR_LEVELS
#endif
