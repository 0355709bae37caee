// The application started as a child process: the restart protocol, the
// reports of a bad end, the keep-alive wait and the log, against the real JVM
// and the probe application.
#include "lumbrix/config.h"
#include "lumbrix/launcher.h"
#include "probe_support.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>

namespace lumbrix {
namespace {

namespace fs = std::filesystem;
using test::Box;
using test::ProbeRun;
using test::ProgramRun;
using Boxes = std::vector<Box>;
using Texts = std::vector<std::string>;

// Options, boxes and opened files name paths that the case fills in: "{java}"
// stands for the Java executable, "{log}" for the application's log file and
// "{missing}" for a log file that does not exist.
struct LaunchCase {
    const char* name;
    Texts options;
    std::string config;            // lines after the probe's configuration
    Texts script;                  // the probe's action per run
    std::map<std::string, std::string> env;
    int runs;
    int configReads;               // -1: no run shows it
    Boxes boxes;
    Texts opened;
    int exitCode;
    // The "Error launching Class" box with this code follows `boxes` when the
    // application ended within three seconds of its start (see QuickEnds).
    std::optional<std::string> quickFailure = std::nullopt;
};

void PrintTo(const LaunchCase& c, std::ostream* out) { *out << c.name; }

Box unexpectedClose(const std::string& name, const std::string& log = "{log}") {
    return {"yesno-error", "Unexpected Close",
            name + " has closed in an unexpected way. Would you like to view the log file?\n\nLog file location:" +
                log + "\n\nJava returned the following error code: 3"};
}

std::string fill(std::string text, const std::string& log, const std::string& missing) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{java}", test::kJava}, {"{log}", log},
                                     {"{missing}", missing}}) {
        for (std::size_t pos; (pos = text.find(key)) != std::string::npos;) text.replace(pos, key.size(), value);
    }
    return text;
}

Box launchError(const std::string& code) {
    return {"error", "Error", "Error launching Class lumbrix.probe.Probe\n with Java {java}.\nError=" + code};
}

const LaunchCase kLaunchCases[] = {
    {"C1_ExitZero", {}, "", {"exit 0"}, {}, 1, 1, {}, {}, 0},
    {"C1_MainReturns", {}, "", {"return"}, {}, 1, 1, {}, {}, 0},
    {"C2_QuickFailure", {}, "", {"exit 3"}, {}, 1, 1, {}, {}, 0, "3"},
    {"C3_PassExitCode", {"-passExitCode"}, "", {"exit 3"}, {}, 1, 1, {}, {}, 3, "3"},
    {"C3_MainThrows", {"-passExitCode"}, "", {"throw"}, {}, 1, 1, {}, {}, 1, "1"},
    {"C4_Quiet", {"-q", "-passExitCode"}, "", {"exit 3"}, {}, 1, 1, {}, {}, 3},
    {"C5_LogQuestionNo", {"-DLOGFILE={log}"}, "", {"exit 3"}, {}, 1, 1,
     {unexpectedClose("Application")}, {}, 0},
    {"C6_LogQuestionYes", {"-DLOGFILE={log}"}, "", {"exit 3"}, {{"LUMBRIX_UI_ANSWER", "yes"}}, 1, 1,
     {unexpectedClose("Application")}, {"{log}"}, 0},
    {"C6_LogFileMissing", {"-DLOGFILE={missing}"}, "", {"exit 3"}, {{"LUMBRIX_UI_ANSWER", "yes"}}, 1, 1,
     {unexpectedClose("Application", "{missing}")}, {}, 0},
    {"C7_AppName", {"-DLOGFILE={log}"}, "appname MyApp\n", {"exit 3"}, {}, 1, 1,
     {unexpectedClose("MyApp")}, {}, 0},
    {"C8_LogQuiet", {"-DLOGFILE={log}", "-q"}, "", {"exit 3"}, {{"LUMBRIX_UI_ANSWER", "yes"}}, 1, 1, {}, {}, 0},
    {"C9_KeepAliveLateFailure", {}, "keepalive true\n", {"sleep 3300 exit 1"}, {}, 1, 1, {}, {}, 0},
    {"C10_KeepAlivePassExitCode", {"-passExitCode"}, "keepalive true\n", {"sleep 3300 exit 1"}, {}, 1, 1, {}, {}, 1},
    {"C11_RestartApplication", {}, "", {"exit 999", "exit 0"}, {}, 2, 1, {}, {}, 0},
    {"C12_RestartLauncher", {}, "", {"exit 998", "exit 0"}, {}, 2, 2, {}, {}, 0},
    {"C13_BothRestarts", {}, "", {"exit 999", "exit 998", "exit 0"}, {}, 3, 2, {}, {}, 0},
    {"C14_RestartThenFailure", {"-passExitCode"}, "", {"exit 999", "exit 5"}, {}, 2, 1, {}, {}, 5, "5"},
    // A child that cannot be started: the launch error with the system's
    // error number (ENOENT) and result 2.
    {"MissingJava", {"-passExitCode"}, "javapath /nonexistent/bin/java\n", {"exit 0"}, {}, 0, -1,
     {{"error", "Error", "Error launching Class lumbrix.probe.Probe\n with Java /nonexistent/bin/java.\nError=2"}},
     {}, 2},
    {"BadWorkingDir", {"-passExitCode"}, "workingDir /nonexistent/dir\n", {"exit 0"}, {}, 0, -1, {launchError("2")},
     {}, 2},
    {"BadWorkingDirQuiet", {"-q"}, "workingDir /nonexistent/dir\n", {"exit 0"}, {}, 0, -1, {}, {}, 0},
};

class Launch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(Launch, Case) {
    const LaunchCase& c = GetParam();
    test::ProbeDir dir;
    const std::string log = dir / "app.log";
    const std::string missing = dir / "missing.log";
    test::writeFile(log, "the application's log\n");
    dir.script(c.script);
    dir.config(dir.childConfig(c.config));
    Texts options;
    for (const auto& option : c.options) options.push_back(fill(option, log, missing));

    const ProgramRun r = dir.run(options, c.env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const auto runs = test::parseProbeOutput(r.out);
    EXPECT_EQ(runs.size(), static_cast<std::size_t>(c.runs)) << r.out;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].number, static_cast<int>(i) + 1);
        EXPECT_TRUE(runs[i].complete);
    }
    if (c.configReads >= 0) {
        EXPECT_EQ(test::configurationReads(runs), c.configReads) << r.out;
    }
    Boxes boxes = c.boxes;
    // Whether the application's end counted as quick cannot be told from
    // outside on a loaded machine, except that a launcher that ran for less
    // than three seconds in all must have counted it so; the rule itself is
    // tested with given times (QuickEnds).
    if (c.quickFailure && (r.seconds < 3.0 || r.boxes.size() > boxes.size())) {
        boxes.push_back(launchError(*c.quickFailure));
    }
    for (auto& box : boxes) box.text = fill(box.text, log, missing);
    EXPECT_EQ(r.boxes, boxes);
    Boxes opened;
    for (const auto& path : c.opened) opened.push_back({"open", "open", fill(path, log, missing)});
    EXPECT_EQ(r.events, opened);
}

INSTANTIATE_TEST_SUITE_P(Cases, Launch, ::testing::ValuesIn(kLaunchCases),
                         [](const auto& param) { return std::string(param.param.name); });

// C17 with its boxes: "No Java Installation Found" shows in quiet mode too,
// and the launch gives 2 only with -passExitCode.
TEST(LaunchWithoutJava, BoxAlsoInQuietMode) {
    test::ProbeDir dir;
    dir.config("mainclass " + test::kProbeClass + "\n");
    const Boxes noJava = {{"error", "Error!", "No Java Installation Found"}};
    for (const auto& [options, code] : {std::pair<Texts, int>{{}, 0}, {{"-q"}, 0}, {{"-q", "-passExitCode"}, 2}}) {
        const ProgramRun r = dir.run(options);
        EXPECT_EQ(r.exitCode, code);
        EXPECT_EQ(r.boxes, noJava);
    }
}

// C16: without keepalive the launcher waits 3 seconds and leaves the
// application running.
TEST(LaunchKeepAlive, DefaultWaitLeavesTheApplicationRunning) {
    test::ProbeDir dir;
    dir.script({"sleep 600000 exit 0"});
    dir.config(dir.defaultWaitChildConfig());
    ProgramRun r = dir.run({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_GE(r.seconds, 2.9);
    // The probe may report only after the launcher stopped waiting for it.
    ASSERT_TRUE(r.awaitOutput("probe end 1")) << r.out;
    const auto runs = test::parseProbeOutput(r.out);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_GT(runs[0].pid, 0);
    // The launcher has ended; the application, which sleeps for minutes, runs on.
    EXPECT_EQ(::kill(static_cast<pid_t>(runs[0].pid), 0), 0);
    ::kill(static_cast<pid_t>(runs[0].pid), SIGKILL);  // the probe this test started
}

// A stop signal sent to the launcher alone reaches the application, and the
// launcher ends with the application's result (-passExitCode) or as the
// signal would have ended it.
TEST(LaunchSignals, StopTheApplicationToo) {
    struct Case {
        int signal;
        Texts options;
        int exitCode;
    };
    const Case cases[] = {
        {SIGTERM, {"-passExitCode"}, 42},
        {SIGTERM, {}, 128 + SIGTERM},
        {SIGINT, {"-passExitCode"}, 42},
        {SIGHUP, {}, 128 + SIGHUP},
    };
    for (const auto& c : cases) {
        test::ProbeDir dir;
        // The probe ends with 42 when a signal stops its JVM, and otherwise
        // sleeps for minutes.
        dir.script({"onterm 42 sleep 600000 return"});
        dir.config(dir.childConfig());
        test::LauncherProcess launcher("lumbrix", c.options, dir.dir().path(), {});
        std::string out;
        ASSERT_TRUE(test::waitUntil([&] {
            out = launcher.output();
            return out.find("probe end 1") != std::string::npos;
        })) << out;
        const auto runs = test::parseProbeOutput(out);
        ASSERT_EQ(runs.size(), 1u);
        const auto probe = static_cast<pid_t>(runs[0].pid);
        ASSERT_EQ(::kill(launcher.pid(), c.signal), 0);
        const ProgramRun r = launcher.finish();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.signal << r.err;
        EXPECT_TRUE(r.boxes.empty());
        // The launcher waited for the application's end and collected it.
        const bool gone = ::kill(probe, 0) != 0 && errno == ESRCH;
        EXPECT_TRUE(gone) << c.signal;
        if (!gone) ::kill(probe, SIGKILL);  // the probe this test started
    }
}

// A signal the launcher was started ignoring (SIGHUP under nohup, SIGINT in a
// script's background job) stays ignored in the application, as in a JVM
// started directly: a signal to the whole process group leaves it running,
// and the stop signals the launcher handles still reach it. Started without
// that, the application has the default handling and ends on the signal.
// Both launch modes.
TEST(LaunchSignals, IgnoredAtTheStartStayIgnoredInTheApplication) {
    struct Case {
        const char* name;
        bool inProcess;
        std::vector<int> ignored;
        int groupSignal;  // sent to the launcher's process group
        int exitCode;
    };
    const Case cases[] = {
        {"nohup", false, {SIGHUP}, SIGHUP, 128 + SIGTERM},
        {"SIGINT ignored", false, {SIGINT}, SIGINT, 128 + SIGTERM},
        {"plain, SIGHUP", false, {}, SIGHUP, 128 + SIGHUP},
        {"plain, SIGINT", false, {}, SIGINT, 128 + SIGINT},
        {"in process, nohup", true, {SIGHUP}, SIGHUP, 128 + SIGTERM},
        {"in process, plain", true, {}, SIGHUP, 128 + SIGHUP},
    };
    for (const auto& c : cases) {
        test::ProbeDir dir;
        dir.script({"sleep 600000 return"});
        dir.config(c.inProcess ? dir.inProcessConfig() : dir.childConfig());
        test::LauncherProcess launcher("lumbrix", {"-passExitCode"}, dir.dir().path(),
                                       c.inProcess ? test::kInProcessEnv : std::map<std::string, std::string>{},
                                       {false, c.ignored});
        std::string out;
        ASSERT_TRUE(test::waitUntil([&] {
            out = launcher.output();
            return out.find("probe end 1") != std::string::npos;
        })) << c.name << out;
        const auto runs = test::parseProbeOutput(out);
        ASSERT_EQ(runs.size(), 1u) << c.name;
        std::vector<int> ignored;
        for (int signal : runs[0].ignoredSignals) {
            if (signal == SIGHUP || signal == SIGINT || signal == SIGTERM) ignored.push_back(signal);
        }
        EXPECT_EQ(ignored, c.ignored) << c.name;
        ASSERT_EQ(::kill(-launcher.pid(), c.groupSignal), 0);
        // The JVM handles its pending signals lowest number first: had the
        // first one not been ignored, it would end the application.
        if (!c.ignored.empty()) {
            ASSERT_EQ(::kill(c.inProcess ? -launcher.pid() : launcher.pid(), SIGTERM), 0);
        }
        const ProgramRun r = launcher.finish();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << r.err;
        EXPECT_TRUE(r.boxes.empty()) << c.name;
        const auto probe = static_cast<pid_t>(runs[0].pid);
        const bool gone = ::kill(probe, 0) != 0 && errno == ESRCH;
        EXPECT_TRUE(gone) << c.name;
        if (!gone) ::kill(probe, SIGKILL);  // the probe this test started
    }
}

// The rule behind the "Error launching Class" box, with given run times: an
// application that ends with an error within three seconds gets it, a later
// one does not; a known log gets the question instead, at any time.
TEST(LaunchReport, QuickEnds) {
    test::BoxRecorder recorder;
    LauncherState state;
    processConfigLine(state, "mainclass M");
    processConfigLine(state, "javapath java");
    reportUnexpectedEnd(state, 3, 2.99);
    reportUnexpectedEnd(state, 3, 3.0);
    reportUnexpectedEnd(state, 3, 30.0);
    state.logFileLocation = "app.log";
    reportUnexpectedEnd(state, 4, 0.5);
    EXPECT_EQ(recorder.boxes(),
              (Boxes{{"error", "Error", "Error launching Class M\n with Java java.\nError=3"},
                     {"yesno-error", "Unexpected Close",
                      "Application has closed in an unexpected way. Would you like to view the log file?\n\nLog "
                      "file location:app.log\n\nJava returned the following error code: 4"}}));
}

// Prepends and appends around an include give the class path written out
// here, in both runs of a launcher restart, which reads them again.
TEST(LaunchClassPath, PrependsAndAppendsAcrossARestart) {
    test::ProbeDir dir;
    dir.script({"exit 998", "exit 0"});
    test::writeFile(dir / "inner.config", "prependjar /opt/q.jar\naddpath /opt/r\n");
    dir.config(dir.childConfig("prependpath /opt/p\ninclude " + (dir / "inner.config") + "\naddjar /opt/s.jar\n"));
    const ProgramRun r = dir.run({});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto runs = test::parseProbeOutput(r.out);
    ASSERT_EQ(runs.size(), 2u) << r.out;
    EXPECT_EQ(test::configurationReads(runs), 2);
    for (const auto& run : runs) EXPECT_EQ(run.classPath, "/opt/q.jar:/opt/p:" + test::kProbeJar + ":/opt/r:/opt/s.jar");
}

// C15: one log holds the launcher's and the application's output of both
// runs of a launcher restart.
TEST(LaunchLog, OneLogHoldsBothRuns) {
    test::ProbeDir dir;
    dir.script({"exit 998", "exit 0"});
    dir.config(dir.childConfig());
    const ProgramRun r = dir.run({"-log", "named.log"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    const std::string log = test::readFile(dir / "named.log");
    const auto runs = test::parseProbeOutput(log);
    ASSERT_EQ(runs.size(), 2u) << log;
    EXPECT_EQ(test::configurationReads(runs), 2);
    std::size_t commandLines = 0;
    for (std::size_t pos = 0; (pos = log.find("#Command line=\n", pos)) != std::string::npos; ++pos) ++commandLines;
    EXPECT_EQ(commandLines, 2u);
    // The application's standard error is in the log too, after its report.
    EXPECT_LT(log.find("probe end 1"), log.find("probe stderr 1"));
    EXPECT_LT(log.find("probe stderr 1"), log.find("probe run 2"));
    EXPECT_NE(log.find("probe stderr 2"), std::string::npos);
}

// -log without a name: <temp>/<base>-<pid>.log holds the launcher's and the
// child's output; setenv and workingDir reach the child.
TEST(LaunchLog, MadeUpNameAndTheChildsSettings) {
    test::ProbeDir dir;
    test::TempDir tmp;
    fs::create_directory(dir / "work dir");
    dir.script({"exit 0"});
    // A working directory with a blank, from the environment (which puts it in
    // double quotes).
    dir.config(dir.childConfig("setenv LX_GREETING=hello $LX_WHO\nworkingDir $LX_WORK\n"));
    const ProgramRun r =
        dir.run({"-log"}, {{"TMPDIR", tmp.path().string()}, {"LX_WHO", "world"}, {"LX_WORK", dir / "work dir"}});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    const std::string log = test::readFile(tmp / ("lumbrix-" + std::to_string(r.pid) + ".log"));
    EXPECT_NE(log.find("#Command line=\n"), std::string::npos) << log;
    const auto runs = test::parseProbeOutput(log);
    ASSERT_EQ(runs.size(), 1u) << log;
    EXPECT_EQ(runs[0].env.at("LX_GREETING"), "hello world");
    EXPECT_EQ(runs[0].cwd, dir / "work dir");
    EXPECT_NE(log.find("probe stderr 1"), std::string::npos);
}

// The console: opened (and titled) for the application; not opened by the
// launcher when the Java executable is a javaw.
TEST(LaunchConsole, OpenedAndTitled) {
    test::ProbeDir dir;
    fs::create_directory(dir / "bin");
    fs::create_symlink(test::kJava, dir / "bin/javaw");
    dir.script({"exit 0"});
    struct Case {
        std::string config;
        Boxes events;
    };
    const Case cases[] = {
        {"showConsole true\nconsoleTitle Probe Title\n",
         {{"console", "open", ""}, {"console", "title", "Probe Title"}}},
        {"showConsole true\n", {{"console", "open", ""}}},
        {"consoleTitle Probe Title\n", {}},
        {"showConsole true\nconsoleTitle T\njavapath " + (dir / "bin/javaw") + "\n", {{"console", "title", "T"}}},
    };
    for (const auto& c : cases) {
        dir.config(dir.childConfig(c.config));
        const ProgramRun r = dir.run({});
        EXPECT_EQ(r.exitCode, 0) << c.config;
        EXPECT_EQ(r.events, c.events) << c.config;
        EXPECT_EQ(test::parseProbeOutput(r.out).size(), 1u) << c.config;
    }
}

}  // namespace
}  // namespace lumbrix
