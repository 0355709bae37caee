// The application run inside the launcher's process through the JVM's
// invocation interface, each run in a launcher process of its own, and the
// same application started both ways.
#include "probe_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumbrix {
namespace {

namespace fs = std::filesystem;
using test::Box;
using test::ProgramRun;
using Boxes = std::vector<Box>;
using Texts = std::vector<std::string>;

// A load failure of the configured javalib path gives this box; I5_LibraryMissing expects it only
// without -q, and both cases end with -1234 & 0xFF = 46.
const Box kNoLibrary{"error", "Unable To Load JVM Library", "Unable to load JVM library: /nonexistent/libjvm.so"};
// A library that loads but lacks the JNI_CreateJavaVM export gives this box, with its own result
// -1235 & 0xFF = 45.
const Box kNoCreate{"error", "Unable To Load JVM Library", "Unable to load JVM library, missing JNI_CreateJavaVM"};
// The library and its export are found but the JVM refuses to start; I7 gets there with -Xmx0m and
// ends with 1.
const Box kNoJvm{"error", "Error creating JVM", "Error creating Java VM. Exiting..."};

// One row of the table below: the test writes the probe's script, appends config to the probe's
// in-process configuration, runs the launcher with options and compares the exit code, the probe's
// reports and the boxes.
struct InProcessCase {
    const char* name;
    Texts options;
    std::string config;  // lines after the probe's in-process configuration
    Texts script;
    // Zero in every case where the JVM or the main class never starts, so the probe prints
    // nothing.
    int runs;            // reports of the probe
    Boxes boxes;
    int exitCode;        // eight bits, as the parent sees it
};

// gtest prints a failing parameter with this overload, so a failure names the case instead of
// dumping its fields.
void PrintTo(const InProcessCase& c, std::ostream* out) { *out << c.name; }

// Worked results: exit 999 is not restarted in process and gives 999 & 0xFF = 231; an exception
// gives 1 only with -passExitCode, else 0; -q drops the box but keeps the result.
const InProcessCase kInProcessCases[] = {
    {"I1_MainReturns", {}, "", {"return"}, 1, {}, 0},
    {"I1_PassExitCode", {"-passExitCode"}, "", {"return"}, 1, {}, 0},
    {"I2_ExitCall", {}, "", {"exit 3"}, 1, {}, 3},
    {"I2_ExitCallRestartCodeEndsToo", {}, "", {"exit 999"}, 1, {}, 999 & 0xFF},
    {"I3_MainThrows", {"-passExitCode"}, "", {"throw"}, 1, {}, 1},
    {"I3_MainThrowsWithoutPass", {}, "", {"throw"}, 1, {}, 0},
    {"I4_MainClassMissing", {"-passExitCode"}, "mainclass lumbrix.probe.Missing\n", {}, 0, {}, 1},
    {"I4_NoMainMethod", {"-passExitCode"}, "mainclass lumbrix.probe.NoMain\n", {}, 0, {}, 1},
    {"I4_MainClassNotUtf8", {"-passExitCode"}, "mainclass lumbrix.\xC0\xAF\n", {}, 0, {}, 1},
    {"I5_LibraryMissing", {"-passExitCode"}, "javalib /nonexistent/libjvm.so\n", {}, 0, {kNoLibrary}, -1234 & 0xFF},
    {"I5_Quiet", {"-passExitCode", "-q"}, "javalib /nonexistent/libjvm.so\n", {}, 0, {}, -1234 & 0xFF},
    {"I6_NoCreateFunction", {"-passExitCode"}, "javalib " LUMBRIX_NOT_A_JVM "\n", {}, 0, {kNoCreate}, -1235 & 0xFF},
    {"I7_JvmNotCreated", {"-passExitCode"}, "vmparam -Xmx0m\n", {}, 0, {kNoJvm}, 1},
};

// No state of its own; each run builds a fresh ProbeDir from the case.
class InProcess : public ::testing::TestWithParam<InProcessCase> {};

TEST_P(InProcess, Case) {
    const InProcessCase& c = GetParam();
    test::ProbeDir dir;
    dir.script(c.script);
    dir.config(dir.inProcessConfig(c.config));
    // kInProcessEnv is the environment the in-process runs need; every in-process test here passes
    // it.
    const ProgramRun r = dir.run(c.options, test::kInProcessEnv);
    // On a mismatch the launcher's standard error is streamed into the message.
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const auto runs = test::parseProbeOutput(r.out);
    // The cast matches the size_t from parseProbeOutput, since the table stores an int.
    EXPECT_EQ(runs.size(), static_cast<std::size_t>(c.runs)) << r.out;
    for (const auto& run : runs) {
        EXPECT_TRUE(run.complete);
        // This check sits in the loop, so cases with zero runs never check the configuration
        // reads.
        EXPECT_EQ(test::configurationReads(runs), 1);
    }
    // Exact comparison, order included; a case with no boxes requires that none were shown.
    EXPECT_EQ(r.boxes, c.boxes);
}

// The case name becomes the test's suffix, so names must stay unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, InProcess, ::testing::ValuesIn(kInProcessCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A class path wildcard is resolved before the JVM is created; the console and
// the working directory are the launcher's own.
TEST(InProcessSetup, WildcardConsoleAndWorkingDirectory) {
    test::ProbeDir dir;
    fs::create_directories(dir / "lib");
    fs::create_directories(dir / "work");
    // The jar goes into lib so that the addjars folder search is what puts it on the class path.
    fs::copy_file(test::kProbeJar, dir / "lib/probe.jar");
    dir.script({"return"});
    // The configuration is written in full here rather than through inProcessConfig, so javalib
    // and mainclass are named directly.
    dir.config("javalib " + test::kJvmLibrary + "\nmainclass " + test::kProbeClass + "\naddjars " + (dir / "lib") +
               "\nshowConsole true\nconsoleTitle In Process\nworkingDir " + (dir / "work") + "\n");
    const ProgramRun r = dir.run({"-passExitCode"}, test::kInProcessEnv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto runs = test::parseProbeOutput(r.out);
    // ASSERT stops the test before runs[0] is read when the probe never reported.
    ASSERT_EQ(runs.size(), 1u) << r.out << r.err;
    // find allows other entries around the jar, such as the "." and ".." checked below.
    EXPECT_NE(runs[0].classPath.find(dir / "lib/probe.jar"), std::string::npos) << runs[0].classPath;
    EXPECT_EQ(runs[0].cwd, dir / "work");
    // Console events are compared in order: the console is opened before it is titled.
    EXPECT_EQ(r.events, (Boxes{{"console", "open", ""}, {"console", "title", "In Process"}}));
    // The folder search also yields "." and "..", which stay in the class path.
    EXPECT_NE(r.out.find("Classpath: -Djava.class.path=" + (dir / "lib/.") + ":" + (dir / "lib/..") + ":" +
                         (dir / "lib/probe.jar") + "\n"),
              std::string::npos)
        << r.out;
}

// The application sees the same VM options, system properties, class path and
// arguments whether it runs as a child process or inside the launcher.
TEST(BothModes, TheApplicationSeesTheSame) {
    test::ProbeDir dir;
    dir.script({"return"});
    fs::create_directories(dir / "jdk dir");
    // The Java executable is reached through a directory with a blank, named by $LX_JDK, to check
    // that the expanded path stays one word.
    fs::create_symlink(test::kJava, dir / "jdk dir/java");
    fs::create_directories(dir / "class path");
    fs::copy_file(test::kProbeJar, dir / "class path/probe.jar");
    // Both runs share this text, so any difference comes from the mode line; percentRam adds an
    // -Xmx option after the listed vmparams, and addToPath turns app.path=a into a:b.
    const std::string common = "mainclass " + test::kProbeClass + "\naddjar $LX_JARS/probe.jar\naddpath " +
                               (dir / "classes") + "\nvmparam -Dprobe.script=" + (dir / "script") +
                               "\nvar name=Orvanta Demo\nvmparam -Dapp.name=%name%\nvmparam -Dapp.home=$LX_HOME\n"
                               "vmparam -Dapp.path=a\naddToPath app.path b\nvmparam -Dapp.flag\npercentRam 10\n"
                               "argument --mode\nargument fast run\n" + test::kGenerousWait;
    const std::map<std::string, std::string> env = {{"LX_JARS", dir / "class path"}, {"LX_HOME", "/srv/my home"}};
    // Arguments with quotes, a trailing backslash and non-ASCII UTF-8 bytes must reach the
    // application unchanged in both modes.
    const Texts args = {"first", "quoted \"arg\"", "trailing\\", "\xC3\xBC"};

    dir.config("javapath $LX_JDK/java\n" + common);
    auto childEnv = env;
    childEnv["LX_JDK"] = dir / "jdk dir";
    // Both runs get the same UTF-8 locale.
    childEnv["LC_ALL"] = "C.UTF-8";
    const ProgramRun child = dir.run(args, childEnv);
    ASSERT_EQ(child.exitCode, 0) << child.err;

    dir.config("javalib " + test::kJvmLibrary + "\n" + common);
    auto inProcessEnv = env;
    // insert does not overwrite, so keys already in env keep their values over those of
    // kInProcessEnv.
    inProcessEnv.insert(test::kInProcessEnv.begin(), test::kInProcessEnv.end());
    inProcessEnv["LC_ALL"] = "C.UTF-8";
    const ProgramRun inProcess = dir.run(args, inProcessEnv);
    ASSERT_EQ(inProcess.exitCode, 0) << inProcess.err;

    const auto childRuns = test::parseProbeOutput(child.out);
    const auto inProcessRuns = test::parseProbeOutput(inProcess.out);
    ASSERT_EQ(childRuns.size(), 1u) << child.out;
    ASSERT_EQ(inProcessRuns.size(), 1u) << inProcess.out;
    const test::ProbeRun& a = childRuns[0];
    const test::ProbeRun& b = inProcessRuns[0];

    const std::string config = dir / "lumbrix.config";
    const Texts expectedOptions = {"-Dexe.mainConfig=" + config, "-Dprobe.script=" + (dir / "script"),
                                   "-Dapp.name=Orvanta Demo", "-Dapp.home=/srv/my home", "-Dapp.path=a:b",
                                   "-Dapp.flag"};
    // One more than expected: the last option is the -Xmx that percentRam 10 yields, whose amount
    // depends on the machine and is only checked by prefix.
    ASSERT_EQ(a.vmOptions.size(), expectedOptions.size() + 1) << child.out;
    EXPECT_EQ(Texts(a.vmOptions.begin(), a.vmOptions.end() - 1), expectedOptions);
    // rfind from position 0 returns 0 only when the option starts with -Xmx.
    EXPECT_EQ(a.vmOptions.back().rfind("-Xmx", 0), 0u);
    // The JVM lists the exit hook among its options; nothing else differs.
    Texts inProcessOptions = b.vmOptions;
    ASSERT_FALSE(inProcessOptions.empty());
    EXPECT_EQ(inProcessOptions.front(), "exit");
    inProcessOptions.erase(inProcessOptions.begin());
    EXPECT_EQ(inProcessOptions, a.vmOptions);

    // A vmparam without a value, -Dapp.flag, shows as the property "app.flag=" with an empty
    // value.
    EXPECT_EQ(a.properties, (Texts{"app.flag=", "app.home=/srv/my home", "app.name=Orvanta Demo", "app.path=a:b",
                                   "exe.mainConfig=" + config, "probe.script=" + (dir / "script")}));
    EXPECT_EQ(b.properties, a.properties);
    // The addjar entry comes before the addpath entry, in the order of the configuration lines.
    EXPECT_EQ(a.classPath, (dir / "class path/probe.jar") + ":" + (dir / "classes"));
    EXPECT_EQ(b.classPath, a.classPath);
    // Command-line arguments come first, then the configured arguments; "fast run" stays a single
    // argument.
    const Texts expectedArgs = {"first", "quoted \"arg\"", "trailing\\", "\xC3\xBC", "--mode", "fast run"};
    EXPECT_EQ(a.args, expectedArgs);
    EXPECT_EQ(b.args, expectedArgs);
}

}  // namespace
}  // namespace lumbrix
