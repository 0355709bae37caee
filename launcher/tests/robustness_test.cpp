// Outside input of every shape: configuration lines, registry files and
// command lines built from pieces that matter to the parsers, with a fixed
// seed. Each must be handled to the end without fault (the sanitizer build
// checks memory and undefined behaviour).
#include "lumbrix/command_line.h"
#include "lumbrix/config.h"
#include "lumbrix/env_expansion.h"
#include "lumbrix/platform/platform.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace lumbrix {
namespace {

// Builds random inputs by joining pieces picked from a fixed list; the list must not be empty,
// since pick ranges up to size() - 1.
class Pieces {
public:
    explicit Pieces(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
    std::string text(std::mt19937& random, int maxPieces) const {
        std::uniform_int_distribution<int> count(0, maxPieces);
        std::uniform_int_distribution<std::size_t> pick(0, pieces_.size() - 1);
        std::string text;
        // The count, from 0 to maxPieces, is drawn once; then each piece is drawn independently,
        // so the text may be empty or repeat a piece.
        for (int n = count(random); n > 0; --n) text += pieces_[pick(random)];
        return text;
    }

private:
    std::vector<std::string> pieces_;
};

TEST(Robustness, ConfigurationLines) {
    test::TempDir dir;
    // Paths relative to the current directory resolve inside the temporary directory for the
    // test's duration.
    test::CurrentDir inDir(dir.path());
    // LX_R refers to itself and to LX_S, and LX_S carries %, $ and a quote, so expansion meets
    // references that lead back to themselves and characters that need quoting.
    test::EnvVar a("LX_R", "$LX_R/$LX_S x\\");
    test::EnvVar s("LX_S", "%v%$pid\"");
    const Pieces keywords({"vmparam ", "javapath ", "prependjars ", "prependpath ", "mainclass ", "appname ",
                           "addjars ", "addpath ", "argument ", "consoleTitle ", "workingDir ", "showConsole ",
                           "keepalive ", "addToPath ", "prependToPath ", "var ", "percentRam ", "createDir ",
                           "rmvmparam ", "showCmdLine ", "include ", "#", "/", " ", ""});
    const Pieces pieces({"%", "%%", "%v%", "%w%", "$", "$LX_R", "$LX_S", "$pid", "$NONE", "\"", "\\", "/", "=", " ",
                         "\t", "*", "-D", "-Xmx", "x", "true", "30", "-4", "99999999999", "d", "_", "+", "\r"});
    // A fixed seed makes every run produce the same lines, so a failure repeats.
    std::mt19937 random(20261212);
    LauncherState state;
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 3000; ++i) {
        // At most one keyword (or none), followed by up to 12 pieces.
        processConfigLine(state, keywords.text(random, 1) + pieces.text(random, 12));
    }
    ::testing::internal::GetCapturedStdout();
    // Every VM parameter and application argument stays one argument.
    const auto parsed = parseCommandLine(buildCommandLine(state), false);
    // The application arguments come last on the built command line, in order, each parsed back to
    // exactly its stored text.
    EXPECT_GE(parsed.arguments.size(), state.appArgs.size());
    // Guards against a pass that checked nothing: with this seed the random lines must have
    // produced at least two arguments.
    ASSERT_GE(state.appArgs.size(), 2u);
    for (std::size_t i = 0; i < state.appArgs.size(); ++i) {
        EXPECT_EQ(parsed.arguments[parsed.arguments.size() - state.appArgs.size() + i], state.appArgs[i]);
    }
}

// Whatever the VM parameters hold, a JVM in the launcher's process gets the
// options that the child's JVM reads from its command line.
TEST(Robustness, BothLaunchModesGiveTheSameOptions) {
    test::EnvVar blank("LX_B", "a b");
    // A blank in one value and a quote in the other force the VM parameters to be quoted on the
    // command line.
    test::EnvVar quote("LX_Q", "q\"");
    const Pieces pieces({"\"", "\\", " ", "\t", "=", "x", "$LX_B", "$LX_Q", "-D", "%", "\\\""});
    std::mt19937 random(4711);
    for (int i = 0; i < 300; ++i) {
        LauncherState state;
        state.javapath = "java";
        state.mainclass = "M";
        for (int n = 0; n < 4; ++n) processConfigLine(state, "vmparam -D" + pieces.text(random, 8));
        // Argument 0 is the java path; the VM options run from there up to -classpath.
        const auto parsed = parseCommandLine(buildCommandLine(state), true).arguments;
        const auto classpath = std::find(parsed.begin(), parsed.end(), "-classpath");
        ASSERT_NE(classpath, parsed.end());
        // The built command line is streamed on failure so the case can be reproduced.
        EXPECT_EQ(inProcessVmOptions(state), std::vector<std::string>(parsed.begin() + 1, classpath))
            << buildCommandLine(state);
    }
}

TEST(Robustness, RegistryFiles) {
    test::TempDir dir;
    const std::string file = dir / "registry.reg";
    test::EnvVar env("LUMBRIX_REGISTRY", file);
    const Pieces pieces({"[", "]", "HKEY_LOCAL_MACHINE\\", "K", "\\", "\"", "\\\"", "\\\\", "=", "@", "dword:1", "\n",
                         "\r\n", ";", "-", " ", "v", "\xEF\xBB\xBF"});
    std::mt19937 random(7);
    for (int i = 0; i < 500; ++i) {
        // Every file starts with the K section, so open always finds K whatever the random tail
        // does.
        test::writeFile(file, "[HKEY_LOCAL_MACHINE\\K]\n" + pieces.text(random, 60));
        const auto key = platform::RegistryKey::open("K");
        ASSERT_TRUE(key);
        // The loop runs one index past the last subkey, so the out-of-range path is exercised too.
        for (std::size_t n = 0; n <= key->subkeyCount(); ++n) key->subkeyName(n, 255);
        key->readString("v", 255);
        // Reads the default value through a buffer with room for only one character.
        key->readString("", 2);
    }
}

TEST(Robustness, ArgumentsSurviveTheCommandLine) {
    const Pieces pieces({"\\", "\"", " ", "\t", "a", "\\\\\"", "'", "%", "$"});
    std::mt19937 random(99);
    for (int i = 0; i < 2000; ++i) {
        const std::vector<std::string> arguments = {pieces.text(random, 8), pieces.text(random, 8)};
        // Each argument is quoted on its own, and the parse must return both unchanged after
        // "java".
        const std::string line = "java " + quoteArgument(arguments[0]) + " " + quoteArgument(arguments[1]);
        const auto parsed = parseCommandLine(line, true);
        ASSERT_EQ(parsed.arguments, (std::vector<std::string>{"java", arguments[0], arguments[1]})) << line;
        // Random raw text is parsed only to make sure it is handled to the end; the mode flag is
        // chosen at random.
        parseCommandLine(pieces.text(random, 20), random() % 2 == 0);
    }
}

}  // namespace
}  // namespace lumbrix
