// Reading a kinetics module's parameter-description file.
//
// The file lists, in four sections, the module's constituents, parameter
// groups, real parameters and integer parameters (parameter options), each
// section a count line followed by that many comma-separated entry lines.
// Empty lines, lines of blanks and lines whose first non-blank character is
// "*" are skipped; only the first 400 characters of a line count; a line may
// end in CR-LF or LF. Progress and failures go to the compute log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "kinetics_records.h"
#include "result.h"

namespace limnova {

constexpr std::size_t kInputLineLength = 400;
// Lines a fetch reads at most while looking for a data line.
constexpr int kMaxLinesPerFetch = 100;

// The channel a description file is read through. Destroying an open channel
// closes its file without a word, so no failure path leaves a file open.
class InputChannel {
public:
    InputChannel() = default;
    InputChannel(const InputChannel&) = delete;
    InputChannel& operator=(const InputChannel&) = delete;
    ~InputChannel();

    bool is_open() const { return file_ != nullptr; }
    // Opens an existing regular file for reading: 0, or the platform's error code.
    int open(const std::string& path);
    // Closes the file: 0, or the platform's error code.
    int close();

    enum class Read { line, end, failed };
    // The next line without its end (LF or CR-LF), cut to `max_chars`; the rest
    // of a longer line is passed over.
    Read read_line(std::string& line, std::size_t max_chars);
    // Bytes between the reading position and the end of the file as opened.
    std::uint64_t remaining_bytes() const;

private:
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t consumed_ = 0;
};

// Reads the whole file at `path` into `info` (the lists of each section are
// replaced as their section is reached). The result record ends successful, or
// failed with "Reading WQ parameter file: " and the path, or with the failure
// of opening or closing the file.
void read_wq_library_info(std::string_view path, T_WQ_LIBRARY_INFO& info, T_RESULT& result);

// Releases every list of the record; the counts stay.
void release_wq_library_info(T_WQ_LIBRARY_INFO& info);

// Opening and closing, with their log lines and failure texts.
T_RESULT open_input_file(InputChannel& channel, std::string_view path);
T_RESULT close_input_file(InputChannel& channel, std::string_view path);

// The next data line, left-adjusted and without trailing blanks (at most 400
// characters); the record fails with "Input file line not found" when the file
// ends, cannot be read, or holds 100 lines without one.
void read_input_line(InputChannel& channel, std::string& line, T_RESULT& result);

// The line parsers. Names come back as 80-character texts. A field that should
// begin with an integer and does not fails the line.
void parse_constituent_line(std::string_view line, std::int32_t& id, std::string& name, std::string& display_name,
                            bool& flag_1, bool& flag_2, bool& flag_3, T_RESULT& result);
// Takes the flags from the right of `text` (the part of a constituent line
// after its second comma); returns how many it found (0 to 3). A flag is true
// when its field holds an upper-case "T". The record is not touched.
int parse_constituent_flags(std::string_view text, bool& flag_1, bool& flag_2, bool& flag_3, T_RESULT& result);
void parse_group_line(std::string_view line, std::int32_t& id, std::string& name, T_RESULT& result);
void parse_parameter_line(std::string_view line, std::int32_t& id, std::string& name, std::int32_t& group_id,
                          T_RESULT& result);

// The integer a field begins with: leading blanks skipped, then an optional
// sign and digits up to a blank, a comma or the end. False when the field holds
// no such integer or it does not fit 32 bits.
bool read_leading_integer(std::string_view field, std::int32_t& value);

// A real parameter or parameter option found by its id in a description
// record: the first entry with the id, and the first group with its group id.
struct LibraryParameter {
    bool parameter_found = false;
    bool group_found = false;
    std::string name = std::string(kModuleNameLength, ' ');        // first 64 characters
    std::string group_name = std::string(kModuleNameLength, ' ');  // first 64 characters
    std::int32_t group_id = 0;
    std::int32_t group_index = 0;  // one-based position among the groups
};
LibraryParameter find_library_parameter(const T_WQ_LIBRARY_INFO& info, std::int32_t id);
LibraryParameter find_library_option(const T_WQ_LIBRARY_INFO& info, std::int32_t id);

// Copies the description of constituent `cidx` of the model (found by its id)
// into its name and flags. Fails with "No constituent info found for index "
// and the id (also logged) when the description has no entry with that id.
void set_constituent_library_info(std::int32_t cidx, const T_WQ_LIBRARY_INFO& info, T_RESULT& result);

}  // namespace limnova
