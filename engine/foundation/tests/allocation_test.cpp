/*
 * Exercises the array allocation procedures. Extents of zero or below give empty but allocated
 * arrays without any message. Re-allocating gives the new shape filled with zeros, and storage is
 * column-major. When a failure comes from the byte cap of set_allocation_byte_limit or from a size
 * too large to count, the call returns false and writes the array name, status 12 and the extents
 * to both the log and standard output. Each test that sets a cap clears it before its checks.
 */
#include "foundation/allocation.h"

#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace limnova {
namespace {

using Allocation = testing::EngineTest;

TEST_F(Allocation, EmptyExtentsGiveEmptyArraysQuietly) {
    Array1<std::int32_t> a;
    Array2<double> b;
    Array3<double> c;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(allocate_array_int_1d(a, 0, "a"));
    // An extent of -3 succeeds like 0 does: any extent at or below zero gives a count of 0 rather
    // than an error.
    EXPECT_TRUE(allocate_array_real_2d(b, -3, 5, "b"));
    EXPECT_TRUE(allocate_array_real_3d(c, 2, 0, 2, "c"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // An empty array still counts as allocated, so later code that tests allocated() treats it as
    // set up.
    EXPECT_TRUE(a.allocated());
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(b.count(), 0u);
    EXPECT_EQ(c.count(), 0u);
    EXPECT_EQ(log_text(), "");
}

TEST_F(Allocation, RecreatingGivesTheNewExtentZeroFilled) {
    Array2<double> a;
    ASSERT_TRUE(allocate_array_real_2d(a, 2, 3, "a"));
    a(2, 3) = 7.0;
    ASSERT_TRUE(allocate_array_real_2d(a, 4, 1, "a"));
    EXPECT_EQ(a.extent1(), 4);
    EXPECT_EQ(a.extent2(), 1);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(a(i, 1), 0.0);
    // The same count again (other extents): zeroed in the memory it had.
    a(3, 1) = 5.0;
    // The element count stays 4 (4x1 then 2x2), so the test expects the same buffer reused and
    // zeroed instead of a new one.
    const double* memory = a.data();
    ASSERT_TRUE(allocate_array_real_2d(a, 2, 2, "a"));
    EXPECT_EQ(a.data(), memory);
    EXPECT_EQ(a.extent1(), 2);
    EXPECT_EQ(a.extent2(), 2);
    for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 2; ++i) EXPECT_EQ(a(i, j), 0.0);
    Array1<flag_t> f;
    // Logical arrays are zero-filled like the real ones.
    ASSERT_TRUE(allocate_array_logical_1d(f, 3, "f"));
    EXPECT_EQ(f(3), 0);
}

TEST_F(Allocation, FirstIndexVariesFastest) {
    Array3<double> a;
    ASSERT_TRUE(allocate_array_real_3d(a, 2, 3, 4, "a"));
    a(2, 1, 1) = 1.0;
    a(1, 2, 1) = 2.0;
    a(1, 1, 2) = 3.0;
    // For extents 2, 3, 4 the offset of (i, j, k) is (i-1) + (j-1)*2 + (k-1)*2*3, so (2,1,1) is 1,
    // (1,2,1) is 2 and (1,1,2) is 6.
    EXPECT_EQ(a.data()[1], 1.0);
    EXPECT_EQ(a.data()[2], 2.0);
    EXPECT_EQ(a.data()[6], 3.0);
}

TEST_F(Allocation, FailureNamesArrayStatusAndExtents) {
    // A 1 MiB cap makes the 200000 by 300000 array fail. The trailing blanks in its name are
    // dropped in the message.
    set_allocation_byte_limit(1 << 20);
    Array2<double> c_old;
    ASSERT_TRUE(allocate_array_real_2d(c_old, 2, 2, "c_old"));
    c_old(1, 1) = 5.0;
    ::testing::internal::CaptureStdout();
    const bool ok = allocate_array_real_2d(c_old, 200000, 300000, "wq_subdomain(iwqsd) % c_old   ");
    const std::string console = ::testing::internal::GetCapturedStdout();
    clear_allocation_byte_limit();
    EXPECT_FALSE(ok);
    const std::string lines =
        "ERROR in allocation of 2D array wq_subdomain(iwqsd) % c_old\n"
        "STAT: 12\n"
        "Dimension 1: 200000 Dimension 2: 300000\n";
    EXPECT_EQ(log_text(), lines);
    EXPECT_EQ(console, lines);
    EXPECT_EQ(c_old(1, 1), 5.0) << "a failed creation keeps the old array";
}

TEST_F(Allocation, SizesThatOverflowFailInsteadOfWrapping) {
    Array3<double> a;
    ::testing::internal::CaptureStdout();
    // Each extent is the largest int32, so the byte count would need far more than 64 bits. The
    // call must report status 12 rather than allocate a wrapped, small size.
    EXPECT_FALSE(allocate_array_real_3d(a, 2147483647, 2147483647, 2147483647, "huge"));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(log_text(),
              "ERROR in allocation of 3D array huge\nSTAT: 12\n"
              "Dimension 1: 2147483647 Dimension 2: 2147483647 Dimension 3: 2147483647\n");
    EXPECT_FALSE(a.allocated());
}

TEST_F(Allocation, OneDimensionalFailureAndRecordArrays) {
    // A 64-byte cap: 100 int32 values need 400 bytes, and three junction records are also over it.
    set_allocation_byte_limit(64);
    Array1<std::int32_t> ids;
    Array1<T_JUNCTION> junctions;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(allocate_array_int_1d(ids, 100, "sd_id_map"));
    EXPECT_FALSE(allocate_records(junctions, 3, "junction"));
    ::testing::internal::GetCapturedStdout();
    clear_allocation_byte_limit();
    EXPECT_EQ(log_text(),
              "ERROR in allocation of 1D array sd_id_map\nSTAT: 12\nDimension 1: 100\n"
              "ERROR in allocation of 1D array junction\nSTAT: 12\nDimension 1: 3\n");
    EXPECT_TRUE(allocate_records(junctions, 3, "junction"));
    // New records come default-built, with an 80-blank name.
    EXPECT_EQ(junctions(3).name, std::string(80, ' '));
    EXPECT_TRUE(deallocate_array_1d(junctions, "junction"));
    EXPECT_FALSE(junctions.allocated());
    // Freeing an array that is no longer allocated still returns true.
    EXPECT_TRUE(deallocate_array_1d(junctions, "junction"));
}

}  // namespace
}  // namespace limnova
