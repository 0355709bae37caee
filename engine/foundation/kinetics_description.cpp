/*
 * Reads a kinetics module's parameter-description file into a T_WQ_LIBRARY_INFO record, then looks
 * entries up in that record. InputChannel opens only a regular file and hands out one line at a
 * time. read_input_line skips blank lines and "*" lines, and the line parsers split each data line
 * at its commas. Reader walks the four sections in a fixed order (constituents, groups,
 * parameters, options); each section is a count line followed by entry lines, and its lists are
 * released and created anew just before it is read. The first failure stops the read and is
 * logged. The lookups scan the lists for the first matching id, and set_constituent_library_info
 * writes its result into the global vars.wq_constituent.
 */
#include "kinetics_description.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <exception>
#include <type_traits>
#include <utility>

#include "allocation.h"
#include "engine_log.h"
#include "model.h"
#include "text.h"

namespace limnova {

// ---------------------------------------------------------------------------
// The input channel

InputChannel::~InputChannel() {
    // The status of fclose is not checked here, so only close() can report a failure to close.
    if (file_ != nullptr) std::fclose(file_);
}

int InputChannel::open(const std::string& path) {
    // Reopening an open channel closes the previous file first and discards that close status.
    if (file_ != nullptr) close();
    // Only a regular file is read: a directory or a device (which could block
    // or never end) is refused before it is opened.
    struct stat info {};
    // The path is checked with stat before fopen so that a directory or device is refused without
    // being opened; ENOENT is returned when stat fails without an errno.
    if (::stat(path.c_str(), &info) != 0) return errno != 0 ? errno : ENOENT;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return errno != 0 ? errno : EIO;
    // The opened stream is checked again so that a path replaced by a non-regular file between
    // stat and fopen is still refused.
    if (::fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    }
    file_ = file;
    // The size is taken once at open, so remaining_bytes measures against the file as it was
    // opened, and growth afterwards is not counted.
    size_ = static_cast<std::uint64_t>(info.st_size);
    consumed_ = 0;
    return 0;
}

int InputChannel::close() {
    if (file_ == nullptr) return 0;
    errno = 0;
    const int rc = std::fclose(file_);
    file_ = nullptr;
    if (rc == 0) return 0;
    return errno != 0 ? errno : EIO;
}

// Returns line once at least one byte was read, end when the file is exhausted before any byte,
// and failed on a read error or a closed channel. Example with max_chars 3: "abc\r\n" keeps
// a,b,c,\r with length 4, the CR is dropped, giving "abc"; "abcd\n" keeps a,b,c,d and is cut to
// "abc"; "abcde\r\n" has length 6, so no CR is dropped and the cut still gives "abc".
InputChannel::Read InputChannel::read_line(std::string& line, std::size_t max_chars) {
    line.clear();
    if (file_ == nullptr) return Read::failed;
    std::size_t length = 0;  // of the whole line, without its LF
    bool any = false;
    int c = 0;
    while ((c = std::getc(file_)) != EOF) {
        any = true;
        ++consumed_;
        if (c == '\n') break;
        // One character beyond the limit is kept so that a CR ending a line of
        // exactly `max_chars` characters can be told from a longer line.
        if (length <= max_chars) line.push_back(static_cast<char>(c));
        ++length;
    }
    // On a read error the characters already gathered are discarded, even when part of the line
    // came through.
    if (c == EOF && std::ferror(file_)) return Read::failed;
    // A file whose last byte is LF yields end on the next call rather than an extra empty line.
    if (!any) return Read::end;
    // The CR is removed only when the whole line, CR included, was kept, so the kept character is
    // known to be the true last one.
    if (length <= max_chars + 1 && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > max_chars) line.resize(max_chars);
    return Read::line;
}

// The result is clamped at zero because consumed_ can pass size_ when the file grew after opening.
std::uint64_t InputChannel::remaining_bytes() const { return size_ > consumed_ ? size_ - consumed_ : 0; }

// ---------------------------------------------------------------------------
// Texts and numbers

namespace {

// Only spaces are skipped; tabs stay. A text of blanks only gives an empty view.
std::string_view left_adjust(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// A data line as the parsers see it: its first 400 characters, trailing blanks off.
std::string_view parser_text(std::string_view line) { return trim_right(line.substr(0, kInputLineLength)); }

// Entry names pass through trim_right and then fixed_text at kLibraryNameLength.
std::string library_name(std::string_view text) { return fixed_text(trim_right(text), kLibraryNameLength); }

// A composed failure text of opening or closing: logged as its 400-character
// text (trailing blanks included), then stored in the record.
void fail_with_text(T_RESULT& result, const std::string& text) {
    std::string line = text;
    if (line.size() < kInputLineLength) line.resize(kInputLineLength, ' ');
    write_log_line(line);
    set_result_error(result, text);
}

bool path_exists(const std::string& path) {
    // A path with an embedded NUL counts as missing, because c_str would cut it and stat would
    // check a shorter path.
    if (path.find('\0') != std::string::npos) return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

// Example: " -42, x" is cut at the comma to "-42", giving -42. "12abc", "+" and "2147483648" all
// fail, while "-2147483648" fits. The digit check comes first because from_chars would otherwise
// accept "12" from "12abc" without error.
bool read_leading_integer(std::string_view field, std::int32_t& value) {
    std::string_view text = left_adjust(field);
    const std::size_t end = text.find_first_of(" ,");
    if (end != std::string_view::npos) text = text.substr(0, end);
    if (text.empty()) return false;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
    std::int64_t magnitude = 0;
    // Parsing into 64 bits lets ten-digit values be range-checked below. A run of digits too long
    // for 64 bits makes from_chars fail.
    const auto res = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
    const std::int64_t signed_value = negative ? -magnitude : magnitude;
    if (signed_value < INT32_MIN || signed_value > INT32_MAX) return false;
    value = static_cast<std::int32_t>(signed_value);
    return true;
}

// ---------------------------------------------------------------------------
// Opening, closing and fetching lines

T_RESULT open_input_file(InputChannel& channel, std::string_view path_in) {
    T_RESULT result;
    const std::string path(trim_right(path_in));
    write_log_text2("Opening file: ", path);
    if (!path_exists(path)) {
        fail_with_text(result, "Input file " + path + " not found");
        return result;
    }
    const int status = channel.open(path);
    if (status != 0) {
        fail_with_text(result, "Opening input file " + path + ", Iostat: " + format_int(status));
        return result;
    }
    set_result_success(result);
    return result;
}

T_RESULT close_input_file(InputChannel& channel, std::string_view path_in) {
    T_RESULT result;
    const std::string path(trim_right(path_in));
    write_log_text2("Closing file: ", path);
    const int status = channel.close();
    if (status != 0) {
        fail_with_text(result, "Closing input file " + path + ", Iostat: " + format_int(status));
        return result;
    }
    set_result_success(result);
    return result;
}

void read_input_line(InputChannel& channel, std::string& line, T_RESULT& result) {
    // The record is set failed first, so every early return leaves it failed. line is assigned
    // only on success and otherwise keeps its old content.
    set_result_error(result, "Input file line not found");
    std::string raw;
    // At most kMaxLinesPerFetch lines are read per call. After that many skipped lines the call
    // fails even though the file goes on.
    for (int n = 0; n < kMaxLinesPerFetch; ++n) {
        if (channel.read_line(raw, kInputLineLength) != InputChannel::Read::line) return;
        const std::string_view adjusted = left_adjust(raw);
        if (adjusted.empty() || adjusted.front() == '*') continue;
        line.assign(trim_right(adjusted));
        set_result_success(result);
        return;
    }
}

// ---------------------------------------------------------------------------
// Line parsers

int parse_constituent_flags(std::string_view text, bool& flag_1, bool& flag_2, bool& flag_3, T_RESULT& /*result*/) {
    // Flags are taken from the right, so the last field goes to flag_3. Example tail "Oxygen, T,
    // F, True": " True" sets flag_3, " F" clears flag_2, " T" sets flag_1, and 3 is returned. A
    // lower-case "t" counts as false. Flags found before a return of less than 3 are already
    // written.
    bool* flags[3] = {&flag_3, &flag_2, &flag_1};
    std::string_view rest = text.substr(0, std::min(text.size(), kInputLineLength));
    for (int found = 0; found < 3; ++found) {
        const std::size_t comma = rest.rfind(',');
        if (comma == std::string_view::npos) return found;
        *flags[found] = rest.substr(comma + 1).find('T') != std::string_view::npos;
        rest = left_adjust(rest.substr(0, comma));
    }
    return 3;
}

// Example "7, DO, Dissolved oxygen, T, F, F" gives id 7, name "DO", display name "Dissolved
// oxygen" and flags true, false, false.
void parse_constituent_line(std::string_view line, std::int32_t& id, std::string& name, std::string& display_name,
                            bool& flag_1, bool& flag_2, bool& flag_3, T_RESULT& result) {
    const std::string_view text = parser_text(line);
    set_result_error(result, "Parsing WQ library constituent input file line: " + std::string(text));
    const std::size_t first = text.find(',');
    if (first == std::string_view::npos) return;
    std::int32_t value = 0;
    if (!read_leading_integer(text.substr(0, first), value)) return;
    const std::string_view rest = left_adjust(text.substr(first + 1));
    const std::size_t second = rest.find(',');
    if (second == std::string_view::npos) return;
    const std::string_view tail = left_adjust(rest.substr(second + 1));
    const std::size_t third = tail.find(',');
    if (third == std::string_view::npos) return;
    // A line must carry its three flags: with fewer than six fields a flag
    // would have no field of its own.
    bool f1 = false, f2 = false, f3 = false;
    // The flag fields are counted from the right of tail, so extra fields between the display name
    // and the last three are ignored.
    if (parse_constituent_flags(tail, f1, f2, f3, result) < 3) return;
    // Outputs are written only after every check has passed, so a failed line leaves the caller's
    // id, names and flags as they were.
    id = value;
    name = library_name(rest.substr(0, second));
    display_name = library_name(tail.substr(0, third));
    flag_1 = f1;
    flag_2 = f2;
    flag_3 = f3;
    set_result_success(result);
}

// Needs an id field and a name ended by a comma: "3, Algae," parses, "3, Algae" fails. Anything
// after the second comma is ignored.
void parse_group_line(std::string_view line, std::int32_t& id, std::string& name, T_RESULT& result) {
    const std::string_view text = parser_text(line);
    set_result_error(result, "Parsing WQ library parameter input file line");
    const std::size_t first = text.find(',');
    if (first == std::string_view::npos) return;
    std::int32_t value = 0;
    if (!read_leading_integer(text.substr(0, first), value)) return;
    const std::string_view rest = trim_right(left_adjust(text.substr(first + 1)));
    const std::size_t second = rest.find(',');
    if (second == std::string_view::npos) return;
    id = value;
    name = library_name(rest.substr(0, second));
    set_result_success(result);
}

// Example "12, kdo, Oxygen decay, 4" gives id 12, name "kdo" and group 4. The group id always
// comes from the field after the last comma of the whole line, however many fields lie between.
void parse_parameter_line(std::string_view line, std::int32_t& id, std::string& name, std::int32_t& group_id,
                          T_RESULT& result) {
    const std::string_view text = parser_text(line);
    set_result_error(result, "Parsing WQ library parameter input file line: " + std::string(text));
    const std::size_t first = text.find(',');
    if (first == std::string_view::npos) return;
    std::int32_t value = 0;
    if (!read_leading_integer(text.substr(0, first), value)) return;
    const std::string_view rest = left_adjust(text.substr(first + 1));
    const std::size_t second = rest.find(',');
    if (second == std::string_view::npos) return;
    std::int32_t group = 0;
    // rfind cannot return npos here because at least two commas were already found.
    if (!read_leading_integer(left_adjust(text.substr(text.rfind(',') + 1)), group)) return;
    id = value;
    name = library_name(rest.substr(0, second));
    group_id = group;
    set_result_success(result);
}

// ---------------------------------------------------------------------------
// Reading a whole file

namespace {

// Entries a list is created with before its section is read. A count is
// outside input: the lists grow with the entries actually read, up to the
// count, so a huge count in a small file costs nothing.
constexpr std::int32_t kInitialListEntries = 256;

template <class T>
bool create_list(Array1<T>& list, std::int32_t entries, const T& blank) {
    // A negative count gives an empty list. Any exception thrown by create or fill becomes false.
    const std::int32_t n = std::max<std::int32_t>(entries, 0);
    if (!allocation_size_allowed(static_cast<std::uint64_t>(n), sizeof(T))) return false;
    try {
        list.create(static_cast<std::size_t>(n));
        std::fill(list.begin(), list.end(), blank);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Makes room for entry k (k <= count) of a list created for `count` entries.
template <class T>
bool make_room(Array1<T>& list, std::int32_t k, std::int32_t count, const T& blank) {
    if (k <= list.size()) return true;
    const std::int64_t wanted = std::max<std::int64_t>(2 * static_cast<std::int64_t>(list.size()), k);
    Array1<T> larger;
    if (!create_list(larger, static_cast<std::int32_t>(std::min<std::int64_t>(wanted, count)), blank)) return false;
    std::move(list.begin(), list.end(), larger.begin());
    list = std::move(larger);
    return true;
}

// The public steps share the channel position and must be called in the order of the file's
// sections.
class Reader {
public:
    Reader(InputChannel& channel, T_WQ_LIBRARY_INFO& info) : channel_(channel), info_(info) {}

    // Each step returns false at a failure, with its log line written.
    bool constituents();
    bool groups();
    bool parameters();
    bool options();

private:
    bool next_line();
    bool count_line(std::int32_t& count);
    // Returns false so that a caller can return its value directly.
    bool log_failure(const T_RESULT& failed) {
        write_log_text(failed.text());
        return false;
    }
    // Releases a section's lists, then creates them anew.
    template <class... Lists>
    bool replace(std::int32_t count, Lists&... lists) {
        (lists.release(), ...);
        // Example: a count of 10 creates 10 entries, and a count of 5000 creates 256 that grow
        // while reading.
        const std::int32_t n = std::min(count, kInitialListEntries);
        return (create_list(lists, n, blank_for(lists)) && ...);
    }
    // What an entry of a list holds until it is read.
    template <class T>
    static T blank_for(const Array1<T>& /*list*/) {
        // Names start as kLibraryNameLength blanks, and ids and flags start as value-initialised
        // zeros.
        if constexpr (std::is_same_v<T, std::string>) return std::string(kLibraryNameLength, ' ');
        else return T{};
    }
    template <class... Lists>
    bool room(std::int32_t k, std::int32_t count, Lists&... lists) {
        return (make_room(lists, k, count, blank_for(lists)) && ...);
    }
    // Shared by parameters and options because both kinds of line have the same layout.
    bool parameter_section(std::int32_t count, Array1<std::int32_t>& ids, Array1<std::string>& names,
                           Array1<std::int32_t>& group_ids);

    InputChannel& channel_;
    T_WQ_LIBRARY_INFO& info_;
    std::string line_;
};

bool Reader::next_line() {
    T_RESULT fetch;
    read_input_line(channel_, line_, fetch);
    return fetch.failed() ? log_failure(fetch) : true;
}

bool Reader::count_line(std::int32_t& count) {
    if (!next_line()) return false;
    // The count line only has to begin with an integer; the rest of it is ignored. With a zero or
    // negative count no entry line is read.
    if (!read_leading_integer(line_, count)) {
        T_RESULT failed;
        set_result_error(failed, "Parsing WQ library count input file line: " + line_);
        return log_failure(failed);
    }
    return true;
}

bool Reader::constituents() {
    std::int32_t count = 0;
    if (!count_line(count)) return false;
    // The count is stored before its entries are read, so after a failure nof_lib_constituents can
    // exceed the number of entries filled.
    info_.nof_lib_constituents = count;
    write_log_text_int("Number of constituents in library: ", count);
    if (!replace(count, info_.constituent_id, info_.constituent_name, info_.constituent_flag_1,
                 info_.constituent_flag_2, info_.constituent_flag_3, info_.constituent_display_name))
        return false;
    write_log_text("Constituent Id, Constituent Display Name");
    for (std::int32_t k = 1; k <= count; ++k) {
        if (!next_line()) return false;
        T_RESULT parsed;
        std::int32_t id = 0;
        std::string name, display_name;
        bool f1 = false, f2 = false, f3 = false;
        parse_constituent_line(line_, id, name, display_name, f1, f2, f3, parsed);
        if (parsed.failed()) return log_failure(parsed);
        // Room is made only after the line has parsed, so a bad line never grows the lists.
        if (!room(k, count, info_.constituent_id, info_.constituent_name, info_.constituent_flag_1,
                  info_.constituent_flag_2, info_.constituent_flag_3, info_.constituent_display_name))
            return false;
        info_.constituent_id(k) = id;
        info_.constituent_name(k) = name;
        info_.constituent_display_name(k) = display_name;
        // Flags are stored as 0/1 integers and are turned back into bools in
        // set_constituent_library_info.
        info_.constituent_flag_1(k) = f1 ? 1 : 0;
        info_.constituent_flag_2(k) = f2 ? 1 : 0;
        info_.constituent_flag_3(k) = f3 ? 1 : 0;
        write_log_int_text(id, trim_right(display_name));
    }
    return true;
}

bool Reader::groups() {
    std::int32_t count = 0;
    if (!count_line(count)) return false;
    info_.nof_lib_groups = count;
    write_log_text_int("Number of parameter groups in library: ", count);
    if (!replace(count, info_.group_id, info_.group_name)) return false;
    write_log_text("Group Id, Group Name");
    for (std::int32_t k = 1; k <= count; ++k) {
        if (!next_line()) return false;
        T_RESULT parsed;
        std::int32_t id = 0;
        std::string name;
        parse_group_line(line_, id, name, parsed);
        if (parsed.failed()) return log_failure(parsed);
        if (!room(k, count, info_.group_id, info_.group_name)) return false;
        info_.group_id(k) = id;
        info_.group_name(k) = name;
        write_log_int_text(id, trim_right(name));
    }
    return true;
}

bool Reader::parameter_section(std::int32_t count, Array1<std::int32_t>& ids, Array1<std::string>& names,
                               Array1<std::int32_t>& group_ids) {
    for (std::int32_t k = 1; k <= count; ++k) {
        if (!next_line()) return false;
        T_RESULT parsed;
        std::int32_t id = 0, group_id = 0;
        std::string name;
        parse_parameter_line(line_, id, name, group_id, parsed);
        if (parsed.failed()) return log_failure(parsed);
        if (!room(k, count, ids, names, group_ids)) return false;
        ids(k) = id;
        names(k) = name;
        group_ids(k) = group_id;
        write_log_int_text(id, trim_right(name));
    }
    return true;
}

bool Reader::parameters() {
    std::int32_t count = 0;
    if (!count_line(count)) return false;
    info_.nof_lib_parameters = count;
    write_log_text_int("Number of parameters in library: ", count);
    if (!replace(count, info_.parameter_id, info_.parameter_name, info_.parameter_group_id)) return false;
    write_log_text("Parameter Id, Parameter Short Name");
    return parameter_section(count, info_.parameter_id, info_.parameter_name, info_.parameter_group_id);
}

bool Reader::options() {
    std::int32_t count = 0;
    if (!count_line(count)) return false;
    info_.nof_lib_options = count;
    write_log_text_int("Number of parameters options in library: ", count);
    if (!replace(count, info_.option_id, info_.option_name, info_.option_group_id)) return false;
    // With a zero or negative count the heading is not logged; the parameters section logs its
    // heading in every case.
    if (count <= 0) return true;
    write_log_text("Parameter Option Id, Parameter Option Name");
    return parameter_section(count, info_.option_id, info_.option_name, info_.option_group_id);
}

}  // namespace

// The sections are read in file order, and a failure short-circuits the rest.
void read_wq_library_info(std::string_view path_in, T_WQ_LIBRARY_INFO& info, T_RESULT& result) {
    const std::string path(trim_right(path_in));
    write_log_text(" ");
    // The channel closes the file on every way out; only the normal end logs it.
    InputChannel channel;
    result = open_input_file(channel, path);
    if (result.failed()) return;
    set_result_context(result, "Reading WQ parameter file: " + path);
    Reader reader(channel, info);
    // A failing section returns here, so the channel's destructor closes the file without the
    // closing log line.
    if (!reader.constituents() || !reader.groups() || !reader.parameters() || !reader.options()) return;
    result = close_input_file(channel, path);
}

// The nof_lib_* counts are left unchanged.
void release_wq_library_info(T_WQ_LIBRARY_INFO& info) {
    info.constituent_id.release();
    info.parameter_id.release();
    info.option_id.release();
    info.group_id.release();
    info.parameter_group_id.release();
    info.option_group_id.release();
    info.constituent_name.release();
    info.constituent_display_name.release();
    info.parameter_name.release();
    info.option_name.release();
    info.group_name.release();
    info.constituent_flag_1.release();
    info.constituent_flag_2.release();
    info.constituent_flag_3.release();
}

// ---------------------------------------------------------------------------
// Lookups

namespace {

// Only the entries up to the shortest of the three lists are scanned, and the first match wins.
// The group is searched only when the entry was found. Example: group id 4 against group ids (1,
// 4, 4) gives group_index 2.
LibraryParameter find_entry(const T_WQ_LIBRARY_INFO& info, const Array1<std::int32_t>& ids,
                            const Array1<std::string>& names, const Array1<std::int32_t>& group_ids,
                            std::int32_t id) {
    LibraryParameter found;
    const int n = std::min({ids.size(), names.size(), group_ids.size()});
    for (int k = 1; k <= n; ++k) {
        if (ids(k) != id) continue;
        found.parameter_found = true;
        // Names are brought to kModuleNameLength by fixed_text.
        found.name = fixed_text(names(k), kModuleNameLength);
        found.group_id = group_ids(k);
        break;
    }
    if (!found.parameter_found) return found;
    const int groups = std::min(info.group_id.size(), info.group_name.size());
    for (int j = 1; j <= groups; ++j) {
        if (info.group_id(j) != found.group_id) continue;
        found.group_found = true;
        found.group_index = j;
        found.group_name = fixed_text(info.group_name(j), kModuleNameLength);
        break;
    }
    return found;
}

}  // namespace

LibraryParameter find_library_parameter(const T_WQ_LIBRARY_INFO& info, std::int32_t id) {
    return find_entry(info, info.parameter_id, info.parameter_name, info.parameter_group_id, id);
}

LibraryParameter find_library_option(const T_WQ_LIBRARY_INFO& info, std::int32_t id) {
    return find_entry(info, info.option_id, info.option_name, info.option_group_id, id);
}

void set_constituent_library_info(std::int32_t cidx, const T_WQ_LIBRARY_INFO& info, T_RESULT& result) {
    set_result_context(result, "Setting info for constituent ");
    // For an index outside 1..wq_constituent.size() this call returns with nothing logged and with
    // no success or failure set.
    if (cidx < 1 || cidx > vars.wq_constituent.size()) return;
    T_WQ_CONSTITUENT& constituent = vars.wq_constituent(cidx);
    // Only the first entries up to the shortest of the five lists are searched. The display name
    // is not copied.
    const int n = std::min({info.constituent_id.size(), info.constituent_name.size(), info.constituent_flag_1.size(),
                            info.constituent_flag_2.size(), info.constituent_flag_3.size()});
    for (int j = 1; j <= n; ++j) {
        if (info.constituent_id(j) != constituent.id) continue;
        constituent.name = fixed_text(info.constituent_name(j), kNameLength);
        constituent.flag_1 = info.constituent_flag_1(j) != 0;
        constituent.flag_2 = info.constituent_flag_2(j) != 0;
        constituent.flag_3 = info.constituent_flag_3(j) != 0;
        set_result_success(result);
        return;
    }
    // The text names the constituent's id, not cidx.
    const std::string text = "No constituent info found for index " + format_int(constituent.id);
    write_log_text(text);
    set_result_error(result, text);
}

}  // namespace limnova
