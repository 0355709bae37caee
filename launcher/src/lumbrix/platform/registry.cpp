// The registry as a read-only tree loaded from a ".reg" text file.
//
// Accepted subset: section lines "[HKEY_LOCAL_MACHINE\Key\Subkey]" and string
// values "Name"="text" (or @="text" for the default value), with \\ and \"
// escapes inside the quotes. Parent keys of a section exist implicitly, as in
// the registry. Everything else (other hives, deletions, non-string values,
// comments starting with ";", the editor's header line) is passed over. Key and
// value names match without regard to case; the first spelling of a key is the
// one enumerated.
//
// The file is read a line at a time under the limits of a configuration
// (TextFile): a longer line or a larger file is refused.
#include "lumbrix/platform/platform.h"

#include <cctype>
#include <map>

namespace lumbrix::platform {

namespace {

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            const int ca = std::tolower(static_cast<unsigned char>(a[i]));
            const int cb = std::tolower(static_cast<unsigned char>(b[i]));
            if (ca != cb) return ca < cb;
        }
        return a.size() < b.size();
    }
};

}  // namespace

struct RegistryNode {
    std::string name;
    std::map<std::string, std::string, CaseInsensitiveLess> values;
    std::map<std::string, std::unique_ptr<RegistryNode>, CaseInsensitiveLess> subkeys;
};

struct RegistryTree {
    RegistryNode root;  // HKEY_LOCAL_MACHINE
};

namespace {

constexpr const char* kHivePrefix = "HKEY_LOCAL_MACHINE\\";

std::string trimmed(const std::string& line) {
    std::size_t begin = 0;
    std::size_t end = line.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(line[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(line[end - 1]))) --end;
    return line.substr(begin, end - begin);
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    return !CaseInsensitiveLess{}(text.substr(0, prefix.size()), prefix) &&
           !CaseInsensitiveLess{}(prefix, text.substr(0, prefix.size()));
}

// Splits "A\B\C" into its components; none when a component is empty.
std::optional<std::vector<std::string>> keyComponents(const std::string& path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '\\') {
            if (current.empty()) return std::nullopt;
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (current.empty()) return std::nullopt;
    parts.push_back(current);
    return parts;
}

RegistryNode* createKey(RegistryNode& root, const std::vector<std::string>& parts) {
    RegistryNode* node = &root;
    for (const auto& part : parts) {
        auto& child = node->subkeys[part];
        if (!child) {
            child = std::make_unique<RegistryNode>();
            child->name = part;
        }
        node = child.get();
    }
    return node;
}

const RegistryNode* findKey(const RegistryNode& root, const std::vector<std::string>& parts) {
    const RegistryNode* node = &root;
    for (const auto& part : parts) {
        auto it = node->subkeys.find(part);
        if (it == node->subkeys.end()) return nullptr;
        node = it->second.get();
    }
    return node;
}

// Reads a quoted text starting at `pos` (which holds the opening quote) and
// leaves `pos` after the closing quote; none when the text is not closed.
std::optional<std::string> quotedText(const std::string& line, std::size_t& pos) {
    std::string text;
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return text;
        }
        if (c == '\\') {
            if (++pos == line.size()) return std::nullopt;
            text += line[pos];
        } else {
            text += c;
        }
    }
    return std::nullopt;
}

// Stores a "Name"="text" or @="text" line in `key`; other lines are ignored.
void storeValue(RegistryNode& key, const std::string& line) {
    std::size_t pos = 0;
    std::string name;
    if (line[0] == '@') {
        pos = 1;
    } else {
        auto quoted = quotedText(line, pos);
        if (!quoted) return;
        name = *quoted;
    }
    if (pos >= line.size() || line[pos] != '=') return;
    ++pos;
    if (pos >= line.size() || line[pos] != '"') return;  // not a string value
    auto value = quotedText(line, pos);
    if (!value || !trimmed(line.substr(pos)).empty()) return;
    key.values[name] = *value;
}

// Reads the registry file a line at a time, under the same limits as a
// configuration.
void readRegistryFile(const std::string& path, RegistryTree& tree) {
    LoadBudget budget{0, "the registry file"};
    auto file = TextFile::open(path, budget);
    if (!file) return;
    file->refuseIfLargerThanLeft();
    RegistryNode* current = nullptr;
    std::string text;
    for (bool first = true; file->nextLine(text); first = false) {
        if (first && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
        const std::string line = trimmed(text);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            current = nullptr;
            if (line.back() != ']' || line.size() < 2) continue;
            const std::string key = line.substr(1, line.size() - 2);
            if (!startsWithIgnoringCase(key, kHivePrefix)) continue;  // other hive or deletion
            auto parts = keyComponents(key.substr(std::char_traits<char>::length(kHivePrefix)));
            if (parts) current = createKey(tree.root, *parts);
        } else if (current != nullptr && (line[0] == '"' || line[0] == '@')) {
            storeValue(*current, line);
        }
    }
}

std::shared_ptr<const RegistryTree> loadRegistry() {
    auto tree = std::make_shared<RegistryTree>();
    readRegistryFile(getEnv("LUMBRIX_REGISTRY").value_or(kDefaultRegistryFile), *tree);
    return tree;
}

}  // namespace

std::optional<RegistryKey> RegistryKey::open(const std::string& path) {
    auto parts = keyComponents(path);
    if (!parts) return std::nullopt;
    auto tree = loadRegistry();
    const RegistryNode* node = findKey(tree->root, *parts);
    if (node == nullptr) return std::nullopt;
    return RegistryKey(std::move(tree), node);
}

std::optional<RegistryKey> RegistryKey::openSubkey(const std::string& path) const {
    auto parts = keyComponents(path);
    if (!parts) return std::nullopt;
    const RegistryNode* node = findKey(*node_, *parts);
    if (node == nullptr) return std::nullopt;
    return RegistryKey(tree_, node);
}

std::optional<std::string> RegistryKey::readString(const std::string& valueName, std::size_t bufferBytes) const {
    auto it = node_->values.find(valueName);
    if (it == node_->values.end()) return std::nullopt;
    if (it->second.size() + 1 > bufferBytes) return std::nullopt;  // does not fit with its NUL
    return it->second;
}

std::size_t RegistryKey::subkeyCount() const { return node_->subkeys.size(); }

std::optional<std::string> RegistryKey::subkeyName(std::size_t index, std::size_t maxChars) const {
    if (index >= node_->subkeys.size()) return std::nullopt;
    auto it = node_->subkeys.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(index));
    if (it->second->name.size() > maxChars) return std::nullopt;
    return it->second->name;
}

}  // namespace lumbrix::platform
