// The launcher executable given hostile configurations: each ends with its
// message and a clear result instead of a crash, a hang or a runaway
// allocation (the sanitizer build runs the same table).
#include "probe_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>

namespace lumbrix {
namespace {

using test::Box;
using test::ProgramRun;
using test::TempDir;
namespace fs = std::filesystem;
using Boxes = std::vector<Box>;
using Texts = std::vector<std::string>;

// What a case starts the launcher with.
struct Start {
    Texts options;
    std::map<std::string, std::string> env;
};

struct HostileCase {
    const char* name;
    std::function<Start(const TempDir& dir)> prepare;  // writes the files, gives the options
    int exitCode;
    std::function<Boxes(const TempDir& dir)> boxes;
    // A line the launcher writes to standard output or standard error.
    std::function<std::string(const TempDir& dir)> said = nullptr;
    // A file that must then hold the command line (the -o output), and how
    // that line begins.
    std::string commandFile = "";
    std::string commandLine = "java -Dexe.mainConfig=";
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

Box refused(const std::string& text) { return {"error", "Configuration Refused", text}; }

// lumbrix.config includes c0, which includes c1 `times` times, and so on up
// to c<files - 1>.
void writeIncludeChain(const TempDir& dir, int files, int times) {
    test::writeFile(dir / "lumbrix.config", "javapath java\nmainclass M\ninclude c0\n");
    for (int i = 0; i < files; ++i) {
        std::string text;
        for (int n = 0; n < times && i + 1 < files; ++n) text += "include " + (dir / ("c" + std::to_string(i + 1))) + "\n";
        test::writeFile(dir / ("c" + std::to_string(i)), text);
    }
}

void fifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

// A registry whose current Java lives in `home`.
std::string registryWithJavaHome(const TempDir& dir, const std::string& home) {
    std::string escaped;
    for (char c : home) escaped += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    test::writeFile(dir / "java.reg", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\JavaSoft\\Java Runtime Environment]\n"
                                      "\"CurrentVersion\"=\"17\"\n"
                                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\JavaSoft\\Java Runtime Environment\\17]\n"
                                      "\"JavaHome\"=\"" + escaped + "\"\n");
    return dir / "java.reg";
}

const std::string kInjectingHome = "/opt/a\" -Dinjected=1 \"";

Box javaPathRefused(const std::string& javapath) {
    return {"error", "Error", "Error launching Class M\n with Java " + javapath + ".\nError=22"};
}

const HostileCase kHostileCases[] = {
    // Used to overflow the stack.
    {"DeepIncludeChain",
     [](const TempDir& dir) {
         writeIncludeChain(dir, 5000, 1);
         return Start{{"-o"}, {}};
     },
     2,
     [](const TempDir& dir) {
         return Boxes{refused("Includes nest deeper than 64 levels: " + (dir / "c63") + " would be read at depth 65.")};
     }},
    // Used to take time doubling with every level.
    {"DoubleIncludeChain",
     [](const TempDir& dir) {
         writeIncludeChain(dir, 40, 2);
         return Start{{"-o"}, {}};
     },
     2,
     [](const TempDir& dir) {
         // Depth first, the 1001st read is c37's, reached from c36's second include.
         return Boxes{refused("The configuration includes more than 1000 files: " + (dir / "c37") +
                              " would be read at depth 39.")};
     }},
    {"DoubleIncludeChainQuiet",
     [](const TempDir& dir) {
         writeIncludeChain(dir, 40, 2);
         return Start{{"-q", "-o"}, {}};
     },
     2, [](const TempDir&) { return Boxes{}; }},
    // Used to allocate gigabytes.
    {"DoublingVariables",
     [](const TempDir& dir) {
         std::string text = "javapath java\nmainclass M\nvar a0=" + std::string(60, 'x') + "\n";
         for (int i = 1; i <= 28; ++i) {
             const std::string previous = "%a" + std::to_string(i - 1) + "%";
             text += "var a" + std::to_string(i) + "=" + previous + previous + "\n";
         }
         test::writeFile(dir / "lumbrix.config", text + "vmparam -Dv=%a28%\n");
         return Start{{"-o"}, {}};
     },
     2,
     [](const TempDir&) {
         return Boxes{refused("The value of variable a14 grows past 1048576 bytes where it is used:\na15=%a14%%a14%")};
     }},
    // Files the launcher writes: a pipe (or anything but a regular file) is
    // refused at once instead of blocking the launcher.
    {"FifoAsLog",
     [](const TempDir& dir) {
         test::writeFile(dir / "lumbrix.config", "javapath java\nmainclass M\n");
         fifo(dir / "app.log");
         return Start{{"-log", "app.log", "-o"}, {}};
     },
     0, [](const TempDir&) { return Boxes{}; }, [](const TempDir&) { return std::string("Unable to create file!\n"); },
     "lumbrix.out"},
    {"FifoAsCommandFile",
     [](const TempDir& dir) {
         test::writeFile(dir / "lumbrix.config", "javapath java\nmainclass M\n");
         fifo(dir / "lumbrix.out");
         fs::create_directory(dir / "tmp");
         return Start{{"-o"}, {{"TMPDIR", dir / "tmp"}}};
     },
     0, [](const TempDir&) { return Boxes{}; }, nullptr, "tmp/lumbrix.out"},
    {"FifoAsCommandFileEverywhere",
     [](const TempDir& dir) {
         test::writeFile(dir / "lumbrix.config", "javapath java\nmainclass M\n");
         fifo(dir / "lumbrix.out");
         fs::create_directory(dir / "tmp");
         fifo(dir / "tmp/lumbrix.out");
         return Start{{"-o"}, {{"TMPDIR", dir / "tmp"}}};
     },
     253, [](const TempDir&) { return Boxes{}; },
     [](const TempDir& dir) { return "Error opening .out files: lumbrix.out\nand " + (dir / "tmp/lumbrix.out") + "\n"; }},
    {"FifoAsSampleConfig",
     [](const TempDir& dir) {
         fifo(dir / "sample.config");
         return Start{{"-sample"}, {}};
     },
     1, [](const TempDir&) { return Boxes{}; }},
    {"FifoAsConfiguration",
     [](const TempDir& dir) {
         fifo(dir / "lumbrix.config");
         return Start{{"-o", "-passExitCode"}, {}};
     },
     2, [](const TempDir&) { return Boxes{{"error", "Error!", "No Java Installation Found"}}; }},
    // A double quote in the Java path would split it into the program and
    // arguments of the JVM's own.
    {"QuoteInJavaHomeCommandFile",
     [](const TempDir& dir) {
         test::writeFile(dir / "lumbrix.config", "mainclass M\n");
         return Start{{"-o", "-passExitCode"}, {{"LUMBRIX_REGISTRY", registryWithJavaHome(dir, kInjectingHome)}}};
     },
     2, [](const TempDir&) { return Boxes{javaPathRefused("\"" + kInjectingHome + "/bin/java\"")}; }},
    {"QuoteInJavaHomeStart",
     [](const TempDir& dir) {
         test::writeFile(dir / "lumbrix.config", "mainclass M\n");
         return Start{{"-passExitCode"}, {{"LUMBRIX_REGISTRY", registryWithJavaHome(dir, kInjectingHome)}}};
     },
     2, [](const TempDir&) { return Boxes{javaPathRefused("\"" + kInjectingHome + "/bin/java\"")}; }},
    {"QuoteInJavapath",
     [](const TempDir& dir) {
         test::writeFile(dir / "lumbrix.config", "mainclass M\njavapath \"/opt/a\" -Dinjected=1\n");
         return Start{{"-passExitCode"}, {}};
     },
     2, [](const TempDir&) { return Boxes{javaPathRefused("\"/opt/a\" -Dinjected=1")}; }},
    // Blanks without a double quote: the path is quoted whole.
    {"BlankInJavapath",
     [](const TempDir& dir) {
         test::writeFile(dir / "lumbrix.config", "mainclass M\njavapath /opt/my jdk/bin/java\n");
         return Start{{"-o"}, {}};
     },
     0, [](const TempDir&) { return Boxes{}; }, nullptr, "lumbrix.out", "\"/opt/my jdk/bin/java\" -Dexe.mainConfig="},
};

class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, Configuration) {
    const HostileCase& c = GetParam();
    TempDir dir;
    const Start start = c.prepare(dir);
    const ProgramRun r = test::runLauncher("lumbrix", start.options, dir.path(), start.env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const Boxes boxes = c.boxes(dir);
    EXPECT_EQ(r.boxes, boxes);
    // A refused configuration is written to standard output (a log, with
    // -log) as well.
    for (const auto& box : boxes) {
        if (box.caption == "Configuration Refused") {
            EXPECT_NE(r.out.find(box.text + "\n"), std::string::npos) << r.out;
        }
    }
    if (c.said) {
        EXPECT_NE((r.out + r.err).find(c.said(dir)), std::string::npos) << r.out << r.err;
    }
    if (!c.commandFile.empty()) {
        EXPECT_NE(test::readFile(dir / c.commandFile).find("#Command line=\n" + c.commandLine), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Hostile, ::testing::ValuesIn(kHostileCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Files far past the reading limits: each is refused at once, naming the file
// and the line, with no more of it in memory than a line's worth. The files
// are made here, in the test's directory.
constexpr std::uint64_t kMiB = 1u << 20;
constexpr std::uint64_t kHundredMB = 100 * 1000 * 1000;

// Writes `head`, then `bytes` bytes of `block` repeated (cut where the count
// ends), then `tail`.
void writeLarge(const std::string& path, const std::string& head, std::uint64_t bytes, const std::string& block,
                const std::string& tail = "") {
    std::ofstream out(path, std::ios::binary);
    out << head;
    for (std::uint64_t written = 0; written < bytes; written += block.size()) {
        out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), bytes - written)));
    }
    out << tail;
    ASSERT_TRUE(out.good()) << path;
}

// A MiB of 'x', and one of the 16-byte line "vmparam -Dk=123\n".
const std::string kLetters(kMiB, 'x');
std::string shortLines() {
    std::string block;
    while (block.size() < kMiB) block += "vmparam -Dk=123\n";
    return block;
}

// The line in which the limit of a load falls: its byte 16 MiB (counted
// from 0) is the first one too many.
std::string loadRefusal(const std::string& path, const std::string& what, std::uint64_t line) {
    return "At line " + std::to_string(line) + " of " + path + " " + what + " grows past 16777216 bytes.";
}

std::string longLine(const std::string& path, int line) {
    return "Line " + std::to_string(line) + " of " + path + " is longer than 65536 bytes.";
}

struct OversizedCase {
    const char* name;
    // Writes the files; returns the expected refusal.
    std::function<std::string(const TempDir& dir)> prepare;
};

void PrintTo(const OversizedCase& c, std::ostream* out) { *out << c.name; }

const std::string kHead = "javapath java\nmainclass M\n";

const OversizedCase kOversizedCases[] = {
    {"CommentLine",
     [](const TempDir& dir) {
         writeLarge(dir / "lumbrix.config", kHead + "#", kHundredMB, kLetters, "\n");
         return longLine(dir / "lumbrix.config", 3);
     }},
    {"VmparamLine",
     [](const TempDir& dir) {
         writeLarge(dir / "lumbrix.config", kHead + "vmparam -Dbig=", kHundredMB, kLetters, "\n");
         return longLine(dir / "lumbrix.config", 3);
     }},
    {"VmparamLineWithoutLineEnd",
     [](const TempDir& dir) {
         writeLarge(dir / "lumbrix.config", kHead + "vmparam -Dbig=", kHundredMB, kLetters);
         return longLine(dir / "lumbrix.config", 3);
     }},
    // 16 MiB hold 1,048,576 lines of 16 bytes.
    {"ShortLines",
     [](const TempDir& dir) {
         writeLarge(dir / "lumbrix.config", "", 20 * kMiB, shortLines());
         return loadRefusal(dir / "lumbrix.config", "the configuration with its includes", 1048577);
     }},
    {"ShortLinesInAnInclude",
     [](const TempDir& dir) {
         test::writeFile(dir / "lumbrix.config", kHead + "include " + (dir / "more.config") + "\n");
         writeLarge(dir / "more.config", "", 20 * kMiB, shortLines());
         // The main file counts first.
         const std::uint64_t left = 16 * kMiB - (kHead.size() + 8 + (dir / "more.config").size() + 1);
         return loadRefusal(dir / "more.config", "the configuration with its includes", left / 16 + 1);
     }},
    // Pseudo-random bytes, NUL and line feed among them.
    {"BinaryFile",
     [](const TempDir& dir) {
         std::mt19937 random(39);
         std::string block(kMiB, '\0');
         std::uint64_t lineFeeds = 0;
         std::ofstream out(dir / "lumbrix.config", std::ios::binary);
         for (std::uint64_t mib = 0; mib < 20; ++mib) {
             for (char& byte : block) byte = static_cast<char>(random() & 0xFF);
             if (mib < 16) lineFeeds += static_cast<std::uint64_t>(std::count(block.begin(), block.end(), '\n'));
             out.write(block.data(), static_cast<std::streamsize>(block.size()));
         }
         return loadRefusal(dir / "lumbrix.config", "the configuration with its includes", lineFeeds + 1);
     }},
    // The registry, read at the launch to find Java, has the same limits.
    {"RegistryShortLines",
     [](const TempDir& dir) {
         test::writeFile(dir / "lumbrix.config", "mainclass M\n");
         writeLarge(dir / "big.reg", "", 20 * kMiB, shortLines());
         return loadRefusal(dir / "big.reg", "the registry file", 1048577);
     }},
    {"RegistryLongLine",
     [](const TempDir& dir) {
         test::writeFile(dir / "lumbrix.config", "mainclass M\n");
         writeLarge(dir / "big.reg", "Windows Registry Editor Version 5.00\n\n\"", kHundredMB, kLetters, "\"\n");
         return longLine(dir / "big.reg", 3);
     }},
};

class Oversized : public ::testing::TestWithParam<OversizedCase> {};

TEST_P(Oversized, RefusedAtOnce) {
    const OversizedCase& c = GetParam();
    TempDir dir;
    const std::string refusal = c.prepare(dir);
    const ProgramRun r = test::runLauncher("lumbrix", {"-o"}, dir.path(), {{"LUMBRIX_REGISTRY", dir / "big.reg"}},
                                           {/*measured=*/true, std::nullopt});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.boxes, Boxes{refused(refusal)});
    EXPECT_NE(r.out.find(refusal + "\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "lumbrix.out"));
    // The launcher's own work, whatever the load of the machine: well within a
    // second, and a few lines' worth of memory beside the program itself.
    EXPECT_LT(r.cpuSeconds, 1.0);
    EXPECT_LT(r.peakResidentKiB, 64 * 1024);
    std::printf("%s: %.3f s (%.3f s CPU), peak resident %ld KiB\n", c.name, r.seconds, r.cpuSeconds,
                r.peakResidentKiB);
}

INSTANTIATE_TEST_SUITE_P(Cases, Oversized, ::testing::ValuesIn(kOversizedCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Without a configuration file nothing names a main class: the launch error
// says so instead of naming an empty class.
TEST(MissingConfiguration, TheLaunchErrorSaysNoMainClassIsConfigured) {
    TempDir dir;
    fs::create_directories(dir / "jdk/bin");
    fs::create_symlink("/bin/false", dir / "jdk/bin/java");
    const ProgramRun r = test::runLauncher("lumbrix", {"-passExitCode"}, dir.path(),
                                           {{"LUMBRIX_REGISTRY", registryWithJavaHome(dir, dir / "jdk")}});
    EXPECT_EQ(r.exitCode, 1);
    const Box box{"error", "Error",
                  "No main class is configured in " + (dir / "lumbrix.config") + "\n with Java \"" +
                      (dir / "jdk/bin/java") + "\".\nError=1"};
    // The box belongs to an application that ended within three seconds,
    // which a launcher that ran longer in all may not have counted so.
    if (r.seconds < 3.0 || !r.boxes.empty()) {
        EXPECT_EQ(r.boxes, Boxes{box});
    }
}

}  // namespace
}  // namespace lumbrix
