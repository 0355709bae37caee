/*
 * Tests the engine's log writers: the exact line each typed writer produces, console writers that
 * print the same layouts to standard output, replacing and reopening the log file, headings held
 * back until the next line, what opening and closing do on failure or when repeated, and that
 * lines from many threads arrive whole. Each test runs on the EngineTest fixture and compares
 * log_text(), the text of the fixture's log, with an exact expected string that includes every
 * newline.
 */
#include "foundation/engine_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "engine_test_support.h"

namespace limnova {
namespace {

using testing::EngineTest;
using testing::read_file;

using EngineLog = EngineTest;

// Worked layouts from the cases: reals get three decimals (2.5 gives 2.500, 1234.56789 gives
// 1234.568), integers are joined by ", ", flags print as True or False, and reals in the real2 and
// real3 writers are split by a single blank. The int_real text writer keeps five decimals
// (12.123456 gives 12.12346), and the int_real3/4/5 rows use fixed-width columns with one decimal.
TEST_F(EngineLog, EveryWriterLayout) {
    struct Case {
        std::function<void()> write;
        std::string line;
    };
    // Every writer runs before the one comparison, so a writer that leaves out or adds a newline
    // shifts all the lines after it and the whole string no longer matches.
    const std::vector<Case> cases = {
        {[] { write_log_text("plain"); }, "plain"},
        {[] { write_log_text(" "); }, " "},
        {[] { write_log_text(""); }, ""},
        {[] { write_log_text2("a", "b"); }, "ab"},
        {[] { write_log_text_int("n=", -42); }, "n=-42"},
        {[] { write_log_text_int("n=", 0); }, "n=0"},
        {[] { write_log_text_real("x=", 2.5); }, "x=2.500"},
        {[] { write_log_text_real("x=", 1234.56789); }, "x=1234.568"},
        {[] { write_log_text_flag("f: ", true); }, "f: True"},
        {[] { write_log_text_flag("f: ", false); }, "f: False"},
        {[] { write_log_text3("a", "b", "c"); }, "abc"},
        {[] { write_log_text_int_text("a", 1, "b"); }, "a1b"},
        {[] { write_log_text_int2("a", 1, 2); }, "a1, 2"},
        {[] { write_log_text_int_real("a", 3, 12.123456); }, "a3, 12.12346"},
        {[] { write_log_text_int_text_real("a", 3, "b", 1.0); }, "a3b1.000"},
        {[] { write_log_text_int3("a", 1, 2, 3); }, "a1, 2, 3"},
        {[] { write_log_text_int_text_int("a", 1, "b", 2); }, "a1b2"},
        {[] { write_log_text_int_text2("a", 1, "b", "c"); }, "a1bc"},
        {[] { write_log_text_int_real2("a", 1, 0.5, -0.5); }, "a1, 0.500, -0.500"},
        {[] { write_log_text_real_text_real("a", 1.0, "b", 2.0); }, "a1.000b2.000"},
        {[] { write_log_text_real3("a", 1.0, 2.0, 3.0); }, "a1.000 2.000 3.000"},
        {[] { write_log_text_real_text("a", 900.0, " sec"); }, "a900.000 sec"},
        {[] { write_log_text_real2("a", 1.0, 2.0); }, "a1.000 2.000"},
        {[] { write_log_text4("a", "b", "c", "d"); }, "abcd"},
        {[] { write_log_text_int_text_int_text2("a", 1, "b", 2, "c", "d"); }, "a1b2cd"},
        {[] { write_log_text_int_text_int_text_int("a", 1, "b", 2, "c", 3); }, "a1b2c3"},
        {[] { write_log_text_int4("a", 1, 2, 3, 4); }, "a1, 2, 3, 4"},
        {[] { write_log_text_int5("a", 1, 2, 3, 4, 5); }, "a1, 2, 3, 4, 5"},
        {[] { write_log_int_real3(7, 1.5, 10, 3); }, "   7     1.5    10.0            3.0"},
        {[] { write_log_int_real4(7, 1.5, 10, 12345.67, 3); },
         "   7     1.5    10.0        12345.7            3.0"},
        {[] { write_log_int_real5(7, 1.5, 2, 3, 4, 5); }, "   7       1.5     2.0     3.0     4.0     5.0"},
        {[] { write_log_int(-7); }, "-7"},
        {[] { write_log_int2(1, 2); }, "1, 2"},
        {[] { write_log_int3(1, 2, 3); }, "1, 2, 3"},
        {[] { write_log_int4(1, 2, 3, 4); }, "1, 2, 3, 4"},
        {[] { write_log_int_real(1, 2.0); }, "1, 2.000"},
        {[] { write_log_int2_real(1, 2, 3.0); }, "1, 2, 3.000"},
        {[] { write_log_int_real2(1, 2.0, 3.0); }, "1, 2.000, 3.000"},
        {[] { write_log_int_text(1, "x"); }, "1, x"},
        {[] { write_log_int_text_int(1, "x", 2); }, "1, x, 2"},
        {[] { write_log_real(-1.0); }, "-1.000"},
    };
    std::string expected;
    for (const auto& c : cases) {
        c.write();
        // Even the empty-text writer must yield a line of its own, so each expected line gets its
        // newline here.
        expected += c.line + "\n";
    }
    EXPECT_EQ(log_text(), expected);
    // The 50-character table row of the four-real member.
    EXPECT_EQ(std::string("   7     1.5    10.0        12345.7            3.0").size(), 50u);
}

// The console writers go to standard output, captured here, and the check of log_text() shows they
// write nothing to the log. 0.125 still prints with three decimals.
TEST_F(EngineLog, ConsoleWritersUseTheSameLayouts) {
    ::testing::internal::CaptureStdout();
    write_console_text("a");
    write_console_text2("a", "b");
    write_console_text_int("a", -1);
    write_console_text_real("a", 0.125);
    write_console_text_real_text("a", 1.0, "b");
    write_console_text_int_text_int("a", 1, "b", 2);
    write_console_text_int_text_int_text_int("a", 1, "b", 2, "c", 3);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "a\nab\na-1\na0.125\na1.000b\na1b2\na1b2c3\n");
    EXPECT_EQ(log_text(), "");
}

TEST_F(EngineLog, OpeningReplacesAndReopeningClosesTheOldFile) {
    write_log_text("first file");
    const auto second = log_path_.parent_path() / "second.log";
    {
        // Stale text is written first so the check at the end shows the new log replaces the file
        // rather than appending to it.
        std::ofstream old(second);
        old << "stale contents\n";
    }
    T_RESULT r;
    ::testing::internal::CaptureStdout();
    open_log_file(second.string() + "   ", r);  // trailing blanks are not part of the path
    // The announced path has the trailing blanks removed.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Opening log file: " + second.string() + "\n");
    ASSERT_EQ(r.flag, 0);
    write_log_text("second file");
    // The first file keeps only what was written before the reopen, so the old log was closed and
    // nothing more reached it.
    EXPECT_EQ(log_text(), "first file\n");
    EXPECT_EQ(read_file(second), "second file\n");
}

// A heading is held until the next line (or an explicit flush) sends it out,
// in its place before that line.
TEST_F(EngineLog, HeadingsGoOutWithTheNextLine) {
    write_log_text("before");
    write_log_heading(" ");
    write_log_heading("*** Compute step: 7 ***");
    // Both headings are still held, so only the earlier line is in the file.
    EXPECT_EQ(log_text(), "before\n");
    write_log_text("Computing reach: R1");
    // The held headings go out in the order they were given, ahead of the line that released them.
    EXPECT_EQ(log_text(), "before\n \n*** Compute step: 7 ***\nComputing reach: R1\n");
    write_log_heading("Time: 01/02/2003 04:05");
    // flush_log sends a held heading out with no new line written after it.
    flush_log();
    EXPECT_EQ(log_text(), "before\n \n*** Compute step: 7 ***\nComputing reach: R1\nTime: 01/02/2003 04:05\n");
}

TEST_F(EngineLog, OpenFailureNamesPathAndStatus) {
    // The folder "missing" is never created, so opening the file inside it must fail.
    const std::string path = (log_path_.parent_path() / "missing" / "x.log").string();
    T_RESULT r;
    ::testing::internal::CaptureStdout();
    open_log_file(path, r);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Opening log file: " + path + "\n");
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.text(), "RIDizava error: Opening log file " + path + ", Iostat: 2");  // ENOENT
    EXPECT_TRUE(log_is_open());  // the log open before stays open
    write_log_text("still written");
    // Only the line written after the failed open is in the earlier file, so later writers kept
    // using it.
    EXPECT_EQ(read_file(log_path_), "still written\n");
}

TEST_F(EngineLog, ClosedLogIgnoresWritersAndClosingTwiceIsHarmless) {
    // The name is set so both close messages can name the path. It is padded to 400 characters,
    // and the message prints it with no blanks.
    vars.log_file_name = fixed_text(log_path_.string(), 400);
    write_log_text("kept");
    T_RESULT r;
    ::testing::internal::CaptureStdout();
    close_log_file(r);
    EXPECT_EQ(r.flag, 0);
    write_log_text("dropped");
    write_log_int_real4(1, 2, 3, 4, 5);
    // A second close on a closed log still reports flag 0 and prints its message again.
    close_log_file(r);
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Closing log file: " + log_path_.string() + "\nClosing log file: " + log_path_.string() + "\n");
    EXPECT_EQ(log_text(), "kept\n");
}

// 8 threads each write 2000 lines that repeat the thread number at the start and the end. If parts
// of two lines mixed, the parse or the equality check would fail, and the count shows that no line
// was lost.
TEST_F(EngineLog, LinesFromManyThreadsNeverMix) {
    constexpr int kThreads = 8, kLines = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int k = 0; k < kLines; ++k)
                write_log_text_int_text_int_text_int("Non-finite concentration, thread: ", t, " line: ", k, " end: ", t);
        });
    for (auto& th : threads) th.join();
    std::istringstream in(log_text());
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        // The starting values differ, so t == t2 cannot hold by accident if a number was never
        // parsed.
        int t = -1, k = -1, t2 = -2;
        ASSERT_EQ(std::sscanf(line.c_str(), "Non-finite concentration, thread: %d line: %d end: %d", &t, &k, &t2), 3)
            << line;
        ASSERT_EQ(t, t2) << line;
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace limnova
