/*
 * Checks the result record that engine calls fill: an integer flag and a 400-byte message whose
 * text ends at a NUL and is padded with blanks after it. Each setter runs on a fresh record, which
 * is then read three ways: the flag, text(), and the byte layout that expect_well_formed checks.
 * Failure setters prefix the caller text, drop trailing blanks and cut the whole to 399 bytes so
 * the NUL still fits. Success sets the flag to 0 and blanks the buffer.
 */
#include "foundation/result.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace limnova {
namespace {

// The 400 message bytes after the NUL must all be blanks.
void expect_well_formed(const T_RESULT& r) {
    // text() stops at the NUL, so n is also the index where the NUL must sit; at most 399 leaves
    // room for it in the 400 bytes.
    const std::size_t n = r.text().size();
    ASSERT_LE(n, 399u);
    EXPECT_EQ(r.message[n], '\0');
    for (std::size_t k = n + 1; k < 400; ++k) ASSERT_EQ(r.message[k], ' ') << "byte " << k;
}

TEST(ResultRecord, InitialState) {
    T_RESULT r;
    set_result_success(r);
    init_result(r);
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.text(), "RIDizava return flag initialized to fail");
    // The full message is always 400 bytes: the 40-byte text, then the NUL read back as a blank,
    // then 359 more blanks.
    EXPECT_EQ(get_result_message(r), "RIDizava return flag initialized to fail" + std::string(360, ' '));
    expect_well_formed(r);
}

TEST(ResultRecord, FailureTexts) {
    struct Case {
        std::string caller;
        std::string expected;
    };
    // The 16-byte prefix plus 383 caller bytes makes 399, the longest text that fits. A 384th byte
    // is cut, and the trailing blanks of a long text lie past the cut. Both setters must give the
    // same text and flag 1.
    const Case cases[] = {
        {"Setting WQ Region ids", "RIDizava error: Setting WQ Region ids"},
        {"", "RIDizava error:"},
        {"     ", "RIDizava error:"},
        {"  x  ", "RIDizava error:   x"},  // leading blanks stay, trailing go
        {std::string(383, 'a'), "RIDizava error: " + std::string(383, 'a')},
        {std::string(384, 'a'), "RIDizava error: " + std::string(383, 'a')},
        {std::string(1000, 'b') + "   ", "RIDizava error: " + std::string(383, 'b')},
    };
    for (const auto& c : cases) {
        for (auto setter : {&set_result_context, &set_result_error}) {
            T_RESULT r;
            set_result_success(r);
            setter(r, c.caller);
            EXPECT_EQ(r.flag, 1);
            EXPECT_EQ(r.text(), c.expected) << "caller text of " << c.caller.size();
            expect_well_formed(r);
        }
    }
}

TEST(ResultRecord, AContextAndANameReadAsOneText) {
    struct Case {
        std::string context, name, expected;
    };
    // Context and name are joined with no separator, and trailing blanks go from the joined text,
    // so a blank name also takes the context's last blank. In the last case 16 + 21 + 362 = 399.
    const Case cases[] = {
        {"Computing junction ", "Junction 1   ", "RIDizava error: Computing junction Junction 1"},
        {"Computing junction ", "    ", "RIDizava error: Computing junction"},
        {"", "", "RIDizava error:"},
        {"Computing reservoir: ", std::string(380, 'n'),
         "RIDizava error: Computing reservoir: " + std::string(362, 'n')},
    };
    for (const auto& c : cases) {
        for (auto setter : {&set_result_context_named, &set_result_error_named}) {
            T_RESULT r;
            set_result_success(r);
            setter(r, c.context, c.name);
            EXPECT_EQ(r.flag, 1);
            EXPECT_EQ(r.text(), c.expected);
            expect_well_formed(r);
        }
    }
}

TEST(ResultRecord, AFailureMayQuoteTheRecordItHolds) {
    T_RESULT r;
    set_result_error(r, "first");
    // The caller text comes from the record being written; the doubled prefix shows it was read
    // whole before the rewrite.
    set_result_error(r, r.text());
    EXPECT_EQ(r.text(), "RIDizava error: RIDizava error: first");
    set_result_error_named(r, "then ", r.text());
    EXPECT_EQ(r.text(), "RIDizava error: then RIDizava error: RIDizava error: first");
    expect_well_formed(r);
}

TEST(ResultRecord, SuccessClearsEverything) {
    T_RESULT r;
    set_result_error(r, "something failed");
    set_result_success(r);
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(r.text(), "");
    EXPECT_EQ(get_result_message(r), std::string(400, ' '));
    expect_well_formed(r);
}

TEST(ResultRecord, ReadingAMessageWithoutNul) {
    T_RESULT r;
    std::memset(r.message, 'z', sizeof r.message);
    // With no NUL in the buffer, the reader keeps 399 bytes and makes the last one a blank.
    EXPECT_EQ(get_result_message(r), std::string(399, 'z') + " ");
}

TEST(ResultRecord, MessageFormOfAText) {
    const std::string bytes = to_result_text("abc");
    ASSERT_EQ(bytes.size(), 400u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("abc\0", 4));
    EXPECT_EQ(bytes.substr(4), std::string(396, ' '));
}

}  // namespace
}  // namespace limnova
