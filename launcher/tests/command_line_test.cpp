// VM parameters, class path, heap limit and the command line.
#include "lumbrix/command_line.h"

#include "lumbrix/output_files.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace lumbrix {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// Each listed name is rendered and followed by a blank, so a name listed twice shows twice and an
// empty state gives empty text.
std::string renderAll(const LauncherState& state) {
    std::string text;
    for (const auto& name : state.vmParamNames) text += renderVmParam(state, name) + " ";
    return text;
}

TEST(VmParams, StoreAndRender) {
    struct Case {
        Texts params;
        std::string rendered;
    };
    // "-Dfoo=" renders without its "=". A repeated name is listed twice but both entries show the
    // latest value. A bare "-Da" keeps the earlier value, and only the first "=" separates the
    // name.
    const Case cases[] = {
        {{"-Xmx512m"}, "-Xmx512m "},
        {{"-Dfoo="}, "-Dfoo "},
        {{"-Da=1", "-Da=2"}, "-Da=2 -Da=2 "},
        {{"-Da=1", "-Da"}, "-Da=1 -Da=1 "},
        {{"-Dx=a=b", "-server"}, "-Dx=a=b -server "},
    };
    for (const auto& c : cases) {
        LauncherState state;
        for (const auto& p : c.params) addVmParam(state, p);
        EXPECT_EQ(renderAll(state), c.rendered);
    }
}

TEST(VmParams, LogfileNamesTheApplicationsLog) {
    test::EnvVar dir("LX_LOGS", "C:\\logs");
    LauncherState state;
    // The environment reference is expanded and its backslashes become slashes; the lower-case
    // name given next leaves logFileLocation as it is.
    addVmParam(state, "-DLOGFILE=$LX_LOGS\\app.log");
    addVmParam(state, "-Dlogfile=other");
    EXPECT_EQ(state.logFileLocation, "C:/logs/app.log");
}

TEST(VmParams, RemoveByNameOrPrefix) {
    struct Case {
        std::string pattern;
        std::string remaining;
    };
    // Starting from -Da listed twice, an exact name removes every entry of that name but not
    // longer names. A trailing * matches by prefix, an empty pattern removes nothing, and a lone *
    // removes all.
    const Case cases[] = {
        {"-Da", "-Dab=2 -Db=3 "},
        {"-Da*", "-Db=3 "},
        {"", "-Da=1 -Dab=2 -Da=1 -Db=3 "},
        {"*", ""},
        {"-Dc", "-Da=1 -Dab=2 -Da=1 -Db=3 "},
    };
    for (const auto& c : cases) {
        LauncherState state;
        for (const char* p : {"-Da=1", "-Dab=2", "-Da", "-Db=3"}) addVmParam(state, p);
        removeVmParams(state, c.pattern);
        EXPECT_EQ(renderAll(state), c.remaining) << c.pattern;
    }
}

TEST(VmParams, ExtendedValuesShowOnlyForParametersAddedByName) {
    LauncherState state;
    extendVmParam(state, "lib.path b.jar", PathEnd::Append);
    EXPECT_EQ(renderAll(state), "");
    // Extending a name not yet added stores the value with a leading ":" but renders nothing,
    // because the name is not listed.
    EXPECT_EQ(state.vmParamValues["-Dlib.path"], ":b.jar");
    addVmParam(state, "-Dlib.path=a.jar");
    // Adding the name replaces the earlier stored value. The words after the name are joined with
    // single blanks, a line of one word changes nothing, and Prepend puts the new path in front.
    extendVmParam(state, "lib.path  b.jar  c d", PathEnd::Append);
    EXPECT_EQ(renderAll(state), "-Dlib.path=a.jar:b.jar c d ");
    extendVmParam(state, "lib.path", PathEnd::Prepend);  // one word: nothing
    extendVmParam(state, "lib.path z.jar", PathEnd::Prepend);
    EXPECT_EQ(renderAll(state), "-Dlib.path=z.jar:a.jar:b.jar c d ");
}

// Total physical memory in MiB as /proc/meminfo states it.
std::uint64_t meminfoMiB() {
    // MemTotal is given in KiB. kib * 1024 / 1048576 is kib / 1024 rounded down, so 16384256 KiB
    // gives 16000 MiB. kib stays 0 when the key is absent.
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    while (in >> key) {
        if (key == "MemTotal:") {
            in >> kib;
            break;
        }
        in.ignore(1 << 20, '\n');
    }
    return kib * 1024 / 1048576;
}

TEST(HeapLimit, FromPercentRamOfPhysicalMemory) {
    const std::uint64_t mib = meminfoMiB();
    ASSERT_GT(mib, 0u);
    EXPECT_EQ(physicalMemoryMiB(), mib);
    struct Case {
        std::int32_t percent;
        Texts params;
        std::optional<std::uint64_t> limit;
    };
    // 33 percent is computed in double and truncated. A negative percentage gives no limit, and so
    // does any -Xmx parameter, upper-case -XMX included.
    const Case cases[] = {
        {50, {}, mib / 2},
        {100, {"-Dx=1"}, mib},
        {0, {}, 0},
        {33, {}, static_cast<std::uint64_t>(static_cast<double>(mib) * 0.33)},
        {-1, {}, std::nullopt},
        {-20, {}, std::nullopt},
        {50, {"-Xmx512m"}, std::nullopt},
        {50, {"-XMX1g"}, std::nullopt},
    };
    for (const auto& c : cases) {
        LauncherState state;
        state.percentRam = c.percent;
        for (const auto& p : c.params) addVmParam(state, p);
        EXPECT_EQ(heapLimitMiB(state), c.limit) << c.percent;
    }
}

TEST(ClassPath, JoinedWithThePathListSeparator) {
    EXPECT_EQ(joinClassPath({"lib/*", "classes", "a.jar"}, false), "lib/*:classes:a.jar");
    EXPECT_EQ(joinClassPath({}, false), "");
    // One entry with a blank quotes the whole class path.
    EXPECT_EQ(joinClassPath({"a.jar", "my lib/b.jar"}, false), "\"a.jar:my lib/b.jar\"");
    // Entries quoted by the expansion lose their quotes first.
    EXPECT_EQ(joinClassPath({"\"/my dir\"/*", "\"/x/y.jar\""}, false), "\"/my dir/*:/x/y.jar\"");
    EXPECT_EQ(joinClassPath({"C:\\my dir\\"}, false), "\"C:\\my dir\\\\\"");
}

TEST(ClassPath, WildcardsResolveInTheirDirectory) {
    test::TempDir root;
    const std::string r = root.path().string();
    fs::create_directory(root / "lib");
    for (const char* name : {"b.jar", "a.jar", "c.txt", "ab.jar"}) test::writeFile(root / ("lib/" + std::string(name)), "");
    struct Case {
        std::string entry;
        std::string expanded;
    };
    // Matches come out sorted by name, and a bare * also yields . and ... A pattern with no match,
    // a wildcard in a directory part or a missing directory stays as written.
    const Case cases[] = {
        {r + "/lib/*.jar", r + "/lib/a.jar:" + r + "/lib/ab.jar:" + r + "/lib/b.jar"},
        {r + "/lib/a*.jar", r + "/lib/a.jar:" + r + "/lib/ab.jar"},
        {r + "/lib/*", r + "/lib/.:" + r + "/lib/..:" + r + "/lib/a.jar:" + r + "/lib/ab.jar:" + r + "/lib/b.jar:" +
                            r + "/lib/c.txt"},
        {r + "/lib/*.zip", r + "/lib/*.zip"},
        {r + "/l*/a.jar", r + "/l*/a.jar"},
        {r + "/none/*", r + "/none/*"},
        {r + "/lib/a.jar", r + "/lib/a.jar"},
    };
    for (const auto& c : cases) EXPECT_EQ(expandWildcard(c.entry), c.expanded) << c.entry;
    test::CurrentDir inLib(root / "lib");
    // A relative pattern resolves against the current directory and gives relative names.
    EXPECT_EQ(expandWildcard("*.txt"), "c.txt");
    // The quoted entry "b*" loses its quotes and expands to b.jar, while the unmatched *.none
    // stays.
    EXPECT_EQ(classPathText({"x.jar", "\"b*\"", "*.none"}, true), "x.jar:b.jar:*.none");
}

TEST(CommandLineSyntax, QuotedArgumentsParseBackUnchanged) {
    // Empty text, trailing and doubled backslashes, embedded quotes and a lone tab must each
    // survive quoteArgument followed by parsing.
    const Texts arguments = {"plain", "", "two words", "trail\\", "two\\\\", "q\"uote", "\\\"", "a\\b", "\"", "\t"};
    std::string line = "\"/opt/java/bin/java\"";
    for (const auto& a : arguments) line += " " + quoteArgument(a);
    const auto parsed = parseCommandLine(line, true);
    Texts expected = {"/opt/java/bin/java"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(parsed.arguments, expected);
    EXPECT_FALSE(parsed.openQuote);
    // Ordinary arguments are just put in quotes.
    EXPECT_EQ(quoteArgument("hello world"), "\"hello world\"");
    EXPECT_EQ(quoteArgument("C:\\dir\\file"), "\"C:\\dir\\file\"");
}

TEST(CommandLineSyntax, ParsingFollowsTheRunTimeRules) {
    struct Case {
        std::string line;
        Texts arguments;
        bool openQuote;
    };
    // Backslashes count only before a quote: two give one backslash and let the quote toggle
    // quoting, one escapes it, "" inside quotes gives a literal quote, and an unclosed quote runs
    // to the end and sets openQuote.
    const Case cases[] = {
        {"a b\tc", {"a", "b", "c"}, false},
        {"-Dx=\"a b\" y", {"-Dx=a b", "y"}, false},
        {"a\\\\\"b c\"", {"a\\b c"}, false},
        {"a\\\"b", {"a\"b"}, false},
        {"\"a\"\"b\"", {"a\"b"}, false},
        {"a\\b\\", {"a\\b\\"}, false},
        {"\"open c", {"open c"}, true},
        {"  ", {}, false},
    };
    for (const auto& c : cases) {
        const auto parsed = parseCommandLine(c.line, false);
        EXPECT_EQ(parsed.arguments, c.arguments) << c.line;
        EXPECT_EQ(parsed.openQuote, c.openQuote) << c.line;
    }
}

LauncherState sampleState() {
    LauncherState state;
    // The java path is stored already quoted because it holds a blank.
    state.javapath = "\"/usr/lib/jvm/java 17/bin/java\"";
    addVmParam(state, "-Dexe.mainConfig=\"app.config\"");
    addVmParam(state, "-Xmx256m");
    state.classPath = {"lib/*", "classes"};
    state.mainclass = "org.example.Main";
    return state;
}

TEST(CommandLine, Layout) {
    LauncherState state = sampleState();
    // Order: java path, VM parameters, any heap limit, -classpath and the joined class path, then
    // the main class. Each application argument is quoted and followed by a blank.
    EXPECT_EQ(buildCommandLine(state),
              "\"/usr/lib/jvm/java 17/bin/java\" -Dexe.mainConfig=\"app.config\" -Xmx256m -classpath lib/*:classes "
              "org.example.Main");
    state.appArgs = {"one", "two words"};
    state.percentRam = 50;  // ignored: -Xmx256m is given
    EXPECT_EQ(buildCommandLine(state),
              "\"/usr/lib/jvm/java 17/bin/java\" -Dexe.mainConfig=\"app.config\" -Xmx256m -classpath lib/*:classes "
              "org.example.Main \"one\" \"two words\" ");
    LauncherState bare;
    // An empty state still yields the blanks around -classpath.
    EXPECT_EQ(buildCommandLine(bare), " -classpath  ");
}

TEST(CommandLine, HeapLimitFollowsTheParameters) {
    LauncherState state;
    state.javapath = "java";
    addVmParam(state, "-Da=1");
    state.percentRam = 25;
    state.mainclass = "M";
    // percentRam 25 puts -Xmx, truncated from the double product, after the VM parameters; the
    // empty class path leaves two blanks before M.
    EXPECT_EQ(buildCommandLine(state),
              "java -Da=1 -Xmx" + std::to_string(static_cast<std::uint64_t>(meminfoMiB() * 0.25)) + "m -classpath  M");
}

TEST(CommandLine, EveryArgumentStaysOneArgument) {
    LauncherState state = sampleState();
    // Pushed straight into vmParamNames, these entries carry the whole parameter text as the name.
    state.vmParamNames.push_back("-Dspaced=a b");  // a VM parameter given with a blank
    state.vmParamNames.push_back("-Dopen=\"x");    // and one with an unbalanced quote
    state.classPath.push_back("\"my dir\"/x.jar");
    state.appArgs = {"C:\\dir\\", "say \"hi\"", ""};
    const auto parsed = parseCommandLine(buildCommandLine(state), true);
    // Quotes from configuration values disappear from -Dexe.mainConfig and the class path, and a
    // trailing backslash, embedded quotes and an empty argument each arrive intact.
    const Texts expected = {"/usr/lib/jvm/java 17/bin/java",
                            "-Dexe.mainConfig=app.config",
                            "-Xmx256m",
                            "-Dspaced=a b",
                            "-Dopen=\"x",
                            "-classpath",
                            "lib/*:classes:my dir/x.jar",
                            "org.example.Main",
                            "C:\\dir\\",
                            "say \"hi\"",
                            ""};
    EXPECT_EQ(parsed.arguments, expected);
    EXPECT_FALSE(parsed.openQuote);
}

TEST(CommandLine, DebugModeShowsEachArgument) {
    test::BoxRecorder recorder;
    LauncherState state = sampleState();
    state.debugMode = 1;
    state.appArgs = {"x", "y"};
    buildCommandLine(state);
    // Debug mode shows one box for each application argument it quotes.
    EXPECT_EQ(recorder.boxes(), (std::vector<test::Box>{{"plain", "Adding double quotes around", "x"},
                                                        {"plain", "Adding double quotes around", "y"}}));
}

TEST(LauncherFiles, BaseName) {
    struct Case {
        std::optional<std::string> configFile;
        std::string program;
        std::string base;
    };
    // The base is the configuration file's name up to its first dot, or else the program's name up
    // to its first dot, whatever the case: MyApp.exe.bak gives MyApp.
    const Case cases[] = {
        {std::string("app.config"), "/opt/x/lumbrix", "app"},
        {std::string("conf/my.config.old"), "/opt/x/lumbrix", "my"},
        {std::string("/etc/noext"), "/opt/x/lumbrix", "noext"},
        {std::nullopt, "/opt/x/APP.EXE", "APP"},
        {std::nullopt, "/opt/x/MyApp.exe.bak", "MyApp"},
        {std::nullopt, "lumbrix", "lumbrix"},
    };
    for (const auto& c : cases) {
        LauncherState state;
        state.configFile = c.configFile;
        EXPECT_EQ(launcherBaseName(state, c.program), c.base) << c.program;
    }
    test::EnvVar tmp("TMPDIR", "/var/tmp");
    EXPECT_EQ(inTempDirectory("app.out"), "/var/tmp/app.out");
    test::EnvVar none("TMPDIR", std::nullopt);
    // With TMPDIR unset, /tmp is used.
    EXPECT_EQ(inTempDirectory("app.out"), "/tmp/app.out");
}

// What the JVM receives for each parameter: the same in both launch modes.
TEST(InProcessOptions, AsTheChildsJvmReceivesThem) {
    struct Case {
        std::string rendered;
        std::optional<std::string> argument;
    };
    // Quotes inside the value are removed and "" inside quotes gives a quote. A value with a blank
    // or an unclosed quote comes through as written, and an empty text gives none.
    const Case cases[] = {
        {"-Xmx512m", "-Xmx512m"},
        {"-Dexe.mainConfig=\"/a b/lumbrix.config\"", "-Dexe.mainConfig=/a b/lumbrix.config"},
        {"-Dx=\"a\"\"b\"", "-Dx=a\"b"},   // "" inside quotes is a quote
        {"-Dx=a b", "-Dx=a b"},        // quoted as a whole on the command line
        {"-Dx=\"open", "-Dx=\"open"},  // likewise
        {"-Dx=a\\b", "-Dx=a\\b"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vmParamArgument(c.rendered), c.argument) << c.rendered;

    test::EnvVar home("LX_HOME", "/srv/my home");
    LauncherState state;
    state.javapath = "java";
    state.mainclass = "M";
    for (const char* param : {"-Dexe.mainConfig=\"/c d/x.config\"", "-Dh=$LX_HOME", "-Dflag", "-Dempty=", "-Xss1m"}) {
        addVmParam(state, param);
    }
    state.percentRam = 1;
    state.classPath = {"$LX_HOME/a.jar", "\"/q/b.jar\"", "c.jar"};
    const auto parsed = parseCommandLine(buildCommandLine(state), true).arguments;
    const auto classpath = std::find(parsed.begin(), parsed.end(), "-classpath");
    ASSERT_NE(classpath, parsed.end());
    // The in-process options must equal what the child's command line carries between the java
    // path and -classpath, and the class path option must equal the entry after -classpath.
    EXPECT_EQ(inProcessVmOptions(state), Texts(parsed.begin() + 1, classpath));
    EXPECT_EQ(inProcessClassPathOption(state), "-Djava.class.path=" + *(classpath + 1));
}

TEST(InProcessOptions, UnquotedValues) {
    struct Case {
        std::string text;
        std::string value;
    };
    // Quotes are removed only when the text parses as one argument; "/with blank" would be two and
    // an unclosed quote is open, so both stay as written.
    const Case cases[] = {
        {"/plain/path", "/plain/path"},
        {"\"/with blank\"/work", "/with blank/work"},
        {"/with blank", "/with blank"},  // not one argument: as it is
        {"\"open", "\"open"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(unquotedValue(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace lumbrix
