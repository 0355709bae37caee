// The configuration language: lines, directives, variables and includes.
#include "lumbrix/config.h"

#include "lumbrix/command_line.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumbrix {
namespace {

using test::EnvVar;
using test::TempDir;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using Texts = std::vector<std::string>;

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
    const std::vector<test::Box> expected = {
        {"plain", "Substituted variables", "%foo%\nto\nbar"},
        {"error", "Attempted to parse var without =", "x"},
        {"error", "Defined unusuable variable name", "5%"},
    };
    EXPECT_EQ(recorder.boxes(), expected);
}

struct DirectiveCase {
    const char* name;
    Texts lines;
    std::function<void(const LauncherState&)> check;
};

void PrintTo(const DirectiveCase& c, std::ostream* out) { *out << c.name; }

class Directives : public ::testing::TestWithParam<DirectiveCase> {};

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
         EXPECT_EQ(s.vmParamValues.at("-Dy"), "\"/my dir\"");
     }},
    {"Javapath", {"javapath $LX_BLANK/bin/java"},
     [](const LauncherState& s) { EXPECT_EQ(s.javapath, "\"/my dir/bin/java\""); }},
    {"ClassPathOrder",
     {"addpath classes", "addjar $LX_HOME/x.jar", "addjars lib", "prependpath first", "prependjar j.jar",
      "prependjars $LX_HOME/pre"},
     [](const LauncherState& s) {
         EXPECT_EQ(s.classPath,
                   (Texts{"/home/me/pre/*", "j.jar", "first", "base", "classes", "/home/me/x.jar", "lib/*"}));
     }},
    {"SingleValues",
     {"mainclass $LX_HOME.Main", "appname My App", "consoleTitle $LX_BLANK", "workingDir $LX_HOME\\work",
      "outputFile out.txt", "javalib $LX_HOME/libjvm.so"},
     [](const LauncherState& s) {
         EXPECT_EQ(s.mainclass, "$LX_HOME.Main");  // the name runs to the end: no such variable
         EXPECT_EQ(s.appname, "My App");
         EXPECT_EQ(s.consoleTitle, "\"/my dir\"");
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
         EXPECT_TRUE(s.vmParamNames.empty());
         EXPECT_FALSE(s.mainclass);
     }},
    {"ExtendAndRemoveParameters",
     {"vmparam -Dlib.path=a.jar", "addToPath lib.path b.jar", "prependToPath lib.path c.jar", "vmparam -Dgone=1",
      "vmparam -Dgone.too", "rmvmparam -Dgone*"},
     [](const LauncherState& s) {
         EXPECT_EQ(s.vmParamNames, Texts{"-Dlib.path"});
         EXPECT_EQ(renderVmParam(s, "-Dlib.path"), "-Dlib.path=c.jar:a.jar:b.jar");
     }},
};

INSTANTIATE_TEST_SUITE_P(Config, Directives, ::testing::ValuesIn(kDirectiveCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ConfigKeepalive, SecondsBecomeMillisecondsAndArePrinted) {
    struct Case {
        const char* line;
        std::int32_t millis;
        const char* printed;
    };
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

TEST(ConfigSetenv, SetsTheExpandedValue) {
    EnvVar home("LX_HOME", "C:\\Users\\me");
    EnvVar target("LX_SET", std::nullopt);
    test::BoxRecorder recorder;
    LauncherState state;
    readLines(state, {"setenv LX_SET=$LX_HOME\\data", "setenv LX_NOTHING"});
    EXPECT_STREQ(std::getenv("LX_SET"), "C:/Users/me/data");
    EXPECT_EQ(std::getenv("LX_NOTHING"), nullptr);
    EXPECT_TRUE(recorder.boxes().empty());
    state.debugMode = 1;
    processConfigLine(state, "setenv LX_SET=plain");
    EXPECT_EQ(recorder.boxes(), (std::vector<test::Box>{{"plain", "LX_SET", "plain"}}));
}

class ConfigFiles : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::string& text) {
        test::writeFile(dir_ / name, text);
        return dir_ / name;
    }
    TempDir dir_;
    LauncherState state_;
};

TEST_F(ConfigFiles, IncludesTakeEffectWhereTheyStand) {
    file("inner.config", "mainclass inner.Main\nvmparam -Dinner\n");
    const auto main = file("main.config", "vmparam -Dfirst\r\ninclude " + (dir_ / "inner.config") +
                                              "\r\n\r\nvmparam -Dlast\r\nappname no line end");
    readConfigFile(state_, main);
    EXPECT_EQ(state_.vmParamNames, (Texts{"-Dfirst", "-Dinner", "-Dlast"}));
    EXPECT_EQ(state_.mainclass, "inner.Main");
    EXPECT_EQ(state_.appname, "no line end");
    EXPECT_TRUE(state_.includeChain.empty());
}

TEST_F(ConfigFiles, AFileAlreadyInTheIncludeChainIsSkipped) {
    const auto a = dir_ / "a.config";
    const auto b = dir_ / "b.config";
    file("a.config", "vmparam -Da\ninclude " + b + "\ninclude " + a + "\n");
    file("b.config", "vmparam -Db\ninclude " + a + "\n");
    std::filesystem::create_symlink(a, dir_ / "link.config");
    file("c.config", "include " + (dir_ / "link.config") + "\ninclude " + b + "\n");
    readConfigFile(state_, a);
    EXPECT_EQ(state_.vmParamNames, (Texts{"-Da", "-Db"}));
    state_.vmParamNames.clear();
    readConfigFile(state_, dir_ / "c.config");  // a and b again, one after the other
    EXPECT_EQ(state_.vmParamNames, (Texts{"-Da", "-Db", "-Db", "-Da"}));
}

TEST_F(ConfigFiles, UnreadableFilesConfigureNothing) {
    test::BoxRecorder recorder;
    readConfigFile(state_, dir_ / "missing.config");
    readConfigFile(state_, dir_.path().string());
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
        EXPECT_EQ(loadMainConfig(state, "/opt/lumbrix", "/opt"), 1);
        EXPECT_EQ(GetCapturedStdout(), "no Application config file\n");
        EXPECT_TRUE(state.vmParamNames.empty());
    }
    EXPECT_EQ(recorder.boxes(), (std::vector<test::Box>{{"plain", "Error", "No Application config file"}}));
}

TEST_F(ConfigFiles, CreateDirDirective) {
    const auto target = dir_ / "made/here";
    state_.configVars["root"] = dir_.path().string();
    processConfigLine(state_, "createDir %root%/made/here");
    EXPECT_TRUE(std::filesystem::is_directory(target));
}

}  // namespace
}  // namespace lumbrix
