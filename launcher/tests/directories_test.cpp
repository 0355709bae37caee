// createDir: directories created one component after the other.
#include "lumbrix/directories.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace lumbrix {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

TEST(CreateDirectories, Table) {
    test::TempDir root;
    const std::string r = root.path().string();
    fs::create_directories(root / "exists/inner");
    // A regular file where a directory is expected makes creating "file/sub" fail with "Not a
    // directory" (20), and the message names that component, not the full path.
    test::writeFile(root / "file", "");
    struct Case {
        std::string path;
        std::vector<std::string> created;  // below the root
        std::string printed;
    };
    // Backslashes act as separators, and trailing or doubled separators create no empty component.
    // An empty path prints nothing.
    const Case cases[] = {
        {r + "/data/a/b", {"data", "data/a", "data/a/b"}, ""},
        {r + "/exists/inner/new", {"exists/inner/new"}, ""},
        {r + "\\back\\slash", {"back", "back/slash"}, ""},
        {r + "/trailing/", {"trailing"}, ""},
        {r + "//double", {"double"}, ""},
        {r + "/file/sub/deeper", {},
         "Error creating directory " + r + "/file/sub/deeper at component " + r + "/file/sub error : Not a directory (20)"},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        // Output is captured per case, so each message is compared only with its own case.
        CaptureStdout();
        createDirectories(c.path);
        EXPECT_EQ(GetCapturedStdout(), c.printed) << c.path;
        for (const auto& dir : c.created) EXPECT_TRUE(fs::is_directory(root / dir)) << c.path << ": " << dir;
    }
    // Creation stops at the first failing component, so nothing deeper appears below the file.
    EXPECT_FALSE(fs::exists(root / "file/sub"));
}

TEST(CreateDirectories, TheFirstComponentOfARelativePathIsNotCreated) {
    test::TempDir root;
    test::CurrentDir inRoot(root.path());
    CaptureStdout();
    // "logs" is never created, so the attempt on "logs/x" fails with "No such file or directory"
    // (2).
    createDirectories("logs/x");
    EXPECT_EQ(GetCapturedStdout(), "Error creating directory logs/x at component logs/x error : No such file or directory (2)");
    EXPECT_FALSE(fs::exists(root / "logs"));
    // Once the first component exists, every later one is created.
    fs::create_directory(root / "logs");
    createDirectories("logs/x/y");
    EXPECT_TRUE(fs::is_directory(root / "logs/x/y"));
}

}  // namespace
}  // namespace lumbrix
