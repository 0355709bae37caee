// Command-line options, read in-process.
#include "lumbrix/launcher.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumbrix {
namespace {

using test::Box;
using Boxes = std::vector<Box>;
using Texts = std::vector<std::string>;

// One table entry: `name` becomes the test's name, `args` follow the program path on the command
// line, `check` inspects the state after reading, and `boxes` lists the message boxes expected, in
// the order they were shown.
struct OptionCase {
    const char* name;
    Texts args;
    std::function<void(const LauncherState&)> check;
    Boxes boxes;
};

// Lets googletest print a failing case by its name alone, instead of dumping the bytes of its
// lambda and vectors.
void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

class Options : public ::testing::TestWithParam<OptionCase> {};

// The recorder is made before readOptions so that it catches every box shown while the options are
// read. Element 0 of the command line is the program path, so the case's arguments start at
// element 1.
TEST_P(Options, Read) {
    test::BoxRecorder recorder;
    LauncherState state;
    state.commandLine = {"/opt/app/lumbrix"};
    state.commandLine.insert(state.commandLine.end(), GetParam().args.begin(), GetParam().args.end());
    readOptions(state);
    GetParam().check(state);
    EXPECT_EQ(recorder.boxes(), GetParam().boxes);
}

const Box kVersionBox{"information", "Version", "2.2.4.0"};

// Worked readings: "-Dpct=%%x" stores "%x". "-debug" is not "-d", so it lands among the
// application arguments. A lone "-c" leaves an empty config name, and the next word becomes an
// application argument. "-v" shows the version box only when no "-q" came before it. A
// substitution box shown under -d stays even when -q follows.
const OptionCase kOptionCases[] = {
    {"Debug", {"-d"}, [](const LauncherState& s) { EXPECT_EQ(s.debugMode, 1); }, {}},
    {"DebugIsExact", {"-debug"}, [](const LauncherState& s) {
         EXPECT_EQ(s.debugMode, 0);
         EXPECT_EQ(s.appArgs, Texts{"-debug"});
     }, {}},
    {"DefinesInOrder", {"-Dz=1", "-Dpct=%%x", "-DLOGFILE=/tmp/app.log"}, [](const LauncherState& s) {
         EXPECT_EQ(s.vmParamNames, (Texts{"-Dz", "-Dpct", "-DLOGFILE"}));
         EXPECT_EQ(s.vmParamValues.at("-Dpct"), "%x");
         EXPECT_EQ(s.logFileLocation, "/tmp/app.log");
     }, {}},
    {"ConsoleBeforeConfig", {"-config", "-con"}, [](const LauncherState& s) {
         EXPECT_TRUE(s.showConsole);
         EXPECT_FALSE(s.configFile);
     }, {}},
    {"ConfigAttached", {"-cmy.config"}, [](const LauncherState& s) { EXPECT_EQ(s.configFile, "my.config"); }, {}},
    {"ConfigNotAttached", {"-c", "my.config"}, [](const LauncherState& s) {
         EXPECT_EQ(s.configFile, "");
         EXPECT_EQ(s.appArgs, Texts{"my.config"});
     }, {}},
    {"Prefixes", {"-quiet", "-output", "-passExitCodeX"}, [](const LauncherState& s) {
         EXPECT_TRUE(s.quietMode);
         EXPECT_TRUE(s.writeCommandFile);
         EXPECT_TRUE(s.passExitCode);
     }, {}},
    {"VersionGoesOn", {"-verbose", "after"}, [](const LauncherState& s) { EXPECT_EQ(s.appArgs, Texts{"after"}); },
     {kVersionBox}},
    {"VersionAfterQuiet", {"-q", "-v"}, [](const LauncherState&) {}, {}},
    {"VersionBeforeQuiet", {"-v", "-q"}, [](const LauncherState&) {}, {kVersionBox}},
    {"ApplicationArguments", {"one", "-x", "", "two words", "-P"}, [](const LauncherState& s) {
         EXPECT_EQ(s.appArgs, (Texts{"one", "-x", "", "two words", "-P"}));
     }, {}},
    {"DebugBoxesOfDefines", {"-d", "-Da=%%b", "-q"}, [](const LauncherState& s) { EXPECT_TRUE(s.quietMode); },
     {{"plain", "Substituted variables", "-Da=%%b\nto\n-Da=%b"}}},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, Options, ::testing::ValuesIn(kOptionCases),
                         [](const auto& p) { return std::string(p.param.name); });

// All 150 arguments after the program path must survive in order, checked by the count and by the
// last one, arg149.
TEST(Options, ManyApplicationArguments) {
    LauncherState state;
    state.commandLine = {"lumbrix"};
    for (int i = 0; i < 150; ++i) state.commandLine.push_back("arg" + std::to_string(i));
    readOptions(state);
    ASSERT_EQ(state.appArgCount(), 150u);
    EXPECT_EQ(state.appArgs.back(), "arg149");
}

// resetState clears the options read so far but keeps the command line and the log flag. The
// defaults it restores are -1 for percentRam, 3000 for keepaliveMillis and true for showCmdLine.
TEST(Startup, ResetKeepsTheCommandLineAndTheLog) {
    LauncherState state;
    state.commandLine = {"lumbrix", "-q"};
    state.logOpened = true;
    state.quietMode = true;
    state.classPath = {"x"};
    state.percentRam = 5;
    resetState(state);
    EXPECT_EQ(state.commandLine, (Texts{"lumbrix", "-q"}));
    EXPECT_TRUE(state.logOpened);
    EXPECT_FALSE(state.quietMode);
    EXPECT_TRUE(state.classPath.empty());
    EXPECT_EQ(state.percentRam, -1);
    EXPECT_EQ(state.keepaliveMillis, 3000);
    EXPECT_TRUE(state.showCmdLine);
}

}  // namespace
}  // namespace lumbrix
