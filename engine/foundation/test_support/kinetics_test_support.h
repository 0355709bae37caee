// Test support for the kinetics modules: library roots of the stand-in
// modules, the stand-ins' call trace and the compute log as lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "foundation/dynamic_library.h"
#include "foundation/model.h"
#include "foundation/text.h"

namespace limnova::testing {

// A library root of the stand-in modules built for the tests ("standard",
// "fallback", "fortran", "missing/<procedure>").
inline std::filesystem::path fixture_root(const std::string& name) {
    return std::filesystem::path(KINETICS_FIXTURE_DIR) / name;
}

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A test with an open log, a trace file of its own and no failure switch.
// Modules a test leaves loaded are freed at its end.
class KineticsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        trace_path_ = log_path_.parent_path() / "trace.txt";
        ::setenv("LIMNOVA_KINETICS_TRACE", trace_path_.c_str(), 1);
        ::unsetenv("LIMNOVA_KINETICS_FAIL");
    }
    void TearDown() override {
        for (T_WQ_DLL* dll : {&vars.temperature_dll, &vars.nsm1_dll, &vars.gc_dll}) {
            if (dll->handle != nullptr) free_library(dll->handle);
            dll->handle = nullptr;
        }
        ::unsetenv("LIMNOVA_KINETICS_TRACE");
        ::unsetenv("LIMNOVA_KINETICS_FAIL");
        EngineTest::TearDown();
    }

    // Makes `root` the library root: the temperature parameter file lies in its params/.
    void use_root(const std::filesystem::path& root) {
        vars.param_file_path_temperature =
            fixed_text((root / "params" / "Temperature_Params.txt").string(), kLongTextLength);
    }
    static void fail_procedures(const std::string& list) { ::setenv("LIMNOVA_KINETICS_FAIL", list.c_str(), 1); }

    // Log lines written since the last call (or since the test began).
    std::vector<std::string> new_log_lines() {
        const std::string text = log_text();
        const std::string added = text.substr(std::min(log_mark_, text.size()));
        log_mark_ = text.size();
        return split_lines(added);
    }
    // Trace lines written since the last call.
    std::vector<std::string> new_trace_lines() {
        const std::string text = read_file(trace_path_);
        const std::string added = text.substr(std::min(trace_mark_, text.size()));
        trace_mark_ = text.size();
        return split_lines(added);
    }

    std::filesystem::path trace_path_;

private:
    std::size_t log_mark_ = 0;
    std::size_t trace_mark_ = 0;
};

}  // namespace limnova::testing
