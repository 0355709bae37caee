// The configuration language: lines, directives, variables and includes.
#include "lumbrix/config.h"

#include "lumbrix/command_line.h"
#include "lumbrix/text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace lumbrix {
namespace {

using test::EnvVar;
using test::TempDir;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using Texts = std::vector<std::string>;

// Lines go to processConfigLine in order, so each line sees what earlier lines defined.
void readLines(LauncherState& state, const Texts& lines) {
    for (const auto& line : lines) processConfigLine(state, line);
}

TEST(SubstituteVars, PairsOfPercentSigns) {
    LauncherState state;
    state.configVars["foo"] = "bar";
    state.configVars["empty"] = "";
    state.configVars["loop"] = "%loop%";
    struct Case {
        const char* text;
        const char* expected;
    };
    // By these cases, %% gives one %, a known name is replaced, an unknown or unclosed reference
    // stays as written, and a substituted value is not scanned again.
    const Case cases[] = {
        {"-Dfoobar=%foo%", "-Dfoobar=bar"},
        {"-Dfoobar=%foobar%", "-Dfoobar=%foobar%"},
        {"-Dfoobar=%%foo%%", "-Dfoobar=%foo%"},
        {"-Dfoobar=%foo", "-Dfoobar=%foo"},
        {"-Dfoobar=test%foo%test", "-Dfoobar=testbartest"},
        {"%foo%%foo%", "barbar"},
        {"%x%foo%", "%x%foo%"},  // the closing "%" of an unknown name opens no pair
        {"%x%%foo%", "%x%bar"},
        {"a%empty%b", "ab"},
        {"%loop%", "%loop%"},  // a value is not scanned again
        {"100%", "100%"},
        {"%%%", "%%"},
    };
    for (const auto& c : cases) EXPECT_EQ(substituteVars(state, c.text), c.expected) << c.text;
}

TEST(ConfigVariables, DefinitionsAndTheirMessages) {
    LauncherState state;
    CaptureStdout();
    // Values are substituted when defined, so a keeps 1 after b changes. A later definition
    // replaces an earlier one, only the first "=" splits, a line without "=" is reported, and a
    // name holding % is stored but reported.
    readLines(state, {"var b=1", "var a=%b%", "var b=2", "var x", "var 50%=half", "var e=", "var k=v=w"});
    EXPECT_EQ(GetCapturedStdout(),
              "Attempted to parse invalid var line: x\n"
              "Defined unusable variable name: 50%\n");
    const std::map<std::string, std::string> expected = {
        {"a", "1"}, {"b", "2"}, {"50%", "half"}, {"e", ""}, {"k", "v=w"}};
    EXPECT_EQ(state.configVars, expected);
}

TEST(ConfigVariables, DebugModeShowsSubstitutionsAndBadDefinitions) {
    test::BoxRecorder recorder;
    LauncherState state;
    state.debugMode = 1;
    CaptureStdout();
    readLines(state, {"var foo=bar", "appname %foo%", "var x", "var 5%=y"});
    GetCapturedStdout();
    // In debug mode, substitutions and bad definitions show as boxes, and these captions and texts
    // must match exactly.
    const std::vector<test::Box> expected = {
        {"plain", "Substituted variables", "%foo%\nto\nbar"},
        {"error", "Attempted to parse var without =", "x"},
        {"error", "Defined unusuable variable name", "5%"},
    };
    EXPECT_EQ(recorder.boxes(), expected);
}

// One parameterised case: a name used for the test's name, the configuration lines, and a check
// run on the resulting state.
struct DirectiveCase {
    const char* name;
    Texts lines;
    std::function<void(const LauncherState&)> check;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const DirectiveCase& c, std::ostream* out) { *out << c.name; }

class Directives : public ::testing::TestWithParam<DirectiveCase> {};

// Every case starts with "base" on the class path; LX_BLANK holds a blank so that quoting on
// expansion shows.
TEST_P(Directives, Apply) {
    EnvVar home("LX_HOME", "/home/me");
    EnvVar blank("LX_BLANK", "/my dir");
    LauncherState state;
    state.classPath = {"base"};
    readLines(state, GetParam().lines);
    GetParam().check(state);
}

const DirectiveCase kDirectiveCases[] = {
    {"VmparamByPrefix", {"vmparameter -Dx=1", "vmparam -Dy=$LX_BLANK"},
     [](const LauncherState& s) {
         EXPECT_EQ(s.vmParamNames, (Texts{"-Dx", "-Dy"}));
         // An expanded environment value with a blank is put in quotes.
         EXPECT_EQ(s.vmParamValues.at("-Dy"), "\"/my dir\"");
     }},
    {"Javapath", {"javapath $LX_BLANK/bin/java"},
     [](const LauncherState& s) { EXPECT_EQ(s.javapath, "\"/my dir/bin/java\""); }},
    {"ClassPathOrder",
     {"addpath classes", "addjar $LX_HOME/x.jar", "addjars lib", "prependpath first", "prependjar j.jar",
      "prependjars $LX_HOME/pre"},
     [](const LauncherState& s) {
         EXPECT_EQ(assembledClassPath(s),
                   (Texts{"/home/me/pre/*", "j.jar", "first", "base", "classes", "/home/me/x.jar", "lib/*"}));
     }},
    {"SingleValues",
     {"mainclass $LX_HOME.Main", "appname My App", "consoleTitle $LX_BLANK", "workingDir $LX_HOME\\work",
      "outputFile out.txt", "javalib $LX_HOME/libjvm.so"},
     [](const LauncherState& s) {
         EXPECT_EQ(s.mainclass, "$LX_HOME.Main");  // the name runs to the end: no such variable
         EXPECT_EQ(s.appname, "My App");
         EXPECT_EQ(s.consoleTitle, "\"/my dir\"");
         // The backslash from the line becomes a forward slash after expansion.
         EXPECT_EQ(s.workingDir, "/home/me/work");
         EXPECT_EQ(s.outputFile, "out.txt");
         EXPECT_EQ(s.javalib, "/home/me/libjvm.so");
     }},
    {"LaterValuesWin", {"mainclass a.A", "mainclass b.B"},
     [](const LauncherState& s) { EXPECT_EQ(s.mainclass, "b.B"); }},
    {"TwoBlanksKeepALeadingBlank", {"mainclass  a.B"}, [](const LauncherState& s) { EXPECT_EQ(s.mainclass, " a.B"); }},
    {"ArgumentsAreNotExpanded", {"var v=x", "argument %v% $LX_HOME", "argument two"},
     [](const LauncherState& s) { EXPECT_EQ(s.appArgs, (Texts{"x $LX_HOME", "two"})); }},
    {"ShowConsoleAndCmdLine", {"showConsole True", "showCmdLine FALSE"},
     [](const LauncherState& s) {
         EXPECT_TRUE(s.showConsole);
         EXPECT_FALSE(s.showCmdLine);
     }},
    {"ShowConsoleNeedsExactlyTrue", {"showConsole true ", "showCmdLine yes"},
     [](const LauncherState& s) {
         // "true" with a trailing blank and "yes" both fail to turn the settings on, though the
         // word is matched in any letter case.
         EXPECT_FALSE(s.showConsole);
         EXPECT_FALSE(s.showCmdLine);
     }},
    {"KeepaliveTrue", {"keepalive TRUE"}, [](const LauncherState& s) { EXPECT_TRUE(s.keepalive); }},
    {"KeepaliveWithoutBlankIsIgnored", {"keepalive true", "keepalive"},
     [](const LauncherState& s) { EXPECT_TRUE(s.keepalive); }},
    {"PercentRam", {"percentRam 50"}, [](const LauncherState& s) { EXPECT_EQ(s.percentRam, 50); }},
    {"PercentRamNotANumber", {"percentRam 40", "percentRam half", "percentRam 99999999999"},
     [](const LauncherState& s) { EXPECT_EQ(s.percentRam, 40); }},
    {"IgnoredLines",
     {"#vmparam -Da", "/vmparam -Db", " vmparam -Dc", "vmparam", "unknown -Dd", "VMPARAM -De", "mainclass"},
     [](const LauncherState& s) {
         // Comment lines starting with # or /, a leading blank, a directive without its argument
         // and an unknown or upper-case directive all leave the state unchanged.
         EXPECT_TRUE(s.vmParamNames.empty());
         EXPECT_FALSE(s.mainclass);
     }},
    {"ExtendAndRemoveParameters",
     {"vmparam -Dlib.path=a.jar", "addToPath lib.path b.jar", "prependToPath lib.path c.jar", "vmparam -Dgone=1",
      "vmparam -Dgone.too", "rmvmparam -Dgone*"},
     [](const LauncherState& s) {
         // The * pattern removes both -Dgone parameters, and the path was extended at both ends.
         EXPECT_EQ(s.vmParamNames, Texts{"-Dlib.path"});
         EXPECT_EQ(renderVmParam(s, "-Dlib.path"), "-Dlib.path=c.jar:a.jar:b.jar");
     }},
};

// Names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Config, Directives, ::testing::ValuesIn(kDirectiveCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ConfigKeepalive, SecondsBecomeMillisecondsAndArePrinted) {
    struct Case {
        const char* line;
        std::int32_t millis;
        const char* printed;
    };
    // Seconds are read strtol-style, so "+7x" gives 7. No number or a negative one keeps the
    // default 3000. 2147484 * 1000 = 2147484000 exceeds INT32_MAX, while 2147483000 still fits.
    const Case cases[] = {
        {"keepalive false 30", 30000, "30000\n"},
        {"keepalive False +7x", 7000, "7000\n"},
        {"keepalive false", 3000, ""},
        {"keepalive false abc", 3000, ""},
        {"keepalive false -5", 3000, ""},
        {"keepalive false 2147484", 3000, ""},  // would not fit in milliseconds
        {"keepalive false 2147483", 2147483000, "2147483000\n"},
    };
    for (const auto& c : cases) {
        LauncherState state;
        state.keepalive = true;
        CaptureStdout();
        processConfigLine(state, c.line);
        EXPECT_EQ(GetCapturedStdout(), c.printed) << c.line;
        EXPECT_EQ(state.keepaliveMillis, c.millis) << c.line;
        EXPECT_FALSE(state.keepalive) << c.line;
    }
}

// A wait that is negative or does not fit in milliseconds is refused (the
// value stays); debug mode says so.
TEST(ConfigKeepalive, DebugModeShowsARefusedWait) {
    test::BoxRecorder recorder;
    LauncherState state;
    state.debugMode = 1;
    processConfigLine(state, "keepalive false -5");
    processConfigLine(state, "keepalive false 2147484");
    processConfigLine(state, "keepalive false abc");  // no number: passed over as before
    // The refusal box names the directive's arguments and the value that stays.
    const auto box = [](const std::string& arg) {
        return test::Box{"error", "Keepalive Refused",
                         "keepalive " + arg + "\nThe wait must be from 0 to 2147483 seconds; it stays 3000 milliseconds."};
    };
    EXPECT_EQ(recorder.boxes(), (std::vector<test::Box>{box("false -5"), box("false 2147484")}));
    EXPECT_EQ(state.keepaliveMillis, 3000);
}

TEST(ConfigSetenv, SetsTheExpandedValue) {
    EnvVar home("LX_HOME", "C:\\Users\\me");
    EnvVar target("LX_SET", std::nullopt);
    test::BoxRecorder recorder;
    LauncherState state;
    // The value is expanded with its backslashes turned to slashes, and a setenv without "=" sets
    // nothing.
    readLines(state, {"setenv LX_SET=$LX_HOME\\data", "setenv LX_NOTHING"});
    EXPECT_STREQ(std::getenv("LX_SET"), "C:/Users/me/data");
    EXPECT_EQ(std::getenv("LX_NOTHING"), nullptr);
    EXPECT_TRUE(recorder.boxes().empty());
    state.debugMode = 1;
    processConfigLine(state, "setenv LX_SET=plain");
    // Only debug mode shows a box, captioned with the variable's name.
    EXPECT_EQ(recorder.boxes(), (std::vector<test::Box>{{"plain", "LX_SET", "plain"}}));
}

class ConfigFiles : public ::testing::Test {
protected:
    // Writes the file into the temporary directory and returns its full path.
    std::string file(const std::string& name, const std::string& text) {
        test::writeFile(dir_ / name, text);
        return dir_ / name;
    }
    TempDir dir_;
    LauncherState state_;
};

// Prepends and appends in any mix, across includes: the class path of the
// command line, written out by hand. An include stands where it is read: its
// prepends go in front of everything read before it, its appends after.
TEST_F(ConfigFiles, ClassPathOfPrependsAndAppends) {
    struct Case {
        const char* main;
        const char* inner;
        const char* classPath;
    };
    // For the second case: addjar a.jar, prependjar b.jar, addpath c and prependpath d give
    // d:b.jar:a.jar:c. An inner file included twice adds its entries twice. A blank in one entry
    // quotes the whole class path.
    const Case cases[] = {
        {"prependjar a.jar\n", "", "a.jar"},
        {"addjar a.jar\nprependjar b.jar\naddpath c\nprependpath d\n", "", "d:b.jar:a.jar:c"},
        {"prependjar a.jar\nprependjar b.jar\nprependpath c\n", "", "c:b.jar:a.jar"},
        {"addpath a\ninclude INNER\nprependjar z.jar\n", "prependjar b.jar\naddjar c.jar\n",
         "z.jar:b.jar:a:c.jar"},
        {"prependpath p1\ninclude INNER\naddpath a2\ninclude INNER\n", "prependjar q.jar\naddjar r.jar\n",
         "q.jar:q.jar:p1:r.jar:a2:r.jar"},
        {"addjar \"my dir/a.jar\"\nprependpath b\n", "", "\"b:my dir/a.jar\""},
    };
    const std::string inner = dir_ / "inner.config";
    for (const auto& c : cases) {
        std::string main = std::string("javapath java\nmainclass M\n") + c.main;
        // Replaces every INNER placeholder with the inner file's path; 5 is the placeholder's
        // length.
        for (std::size_t at; (at = main.find("INNER")) != std::string::npos;) main.replace(at, 5, inner);
        file("inner.config", c.inner);
        LauncherState state;
        readConfigFile(state, file("main.config", main));
        EXPECT_EQ(buildCommandLine(state), std::string("java -classpath ") + c.classPath + " M") << c.main;
    }
}

TEST_F(ConfigFiles, IncludesTakeEffectWhereTheyStand) {
    file("inner.config", "mainclass inner.Main\nvmparam -Dinner\n");
    // CR LF line ends, an empty line and a last line without a line end are all read.
    const auto main = file("main.config", "vmparam -Dfirst\r\ninclude " + (dir_ / "inner.config") +
                                              "\r\n\r\nvmparam -Dlast\r\nappname no line end");
    readConfigFile(state_, main);
    EXPECT_EQ(state_.vmParamNames, (Texts{"-Dfirst", "-Dinner", "-Dlast"}));
    EXPECT_EQ(state_.mainclass, "inner.Main");
    EXPECT_EQ(state_.appname, "no line end");
    // The chain is empty again once reading ends.
    EXPECT_TRUE(state_.includeChain.empty());
}

TEST_F(ConfigFiles, AFileAlreadyInTheIncludeChainIsSkipped) {
    const auto a = dir_ / "a.config";
    const auto b = dir_ / "b.config";
    // While a is being read, b's include of a and a's include of itself are skipped. Reached
    // through the symbolic link, a counts as the same file.
    file("a.config", "vmparam -Da\ninclude " + b + "\ninclude " + a + "\n");
    file("b.config", "vmparam -Db\ninclude " + a + "\n");
    std::filesystem::create_symlink(a, dir_ / "link.config");
    file("c.config", "include " + (dir_ / "link.config") + "\ninclude " + b + "\n");
    readConfigFile(state_, a);
    EXPECT_EQ(state_.vmParamNames, (Texts{"-Da", "-Db"}));
    state_.vmParamNames.clear();
    readConfigFile(state_, dir_ / "c.config");  // a and b again, one after the other
    // Through c, a skips its includes of b and itself, since both are in the chain. Once a is
    // done, b may include a again, giving -Da -Db -Db -Da.
    EXPECT_EQ(state_.vmParamNames, (Texts{"-Da", "-Db", "-Db", "-Da"}));
}

TEST_F(ConfigFiles, UnreadableFilesConfigureNothing) {
    test::BoxRecorder recorder;
    readConfigFile(state_, dir_ / "missing.config");
    readConfigFile(state_, dir_.path().string());
    // Missing files, a directory and /dev/zero configure nothing and show no box; the lines after
    // such includes still apply.
    file("main.config", "include /dev/zero\ninclude " + dir_.path().string() + "\nmainclass m.M\n");
    readConfigFile(state_, dir_ / "main.config");
    EXPECT_EQ(state_.mainclass, "m.M");
    EXPECT_TRUE(recorder.boxes().empty());
}

TEST_F(ConfigFiles, MainConfigurationPath) {
    struct Case {
        std::optional<std::string> configFile;
        std::string program;
        std::string directory;
        std::string expectedPath;
    };
    // A lower-case .exe is replaced by .config, an upper-case .EXE gets .config appended, a bare
    // program name uses the given directory, and a -c path is used as given.
    const Case cases[] = {
        {std::nullopt, "/opt/app/MyApp.exe", "/opt/app", "/opt/app/MyApp.config"},
        {std::nullopt, "/opt/app/MyApp.EXE", "/opt/app", "/opt/app/MyApp.EXE.config"},
        {std::nullopt, "lumbrix", "/work", "/work/lumbrix.config"},
        {std::nullopt, "/lumbrix", "/", "/lumbrix.config"},
        {std::string("rel/my.cfg"), "/opt/app/lumbrix", "/opt/app", "rel/my.cfg"},
    };
    for (const auto& c : cases) {
        LauncherState state;
        state.configFile = c.configFile;
        state.vmParamNames = {"-Dfrom.command.line"};
        EXPECT_EQ(loadMainConfig(state, c.program, c.directory), 0);
        EXPECT_EQ(state.vmParamNames, (Texts{"-Dfrom.command.line", "-Dexe.mainConfig"}));
        EXPECT_EQ(state.vmParamValues["-Dexe.mainConfig"], "\"" + c.expectedPath + "\"") << c.program;
    }
}

TEST_F(ConfigFiles, NoPathCanBeFormedFromAnEmptyDashC) {
    test::BoxRecorder recorder;
    for (bool quiet : {false, true}) {
        LauncherState state;
        state.configFile = "";
        state.quietMode = quiet;
        CaptureStdout();
        // Both runs return 1 and print the message, but over the two runs only one box appears, so
        // only one of the two modes shows it.
        EXPECT_EQ(loadMainConfig(state, "/opt/lumbrix", "/opt"), 1);
        EXPECT_EQ(GetCapturedStdout(), "no Application config file\n");
        EXPECT_TRUE(state.vmParamNames.empty());
    }
    EXPECT_EQ(recorder.boxes(), (std::vector<test::Box>{{"plain", "Error", "No Application config file"}}));
}

// A chain of files, each including the next `times` times; the last one
// defines the main class. Returns the first file.
std::string includeChain(const TempDir& dir, std::size_t files, int times) {
    // File i holds one vmparam and includes file i+1 `times` times; files are named by their
    // index.
    for (std::size_t i = 0; i < files; ++i) {
        std::string text = "vmparam -Dlevel" + std::to_string(i) + "\n";
        for (int n = 0; n < times && i + 1 < files; ++n) text += "include " + (dir / std::to_string(i + 1)) + "\n";
        if (i + 1 == files) text += "mainclass deep.Main\n";
        test::writeFile(dir / std::to_string(i), text);
    }
    return dir / "0";
}

// Returns the refusal's text when ConfigurationRefused is thrown, none when the action returns,
// and lets other exceptions through.
template <typename Action>
std::optional<std::string> refusalOf(Action action) {
    try {
        action();
    } catch (const ConfigurationRefused& refused) {
        return refused.text;
    }
    return std::nullopt;
}

TEST_F(ConfigFiles, IncludesNestAtMost64Deep) {
    // A chain exactly kMaxIncludeDepth deep is read whole, one vmparam per file.
    readConfigFile(state_, includeChain(dir_, kMaxIncludeDepth, 1));
    EXPECT_EQ(state_.mainclass, "deep.Main");
    EXPECT_EQ(state_.vmParamNames.size(), kMaxIncludeDepth);

    LauncherState state;
    const auto refusal = refusalOf([&] { readConfigFile(state, includeChain(dir_, 5000, 1)); });
    // File 0 is read at depth 1, so file 64 would be at depth 65; the chain is emptied even after
    // a refusal.
    EXPECT_EQ(refusal, "Includes nest deeper than 64 levels: " + (dir_ / "64") + " would be read at depth 65.");
    EXPECT_TRUE(state.includeChain.empty());
}

TEST_F(ConfigFiles, IncludesReadAtMost1000Files) {
    // Each file includes the next one twice: 2 + 4 + ... + 256 = 510 reads.
    readConfigFile(state_, includeChain(dir_, 9, 2));
    // Only included reads are counted: files 1 to 8 are read 2, 4, ..., 256 times.
    EXPECT_EQ(state_.includeReads, 510u);
    EXPECT_EQ(state_.mainclass, "deep.Main");

    // One level more needs 1022 reads; a chain of 30 levels would need 2^31.
    for (std::size_t files : {10, 31}) {
        TempDir dir;
        LauncherState state;
        const auto refusal = refusalOf([&] { readConfigFile(state, includeChain(dir, files, 2)); });
        ASSERT_TRUE(refusal) << files;
        EXPECT_EQ(refusal->rfind("The configuration includes more than 1000 files: " + dir.path().string(), 0), 0u)
            << *refusal;
        // The refusal comes at the 1001st read, whatever the chain length.
        EXPECT_EQ(state.includeReads, 1001u);
    }
}

// A line holds at most 64 KiB (its line end not counted); a longer one is
// refused before it takes effect, and the lines before it stand.
TEST_F(ConfigFiles, ALineHoldsAtMost64KiB) {
    const std::string head = "vmparam -Dfirst\n";
    // "vmparam -Dp=" is 12 bytes, so the line has exactly `bytes` bytes.
    const auto line = [](std::size_t bytes) { return "vmparam -Dp=" + std::string(bytes - 12, 'v'); };
    struct Case {
        const char* name;
        std::string text;
        bool refused;
    };
    // A CR just before the LF is not counted, but a second CR is content, making 65537 bytes; a
    // last line without a line end has the same limit.
    const Case cases[] = {
        {"65536", head + line(65536) + "\n", false},
        {"65536 CR LF", head + line(65536) + "\r\n", false},
        {"65536 at the end", head + line(65536), false},
        {"65537", head + line(65537) + "\nvmparam -Dafter\n", true},
        {"65536 and a CR in it", head + line(65536) + "\r\r\n", true},
        {"65537 at the end", head + line(65537), true},
    };
    for (const auto& c : cases) {
        LauncherState state;
        const auto path = file("main.config", c.text);
        const auto refusal = refusalOf([&] { readConfigFile(state, path); });
        if (c.refused) {
            EXPECT_EQ(refusal, "Line 2 of " + path + " is longer than 65536 bytes.") << c.name;
            EXPECT_EQ(state.vmParamNames, (Texts{"-Dfirst"})) << c.name;
        } else {
            EXPECT_EQ(refusal, std::nullopt) << c.name;
            EXPECT_EQ(state.vmParamValues["-Dp"].size(), 65536u - 12) << c.name;
        }
        EXPECT_TRUE(state.includeChain.empty()) << c.name;
    }
}

// A configuration holds at most 16 MiB with its includes. An include that
// would take it further is refused before any of its lines takes effect,
// naming the line where the limit falls.
TEST_F(ConfigFiles, AConfigurationHoldsAtMost16MiBWithItsIncludes) {
    const std::string includeLine = "include " + (dir_ / "more.config") + "\n";
    const auto main = file("main.config", "vmparam -Dmain\n" + includeLine);
    // main.config takes 15 bytes for its first line plus the include line; more.config may fill
    // exactly the rest.
    const std::uint64_t left = platform::kMaxLoadBytes - (15 + includeLine.size());
    // Comment lines of 1 KiB, then a directive filling up to `left`.
    const auto more = [&](std::uint64_t bytes) {
        std::string text = "vmparam -Dmore\n";
        const std::string comment = "#" + std::string(1022, 'c') + "\n";
        while (text.size() + comment.size() + 1024 < bytes) text += comment;
        return text + "vmparam -Dlast=" + std::string(bytes - text.size() - 16, 'z') + "\n";
    };
    const std::string exact = more(left);
    ASSERT_EQ(exact.size(), left);
    file("more.config", exact);
    readConfigFile(state_, main);
    EXPECT_EQ(state_.vmParamNames, (Texts{"-Dmain", "-Dmore", "-Dlast"}));
    EXPECT_EQ(state_.configLoad.used, platform::kMaxLoadBytes);

    const std::string over = more(left + 1);
    file("more.config", over);
    LauncherState state;
    const auto refusal = refusalOf([&] { readConfigFile(state, main); });
    // Only the final line's last byte crosses the limit, so the refusal names the last line.
    const auto lines = static_cast<std::size_t>(std::count(over.begin(), over.end(), '\n'));
    EXPECT_EQ(refusal, "At line " + std::to_string(lines) + " of " + (dir_ / "more.config") +
                           " the configuration with its includes grows past 16777216 bytes.");
    // Nothing from more.config took effect.
    EXPECT_EQ(state.vmParamNames, (Texts{"-Dmain"}));
    EXPECT_TRUE(state.includeChain.empty());
}

TEST(SubstituteVars, ValuesGrowAtMostToOneMebibyte) {
    LauncherState state;
    // a0 holds 1020 bytes and each step doubles it: a10 has 1020 * 1024 = 1044480 bytes, under
    // 1048576, and a11 would have 2088960.
    processConfigLine(state, "var a0=" + std::string(1020, 'x'));
    // The line of a10 is just under 1 MiB; a11's would be twice that.
    for (int i = 1; i <= 10; ++i) {
        const std::string previous = "%a" + std::to_string(i - 1) + "%";
        processConfigLine(state, "var a" + std::to_string(i) + "=" + previous + previous);
    }
    EXPECT_EQ(state.configVars["a10"].size(), 1020u * 1024);
    const auto refusal = refusalOf([&] { processConfigLine(state, "var a11=%a10%%a10%"); });
    EXPECT_EQ(refusal, "The value of variable a10 grows past 1048576 bytes where it is used:\na11=%a10%%a10%");
    EXPECT_EQ(state.configVars.count("a11"), 0u);
    // A reference replaced by a value no longer than itself never refuses,
    // whatever the length of the text.
    state.configVars["s"] = "z";
    // Replacing "%s%" with "z" shrinks the text, so a result one byte above kMaxTextBytes is still
    // returned.
    EXPECT_EQ(substituteVars(state, std::string(kMaxTextBytes, '-') + "%s%").size(), kMaxTextBytes + 1);
}

TEST_F(ConfigFiles, ALineEndsAtItsFirstNulByte) {
    test::BoxRecorder recorder;
    // The 44 bytes include the embedded NULs; each line ends at its NUL, and the rest up to the
    // line end is dropped.
    const auto main = file("main.config", std::string("mainclass X\0garbage\nappname A\0\nvmparam -Dok\n", 44));
    readConfigFile(state_, main);
    EXPECT_EQ(state_.mainclass, "X");
    EXPECT_EQ(state_.appname, "A");
    EXPECT_EQ(state_.vmParamNames, (Texts{"-Dok"}));
    EXPECT_TRUE(recorder.boxes().empty());
    LauncherState debug;
    debug.debugMode = 1;
    readConfigFile(debug, main);
    const auto boxes = recorder.boxes();
    const std::vector<test::Box> nulBoxes = {
        {"plain", "Line Ends At NUL Byte", "A NUL byte ends this line of " + main + ":\nmainclass X"},
        {"plain", "Line Ends At NUL Byte", "A NUL byte ends this line of " + main + ":\nappname A"},
    };
    std::vector<test::Box> found;
    for (const auto& box : boxes) {
        // Debug mode shows other boxes too, so only the NUL boxes are compared.
        if (box.caption == "Line Ends At NUL Byte") found.push_back(box);
    }
    EXPECT_EQ(found, nulBoxes);
}

TEST_F(ConfigFiles, CreateDirDirective) {
    const auto target = dir_ / "made/here";
    state_.configVars["root"] = dir_.path().string();
    // Both made and here are created, the parent being missing beforehand.
    processConfigLine(state_, "createDir %root%/made/here");
    EXPECT_TRUE(std::filesystem::is_directory(target));
}

}  // namespace
}  // namespace lumbrix
