// The launcher executable given hostile configurations: each ends with its
// message and a clear result instead of a crash, a hang or a runaway
// allocation (the sanitizer build runs the same table).
#include "probe_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumbrix {
namespace {

using test::Box;
using test::ProgramRun;
using test::TempDir;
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
    // The refusal is written to standard output (a log, with -log) as well.
    for (const auto& box : boxes) EXPECT_NE(r.out.find(box.text + "\n"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, Hostile, ::testing::ValuesIn(kHostileCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace lumbrix
