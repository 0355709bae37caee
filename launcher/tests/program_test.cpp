// The launcher executable as a whole: exit codes, files and messages, run as
// a child process with a controlled environment.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>

namespace lumbrix {
namespace {

namespace fs = std::filesystem;
using test::Box;
using test::ProgramRun;
using test::TempDir;
using Boxes = std::vector<Box>;

// The identification string: fixed text, then the build date and time as in
// "Apr  5 2022 at 21:32:03".
bool isVersionIdent(const std::string& text) {
    // The fixed part up to the build date. Its length plus the 23-character date pattern gives the
    // only accepted length.
    const std::string fixed = "@(#)src/lumbrix Version: 2.2.4.0 Ostrevi Compiled: ";
    // A: upper-case letter, a: lower-case letter, d: digit, _: blank or digit.
    const std::string date = "Aaa _d dddd at dd:dd:dd";
    if (text.size() != fixed.size() + date.size() || text.compare(0, fixed.size(), fixed) != 0) return false;
    for (std::size_t i = 0; i < date.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[fixed.size() + i]);
        // Checks each date character by its class. For "Apr  5 2022 at 21:32:03" the blank before
        // 5 matches '_', and every pattern character other than A, a, d and _ must match itself.
        const bool ok = date[i] == 'A'   ? std::isupper(c) != 0
                        : date[i] == 'a' ? std::islower(c) != 0
                        : date[i] == 'd' ? std::isdigit(c) != 0
                        : date[i] == '_' ? c == ' ' || std::isdigit(c) != 0
                                         : c == static_cast<unsigned char>(date[i]);
        if (!ok) return false;
    }
    return true;
}

// Checks a file the launcher headed with its identification string: the
// first line against `firstLinePrefix` and the identification string, the
// rest against `rest`.
void expectHeadedFile(const std::string& content, const std::string& firstLinePrefix, const std::string& rest) {
    // A failed ASSERT here ends only this helper, not the calling test. Without a newline, nothing
    // further is checked.
    const std::size_t lineEnd = content.find('\n');
    ASSERT_NE(lineEnd, std::string::npos);
    const std::string first = content.substr(0, lineEnd);
    ASSERT_EQ(first.compare(0, firstLinePrefix.size(), firstLinePrefix), 0) << first;
    EXPECT_TRUE(isVersionIdent(first.substr(firstLinePrefix.size()))) << first;
    EXPECT_EQ(content.substr(lineEnd + 1), rest);
}

// Skips every line until MemTotal and converts kibibytes to mebibytes, rounding down: 16303584 kB
// gives 15921.
std::uint64_t meminfoMiB() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    while (in >> key && key != "MemTotal:") in.ignore(1 << 20, '\n');
    in >> kib;
    return kib / 1024;
}

class Program : public ::testing::Test {
protected:
    // Runs the launcher as "lumbrix" with the fixture's directory as working directory, where
    // config() puts its files.
    ProgramRun run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
        return test::runLauncher("lumbrix", args, dir_.path(), std::move(env));
    }
    void config(const std::string& name, const std::string& text) { test::writeFile(dir_ / name, text); }

    TempDir dir_;
};

// -help prints the help text and exits 0, and the later -sample writes no file. No box is shown,
// and the console is opened and released once.
TEST_F(Program, HelpPrintsItsTextAndEnds) {
    const ProgramRun r = run({"-help", "-sample"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, test::dataFile("help.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "sample.config"));
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(r.events, (Boxes{{"console", "open", ""}, {"console", "release", ""}}));
}

// With -q first and -sample before -help, the sample file is written, the exit code is 0 and
// nothing is printed.
TEST_F(Program, SampleWritesTheSampleConfiguration) {
    const ProgramRun r = run({"-q", "-sample", "-help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    expectHeadedFile(test::readFile(dir_ / "sample.config"), "#Created with version ",
                     test::dataFile("sample.config.golden"));
    // 2981 is the golden body's length. The header line is the prefix, a fixed-length
    // identification string and a newline, so a change to any of them shows as a size mismatch.
    EXPECT_EQ(test::readFile(dir_ / "sample.config").size(), 2981u + std::string("#Created with version \n").size() +
                                                                   std::string("@(#)src/lumbrix Version: 2.2.4.0 "
                                                                               "Ostrevi Compiled: Apr  5 2022 at "
                                                                               "21:32:03")
                                                                       .size());
}

TEST_F(Program, SampleThatCannotBeWrittenEndsWithOne) {
    // A directory where the sample file goes cannot be opened for writing, and the launcher ends
    // with 1.
    fs::create_directory(dir_ / "sample.config");
    EXPECT_EQ(run({"-sample"}).exitCode, 1);
}

TEST_F(Program, AnEmptyDashCEndsWithTwo) {
    // "-c" takes no separate argument, so the config name is empty and "app.config" is an
    // application argument. The launcher ends with 2, printing the message and showing a box; with
    // -q only the code remains.
    ProgramRun r = run({"-c", "app.config"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "no Application config file\n");
    EXPECT_EQ(r.boxes, (Boxes{{"plain", "Error", "No Application config file"}}));
    r = run({"-c", "-q"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.boxes.empty());
}

TEST_F(Program, CommandFileForTheFixture) {
    config("golden.config", test::dataFile("golden.config"));
    config("golden-extra.config", test::dataFile("golden-extra.config"));
    // Both variables are set for the run, one with a blank in its value. The command file must
    // match golden.out after its header.
    const ProgramRun r = run({"-cgolden.config", "-Dcmd=1", "-o", "first", "quoted \"arg\""},
                      {{"JAVA_ROOT", "/opt/jdk 17"}, {"APP_HOME", "/srv/orvanta"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.boxes.empty());
    expectHeadedFile(test::readFile(dir_ / "golden.out"), "#Version ", test::dataFile("golden.out"));
}

TEST_F(Program, HeapLimitFromPercentRam) {
    // percentRam 50 sets -Xmx to half of MemTotal in MiB, halved after rounding: 15921 MiB gives
    // -Xmx7960m. The two blanks after -classpath are the empty class path.
    config("lumbrix.config", "javapath java\nmainclass M\npercentRam 50\n");
    ASSERT_EQ(run({"-o"}).exitCode, 0);
    expectHeadedFile(test::readFile(dir_ / "lumbrix.out"), "#Version ",
                     "#Command line=\njava -Dexe.mainConfig=\"" + (dir_ / "lumbrix.config") + "\" -Xmx" +
                         std::to_string(meminfoMiB() / 2) + "m -classpath  M\n");
}

TEST_F(Program, AnAbsoluteProgramPathNamesTheLaunchDirectory) {
    fs::create_directory(dir_ / "bin");
    config("bin/APP.EXE.config", "javapath java\nmainclass M\n");
    // Run from / by absolute path, the launcher reads APP.EXE.config beside itself and writes
    // APP.out there, so the command file's name drops the extension from the base name.
    const ProgramRun r = test::runLauncher(dir_ / "bin/APP.EXE", {"-o"}, "/");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    expectHeadedFile(test::readFile(dir_ / "bin/APP.out"), "#Version ",
                     "#Command line=\njava -Dexe.mainConfig=\"" + (dir_ / "bin/APP.EXE.config") +
                         "\" -classpath  M\n");
}

TEST_F(Program, CommandFileFallsBackToTheTemporaryDirectory) {
    config("lumbrix.config", "javapath java\nmainclass M\n");
    fs::create_directory(dir_ / "lumbrix.out");  // cannot be opened for writing
    TempDir tmp;
    // With the launch directory blocked, the command file goes to TMPDIR under the same name.
    const ProgramRun r = run({"-o"}, {{"TMPDIR", tmp.path().string()}});
    EXPECT_EQ(r.exitCode, 0);
    expectHeadedFile(test::readFile(tmp / "lumbrix.out"), "#Version ",
                     "#Command line=\njava -Dexe.mainConfig=\"" + (dir_ / "lumbrix.config") + "\" -classpath  M\n");
}

TEST_F(Program, CommandFileThatCannotBeWrittenAnywhere) {
    config("lumbrix.config", "javapath java\nmainclass M\n");
    fs::create_directory(dir_ / "lumbrix.out");
    TempDir tmp;
    fs::create_directory(tmp / "lumbrix.out");
    ProgramRun r = run({"-o"}, {{"TMPDIR", tmp.path().string()}});
    EXPECT_EQ(r.exitCode, 253);  // -3 in the eight bits of an exit status
    // The message names both places tried: the first by its plain name, the second by its full
    // path.
    EXPECT_EQ(r.err, "Error opening .out files: lumbrix.out\nand " + (tmp / "lumbrix.out") + "\n");

    // A symbolic link in the shared directory is not followed.
    TempDir shared;
    test::writeFile(dir_ / "victim", "keep");
    fs::create_symlink(dir_ / "victim", shared / "lumbrix.out");
    // The directory in dir_ still blocks the first place, so the launcher turns to the link in
    // TMPDIR. It must refuse the link, end with 253 and leave the link's target unchanged.
    r = run({"-o"}, {{"TMPDIR", shared.path().string()}});
    EXPECT_EQ(r.exitCode, 253);
    EXPECT_EQ(test::readFile(dir_ / "victim"), "keep");
}

TEST_F(Program, NoJavaInTheRegistry) {
    // With no javapath and no registry, the error box is shown and no command file is written. The
    // exit code stays 0 unless -passExitCode asks for 2.
    config("lumbrix.config", "mainclass M\n");
    const Boxes noJava = {{"error", "Error!", "No Java Installation Found"}};
    ProgramRun r = run({"-o", "-q"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.boxes, noJava);  // shown in quiet mode too
    EXPECT_FALSE(fs::exists(dir_ / "lumbrix.out"));
    r = run({"-q", "-passExitCode"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.boxes, noJava);
}

TEST_F(Program, RegistryExitCodes) {
    const std::string registry = dir_ / "java.reg";
    test::writeFile(registry, test::dataFile("registry/java8.reg"));
    struct Case {
        std::string version;
        int exitCode;
        Boxes boxes;
    };
    // The registry holds jre1.8.0_202. "1.8.0_150+" accepts it, "1.8.0_300+" ends with 11 as
    // incompatible, and the exact "1.7.0_80" ends with 5 as not found. -q hides the boxes but
    // keeps the codes.
    const Case cases[] = {
        {"1.8.0_150+", 0, {}},
        {"1.8.0_300+", 11,
         {{"plain", "Incompatible JRE Version Found", "Demo requires the Java Runtime Environment version 1.8.0_300+\n."}}},
        {"1.7.0_80", 5,
         {{"plain", "Java Runtime Environment Not Found", "Demo requires the Java Runtime Environment version 1.7.0_80."}}},
    };
    for (const auto& c : cases) {
        config("lumbrix.config", "appname Demo\nmainclass M\njavaVersion " + c.version + "\n");
        for (bool quiet : {false, true}) {
            std::vector<std::string> args = {"-o"};
            if (quiet) args.push_back("-q");
            const ProgramRun r = run(args, {{"LUMBRIX_REGISTRY", registry}});
            EXPECT_EQ(r.exitCode, c.exitCode) << c.version;
            EXPECT_EQ(r.boxes, quiet ? Boxes{} : c.boxes) << c.version;
        }
    }
    // The command file left after the loop names the Java path taken from the registry.
    expectHeadedFile(test::readFile(dir_ / "lumbrix.out"), "#Version ",
                     "#Command line=\n\"/opt/java/jre1.8.0_202/bin/java\" -Dexe.mainConfig=\"" +
                         (dir_ / "lumbrix.config") + "\" -classpath  M\n");
}

TEST_F(Program, LogFileTakesTheOutput) {
    config("lumbrix.config", "javapath java\nmainclass M\nshowCmdLine true\n");
    // No java on the search path: the launch fails after the command line.
    const std::map<std::string, std::string> noJava = {{"PATH", dir_.path().string()}};
    ProgramRun r = run({"-log", "named.log", "app-arg"}, noJava);
    // The failed start still exits 0. Stdout stays empty because -log sends the output to
    // named.log, and each application argument is quoted and followed by a blank.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    const std::string log = test::readFile(dir_ / "named.log");
    EXPECT_NE(log.find("#Command line=\njava -Dexe.mainConfig="), std::string::npos) << log;
    EXPECT_NE(log.find("-classpath  M \"app-arg\" \n"), std::string::npos) << log;

    // Without a name (the next argument begins with "-") the log goes into the
    // temporary directory under the base name and the process id.
    TempDir tmp;
    r = run({"-log", "-q"}, {{"TMPDIR", tmp.path().string()}, {"PATH", dir_.path().string()}});
    EXPECT_EQ(r.out, "");
    // r.pid is the launcher's own process id, which the made-up log name carries.
    const std::string madeUp = tmp / ("lumbrix-" + std::to_string(r.pid) + ".log");
    EXPECT_NE(test::readFile(madeUp).find("#Command line="), std::string::npos);
}

TEST_F(Program, DebugModeShowsTheStartUp) {
    config("lumbrix.config", "mainclass M\naddpath a.jar\njavapath java\n");
    const std::map<std::string, std::string> noJava = {{"PATH", dir_.path().string()}};
    ProgramRun r = run({"-d"}, noJava);
    const std::string cwd = fs::canonical(dir_.path()).string();
    // Twelve boxes: eight while reading the configuration and four while launching.
    ASSERT_EQ(r.boxes.size(), 12u);
    const Boxes expected = {
        {"plain", "Version", "2.2.4.0"},
        {"plain", "LpCmdLine", "[lumbrix]"},
        {"plain", "passExitCode", "false"},
        {"plain", "CWD", cwd},
        {"plain", "Reading App Config file", "[" + cwd + "/lumbrix.config]"},
        {"plain", "Reading Config file", cwd + "/lumbrix.config"},
        {"plain", "MainClass is", "M"},
        {"plain", "Javapath is", "java"},
    };
    EXPECT_EQ(Boxes(r.boxes.begin(), r.boxes.begin() + 8), expected);
    const std::string commandLine = "java -Dexe.mainConfig=\"" + cwd + "/lumbrix.config\" -classpath a.jar M";
    const Boxes launch = {
        {"plain", "Starting dir", ""},
        {"plain", "Command Line is", commandLine},
        {"plain", "Show Console", "false"},
        {"error", "Error", "Error launching Class M\n with Java java.\nError=2"},  // no java to start
    };
    // Error=2 comes from starting java, which is not on PATH. Stdout carries the debug trace
    // alongside the boxes.
    EXPECT_EQ(Boxes(r.boxes.begin() + 8, r.boxes.end()), launch);
    EXPECT_NE(r.out.find("reading app config " + cwd + "/lumbrix.config\nvmpath 0=a.jar\n"), std::string::npos);
    EXPECT_NE(r.out.find("CreateProcess ret 0, exitCode=2\n"), std::string::npos) << r.out;
    // Quiet mode switches debug mode off, whatever the order.
    r = run({"-q", "-d"}, noJava);
    EXPECT_TRUE(r.boxes.empty());
}

}  // namespace
}  // namespace lumbrix
