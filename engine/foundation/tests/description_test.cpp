#include "foundation/kinetics_description.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/allocation.h"
#include "kinetics_test_support.h"

namespace limnova {
namespace {

using testing::split_lines;

// The record as text: counts, then one line per list entry (flags as T/F).
std::string describe(const T_WQ_LIBRARY_INFO& info) {
    // Counts come first and are printed even when the lists are gone, which the release test
    // relies on. Lists are walked from 1 to size() because they index from 1.
    std::string out = "counts " + format_int(info.nof_lib_constituents) + " " + format_int(info.nof_lib_groups) + " " +
                      format_int(info.nof_lib_parameters) + " " + format_int(info.nof_lib_options) + "\n";
    // Every stored name must be exactly 80 characters; trailing blanks are dropped so the expected
    // records stay short.
    const auto name = [](const std::string& s) {
        EXPECT_EQ(s.size(), 80u);
        return std::string(trim_right(s));
    };
    for (int k = 1; k <= info.constituent_id.size(); ++k) {
        out += "C " + format_int(info.constituent_id(k)) + "|" + name(info.constituent_name(k)) + "|" +
               name(info.constituent_display_name(k)) + "|" + (info.constituent_flag_1(k) ? "T" : "F") +
               (info.constituent_flag_2(k) ? "T" : "F") + (info.constituent_flag_3(k) ? "T" : "F") + "\n";
    }
    for (int k = 1; k <= info.group_id.size(); ++k)
        out += "G " + format_int(info.group_id(k)) + "|" + name(info.group_name(k)) + "\n";
    for (int k = 1; k <= info.parameter_id.size(); ++k)
        out += "P " + format_int(info.parameter_id(k)) + "|" + name(info.parameter_name(k)) + "|" +
               format_int(info.parameter_group_id(k)) + "\n";
    for (int k = 1; k <= info.option_id.size(); ++k)
        out += "O " + format_int(info.option_id(k)) + "|" + name(info.option_name(k)) + "|" +
               format_int(info.option_group_id(k)) + "\n";
    return out;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so replacing "\n" by "\r\n" never finds its own
    // new "\n" again and loops forever.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Expected log lines: "{path}" stands for the file's path; a line beginning
// "<400>" is the rest blank-padded to 400 characters.
std::vector<std::string> expected_lines(const std::vector<std::string>& lines, const std::string& path) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        std::string l = replace_all(line, "{path}", path);
        // A "<400>" line is blank-padded to at least 400 characters, like the reader's lines for
        // files it cannot open; longer lines are left as they are.
        if (l.rfind("<400>", 0) == 0) {
            l.erase(0, 5);
            l.resize(std::max<std::size_t>(l.size(), 400), ' ');
        }
        out.push_back(l);
    }
    return out;
}

int open_descriptor_count() {
    int n = 0;
    // Counts this process's open descriptors through the Linux /proc tree. The iterator's own
    // descriptor adds the same one to every count, so comparing two counts stays fair.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Lines that start with '*' after any blanks, and blank lines, are skipped, and a count is the
// leading integer of its line. Fields may have blanks around commas, and extra middle fields are
// ignored: ids and names come first, while flags or group ids come last. The third constituent's
// lowercase t reads as false, giving FTF.
const std::string kFullFile =
    "* Parameter description of a test module\n"
    "   * an indented comment\n"
    "\n"
    "        \n"
    "3 constituents follow\n"
    "1, Water_Temperature, Water Temperature, T, F, F\n"
    "  2 , Sediment, Sediment Temperature, TRUE, false, True\n"
    "5, Tracer, Tracer, with a comma, t, T, F\n"
    "* groups\n"
    "2,\n"
    "1, Global, all of the module\n"
    "7, Second,\n"
    "3\n"
    "10, k_relax, Relaxation rate, 1/d, 1\n"
    "11,lambda,7\n"
    "-4, neg, x, y, z, 7\n"
    "2\n"
    "20, hold, Hold it, 1\n"
    "21, mode, 7\n"
    "this line follows the last section and is never read\n";

// The log lists constituents by display name, but parameters and options by short name.
const std::vector<std::string> kFullFileLog = {
    "Number of constituents in library: 3",
    "Constituent Id, Constituent Display Name",
    "1, Water Temperature",
    "2, Sediment Temperature",
    "5, Tracer",
    "Number of parameter groups in library: 2",
    "Group Id, Group Name",
    "1, Global",
    "7, Second",
    "Number of parameters in library: 3",
    "Parameter Id, Parameter Short Name",
    "10, k_relax",
    "11, lambda",
    "-4, neg",
    "Number of parameters options in library: 2",
    "Parameter Option Id, Parameter Option Name",
    "20, hold",
    "21, mode",
    "Closing file: {path}",
};

const std::string kFullFileRecord =
    "counts 3 2 3 2\n"
    "C 1|Water_Temperature|Water Temperature|TFF\n"
    "C 2|Sediment|Sediment Temperature|TFT\n"
    "C 5|Tracer|Tracer|FTF\n"
    "G 1|Global\n"
    "G 7|Second\n"
    "P 10|k_relax|1\n"
    "P 11|lambda|7\n"
    "P -4|neg|7\n"
    "O 20|hold|1\n"
    "O 21|mode|7\n";

std::string repeat(const std::string& line, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += line;
    return out;
}

// Ninety characters each, so the reader's 80-character cut shows in both the record and the log.
const std::string kName90 = "N" + std::string(79, 'a') + "bbbbbbbbbb";
const std::string kDisplay90 = "D" + std::string(79, 'd') + "eeeeeeeeee";

// Result text for every failure after the file was opened; the specific reason goes only to the
// log.
const std::string kContext = "RIDizava error: Reading WQ parameter file: {path}";

// One table row, holding how the path is prepared, the file's text, the expected log lines and the
// expected result. For kind, file writes content, directory makes a directory at the path, and
// missing creates nothing.
struct Case {
    const char* name;
    enum Kind { file, missing, directory } kind;
    std::string content;
    std::vector<std::string> log;  // after " " and "Opening file: {path}"
    std::string result;            // the result record's text; empty for success
    std::string record;            // describe() after the reading; empty: not checked
};

const std::vector<Case>& cases() {
    // A count of -1 reads no entries and is still kept. 99 skipped lines before data are accepted,
    // but 100 fail. A line is cut after 400 characters, so the second constituent's ", T" after
    // 456 characters is dropped and its flags read FFF instead of FFT. Group errors log the
    // parameter message without the line. A count of 2000000000 fails only when the lines run out.
    static const std::vector<Case> table = {
        {"full file", Case::file, kFullFile, kFullFileLog, "", kFullFileRecord},
        {"all counts zero", Case::file, "0\n0\n0\n0\n",
         {"Number of constituents in library: 0", "Constituent Id, Constituent Display Name",
          "Number of parameter groups in library: 0", "Group Id, Group Name", "Number of parameters in library: 0",
          "Parameter Id, Parameter Short Name", "Number of parameters options in library: 0", "Closing file: {path}"},
         "", "counts 0 0 0 0\n"},
        {"negative counts read no entries", Case::file, "-1\n* none\n0\n0\n-2\n",
         {"Number of constituents in library: -1", "Constituent Id, Constituent Display Name",
          "Number of parameter groups in library: 0", "Group Id, Group Name", "Number of parameters in library: 0",
          "Parameter Id, Parameter Short Name", "Number of parameters options in library: -2", "Closing file: {path}"},
         "", "counts -1 0 0 -2\n"},
        {"99 skipped lines before a data line", Case::file,
         repeat("   \n", 50) + repeat("  * comment\n", 49) + "0\n0\n0\n0\n",
         {"Number of constituents in library: 0", "Constituent Id, Constituent Display Name",
          "Number of parameter groups in library: 0", "Group Id, Group Name", "Number of parameters in library: 0",
          "Parameter Id, Parameter Short Name", "Number of parameters options in library: 0", "Closing file: {path}"},
         "", "counts 0 0 0 0\n"},
        {"100 skipped lines", Case::file, repeat("*\n", 100) + "0\n0\n0\n0\n",
         {"RIDizava error: Input file line not found"}, kContext, ""},
        {"texts cut at 80 and lines at 400", Case::file,
         "2\n1, " + kName90 + ", " + kDisplay90 + ", T, T, T\n2, N, D, F, F, F" + std::string(440, ' ') +
             ", T\n0\n0\n0\n",
         {"Number of constituents in library: 2", "Constituent Id, Constituent Display Name",
          "1, " + kDisplay90.substr(0, 80), "2, D", "Number of parameter groups in library: 0", "Group Id, Group Name",
          "Number of parameters in library: 0", "Parameter Id, Parameter Short Name",
          "Number of parameters options in library: 0", "Closing file: {path}"},
         "", "counts 2 0 0 0\nC 1|" + kName90.substr(0, 80) + "|" + kDisplay90.substr(0, 80) + "|TTT\nC 2|N|D|FFF\n"},
        {"failure text cut at 399 characters", Case::file, "1\n" + std::string(420, 'x') + "\n",
         {"Number of constituents in library: 1", "Constituent Id, Constituent Display Name",
          ("RIDizava error: Parsing WQ library constituent input file line: " + std::string(400, 'x')).substr(0, 399)},
         kContext, ""},
        {"count that is not an integer", Case::file, "three\n",
         {"RIDizava error: Parsing WQ library count input file line: three"}, kContext, ""},
        {"constituent id that is not an integer", Case::file, "1\nx1, A, B, T, F, F\n",
         {"Number of constituents in library: 1", "Constituent Id, Constituent Display Name",
          "RIDizava error: Parsing WQ library constituent input file line: x1, A, B, T, F, F"},
         kContext, ""},
        {"empty constituent id", Case::file, "1\n, A, B, T, F, F\n",
         {"Number of constituents in library: 1", "Constituent Id, Constituent Display Name",
          "RIDizava error: Parsing WQ library constituent input file line: , A, B, T, F, F"},
         kContext, ""},
        {"constituent line of three fields", Case::file, "1\n1, A, B\n",
         {"Number of constituents in library: 1", "Constituent Id, Constituent Display Name",
          "RIDizava error: Parsing WQ library constituent input file line: 1, A, B"},
         kContext, ""},
        {"constituent line of five fields", Case::file, "1\n1, A, B, T, F\n",
         {"Number of constituents in library: 1", "Constituent Id, Constituent Display Name",
          "RIDizava error: Parsing WQ library constituent input file line: 1, A, B, T, F"},
         kContext, ""},
        {"group id that is not an integer", Case::file, "0\n1\n1.5, G, x\n",
         {"Number of constituents in library: 0", "Constituent Id, Constituent Display Name",
          "Number of parameter groups in library: 1", "Group Id, Group Name",
          "RIDizava error: Parsing WQ library parameter input file line"},
         kContext, ""},
        {"group line without a comma after the name", Case::file, "0\n1\n1, Global\n",
         {"Number of constituents in library: 0", "Constituent Id, Constituent Display Name",
          "Number of parameter groups in library: 1", "Group Id, Group Name",
          "RIDizava error: Parsing WQ library parameter input file line"},
         kContext, ""},
        {"parameter line of two fields", Case::file, "0\n0\n1\n10, k\n",
         {"Number of constituents in library: 0", "Constituent Id, Constituent Display Name",
          "Number of parameter groups in library: 0", "Group Id, Group Name", "Number of parameters in library: 1",
          "Parameter Id, Parameter Short Name", "RIDizava error: Parsing WQ library parameter input file line: 10, k"},
         kContext, ""},
        {"parameter group id that is not an integer", Case::file, "0\n0\n1\n10, k, abc\n",
         {"Number of constituents in library: 0", "Constituent Id, Constituent Display Name",
          "Number of parameter groups in library: 0", "Group Id, Group Name", "Number of parameters in library: 1",
          "Parameter Id, Parameter Short Name",
          "RIDizava error: Parsing WQ library parameter input file line: 10, k, abc"},
         kContext, ""},
        {"option group id that is not an integer", Case::file, "0\n0\n0\n1\n20, hold, 1x\n",
         {"Number of constituents in library: 0", "Constituent Id, Constituent Display Name",
          "Number of parameter groups in library: 0", "Group Id, Group Name", "Number of parameters in library: 0",
          "Parameter Id, Parameter Short Name", "Number of parameters options in library: 1",
          "Parameter Option Id, Parameter Option Name",
          "RIDizava error: Parsing WQ library parameter input file line: 20, hold, 1x"},
         kContext, ""},
        {"missing option section", Case::file, "0\n0\n0\n",
         {"Number of constituents in library: 0", "Constituent Id, Constituent Display Name",
          "Number of parameter groups in library: 0", "Group Id, Group Name", "Number of parameters in library: 0",
          "Parameter Id, Parameter Short Name", "RIDizava error: Input file line not found"},
         kContext, ""},
        {"empty file", Case::file, "", {"RIDizava error: Input file line not found"}, kContext, ""},
        {"huge count in a small file", Case::file, "2000000000\n1, A, B, T, F, F\n",
         {"Number of constituents in library: 2000000000", "Constituent Id, Constituent Display Name", "1, B",
          "RIDizava error: Input file line not found"},
         kContext, ""},
        {"missing file", Case::missing, "", {"<400>Input file {path} not found"},
         "RIDizava error: Input file {path} not found", ""},
        {"a directory", Case::directory, "", {"<400>Opening input file {path}, Iostat: 21"},
         "RIDizava error: Opening input file {path}, Iostat: 21", ""},
    };
    return table;
}

using KineticsDescription = testing::EngineTest;

std::filesystem::path write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

TEST_F(KineticsDescription, FixtureTable) {
    const auto dir = log_path_.parent_path();
    std::size_t mark = 0;
    int n = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // n counts every case, so paths differ even for cases that write nothing.
        const auto path = dir / ("case" + format_int(++n) + ".txt");
        if (c.kind == Case::file) write_file(path, c.content);
        if (c.kind == Case::directory) std::filesystem::create_directory(path);

        T_WQ_LIBRARY_INFO info;
        T_RESULT result;
        // Counting descriptors around the call catches a file left open on any path, success or
        // failure.
        const int descriptors = open_descriptor_count();
        // Three trailing blanks are added to the path; the expected log shows the path without
        // them, so the reader must drop them.
        read_wq_library_info(path.string() + "   ", info, result);
        EXPECT_EQ(open_descriptor_count(), descriptors) << "the file stays open";

        const std::string text = log_text();
        // mark is where the previous case's log ended, so only this case's lines are compared.
        std::vector<std::string> log = split_lines(text.substr(mark));
        mark = text.size();
        // Every reading starts its log with a single-blank line and the opening line.
        std::vector<std::string> expected = {" ", "Opening file: " + path.string()};
        for (const std::string& line : expected_lines(c.log, path.string())) expected.push_back(line);
        EXPECT_EQ(log, expected);

        // The flag is 0 when the table expects no result text and 1 otherwise.
        EXPECT_EQ(result.flag, c.result.empty() ? 0 : 1);
        EXPECT_EQ(std::string(result.text()), replace_all(c.result, "{path}", path.string()));
        // The record is checked only for rows that give one.
        if (!c.record.empty()) {
            EXPECT_EQ(describe(info), c.record);
        }
    }
}

TEST_F(KineticsDescription, CrLfReadsAsLf) {
    const auto dir = log_path_.parent_path();
    const auto lf = write_file(dir / "lf.txt", kFullFile);
    // Same content with every line end turned into CR LF.
    const auto crlf = write_file(dir / "crlf.txt", replace_all(kFullFile, "\n", "\r\n"));
    T_WQ_LIBRARY_INFO a, b;
    T_RESULT ra, rb;
    read_wq_library_info(lf.string(), a, ra);
    // half splits the log: the first reading's lines come before it and the second's after.
    const std::size_t half = log_text().size();
    read_wq_library_info(crlf.string(), b, rb);
    EXPECT_EQ(ra.flag, 0);
    EXPECT_EQ(rb.flag, 0);
    EXPECT_EQ(describe(b), kFullFileRecord);
    EXPECT_EQ(describe(b), describe(a));
    const std::string text = log_text();
    // With the file names swapped the two logs must match exactly, so CR never reaches a logged
    // name or field.
    EXPECT_EQ(replace_all(text.substr(half), "crlf.txt", "lf.txt"), text.substr(0, half));
}

TEST_F(KineticsDescription, ReadingAgainReplacesTheRecord) {
    const auto dir = log_path_.parent_path();
    T_WQ_LIBRARY_INFO info;
    T_RESULT result;
    read_wq_library_info(write_file(dir / "first.txt", kFullFile).string(), info, result);
    ASSERT_EQ(result.flag, 0);
    // The second file has one constituent, no groups, one parameter and no options; the expected
    // record shows nothing from the first reading survives.
    read_wq_library_info(write_file(dir / "second.txt", "1\n9, Only, Only one, F, F, T\n0\n1\n4, k, 0\n0\n").string(),
                         info, result);
    ASSERT_EQ(result.flag, 0);
    EXPECT_EQ(describe(info), "counts 1 0 1 0\nC 9|Only|Only one|FFT\nP 4|k|0\n");
}

TEST_F(KineticsDescription, ManyEntriesAreAllKept) {
    std::string file = "0\n300\n";
    // Group names count down from 999, so any mix-up between the order of ids and the order of
    // names would show.
    for (int k = 1; k <= 300; ++k) file += format_int(k) + ", Group " + format_int(1000 - k) + ",\n";
    file += "0\n0\n";
    T_WQ_LIBRARY_INFO info;
    T_RESULT result;
    read_wq_library_info(write_file(log_path_.parent_path() / "d.txt", file).string(), info, result);
    ASSERT_EQ(result.flag, 0);
    ASSERT_EQ(info.group_id.size(), 300);
    ASSERT_EQ(info.group_name.size(), 300);
    for (int k = 1; k <= 300; ++k) {
        EXPECT_EQ(info.group_id(k), k);
        // Names are stored blank-padded to 80 characters.
        EXPECT_EQ(info.group_name(k), fixed_text("Group " + format_int(1000 - k), 80));
    }
}

TEST_F(KineticsDescription, StandInModulesDescriptionFilesRead) {
    const struct {
        const char* file;
        const char* counts;
    } files[] = {
        {"Temperature_Params.txt", "counts 2 1 3 1\n"},
        {"NSM1_Params.txt", "counts 4 4 6 1\n"},
        {"GC_Params.txt", "counts 4 3 3 0\n"},
    };
    for (const auto& f : files) {
        T_WQ_LIBRARY_INFO info;
        T_RESULT result;
        // Only the counts line of each record is compared.
        read_wq_library_info((testing::fixture_root("standard") / "params" / f.file).string(), info, result);
        EXPECT_EQ(result.flag, 0) << f.file;
        EXPECT_EQ(describe(info).substr(0, std::string(f.counts).size()), f.counts) << f.file;
    }
}

TEST_F(KineticsDescription, ListsThatCannotBeCreatedFailWithoutALogLine) {
    const auto path = write_file(log_path_.parent_path() / "d.txt", kFullFile);
    // With allocation limited to 8 bytes the lists cannot be created; the expected log shows the
    // constituent count line is written before that failure.
    set_allocation_byte_limit(8);
    T_WQ_LIBRARY_INFO info;
    T_RESULT result;
    read_wq_library_info(path.string(), info, result);
    // Lifted right after the call, so nothing else in the test runs under the limit.
    clear_allocation_byte_limit();
    // Only the context text is returned, and no specific reason is logged.
    EXPECT_EQ(std::string(result.text()), "RIDizava error: Reading WQ parameter file: " + path.string());
    EXPECT_EQ(split_lines(log_text()),
              (std::vector<std::string>{" ", "Opening file: " + path.string(), "Number of constituents in library: 3"}));
}

TEST_F(KineticsDescription, ReleaseDropsTheListsAndKeepsTheCounts) {
    T_WQ_LIBRARY_INFO info;
    T_RESULT result;
    read_wq_library_info(write_file(log_path_.parent_path() / "d.txt", kFullFile).string(), info, result);
    ASSERT_EQ(result.flag, 0);
    // Release keeps the four counts while every list below reads as unallocated, so describe
    // prints only the counts line.
    release_wq_library_info(info);
    EXPECT_EQ(describe(info), "counts 3 2 3 2\n");
    for (bool present : {info.constituent_id.allocated(), info.parameter_id.allocated(), info.option_id.allocated(),
                         info.group_id.allocated(), info.parameter_group_id.allocated(),
                         info.option_group_id.allocated(), info.constituent_name.allocated(),
                         info.constituent_display_name.allocated(), info.parameter_name.allocated(),
                         info.option_name.allocated(), info.group_name.allocated(),
                         info.constituent_flag_1.allocated(), info.constituent_flag_2.allocated(),
                         info.constituent_flag_3.allocated()})
        EXPECT_FALSE(present);
}

// Leading blanks and one sign are accepted, and reading stops at a comma or blank. Text with no
// digits is rejected, as are a sign apart from its digits, letters or a point right after the
// digits, and values outside int32 such as 2147483648.
TEST(KineticsDescriptionIntegers, LeadingIntegerTable) {
    const struct {
        const char* text;
        bool ok;
        std::int32_t value;
    } cases[] = {
        {"12", true, 12},          {"  12 words", true, 12},   {"12,3", true, 12},
        {"+5", true, 5},           {"-7", true, -7},           {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX}, {"2147483648", false, 0}, {"", false, 0},
        {"   ", false, 0},         {"x", false, 0},            {"1.5", false, 0},
        {"12abc", false, 0},       {"-", false, 0},            {"+ 1", false, 0},
    };
    for (const auto& c : cases) {
        std::int32_t value = 0;
        EXPECT_EQ(read_leading_integer(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST_F(KineticsDescription, LookupsByIdTakeTheFirstMatch) {
    T_WQ_LIBRARY_INFO info;
    T_RESULT result;
    // Group id 5 appears twice (Alpha, then Again) and parameter id 10 twice (k with group 6, then
    // k2 with group 5). Parameter 11 names group 99, which does not exist, and option 20 points to
    // group 5.
    const std::string file = "0\n3\n5, Alpha,\n6, Beta,\n5, Again,\n3\n10, k, 6\n10, k2, 5\n11, orphan, 99\n1\n20, on, 5\n";
    read_wq_library_info(write_file(log_path_.parent_path() / "d.txt", file).string(), info, result);
    ASSERT_EQ(result.flag, 0);

    // The first id-10 entry wins, and its group 6 is found at position 2 of the group list.
    const LibraryParameter k = find_library_parameter(info, 10);
    EXPECT_TRUE(k.parameter_found && k.group_found);
    // Names come back blank-padded to 64 characters.
    EXPECT_EQ(k.name, fixed_text("k", 64));
    EXPECT_EQ(k.group_name, fixed_text("Beta", 64));
    EXPECT_EQ(k.group_index, 2);

    const LibraryParameter orphan = find_library_parameter(info, 11);
    EXPECT_TRUE(orphan.parameter_found);
    // A parameter whose group id is absent is still found; only group_found is false.
    EXPECT_FALSE(orphan.group_found);
    EXPECT_EQ(orphan.name, fixed_text("orphan", 64));

    // The parameter lookup does not search option ids.
    EXPECT_FALSE(find_library_parameter(info, 20).parameter_found);
    const LibraryParameter on = find_library_option(info, 20);
    EXPECT_TRUE(on.group_found);
    EXPECT_EQ(on.group_index, 1);
    // Group 5 resolves to its first entry, Alpha at position 1, not Again.
    EXPECT_EQ(on.group_name, fixed_text("Alpha", 64));
}

TEST_F(KineticsDescription, ConstituentInfoCopiedById) {
    T_WQ_LIBRARY_INFO info;
    T_RESULT result;
    read_wq_library_info(write_file(log_path_.parent_path() / "d.txt", kFullFile).string(), info, result);
    ASSERT_EQ(result.flag, 0);
    // Entry ids are set by hand in the shared engine variables, so each call looks up its library
    // constituent by that id.
    vars.wq_constituent.create(2);
    vars.wq_constituent(1).id = 2;
    vars.wq_constituent(2).id = 3;
    vars.wq_constituent(2).name = fixed_text("Unknown", kNameLength);

    // Index 1 has id 2, so it receives the Sediment name and its TFT flags.
    set_constituent_library_info(1, info, result);
    EXPECT_EQ(result.flag, 0);
    EXPECT_EQ(vars.wq_constituent(1).name, fixed_text("Sediment", kNameLength));
    EXPECT_TRUE(vars.wq_constituent(1).flag_1);
    EXPECT_FALSE(vars.wq_constituent(1).flag_2);
    EXPECT_TRUE(vars.wq_constituent(1).flag_3);

    set_constituent_library_info(2, info, result);
    // No library constituent has id 3; the number in the message is that id, not the index 2.
    EXPECT_EQ(std::string(result.text()), "RIDizava error: No constituent info found for index 3");
    EXPECT_NE(log_text().find("No constituent info found for index 3\n"), std::string::npos);
    // Index 3 is beyond the two created entries and fails with a different message.
    set_constituent_library_info(3, info, result);
    EXPECT_EQ(std::string(result.text()), "RIDizava error: Setting info for constituent");
}

}  // namespace
}  // namespace limnova
