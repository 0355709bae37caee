// The registry stand-in: a ".reg" text file read as HKEY_LOCAL_MACHINE.
#include "lumbrix/platform/platform.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumbrix::platform {
namespace {

using test::EnvVar;
using test::TempDir;

// Each test gets a fresh temporary directory and points LUMBRIX_REGISTRY at a file in it for the
// test's life. The destructors put the variable back and remove the directory. Members start in
// declaration order, so dir_ exists before file_ is built, and file_ exists before env_ uses it.
class Registry : public ::testing::Test {
protected:
    // Overwrites the whole file; the tests rely on a later open seeing the file as last written,
    // as the second load in ALongLineOrALargeFileIsRefused shows.
    void load(const std::string& text) { test::writeFile(file_, text); }

    TempDir dir_;
    std::string file_ = dir_ / "registry.reg";
    EnvVar env_{"LUMBRIX_REGISTRY", file_};
};

TEST_F(Registry, KeysAndValuesMatchWithoutRegardToCase) {
    // The file has CRLF line endings and a header line; the escapes in the value line decode to
    // one backslash and one quote each, giving C:\Program Files\Java "8".
    load("Windows Registry Editor Version 5.00\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\JavaSoft\\Java Runtime Environment\\1.8.0_202]\r\n"
         "\"JavaHome\"=\"C:\\\\Program Files\\\\Java \\\"8\\\"\"\r\n");
    // The path leaves out the HKEY_LOCAL_MACHINE part and differs from the section in case on
    // almost every segment.
    auto key = RegistryKey::open("software\\javasoft\\JAVA RUNTIME ENVIRONMENT\\1.8.0_202");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->readString("javahome", 8192), "C:\\Program Files\\Java \"8\"");
    EXPECT_FALSE(key->readString("JavaHomeX", 8192));
    // Parent keys exist without a section of their own.
    auto parent = RegistryKey::open("SOFTWARE\\JavaSoft");
    ASSERT_TRUE(parent);
    // SOFTWARE\JavaSoft holds exactly one child, "Java Runtime Environment", even though it has no
    // section of its own.
    EXPECT_EQ(parent->subkeyCount(), 1u);
    EXPECT_FALSE(RegistryKey::open("SOFTWARE\\Other"));
    // A doubled backslash makes an empty path segment, which names no key.
    EXPECT_FALSE(RegistryKey::open("SOFTWARE\\\\JavaSoft"));
}

TEST_F(Registry, SubkeysEnumerateSortedWithoutRegardToCase) {
    // b and B are one key, so K ends with three subkeys, and the value under [B] lands in b.
    load("[HKEY_LOCAL_MACHINE\\K\\b]\n[HKEY_LOCAL_MACHINE\\K\\A]\n[HKEY_LOCAL_MACHINE\\K\\c]\n"
         "[HKEY_LOCAL_MACHINE\\K\\B]\n\"v\"=\"merged into b\"\n");
    auto key = RegistryKey::open("K");
    ASSERT_TRUE(key);
    ASSERT_EQ(key->subkeyCount(), 3u);
    // Order ignores case: A, b, c, not the byte order B < b.
    EXPECT_EQ(key->subkeyName(0, 255), "A");
    EXPECT_EQ(key->subkeyName(1, 255), "b");  // first spelling
    EXPECT_EQ(key->subkeyName(2, 255), "c");
    EXPECT_FALSE(key->subkeyName(3, 255));
    EXPECT_FALSE(key->subkeyName(0, 0));  // name longer than the caller's buffer
    EXPECT_EQ(RegistryKey::open("K\\b")->readString("V", 255), "merged into b");
}

// The buffer size counts a terminator: 254 characters fit in 255, while 255 characters need 256.
TEST_F(Registry, AValueLongerThanItsBufferIsAReadFailure) {
    load("[HKEY_LOCAL_MACHINE\\K]\n\"v\"=\"" + std::string(254, 'x') + "\"\n\"w\"=\"" + std::string(255, 'x') +
         "\"\n@=\"default\"\n");
    auto key = RegistryKey::open("K");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->readString("v", 255), std::string(254, 'x'));
    EXPECT_FALSE(key->readString("w", 255));
    EXPECT_EQ(key->readString("w", 256), std::string(255, 'x'));
    // An empty name reads the default value written as @.
    EXPECT_EQ(key->readString("", 255), "default");
}

TEST_F(Registry, WhatTheSubsetDoesNotCoverIsPassedOver) {
    // Each line tests one case: a byte-order mark, a comment, a value before any section, another
    // hive, non-string types, an unclosed quote, text after the closing quote, and a backslash at
    // line end. Further cases are a deleting section, an empty key path and a lone bracket. None
    // of them stops the reading, since "ok" is still found.
    load("\xEF\xBB\xBF; comment\n"
         "\"Orphan\"=\"before any section\"\n"
         "[HKEY_CURRENT_USER\\K]\n\"u\"=\"other hive\"\n"
         "[HKEY_LOCAL_MACHINE\\K]\n"
         "\"dword\"=dword:00000001\n"
         "\"hex\"=hex:41,00\n"
         "\"open\"=\"no closing quote\n"
         "\"trailing\"=\"x\" junk\n"
         "\"escape at end\\\n"
         "\"ok\"=\"yes\"\n"
         "[-HKEY_LOCAL_MACHINE\\Deleted]\n"
         "[HKEY_LOCAL_MACHINE\\]\n"
         "[\n");
    auto key = RegistryKey::open("K");
    ASSERT_TRUE(key);
    for (const char* name : {"u", "dword", "hex", "open", "trailing", "Orphan"}) {
        // The name is streamed into the failure message, so a failure shows which entry was
        // wrongly read.
        EXPECT_FALSE(key->readString(name, 255)) << name;
    }
    EXPECT_EQ(key->readString("ok", 255), "yes");
    EXPECT_FALSE(RegistryKey::open("Deleted"));
}

// The registry file has the limits of a configuration: a line of at most
// 64 KiB, at most 16 MiB in all.
TEST_F(Registry, ALongLineOrALargeFileIsRefused) {
    const std::string section = "[HKEY_LOCAL_MACHINE\\K]\n";
    // "\"v\"=\"" is 5 bytes and the closing quote 1, so for 65536 the line is exactly 65536 bytes
    // before its newline; the limit counts the line without the newline.
    const auto value = [](std::size_t lineBytes) { return "\"v\"=\"" + std::string(lineBytes - 6, 'x') + "\"\n"; };
    load(section + value(kMaxLineBytes));
    auto key = RegistryKey::open("K");
    ASSERT_TRUE(key);
    // The value is 65530 bytes and a buffer of 65536 holds it with its terminator.
    EXPECT_EQ(key->readString("v", kMaxLineBytes)->size(), kMaxLineBytes - 6);

    // Gives the refusal message when open throws ConfigurationRefused, and nothing when open
    // succeeds.
    const auto refusal = [](const char* path) -> std::optional<std::string> {
        try {
            RegistryKey::open(path);
        } catch (const ConfigurationRefused& refused) {
            return refused.text;
        }
        return std::nullopt;
    };
    load(section + value(kMaxLineBytes + 1));
    EXPECT_EQ(refusal("K"), "Line 2 of " + file_ + " is longer than 65536 bytes.");

    // 16 MiB of lines of 1 KiB, and one byte more.
    std::string text = section;
    while (text.size() + 1024 <= kMaxLoadBytes) text += ";" + std::string(1022, 'c') + "\n";
    // Semicolons pad the last line so the file is exactly kMaxLoadBytes long, which must still
    // load.
    text += std::string(kMaxLoadBytes - text.size(), ';');
    load(text);
    EXPECT_TRUE(RegistryKey::open("K"));
    load(text + ";");
    // The refusal names the last line, numbered as the count of newlines plus one.
    EXPECT_EQ(refusal("K"), "At line " + std::to_string(std::count(text.begin(), text.end(), '\n') + 1) + " of " +
                                file_ + " the registry file grows past 16777216 bytes.");
}

TEST_F(Registry, AMissingFileIsAnEmptyRegistry) {
    // The fixture's file was never written, so the registry reads as having no keys.
    EXPECT_FALSE(RegistryKey::open("SOFTWARE"));
    // With the variable removed, open falls back to kDefaultRegistryFile; the check below runs
    // only where that file is absent on this machine.
    EnvVar unset("LUMBRIX_REGISTRY", std::nullopt);
    if (!std::filesystem::exists(kDefaultRegistryFile)) {
        EXPECT_FALSE(RegistryKey::open("SOFTWARE"));
    }
}

}  // namespace
}  // namespace lumbrix::platform
