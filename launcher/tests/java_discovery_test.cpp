// Java runtime discovery through the registry stand-in.
#include "lumbrix/java_discovery.h"

#include "lumbrix/config.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace lumbrix {
namespace {

using test::Box;
using Boxes = std::vector<Box>;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Every registry text in these tests hangs its version subkeys under this key.
const std::string kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\JavaSoft\\Java Runtime Environment";

// A registry text with the Java key and one subkey (with JavaHome
// /jre/<name>) for each version; a name starting with "!" has no JavaHome.
std::string registryWith(const std::vector<std::string>& versions, const std::string& current = "") {
    std::string text = "[" + kKey + "]\n";
    if (!current.empty()) text += "\"CurrentVersion\"=\"" + current + "\"\n";
    for (const auto& v : versions) {
        // For example "!1.8" writes only the subkey line for 1.8, so that version has no JavaHome.
        if (v[0] == '!') {
            text += "[" + kKey + "\\" + v.substr(1) + "]\n";
        } else {
            // For "1.8.0_202" the home is /jre/1.8.0_202; the expected javapath adds /bin/java and
            // wraps it in double quotes.
            text += "[" + kKey + "\\" + v + "]\n\"JavaHome\"=\"/jre/" + v + "\"\n";
        }
    }
    return text;
}

// Members are built in declaration order: dir_ first, then file_ inside it, then LUMBRIX_REGISTRY
// pointed at file_, so the discovery code reads the file each test writes.
class JavaDiscovery : public ::testing::Test {
protected:
    // Rewrites the whole file, so a test may call it again between cases.
    void registry(const std::string& text) { test::writeFile(file_, text); }

    test::TempDir dir_;
    std::string file_ = dir_ / "registry.reg";
    test::EnvVar env_{"LUMBRIX_REGISTRY", file_};
    test::BoxRecorder recorder_;
};

// exitCode is nullopt when the directive returns; javaVersion and javapath are checked only then.
struct VersionCase {
    const char* name;
    std::string registry;
    std::string requested;
    std::optional<int> exitCode;       // of the javaVersion directive
    std::string javaVersion;           // afterwards
    std::optional<std::string> javapath;
    Boxes boxes;                       // outside quiet mode
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

class JavaVersions : public JavaDiscovery, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(JavaVersions, Directive) {
    const VersionCase& c = GetParam();
    registry(c.registry);
    // Each case runs twice with a fresh state, normal then quiet, and must exit alike in both.
    for (bool quiet : {false, true}) {
        LauncherState state;
        state.appname = "Orvanta";
        state.quietMode = quiet;
        CaptureStdout();
        // exitCodeOf gives nullopt when the directive returns, and the code when it exits; the
        // captured standard output is thrown away.
        const auto exit = test::exitCodeOf([&] { processConfigLine(state, "javaVersion " + c.requested); });
        GetCapturedStdout();
        EXPECT_EQ(exit, c.exitCode) << "quiet " << quiet;
        if (!exit) {
            EXPECT_EQ(state.javaVersion, c.javaVersion);
            EXPECT_EQ(state.javapath, c.javapath);
        }
    }
    EXPECT_EQ(recorder_.boxes(), c.boxes);  // the quiet run added none
}

const std::string kNotFound = "Java Runtime Environment Not Found";

// Exit 11 comes from the patch search (requested version with a base, such as 1.8 or 1.8.0_150+)
// and 5 from an exact version; BaseIsAPrefix shows that 1.80_5 matches 1.8 by text.
const VersionCase kVersionCases[] = {
    {"HighestPatchLevel", registryWith({"1.8", "1.8.0_144", "1.8.0_202"}), "1.8", std::nullopt, "1.8.0_202",
     "\"/jre/1.8.0_202/bin/java\"", {}},
    {"NoPatchLevelInstalled", registryWith({"1.8", "1.7.0_80"}), "1.8", std::nullopt, "1.8", "\"/jre/1.8/bin/java\"",
     {}},
    {"AtLeastAPatchLevel", registryWith({"1.8.0_144", "1.8.0_202"}), "1.8.0_150+", std::nullopt, "1.8.0_202",
     "\"/jre/1.8.0_202/bin/java\"", {}},
    {"ExactVersion", registryWith({"1.8.0_144", "1.8.0_202"}), "1.8.0_144", std::nullopt, "1.8.0_144",
     "\"/jre/1.8.0_144/bin/java\"", {}},
    {"SamePatchLevelLaterWins", registryWith({"1.8.1_202", "1.8.0_202"}), "1.8", std::nullopt, "1.8.1_202",
     "\"/jre/1.8.1_202/bin/java\"", {}},
    {"BaseIsAPrefix", registryWith({"1.80_5"}), "1.8", std::nullopt, "1.80_5", "\"/jre/1.80_5/bin/java\"", {}},
    {"PatchLevelNotReached", registryWith({"1.8.0_144"}), "1.8.0_150+", 11, "", std::nullopt,
     {{"plain", "Incompatible JRE Version Found",
       "Orvanta requires the Java Runtime Environment version 1.8.0_150+\n."}}},
    {"NoJavaKeyForTheSearch", "", "1.8", 11, "", std::nullopt,
     {{"plain", kNotFound, "Orvanta requires the Java Runtime Environment version 1.8\n."}}},
    {"NoSuchVersion", registryWith({"1.8.0_144"}), "1.7.0_80", 5, "", std::nullopt,
     {{"plain", kNotFound, "Orvanta requires the Java Runtime Environment version 1.7.0_80."}}},
    {"NoJavaHome", registryWith({"!1.8.0_144"}), "1.8.0_144", 5, "", std::nullopt,
     {{"error", "Error!",
       "No Java Home Directory Found for SOFTWARE\\JavaSoft\\Java Runtime Environment\\1.8.0_144 "}}},
    {"EmptyVersion", registryWith({"1.8"}), "", 5, "", std::nullopt, {}},
};

INSTANTIATE_TEST_SUITE_P(Registry, JavaVersions, ::testing::ValuesIn(kVersionCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The stdout trace shows the search: each subkey in order, the best patch level starting at 0, so
// 144 beats 0, then 202 beats 144.
TEST_F(JavaDiscovery, ThePatchSearchReportsEachStep) {
    registry(test::dataFile("registry/java8.reg"));
    LauncherState state;
    state.javaVersion = "1.8";
    CaptureStdout();
    selectPatchLevel(state);
    EXPECT_EQ(GetCapturedStdout(),
              "javaVersion=1.8, javaVer=1.8\n"
              "checking (1) 1.8\n"
              "found correct java version 1.8. checking patch level\n"
              "No patch level found in 1.8\n"
              "checking (2) 1.8.0_144\n"
              "found correct java version 1.8.0_144. checking patch level\n"
              "checking patch level 144 against 0\n"
              "found latest java version 1.8.0_144\n"
              "checking (3) 1.8.0_202\n"
              "found correct java version 1.8.0_202. checking patch level\n"
              "checking patch level 202 against 144\n"
              "found latest java version 1.8.0_202\n");
    EXPECT_EQ(state.javaVersion, "1.8.0_202");
}

// With an empty appname the box names the main class; no installed version starts with 9.0.1_1.
TEST_F(JavaDiscovery, TheApplicationNameFallsBackToTheMainClass) {
    registry(registryWith({"1.8.0_1"}));
    LauncherState state;
    state.mainclass = "org.example.Main";
    state.appname = "";
    state.javaVersion = "9.0.1_1";
    EXPECT_FALSE(javaPathForVersion(state));
    EXPECT_EQ(recorder_.boxes(),
              (Boxes{{"plain", kNotFound, "org.example.Main requires the Java Runtime Environment version 9.0.1_1."}}));
}

TEST_F(JavaDiscovery, CurrentVersion) {
    struct Case {
        std::string registry;
        std::optional<std::string> javapath;
        Boxes boxes;
    };
    const Case cases[] = {
        {test::dataFile("registry/java8.reg"), "\"/opt/java/jre1.8/bin/java\"", {}},
        {"", std::nullopt, {{"error", "Error!", "No Java Installation Found"}}},
        {registryWith({"1.8"}), std::nullopt, {{"error", "Error!", "No Java Installation Found"}}},
        {registryWith({"1.8"}, "1.9"), std::nullopt,
         {{"error", "Error!", "No Java Installation (No Current Version) Found"}}},
        {registryWith({"!1.8"}, "1.8"), std::nullopt,
         {{"error", "Error!", "No Java Installation Home Directory Found"}}},
    };
    for (const auto& c : cases) {
        registry(c.registry);
        // A recorder per case, so each comparison sees only that case's boxes.
        test::BoxRecorder boxes;
        LauncherState state;
        state.quietMode = true;  // these boxes show all the same
        EXPECT_EQ(javaPathFromCurrentVersion(state), c.javapath) << c.registry;
        EXPECT_EQ(boxes.boxes(), c.boxes) << c.registry;
    }
}

// With debugMode set, the lookup also shows the registry path it reads and the home it quotes.
TEST_F(JavaDiscovery, DebugModeNamesTheRegistryPaths) {
    registry(test::dataFile("registry/java8.reg"));
    LauncherState state;
    state.debugMode = 1;
    state.javaVersion = "1.8.0_144";
    EXPECT_EQ(javaPathForVersion(state), "\"/opt/java/jre1.8.0_144/bin/java\"");
    EXPECT_EQ(recorder_.boxes(),
              (Boxes{{"plain", "JavaInstallRegPath", "SOFTWARE\\JavaSoft\\Java Runtime Environment\\1.8.0_144"},
                     {"plain", "Adding double quotes around", "/opt/java/jre1.8.0_144"}}));
}

}  // namespace
}  // namespace lumbrix
