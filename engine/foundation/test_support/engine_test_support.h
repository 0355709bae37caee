// Test support: a fresh model and a compute log the test can read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/engine_log.h"
#include "foundation/model.h"
#include "foundation/text.h"

namespace limnova::testing {

// A folder of the running test's own, emptied first. It is keyed by the test
// program's path too, so that builds in other trees running the same test at
// the same time never share it.
inline std::filesystem::path scratch_dir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::error_code unknown;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", unknown).string();
    auto dir = std::filesystem::temp_directory_path() / "limnova-tests" /
               std::to_string(std::hash<std::string>{}(program)) /
               (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test starts from an empty model with an open log of its own.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        vars = Model();
        log_path_ = scratch_dir() / "compute.log";
        T_RESULT r;
        open_log_file(log_path_.string(), r);
        ASSERT_EQ(r.flag, 0);
    }
    void TearDown() override {
        T_RESULT r;
        close_log_file(r);
        vars = Model();
    }
    // The log's contents so far.
    std::string log_text() const { return read_file(log_path_); }

    std::filesystem::path log_path_;
};

}  // namespace limnova::testing
