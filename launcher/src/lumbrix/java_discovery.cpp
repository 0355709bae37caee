/*
 * Turns registry data into the quoted path of the Java executable. The current-version lookup
 * reads CurrentVersion under the Java key, opens that version's subkey and reads JavaHome. The
 * explicit-version lookup may first rewrite javaVersion through selectPatchLevel, which scans the
 * Java key's subkeys for the best patch level, and then reads JavaHome of that version's key.
 * Failures show boxes and yield no path, except that selectPatchLevel can end the launcher through
 * LauncherExit 11.
 */
#include "lumbrix/java_discovery.h"

#include "lumbrix/text.h"

#include <algorithm>
#include "lumbrix/std_streams.h"

namespace lumbrix {

namespace {

using platform::BoxStyle;
using platform::RegistryKey;

// Buffer sizes of the registry reads; a longer text does not fit.
constexpr std::size_t kVersionBytes = 255;
constexpr std::size_t kHomeBytes = 8192;
// kKeyPathBytes and kMessageBytes are passed to boundedText for texts built here, not to registry
// reads.
constexpr std::size_t kKeyPathBytes = 255;
constexpr std::size_t kMessageBytes = 255;
constexpr std::size_t kMaxSubkeyNameChars = 255;

// The full key path of one version: version "1.8" gives kJavaRegistryKey followed by a backslash
// and 1.8.
std::string versionKeyPath(const std::string& version) {
    return boundedText(std::string(kJavaRegistryKey) + "\\" + version, kKeyPathBytes);
}

// The current version's home directory, or why there is none.
struct CurrentHome {
    // NoJavaKey leaves the error box to the caller; Reported means a box has already been shown.
    enum class Outcome { Found, NoJavaKey, Reported } outcome;
    std::string home;
};

CurrentHome homeOfCurrentVersion(const LauncherState& state) {
    using Outcome = CurrentHome::Outcome;
    const auto javaKey = RegistryKey::open(kJavaRegistryKey);
    if (!javaKey) {
        debugBox(state, "Error Accessing Registry!", kJavaRegistryKey, BoxStyle::Error);
        return {Outcome::NoJavaKey, {}};
    }
    const auto version = javaKey->readString("CurrentVersion", kVersionBytes);
    if (!version) {
        debugBox(state, "Error Reading Registry", "Java Current Version Key", BoxStyle::Error);
        return {Outcome::NoJavaKey, {}};
    }
    // Below the key already open: the registry is read once per lookup.
    const std::string versionPath = versionKeyPath(*version);
    const std::size_t below = std::char_traits<char>::length(kJavaRegistryKey) + 1;
    const auto versionKey = javaKey->openSubkey(versionPath.substr(std::min(below, versionPath.size())));
    if (!versionKey) {
        debugBox(state, "Error Accessing Registry!", "Java Current Version", BoxStyle::Error);
        platform::messageBox("Error!", "No Java Installation (No Current Version) Found", BoxStyle::Error);
        return {Outcome::Reported, {}};
    }
    const auto home = versionKey->readString("JavaHome", kHomeBytes);
    if (!home) {
        debugBox(state, "Error Reading Registry!", "Java Home Directory", BoxStyle::Error);
        platform::messageBox("Error!", "No Java Installation Home Directory Found", BoxStyle::Error);
        return {Outcome::Reported, {}};
    }
    return {Outcome::Found, *home};
}

}  // namespace

std::string javaPathFromHome(const std::string& home) {
    return "\"" + home + platform::kDirSeparator + "bin" + platform::kDirSeparator + platform::kJavaExecutable + "\"";
}

std::optional<std::string> javaPathFromCurrentVersion(const LauncherState& state) {
    // These boxes show in quiet mode too: without Java nothing can start.
    const CurrentHome current = homeOfCurrentVersion(state);
    switch (current.outcome) {
        case CurrentHome::Outcome::NoJavaKey:
            platform::messageBox("Error!", "No Java Installation Found", BoxStyle::Error);
            return std::nullopt;
        case CurrentHome::Outcome::Reported:
            return std::nullopt;
        case CurrentHome::Outcome::Found:
            break;
    }
    debugBox(state, "Adding double quotes around", current.home);
    return javaPathFromHome(current.home);
}

std::optional<std::string> javaPathForVersion(LauncherState& state) {
    if (!state.javaVersion || state.javaVersion->empty()) return std::nullopt;
    const std::string& requested = *state.javaVersion;
    // A version like "1.8.0_150" is used as given, while "1.8" or "1.8.0_150+" goes through
    // selectPatchLevel. That call may rewrite javaVersion, so the key path below reads it again.
    if (requested.find('_') == std::string::npos || requested.find('+') != std::string::npos) {
        selectPatchLevel(state);
    }
    const std::string keyPath = versionKeyPath(*state.javaVersion);
    debugBox(state, "JavaInstallRegPath", keyPath);
    const auto key = RegistryKey::open(keyPath);
    if (!key) {
        debugBox(state, "Error Accessing Registry!", "Java Current Version", BoxStyle::Error);
        // showPlainUnlessQuiet keeps this box out of quiet mode, unlike the current-version boxes.
        showPlainUnlessQuiet(state, "Java Runtime Environment Not Found",
                             boundedText(applicationName(state) + " requires the Java Runtime Environment version " +
                                             *state.javaVersion + ".",
                                         kMessageBytes));
        return std::nullopt;
    }
    const auto home = key->readString("JavaHome", kHomeBytes);
    if (!home) {
        debugBox(state, "Error Reading Registry!", "Java Home Directory", BoxStyle::Error);
        showMessage(state, "Error!", "No Java Home Directory Found for " + keyPath + " ", true);
        return std::nullopt;
    }
    debugBox(state, "Adding double quotes around", *home);
    return javaPathFromHome(*home);
}

void failRequiredJava(const LauncherState& state, const std::string& caption) {
    showPlainUnlessQuiet(state, caption,
                         boundedText(applicationName(state) + " requires the Java Runtime Environment version " +
                                         state.javaVersion.value_or("") + "\n.",
                                     kMessageBytes));
    // runLauncher catches LauncherExit and returns its code.
    throw LauncherExit{11};
}

void selectPatchLevel(LauncherState& state) {
    if (!state.javaVersion || state.javaVersion->empty()) return;
    const auto javaKey = RegistryKey::open(kJavaRegistryKey);
    if (!javaKey) {
        debugBox(state, "Error Accessing Registry!", "Java Current Version", BoxStyle::Error);
        failRequiredJava(state, "Java Runtime Environment Not Found");
    }
    const std::size_t subkeys = javaKey->subkeyCount();
    const std::string& requested = *state.javaVersion;
    const std::size_t underscore = requested.find('_');
    const std::string base = requested.substr(0, underscore);
    // For "1.8.0_150+", base is "1.8.0" and wanted is what leadingInt reads from "150+". Without
    // an underscore, the whole text is the base and wanted is 0.
    const int wanted = underscore == std::string::npos ? 0 : leadingInt(requested.substr(underscore + 1));
    stdOut() << "javaVersion=" << requested << ", javaVer=" << base << "\n";

    // best starts at the requested level and the test is >=, so a subkey qualifies only at or
    // above it. Of equal levels, the later one in the enumeration wins.
    int best = wanted;
    std::string chosen;
    for (std::size_t index = 0; index < subkeys; ++index) {
        const auto name = javaKey->subkeyName(index, kMaxSubkeyNameChars);
        if (!name) continue;
        stdOut() << "checking (" << index + 1 << ") " << *name << "\n";
        // A plain prefix test: base "1.8" also accepts "1.8.0_161".
        if (!startsWith(*name, base)) continue;
        stdOut() << "found correct java version " << *name << ". checking patch level\n";
        const std::size_t nameUnderscore = name->find('_');
        if (nameUnderscore == std::string::npos) {
            stdOut() << "No patch level found in " << *name << "\n";
            continue;
        }
        const int level = leadingInt(name->substr(nameUnderscore + 1));
        stdOut() << "checking patch level " << level << " against " << best << "\n";
        if (level >= best) {
            best = level;
            chosen = *name;
            stdOut() << "found latest java version " << chosen << "\n";
        }
    }
    stdOut().flush();
    // With best at or below 0 (wanted 0 and no subkey above it), javaVersion stays. With a
    // positive best but nothing chosen, no subkey reached the requested level and the launcher
    // ends with 11.
    if (best <= 0) return;
    if (chosen.empty()) failRequiredJava(state, "Incompatible JRE Version Found");
    state.javaVersion = chosen;
}

}  // namespace lumbrix
