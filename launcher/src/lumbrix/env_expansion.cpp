/*
 * Expands $NAME references one at a time, always the first '$' of the current text, splicing each
 * value in and scanning again from the start. TracedText records for every character the chain of
 * references that produced it, so a reference met inside its own value is recognised.
 * findReference locates the name and the text after it, and referenceValue looks the name up.
 * expandEnvVars builds the replacement as traced pieces for assign.
 */
#include "lumbrix/env_expansion.h"

#include "lumbrix/text.h"

namespace lumbrix {

namespace {

// The text being expanded, where every character remembers the chain of
// references whose values produced it (chain 0: the original text).
class TracedText {
public:
    // Chain 0 is the root, with parent -1 and an empty name; every original character starts in
    // it.
    explicit TracedText(const std::string& text) : text_(text), chainOf_(text.size(), 0) {
        chains_.push_back({-1, ""});
    }

    const std::string& text() const { return text_; }
    int chainAt(std::size_t pos) const { return chainOf_[pos]; }

    // Walks up from the chain through its parents and stops before the root, so text that came
    // from no value never counts as a repeat.
    bool chainHasName(int chain, const std::string& name) const {
        for (int c = chain; c > 0; c = chains_[static_cast<std::size_t>(c)].parent) {
            if (chains_[static_cast<std::size_t>(c)].name == name) return true;
        }
        return false;
    }

    int newChain(int parent, const std::string& name) {
        chains_.push_back({parent, name});
        return static_cast<int>(chains_.size() - 1);
    }

    // Replaces the whole text by the concatenation of `pieces`.
    struct Piece {
        std::string text;
        std::vector<int> chains;
    };
    Piece slice(std::size_t begin, std::size_t end) const {
        return {text_.substr(begin, end - begin),
                std::vector<int>(chainOf_.begin() + static_cast<std::ptrdiff_t>(begin),
                                 chainOf_.begin() + static_cast<std::ptrdiff_t>(end))};
    }
    static Piece uniform(const std::string& text, int chain) {
        return {text, std::vector<int>(text.size(), chain)};
    }
    void assign(const std::vector<Piece>& pieces) {
        text_.clear();
        chainOf_.clear();
        for (const auto& piece : pieces) {
            text_ += piece.text;
            chainOf_.insert(chainOf_.end(), piece.chains.begin(), piece.chains.end());
        }
        toForwardSlashes(text_);
    }

private:
    struct Chain {
        int parent;
        std::string name;
    };
    std::string text_;
    std::vector<int> chainOf_;
    std::vector<Chain> chains_;
};

struct Reference {
    std::size_t dollar;
    std::size_t nameEnd;    // the separator that ends the name, or the text's end
    std::size_t restBegin;  // where the text after the reference begins
    std::string name;
    bool quoted;            // the name ran into a double quote
};

// The backslash is searched for first, over the whole rest of the text. In "$JAVA_HOME"/x there is
// none, so the name runs to the '/' as JAVA_HOME plus the quote. Cut at the quote it becomes
// JAVA_HOME, and restBegin points at the quote, which is kept.
Reference findReference(const std::string& text, std::size_t dollar) {
    Reference ref{dollar, text.find('\\', dollar + 1), 0, {}, false};
    if (ref.nameEnd == std::string::npos) ref.nameEnd = text.find('/', dollar + 1);
    if (ref.nameEnd == std::string::npos) ref.nameEnd = text.size();
    ref.name = text.substr(dollar + 1, ref.nameEnd - dollar - 1);
    ref.restBegin = ref.nameEnd;
    const std::size_t quote = ref.name.find('"');
    if (quote != std::string::npos) {
        // The quote closes a quoted text: it stays, and so does what follows it.
        ref.name.resize(quote);
        ref.quoted = true;
        ref.restBegin = dollar + 1 + quote;
    }
    return ref;
}

// The environment is asked first, so an environment variable named pid wins over the process id.
std::optional<std::string> referenceValue(const LauncherState& state, const std::string& name) {
    if (auto value = platform::getEnv(name)) return value;
    if (name == "pid") return std::to_string(platform::processId());
    debugBox(state, "Can't find variable", name);
    return std::nullopt;
}

bool endsWithSeparator(const std::string& text) {
    return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

}  // namespace

std::string expandEnvVars(const LauncherState& state, const std::optional<std::string>& input, bool quote) {
    if (!input || input->empty()) return {};
    TracedText traced(*input);
    for (int expanded = 0;; ++expanded) {
        const std::string& text = traced.text();
        const std::size_t dollar = text.find('$');
        if (dollar == std::string::npos) return text;
        if (expanded == kMaxEnvExpansions || text.size() > kMaxTextBytes) return text;

        const Reference ref = findReference(text, dollar);
        const std::size_t equals = text.find('=');
        // quote is the by-value parameter, so once an '=' before a reference sets it, it stays set
        // for every later reference in this call.
        if (equals < dollar) quote = true;
        debugBox(state, "Found variable", ref.name);
        const auto value = referenceValue(state, ref.name);
        if (!value) return text;
        const int chain = traced.chainAt(dollar);
        // Returning here leaves this reference and every later one unexpanded.
        if (traced.chainHasName(chain, ref.name)) return text;  // the value refers to itself

        // An already quoted reference gets no quotes of its own.
        const bool addQuotes = quote && !ref.quoted && value->find(' ') != std::string::npos;
        const bool hasEquals = equals != std::string::npos;
        std::size_t restBegin = ref.restBegin;
        // Drops the separator after the name when the value already ends in one: "$HOME/bin" with
        // HOME "/home/u/" gives "/home/u/bin".
        if (!ref.quoted && ref.nameEnd < text.size() && endsWithSeparator(*value)) ++restBegin;

        std::vector<TracedText::Piece> pieces;
        // Without '=', the opening quote goes before the whole prefix; with '=', right before the
        // value. With A = a b, x $A becomes "x a b", and -Dk=$A becomes -Dk="a b". The closing
        // quote always follows the rest of the text.
        if (addQuotes && !hasEquals) pieces.push_back(TracedText::uniform("\"", 0));
        pieces.push_back(traced.slice(0, dollar));
        if (addQuotes && hasEquals) pieces.push_back(TracedText::uniform("\"", 0));
        // The value's characters get a new chain under the chain of the '$', so a later reference
        // inside them knows every name it came through.
        pieces.push_back(TracedText::uniform(*value, traced.newChain(chain, ref.name)));
        pieces.push_back(traced.slice(restBegin, text.size()));
        if (addQuotes) pieces.push_back(TracedText::uniform("\"", 0));

        if (state.debugMode != 0) {
            std::string result;
            for (const auto& piece : pieces) result += piece.text;
            debugBox(state, "Parse Path", boundedText("arg [" + text + "] expanded to [" + result + "]\n", 3036));
        }
        traced.assign(pieces);
    }
}

}  // namespace lumbrix
