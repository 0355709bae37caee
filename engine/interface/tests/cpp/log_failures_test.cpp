// A compute log that cannot be written (a full disk) fails the call that wrote to it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "adapter.h"
#include "adapter_support.h"
#include "foundation/engine_log.h"
#include "foundation/model.h"
#include "foundation/text.h"
#include "foundation/test_support/engine_test_support.h"

namespace limnova {
namespace {

using LogFailures = testing::EngineTest;

// Runs an adapter the way an export does.
T_RESULT as_export(const char* name, const std::function<void(T_RESULT&)>& adapter) {
    T_RESULT r;
    init_result(r);
    const ExportScope scope(name);
    adapter(r);
    finish_call(r);
    return r;
}

void log_on_full_disk() {
    T_RESULT r;
    open_log_file("/dev/full", r);  // opening succeeds; every write fails with ENOSPC
    ASSERT_EQ(r.flag, 0);
    vars.log_file_name = fixed_text("/dev/full", kLongTextLength);
    vars.engine_started = true;
}

TEST_F(LogFailures, ACallWhoseLinesAreLostFails) {
    log_on_full_disk();
    struct Case {
        const char* name;
        std::function<void(T_RESULT&)> adapter;
    };
    const Case cases[] = {
        {"jniSetFlowComputeType", [](T_RESULT& r) { set_flow_compute_type(1, r); }},
        {"jniSetSolutionOrder", [](T_RESULT& r) { set_solution_order(2, r); }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(as_export(c.name, c.adapter).text(),
                  std::string("RIDizava error: ") + c.name + ": Writing log file /dev/full, Iostat: 28");
    // A call that writes nothing is not failed by an earlier call's lost line.
    EXPECT_EQ(as_export("jniSetResThermalMixing", [](T_RESULT& r) { set_res_thermal_mixing(true, r); }).flag, 0);
}

TEST_F(LogFailures, TeardownOnAFullDiskFails) {
    log_on_full_disk();
    const T_RESULT r = as_export("jniFinalizeCompute", [](T_RESULT& x) { finalize_compute(x); });
    EXPECT_EQ(r.flag, 1);
    EXPECT_NE(std::string(r.text()).find("log file /dev/full, Iostat: 28"), std::string::npos) << r.text();
    EXPECT_FALSE(log_is_open());
}

}  // namespace
}  // namespace limnova
