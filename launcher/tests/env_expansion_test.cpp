// $NAME references in directive arguments.
#include "lumbrix/env_expansion.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace lumbrix {
namespace {

using test::EnvVar;

class EnvExpansion : public ::testing::Test {
protected:
    std::string expand(const std::string& text, bool quote) { return expandEnvVars(state_, text, quote); }

    LauncherState state_;
    EnvVar a_{"LX_A", "/opt/a"};
    EnvVar slash_{"LX_SLASH", "/opt/s/"};
    EnvVar backslash_{"LX_WIN", "C:\\Apps\\"};
    EnvVar blank_{"LX_BLANK", "/my dir"};
    EnvVar c_{"LX_C", "c"};
    EnvVar nested_{"LX_NESTED", "$LX_A/n"};
    EnvVar none_{"LX_NONE", std::nullopt};
    EnvVar pid_{"pid", std::nullopt};
};

TEST_F(EnvExpansion, Table) {
    const std::string pid = std::to_string(::getpid());
    struct Case {
        std::string text;
        bool quote;
        std::string expected;
    };
    const Case cases[] = {
        {"", true, ""},
        {"no reference \\ here", true, "no reference \\ here"},
        {"$LX_A/lib/x.jar", false, "/opt/a/lib/x.jar"},
        {"$LX_A\\lib\\x.jar", false, "/opt/a/lib/x.jar"},
        // A backslash after the "$" ends the name even when a "/" comes first.
        {"$LX_A/x\\y", false, "$LX_A/x\\y"},
        // The separator after a name is dropped when the value ends with one.
        {"$LX_SLASH/lib", false, "/opt/s/lib"},
        {"$LX_WIN\\bin", false, "C:/Apps/bin"},
        {"$LX_A/$LX_C", false, "/opt/a/c"},
        {"$LX_A/x/$LX_A", false, "/opt/a/x//opt/a"},
        {"$LX_NESTED", false, "/opt/a/n"},
        // An unknown name leaves the whole text as it is, later references too.
        {"c:\\x $LX_NONE/y", false, "c:\\x $LX_NONE/y"},
        {"$LX_NONE/$LX_A", false, "$LX_NONE/$LX_A"},
        {"$LX_A/$LX_NONE", false, "/opt/a/$LX_NONE"},
        {"cost$", false, "cost$"},
        {"-Dp=$pid", true, "-Dp=" + pid},
        {"-Dp=\"$pid\"", true, "-Dp=\"" + pid + "\""},
        // Quotes around a value with a blank.
        {"$LX_BLANK", true, "\"/my dir\""},
        {"$LX_BLANK", false, "/my dir"},
        {"-Dx=$LX_BLANK", false, "-Dx=\"/my dir\""},
        {"-Dx=$LX_BLANK/lib", true, "-Dx=\"/my dir/lib\""},
        {"pre$LX_BLANK/x", true, "\"pre/my dir/x\""},
        // A reference already in quotes keeps its closing quote and gets no more.
        {"-Dx=\"$LX_A\"", true, "-Dx=\"/opt/a\""},
        {"-Dx=\"$LX_BLANK\"", true, "-Dx=\"/my dir\""},
        {"\"$LX_A\"/lib", true, "\"/opt/a\"/lib"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand(c.text, c.quote), c.expected) << c.text;
    EXPECT_EQ(expandEnvVars(state_, std::nullopt, true), "");
}

TEST_F(EnvExpansion, AValueThatRefersToItselfTerminates) {
    EnvVar self("LX_SELF", "x/$LX_SELF");
    EnvVar p("LX_P", "$LX_Q");
    EnvVar q("LX_Q", "$LX_P");
    EXPECT_EQ(expand("$LX_SELF", false), "x/$LX_SELF");
    EXPECT_EQ(expand("$LX_P", false), "$LX_P");
    EXPECT_EQ(expand("-Dq=$LX_Q", false), "-Dq=$LX_Q");
}

TEST_F(EnvExpansion, ValuesThatMultiplyAreBounded) {
    // Each level names the next one twice: 2^16 references in the end.
    std::vector<std::unique_ptr<EnvVar>> levels;
    for (int i = 0; i < 16; ++i) {
        const std::string next = "$LX_F" + std::to_string(i + 1);
        levels.push_back(std::make_unique<EnvVar>("LX_F" + std::to_string(i), next + "/" + next + "/"));
    }
    levels.push_back(std::make_unique<EnvVar>("LX_F16", "leaf"));
    const std::string result = expand("$LX_F0", false);
    EXPECT_NE(result.find('$'), std::string::npos);
    EXPECT_LT(result.size(), 64u * 1024u);
}

TEST_F(EnvExpansion, DebugModeShowsEachStep) {
    test::BoxRecorder recorder;
    state_.debugMode = 1;
    EXPECT_EQ(expand("$LX_A\\x $LX_NONE", false), "/opt/a/x $LX_NONE");
    const std::vector<test::Box> expected = {
        {"plain", "Found variable", "LX_A"},
        {"plain", "Parse Path", "arg [$LX_A\\x $LX_NONE] expanded to [/opt/a\\x $LX_NONE]\n"},
        {"plain", "Found variable", "LX_NONE"},
        {"plain", "Can't find variable", "LX_NONE"},
    };
    EXPECT_EQ(recorder.boxes(), expected);
}

}  // namespace
}  // namespace lumbrix
