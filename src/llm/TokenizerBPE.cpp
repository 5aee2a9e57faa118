#include "llm/TokenizerBPE.h"

#include "llm/TokenizerError.h"
#include "llm/TokenizerRegex.h"
#include "llm/TokenizerText.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <queue>
#include <sstream>
#include <unordered_map>

namespace llm {

using json = nlohmann::json;

namespace {

// Real vocabularies are a few hundred thousand entries and files a few tens
// of megabytes; anything far beyond is damaged or hostile.
constexpr std::uintmax_t kMaxTokenizerFileBytes = 512ull << 20;
// Limit for chat_template.jinja in fromFolder; tokenizer.json and tokenizer_config.json use the
// larger limit.
constexpr std::uintmax_t kMaxSmallFileBytes = 16ull << 20;
// Once the piece cache holds this many entries it is emptied entirely before the next insert,
// which bounds memory without tracking how often each piece is used.
constexpr size_t kMaxPieceCache = 65536;
// Pieces longer than this many bytes are merged every time and never stored, so one huge
// whitespace run cannot fill the cache.
constexpr size_t kMaxCachedPieceBytes = 128;

// Used by a ByteLevel pre-tokenizer step whose use_regex is true, which is the default. It splits
// text into contractions, letter runs, digit runs and other-symbol runs, each optionally led by
// one space, and into whitespace runs.
const char* const kGpt2Pattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

// The byte-level alphabet: every byte gets a printable character so that
// vocabulary entries are plain text. Printable Latin-1 bytes stand for
// themselves; the others are shifted past U+00FF in byte order.
struct ByteAlphabet {
    // Every byte gets a distinct code point, so byteOfChar ends up with exactly 256 entries and
    // inverts charOfByte.
    std::array<char32_t, 256> charOfByte{};
    std::unordered_map<char32_t, unsigned char> byteOfChar;

    // The 68 non-printable bytes (0 to 32, 127 to 160, and 173) are numbered from 256 upward in
    // byte order. For example, byte 0 becomes U+0100, space (byte 32) becomes U+0120, and byte 127
    // becomes U+0121.
    ByteAlphabet() {
        char32_t next = 256;
        for (int b = 0; b < 256; ++b) {
            const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
            charOfByte[b] = printable ? static_cast<char32_t>(b) : next++;
            byteOfChar[charOfByte[b]] = static_cast<unsigned char>(b);
        }
    }

    // The raw bytes a vocabulary spelling stands for, or nothing when it holds
    // a character outside the alphabet.
    std::optional<std::string> bytesOf(const std::string& spelling) const {
        // Invalid UTF-8 is refused before code points are read. The caller then keeps the spelling
        // itself as the token's bytes.
        if (!text::isValidUtf8(spelling)) return std::nullopt;
        std::string out;
        out.reserve(spelling.size());
        for (const char32_t c : text::toCodePoints(spelling)) {
            const auto it = byteOfChar.find(c);
            if (it == byteOfChar.end()) return std::nullopt;
            out += static_cast<char>(it->second);
        }
        return out;
    }
};

// Built once on first use. Initialization of a function-local static is thread-safe in C++11 and
// later.
const ByteAlphabet& byteAlphabet() {
    static const ByteAlphabet alphabet;
    return alphabet;
}

// The size is checked before any read, so an oversized file is refused without allocating a buffer
// for it. The read must then return exactly that many bytes; a short read, such as when the file
// shrank in between, counts as unreadable.
std::string readFile(const std::filesystem::path& path, std::uintmax_t limit) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) throw TokenizerError::unreadableFile("Cannot read " + path.string() + ": " + ec.message() + ".");
    if (size > limit)
        throw TokenizerError::unreadableFile(path.filename().string() + " is too large (" + std::to_string(size) +
                                             " bytes).");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TokenizerError::unreadableFile("Cannot open " + path.string() + ".");
    std::string data(static_cast<size_t>(size), '\0');
    in.read(data.data(), static_cast<std::streamsize>(size));
    if (static_cast<std::uintmax_t>(in.gcount()) != size)
        throw TokenizerError::unreadableFile("Cannot read " + path.string() + ".");
    return data;
}

// Marked noreturn so callers can use it in place of a throw in branches that would otherwise need
// a return value.
[[noreturn]] void malformed(const std::string& what) {
    throw TokenizerError::malformedFile("tokenizer.json is malformed: " + what + ".");
}

// A template so the chat-template context can be parsed as ordered_json and keep its key order.
// Both json types raise the same nlohmann exception type, so one catch handles either.
template <typename Json = json>
Json parseJson(const std::string& text, const std::string& name) {
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw TokenizerError::malformedFile(name + " is not valid JSON: " + e.what());
    }
}

// Returns an empty text when the node is not an object or has no string "type". loadModel treats
// empty as BPE, while the other loaders report it as unsupported.
std::string typeOf(const json& node) {
    if (node.is_object()) {
        const auto it = node.find("type");
        if (it != node.end() && it->is_string()) return it->get<std::string>();
    }
    return {};
}

// A special-token entry of tokenizer_config.json: a text, null, or an object
// with "content".
std::optional<std::string> tokenSetting(const json& config, const char* key) {
    // A missing key or a null value gives nothing. An object without a string "content", or any
    // other value such as a number, is an error.
    const auto it = config.find(key);
    if (it == config.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_object()) {
        const auto content = it->find("content");
        if (content != it->end() && content->is_string()) return content->get<std::string>();
    }
    throw TokenizerError::malformedFile(std::string("tokenizer_config.json: \"") + key +
                                        "\" is neither a text nor a token object.");
}

// A missing key or a null value gives the fallback. Any value that is not a boolean is an error
// rather than being coerced; for example, the string "true" is rejected.
bool flag(const json& object, const char* key, bool fallback = false) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) malformed(std::string("\"") + key + "\" is not true or false");
    return it->get<bool>();
}

// Packs the left id into the high 32 bits and the right id into the low 32. Casting through
// uint32_t stops a negative right id from sign-extending over the left half. For example, ids (1,
// 2) give 0x0000000100000002.
uint64_t pairKey(TokenId left, TokenId right) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(left)) << 32) | static_cast<uint32_t>(right);
}

struct AddedToken {
    std::string content;
    TokenId id = 0;
    bool special = false;
    bool lstrip = false;
    bool rstrip = false;
    bool singleWord = false;
};

// Split steps always hold a regex. A byteLevel step holds one only when use_regex is true;
// otherwise it just adds the prefix space.
struct PreTokenizerStep {
    enum class Kind { split, byteLevel } kind = Kind::split;
    std::shared_ptr<TokenizerRegex> regex;
    bool removeMatches = false;  // "Removed" behaviour: drop the matched text
    // With invert set, the Removed behaviour drops the gaps between matches instead of the matches
    // themselves.
    bool invert = false;
    bool addPrefixSpace = false;
};

// One element of the post-processor's template: the encoded text, or fixed ids.
struct TemplatePart {
    // Marks where the encoded text goes. Otherwise the part's ids are inserted as they stand.
    bool isSequence = false;
    std::vector<TokenId> ids;
};

}  // namespace

// All fields are set only while fromJSON runs. After that, encode and decode only read them,
// except for pieceCache, which changes only under cacheMutex.
struct TokenizerBPE::Impl {
    // Vocabulary, indexed by id. `spelling` is the vocabulary's own text,
    // `bytes` what the id decodes to.
    std::vector<std::string> spelling;
    // Holds the raw bytes for spellings written in the byte alphabet. For added tokens and
    // spellings outside the alphabet it holds the spelling text itself.
    std::vector<std::string> bytes;
    // Set to 1 for ids the files define. Gaps left by resizing stay 0, and decode and idToToken
    // skip them.
    std::vector<uint8_t> known;
    std::unordered_map<std::string, TokenId> idOfSpelling;
    // Used for the whole-piece lookup under ignoreMerges and to build idOfByte. When two spellings
    // decode to the same bytes, the later one wins.
    std::unordered_map<std::string, TokenId> idOfBytes;
    // Holds -1 for a byte that has no single-byte token. Such a byte never merges and becomes
    // modelUnknownId or is dropped.
    std::array<TokenId, 256> idOfByte{};
    std::unordered_map<uint64_t, std::pair<int32_t, TokenId>> merges;  // pair -> (rank, merged id)
    // When set, a piece found whole in the vocabulary is emitted as one id without any merging.
    bool ignoreMerges = false;
    // Stands in for any symbol that has no id. When it is absent, such symbols are dropped from
    // the output.
    std::optional<TokenId> modelUnknownId;

    std::vector<AddedToken> added;
    // Also removes duplicates while loading: a later entry with an id that is already present is
    // ignored.
    std::unordered_map<TokenId, size_t> addedIndexOfId;
    // Each bucket holds indexes into added, grouped by the first byte of the content.
    // Longest-first order makes the first match found the longest; for example, "ab" is tried
    // before "a".
    std::array<std::vector<size_t>, 256> addedByFirstByte;  // longest first

    bool normalizeNFC = false;
    std::vector<PreTokenizerStep> preTokenizer;
    std::vector<TemplatePart> postTemplate;
    bool cleanUpSpaces = false;

    std::optional<std::string> bos, eos, pad, unk;
    std::optional<ChatTemplate> chatTemplate;
    // The message from a template that failed to compile. It is raised only when the template is
    // rendered.
    std::optional<std::string> chatTemplateError;

    // Both are mutable so the const encoding path can fill the cache.
    mutable std::mutex cacheMutex;
    mutable std::unordered_map<std::string, std::vector<TokenId>> pieceCache;

    void loadModel(const json& model);
    void loadAddedTokens(const json& list, const json& config);
    void loadNormalizer(const json& node);
    void loadPreTokenizer(const json& node);
    void loadPostProcessor(const json& node);
    static void checkDecoder(const json& node);

    void addToken(TokenId id, const std::string& text);
    std::optional<TokenId> idOf(const std::optional<std::string>& token) const;

    // Added tokens are cut out first; a special one is not recognised where
    // it overlaps a range of `plain` (byte offsets, sorted, not overlapping).
    void encodeWithAdded(const std::string& text, const std::vector<std::pair<size_t, size_t>>& plain,
                         std::vector<TokenId>& out) const;
    void encodeText(const std::string& text, std::vector<TokenId>& out) const;
    void encodePiece(std::string_view piece, std::vector<TokenId>& out) const;
    void mergePiece(std::string_view piece, std::vector<TokenId>& out) const;
};

namespace {

// Grows the three parallel arrays together so they always have the same length. For example, with
// 1000 entries an id of 6096 (2*1000+4096) is accepted and 6097 is rejected.
void ensureIdRoom(std::vector<std::string>& spelling, std::vector<std::string>& bytes, std::vector<uint8_t>& known,
                  size_t entries, int64_t id) {
    // Ids index plain arrays, so they must stay dense: a handful of gaps is
    // normal (added tokens past the vocabulary), a huge id is not.
    if (id < 0 || static_cast<uint64_t>(id) > 2 * entries + 4096 || id > INT32_MAX)
        malformed("token id " + std::to_string(id) + " is out of range");
    if (static_cast<size_t>(id) >= spelling.size()) {
        spelling.resize(static_cast<size_t>(id) + 1);
        bytes.resize(static_cast<size_t>(id) + 1);
        known.resize(static_cast<size_t>(id) + 1, 0);
    }
}

}  // namespace

// If a spelling repeats, idOfSpelling keeps the last id, while each id still keeps its own
// spelling.
void TokenizerBPE::Impl::addToken(TokenId id, const std::string& text) {
    spelling[static_cast<size_t>(id)] = text;
    known[static_cast<size_t>(id)] = 1;
    idOfSpelling[text] = id;
}

void TokenizerBPE::Impl::loadModel(const json& model) {
    if (!model.is_object()) malformed("\"model\" is missing");
    const std::string type = typeOf(model);
    // A model with no "type" is taken as BPE.
    if (!type.empty() && type != "BPE")
        throw TokenizerError::unsupported("Tokenizer model type \"" + type +
                                          "\" is not supported; only byte-level BPE is.");
    // Either setting changes how subword pieces join, so only an absent or empty value is
    // accepted.
    for (const char* key : {"continuing_subword_prefix", "end_of_word_suffix"}) {
        const auto it = model.find(key);
        if (it != model.end() && it->is_string() && !it->get<std::string>().empty())
            throw TokenizerError::unsupported(std::string("Tokenizer setting \"") + key + "\" is not supported.");
    }
    ignoreMerges = flag(model, "ignore_merges");

    const auto vocab = model.find("vocab");
    if (vocab == model.end() || !vocab->is_object()) malformed("\"model.vocab\" is not an object");
    const size_t entries = vocab->size();
    const ByteAlphabet& alphabet = byteAlphabet();
    // Size everything once: growing per entry dominates loading otherwise.
    int64_t maxId = -1;
    // The first pass finds the largest id so the arrays are sized once. Ids that are not integers
    // are skipped here and reported in the second pass.
    for (const auto& entry : *vocab)
        if (entry.is_number_integer()) maxId = std::max(maxId, entry.get<int64_t>());
    if (maxId >= 0) ensureIdRoom(spelling, bytes, known, entries, maxId);
    // The extra room is for added tokens, which loadAddedTokens registers into the same map later.
    idOfSpelling.reserve(entries + 1024);
    idOfBytes.reserve(entries);
    for (const auto& [text, idNode] : vocab->items()) {
        if (!idNode.is_number_integer()) malformed("the id of \"" + text + "\" is not an integer");
        const int64_t id = idNode.get<int64_t>();
        ensureIdRoom(spelling, bytes, known, entries, id);
        addToken(static_cast<TokenId>(id), text);
        // Spellings in the byte alphabet decode to raw bytes. Any other spelling is kept as text,
        // so decode still writes something for it.
        if (auto raw = alphabet.bytesOf(text)) {
            bytes[static_cast<size_t>(id)] = *raw;
            idOfBytes[*raw] = static_cast<TokenId>(id);
        } else {
            bytes[static_cast<size_t>(id)] = text;
        }
    }
    // Filled only after the whole vocabulary is read, so a single-byte token with any id is found.
    idOfByte.fill(-1);
    for (int b = 0; b < 256; ++b) {
        const auto it = idOfBytes.find(std::string(1, static_cast<char>(b)));
        if (it != idOfBytes.end()) idOfByte[b] = it->second;
    }

    const auto mergeList = model.find("merges");
    // Without merges, every piece of two or more bytes stays split into single-byte tokens unless
    // ignoreMerges finds the piece whole.
    if (mergeList == model.end() || mergeList->is_null()) return;
    if (!mergeList->is_array()) malformed("\"model.merges\" is not a list");
    merges.reserve(mergeList->size());
    // The rank is the position in the list, and a lower rank merges first. Every entry advances
    // it, including duplicates that try_emplace ignores.
    int32_t rank = 0;
    for (const auto& entry : *mergeList) {
        std::string left, right;
        if (entry.is_string()) {
            // Older files write a merge as one text, the two parts split by a space.
            const std::string& s = entry.get_ref<const std::string&>();
            // The search starts at index 1 so the left part is never empty. Everything after the
            // first space found becomes the right part; for example, "ab cd" gives "ab" and "cd".
            const size_t space = s.find(' ', 1);
            if (space == std::string::npos) malformed("merge \"" + s + "\" has no space");
            left = s.substr(0, space);
            right = s.substr(space + 1);
        } else if (entry.is_array() && entry.size() == 2 && entry[0].is_string() && entry[1].is_string()) {
            left = entry[0].get<std::string>();
            right = entry[1].get<std::string>();
        } else {
            malformed("merge " + std::to_string(rank) + " is neither \"a b\" nor [\"a\", \"b\"]");
        }
        // Both halves and their joined text must all be spellings in the vocabulary. The joined
        // spelling's id is what the pair becomes.
        const auto l = idOfSpelling.find(left), r = idOfSpelling.find(right), m = idOfSpelling.find(left + right);
        if (l == idOfSpelling.end() || r == idOfSpelling.end() || m == idOfSpelling.end())
            malformed("merge \"" + left + " " + right + "\" uses a token that is not in the vocabulary");
        // The first listing of a pair decides its rank.
        merges.try_emplace(pairKey(l->second, r->second), rank, m->second);
        ++rank;
    }

    // Resolved by spelling. A spelling that is not in the vocabulary leaves modelUnknownId empty.
    const auto unkNode = model.find("unk_token");
    if (unkNode != model.end() && unkNode->is_string()) {
        const auto it = idOfSpelling.find(unkNode->get<std::string>());
        if (it != idOfSpelling.end()) modelUnknownId = it->second;
    }
}

void TokenizerBPE::Impl::loadAddedTokens(const json& list, const json& config) {
    // The entry count that ensureIdRoom scales its bound by: the current array length plus one.
    const size_t entries = spelling.size() + 1;
    // fallbackId is the key from added_tokens_decoder. An integer "id" inside the entry takes
    // precedence over it.
    auto addOne = [&](const json& entry, std::optional<int64_t> fallbackId) {
        if (!entry.is_object()) malformed("an added token is not an object");
        const auto content = entry.find("content");
        if (content == entry.end() || !content->is_string() || content->get_ref<const std::string&>().empty())
            malformed("an added token has no content");
        int64_t id = 0;
        const auto idNode = entry.find("id");
        if (idNode != entry.end() && idNode->is_number_integer()) id = idNode->get<int64_t>();
        else if (fallbackId) id = *fallbackId;
        else malformed("added token \"" + content->get<std::string>() + "\" has no integer id");
        // The first definition of an id is kept. Entries in tokenizer.json are read first, so they
        // win over configuration entries with the same id.
        if (addedIndexOfId.count(static_cast<TokenId>(id))) return;
        ensureIdRoom(spelling, bytes, known, entries, id);
        AddedToken token;
        token.content = content->get<std::string>();
        token.id = static_cast<TokenId>(id);
        token.special = flag(entry, "special");
        token.lstrip = flag(entry, "lstrip");
        token.rstrip = flag(entry, "rstrip");
        token.singleWord = flag(entry, "single_word");
        addToken(token.id, token.content);
        // Added tokens decode to their content verbatim, never through the byte alphabet.
        bytes[static_cast<size_t>(id)] = token.content;
        addedIndexOfId[token.id] = added.size();
        added.push_back(std::move(token));
    };
    if (list.is_array()) {
        for (const auto& entry : list) addOne(entry, std::nullopt);
    } else if (!list.is_null()) {
        malformed("\"added_tokens\" is not a list");
    }
    // Tokens the configuration adds on top of tokenizer.json.
    const auto decoderNode = config.find("added_tokens_decoder");
    if (decoderNode != config.end() && decoderNode->is_object()) {
        // Each key must be a whole non-negative integer. "12a" fails the length check, "-3" fails
        // the sign check, and an overflowing value throws out_of_range, which is caught and mapped
        // to -1.
        for (const auto& [key, entry] : decoderNode->items()) {
            int64_t id = -1;
            try {
                size_t used = 0;
                id = std::stoll(key, &used);
                if (used != key.size()) id = -1;
            } catch (const std::exception&) {
                id = -1;
            }
            if (id < 0)
                throw TokenizerError::malformedFile("tokenizer_config.json: added token key \"" + key +
                                                    "\" is not an id.");
            addOne(entry, id);
        }
    }
    // Buckets are filled only after every source is read, so each token appears once. Content is
    // never empty, so index 0 exists.
    for (size_t i = 0; i < added.size(); ++i)
        addedByFirstByte[static_cast<unsigned char>(added[i].content[0])].push_back(i);
    // The stable sort keeps load order among tokens of equal length.
    for (auto& bucket : addedByFirstByte)
        std::stable_sort(bucket.begin(), bucket.end(),
                         [&](size_t a, size_t b) { return added[a].content.size() > added[b].content.size(); });
}

// Only NFC is accepted, nested to any depth inside Sequence. A Sequence without a "normalizers"
// list is also reported as unsupported.
void TokenizerBPE::Impl::loadNormalizer(const json& node) {
    if (node.is_null()) return;
    const std::string type = typeOf(node);
    if (type == "NFC") {
        normalizeNFC = true;
    } else if (type == "Sequence" && node.contains("normalizers") && node["normalizers"].is_array()) {
        for (const auto& inner : node["normalizers"]) loadNormalizer(inner);
    } else {
        throw TokenizerError::unsupported("Tokenizer normalizer \"" + (type.empty() ? node.dump() : type) +
                                          "\" is not supported.");
    }
}

// Steps are appended in file order, and encodeText applies them in that same order, each step
// splitting the pieces the previous one produced.
void TokenizerBPE::Impl::loadPreTokenizer(const json& node) {
    if (node.is_null()) return;
    const std::string type = typeOf(node);
    if (type == "Sequence") {
        const auto list = node.find("pretokenizers");
        if (list == node.end() || !list->is_array()) malformed("a pre-tokenizer sequence has no list");
        for (const auto& inner : *list) loadPreTokenizer(inner);
    } else if (type == "Split") {
        PreTokenizerStep step;
        const auto pattern = node.find("pattern");
        if (pattern == node.end() || !pattern->is_object()) malformed("a split pre-tokenizer has no pattern");
        try {
            // The second argument is true for "String" patterns and false for "Regex" ones.
            if (pattern->contains("Regex") && (*pattern)["Regex"].is_string())
                step.regex = std::make_shared<TokenizerRegex>((*pattern)["Regex"].get<std::string>(), false);
            else if (pattern->contains("String") && (*pattern)["String"].is_string())
                step.regex = std::make_shared<TokenizerRegex>((*pattern)["String"].get<std::string>(), true);
            else
                malformed("a split pre-tokenizer pattern is neither \"Regex\" nor \"String\"");
        } catch (const std::invalid_argument& e) {
            // A pattern that fails to compile is reported as a malformed file rather than as an
            // unsupported one.
            malformed(std::string("the split pattern does not compile: ") + e.what());
        }
        // A missing behaviour means "Isolated": matches become pieces of their own.
        const std::string behavior = node.value("behavior", std::string("Isolated"));
        if (behavior == "Removed") step.removeMatches = true;
        else if (behavior != "Isolated")
            throw TokenizerError::unsupported("Split pre-tokenizer behaviour \"" + behavior + "\" is not supported.");
        step.invert = flag(node, "invert");
        preTokenizer.push_back(std::move(step));
    } else if (type == "ByteLevel") {
        PreTokenizerStep step;
        step.kind = PreTokenizerStep::Kind::byteLevel;
        step.addPrefixSpace = flag(node, "add_prefix_space");
        // use_regex defaults to true, as the fallback argument shows.
        if (flag(node, "use_regex", true)) step.regex = std::make_shared<TokenizerRegex>(kGpt2Pattern, false);
        preTokenizer.push_back(std::move(step));
    } else {
        throw TokenizerError::unsupported("Tokenizer pre-tokenizer \"" + (type.empty() ? node.dump() : type) +
                                          "\" is not supported.");
    }
}

void TokenizerBPE::Impl::loadPostProcessor(const json& node) {
    if (node.is_null()) return;
    const std::string type = typeOf(node);
    if (type == "ByteLevel") return;  // only trims offsets, which we do not report
    if (type == "Sequence") {
        const auto list = node.find("processors");
        if (list == node.end() || !list->is_array()) malformed("a post-processor sequence has no list");
        for (const auto& inner : *list) loadPostProcessor(inner);
        return;
    }
    if (type != "TemplateProcessing")
        throw TokenizerError::unsupported("Tokenizer post-processor \"" + type + "\" is not supported.");
    // Only the "single" template is read; any pair template is not used.
    const auto single = node.find("single");
    const auto specials = node.find("special_tokens");
    if (single == node.end() || !single->is_array()) malformed("the post-processor template has no \"single\" list");
    // Cleared on each TemplateProcessing, so in a Sequence the last one wins.
    postTemplate.clear();
    for (const auto& part : *single) {
        TemplatePart item;
        // A part with a "Sequence" key marks the text slot, whatever value it holds.
        if (part.contains("Sequence")) {
            item.isSequence = true;
        } else if (part.contains("SpecialToken") && part["SpecialToken"].is_object()) {
            const std::string name = part["SpecialToken"].value("id", std::string());
            if (specials == node.end() || !specials->is_object() || !specials->contains(name))
                malformed("the post-processor names an unknown special token \"" + name + "\"");
            // A special token may contribute several ids, and all of them are inserted in order.
            const json& ids = (*specials)[name]["ids"];
            if (!ids.is_array()) malformed("special token \"" + name + "\" has no ids");
            for (const auto& id : ids) {
                if (!id.is_number_integer()) malformed("special token \"" + name + "\" has a bad id");
                item.ids.push_back(id.get<TokenId>());
            }
        } else {
            malformed("the post-processor template has an unknown part");
        }
        postTemplate.push_back(std::move(item));
    }
}

// Only validates the decoder. decode always joins bytes the same way, whatever the decoder is.
void TokenizerBPE::Impl::checkDecoder(const json& node) {
    if (node.is_null()) return;
    const std::string type = typeOf(node);
    if (type == "ByteLevel") return;
    if (type == "Sequence" && node.contains("decoders") && node["decoders"].is_array()) {
        for (const auto& inner : node["decoders"]) checkDecoder(inner);
        return;
    }
    throw TokenizerError::unsupported("Tokenizer decoder \"" + type + "\" is not supported.");
}

std::optional<TokenId> TokenizerBPE::Impl::idOf(const std::optional<std::string>& token) const {
    if (!token) return std::nullopt;
    const auto it = idOfSpelling.find(*token);
    if (it == idOfSpelling.end()) return std::nullopt;
    return it->second;
}

// Rank-ordered merging with a heap: the lowest-ranked adjacent pair merges
// first, leftmost on ties, so long pieces (runs of spaces) stay n log n.
void TokenizerBPE::Impl::mergePiece(std::string_view piece, std::vector<TokenId>& out) const {
    // Each byte starts as its own symbol in a doubly linked list stored by index, with -1 ending
    // the links at each side.
    struct Symbol {
        TokenId id;
        int prev, next;
    };
    std::vector<Symbol> symbols;
    symbols.reserve(piece.size());
    for (size_t i = 0; i < piece.size(); ++i)
        symbols.push_back({idOfByte[static_cast<unsigned char>(piece[i])], static_cast<int>(i) - 1,
                           i + 1 < piece.size() ? static_cast<int>(i) + 1 : -1});

    struct Candidate {
        int32_t rank;
        int pos;
        TokenId left, right, merged;
        // Combined with std::greater, the queue pops the lowest rank first, then the lowest
        // position. For example, for rank 5 at position 3 and rank 5 at position 1, position 1
        // merges first.
        bool operator>(const Candidate& o) const { return rank != o.rank ? rank > o.rank : pos > o.pos; }
    };
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<Candidate>> queue;
    // Queues the pair made of a symbol and its right neighbour when both have ids and a merge
    // exists. Unknown (-1) and removed (-2) symbols never pair.
    auto consider = [&](int pos) {
        if (pos < 0) return;
        const int next = symbols[pos].next;
        if (next < 0 || symbols[pos].id < 0 || symbols[next].id < 0) return;
        const auto it = merges.find(pairKey(symbols[pos].id, symbols[next].id));
        if (it != merges.end())
            queue.push({it->second.first, pos, symbols[pos].id, symbols[next].id, it->second.second});
    };
    for (int i = 0; i + 1 < static_cast<int>(symbols.size()); ++i) consider(i);
    while (!queue.empty()) {
        const Candidate c = queue.top();
        queue.pop();
        Symbol& s = symbols[c.pos];
        // Queued entries are never removed. A merge is applied only if both sides still hold the
        // ids it was queued with and are still linked.
        if (s.id != c.left || s.next < 0 || symbols[s.next].id != c.right) continue;  // stale
        const int gone = s.next;
        // The merged symbol stays at the left position. The right one is unlinked and marked -2,
        // and its own links are left as they are because nothing reaches it again.
        s.id = c.merged;
        s.next = symbols[gone].next;
        if (s.next >= 0) symbols[s.next].prev = c.pos;
        symbols[gone].id = -2;
        // Only the pairs touching the new symbol can have changed, so only those two are queued
        // again.
        consider(s.prev);
        consider(c.pos);
    }
    // Index 0 is always the head, since merging only ever removes the right-hand symbol of a pair.
    for (int i = symbols.empty() ? -1 : 0; i >= 0; i = symbols[i].next) {
        if (symbols[i].id >= 0) out.push_back(symbols[i].id);
        else if (modelUnknownId) out.push_back(*modelUnknownId);
    }
}

void TokenizerBPE::Impl::encodePiece(std::string_view piece, std::vector<TokenId>& out) const {
    if (piece.empty()) return;
    // Under ignoreMerges, a piece the vocabulary holds whole skips merging entirely; any other
    // piece falls through to normal merging.
    if (ignoreMerges) {
        const auto it = idOfBytes.find(std::string(piece));
        if (it != idOfBytes.end()) {
            out.push_back(it->second);
            return;
        }
    }
    // A single byte has nothing to merge, so it skips the cache.
    if (piece.size() == 1) {
        const TokenId id = idOfByte[static_cast<unsigned char>(piece[0])];
        if (id >= 0) out.push_back(id);
        else if (modelUnknownId) out.push_back(*modelUnknownId);
        return;
    }
    // The lock is held only for the lookup and the insert, not during merging. Two threads may
    // therefore merge the same piece, and the second emplace then leaves the stored result
    // unchanged.
    const bool cacheable = piece.size() <= kMaxCachedPieceBytes;
    if (cacheable) {
        std::lock_guard lock(cacheMutex);
        const auto it = pieceCache.find(std::string(piece));
        if (it != pieceCache.end()) {
            out.insert(out.end(), it->second.begin(), it->second.end());
            return;
        }
    }
    const size_t start = out.size();
    mergePiece(piece, out);
    if (cacheable) {
        std::lock_guard lock(cacheMutex);
        if (pieceCache.size() >= kMaxPieceCache) pieceCache.clear();
        // Stores a copy of exactly the ids mergePiece appended after start.
        pieceCache.emplace(std::string(piece), std::vector<TokenId>(out.begin() + static_cast<long>(start), out.end()));
    }
}

// When no NFC normalizer is configured, the text only goes through text::sanitizeUtf8.
void TokenizerBPE::Impl::encodeText(const std::string& raw, std::vector<TokenId>& out) const {
    if (raw.empty()) return;
    std::string normalized = normalizeNFC ? text::nfc(raw) : text::sanitizeUtf8(raw);
    std::vector<std::string> pieces{std::move(normalized)};
    for (const PreTokenizerStep& step : preTokenizer) {
        std::vector<std::string> next;
        for (std::string& piece : pieces) {
            if (step.kind == PreTokenizerStep::Kind::byteLevel) {
                // A space is added to the front of each piece reaching this step that does not
                // already start with one; for example, "Hello" becomes " Hello". This applies to
                // every piece, not only the first.
                if (step.addPrefixSpace && piece.rfind(' ', 0) != 0) piece.insert(piece.begin(), ' ');
                if (!step.regex) {
                    next.push_back(std::move(piece));
                    continue;
                }
            }
            // last marks the end of the previous match. Each callback first emits the gap before
            // the current match, then the match itself.
            size_t last = 0;
            const bool keepMatches = !step.removeMatches;
            step.regex->forEachMatch(piece, [&](size_t begin, size_t end) {
                // Without invert, gaps are always kept and matches are kept unless the behaviour
                // is Removed. With invert, matches are always kept and gaps are dropped under
                // Removed. For example, "a,b" split on "," with Removed gives "a" and "b".
                const bool keepGap = step.invert ? keepMatches : true;
                const bool keepMatch = step.invert ? true : keepMatches;
                if (begin > last && keepGap) next.push_back(piece.substr(last, begin - last));
                if (end > begin && keepMatch) next.push_back(piece.substr(begin, end - begin));
                last = end;
            });
            // The text after the last match is always kept, whatever invert and removeMatches say.
            if (last < piece.size()) next.push_back(piece.substr(last));
        }
        pieces = std::move(next);
    }
    for (const std::string& piece : pieces) encodePiece(piece, out);
}

TokenizerBPE::TokenizerBPE(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
TokenizerBPE::~TokenizerBPE() = default;

// Only tokenizer.json is required. A configuration or template file that is absent, or whose check
// fails into ec, is treated as not given.
std::shared_ptr<const TokenizerBPE> TokenizerBPE::fromFolder(const std::filesystem::path& folder) {
    const auto tokenizerPath = folder / "tokenizer.json";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(tokenizerPath, ec))
        throw TokenizerError::unreadableFile("The model folder has no tokenizer.json: " + folder.string() + ".");
    const std::string tokenizerJson = readFile(tokenizerPath, kMaxTokenizerFileBytes);
    std::string configJson;
    if (std::filesystem::is_regular_file(folder / "tokenizer_config.json", ec))
        configJson = readFile(folder / "tokenizer_config.json", kMaxTokenizerFileBytes);
    std::optional<std::string> templateFile;
    if (std::filesystem::is_regular_file(folder / "chat_template.jinja", ec))
        templateFile = readFile(folder / "chat_template.jinja", kMaxSmallFileBytes);
    return fromJSON(tokenizerJson, configJson, templateFile);
}

std::shared_ptr<const TokenizerBPE> TokenizerBPE::fromJSON(const std::string& tokenizerJson,
                                                           const std::string& configJson,
                                                           const std::optional<std::string>& chatTemplateFile) {
    const json root = parseJson(tokenizerJson, "tokenizer.json");
    if (!root.is_object()) malformed("the top level is not an object");
    // An empty configuration text becomes an empty object, so every lookup in it finds nothing.
    json config = configJson.empty() ? json::object() : parseJson(configJson, "tokenizer_config.json");
    if (!config.is_object()) throw TokenizerError::malformedFile("tokenizer_config.json: the top level is not an object.");

    auto impl = std::make_unique<Impl>();
    // member returns this null for absent keys, so each loader sees is_null and returns early.
    const json null;
    auto member = [&](const char* key) -> const json& {
        const auto it = root.find(key);
        return it == root.end() ? null : *it;
    };
    // Byte-level is what the merging works on; without it the vocabulary
    // would be read in the wrong alphabet and every id would be wrong.
    const std::string pre = member("pre_tokenizer").dump(), dec = member("decoder").dump();
    if (pre.find("\"ByteLevel\"") == std::string::npos && dec.find("\"ByteLevel\"") == std::string::npos)
        throw TokenizerError::unsupported("Only byte-level tokenizers are supported; this tokenizer.json is not one.");
    // The model must load first: the added tokens size their id check from it, and the token
    // settings below are resolved against its spellings.
    impl->loadModel(member("model"));
    impl->loadAddedTokens(member("added_tokens"), config);
    impl->loadNormalizer(member("normalizer"));
    impl->loadPreTokenizer(member("pre_tokenizer"));
    impl->loadPostProcessor(member("post_processor"));
    Impl::checkDecoder(member("decoder"));

    impl->bos = tokenSetting(config, "bos_token");
    impl->eos = tokenSetting(config, "eos_token");
    impl->pad = tokenSetting(config, "pad_token");
    impl->unk = tokenSetting(config, "unk_token");
    // A non-boolean value is ignored and the default stays false.
    if (config.contains("clean_up_tokenization_spaces") && config["clean_up_tokenization_spaces"].is_boolean())
        impl->cleanUpSpaces = config["clean_up_tokenization_spaces"].get<bool>();

    std::optional<std::string> templateSource = chatTemplateFile;
    if (!templateSource) {
        // A template file passed in takes precedence over any template in the configuration.
        const auto it = config.find("chat_template");
        if (it != config.end() && it->is_string()) {
            templateSource = it->get<std::string>();
        } else if (it != config.end() && it->is_array()) {
            // Named templates: the plain chat uses the one called "default".
            for (const auto& entry : *it)
                if (entry.is_object() && entry.value("name", std::string()) == "default" &&
                    entry.contains("template") && entry["template"].is_string())
                    templateSource = entry["template"].get<std::string>();
        } else if (it != config.end() && !it->is_null()) {
            // An array with no entry named "default" leaves no template. If several entries are
            // named "default", the last one wins.
            throw TokenizerError::malformedFile("tokenizer_config.json: \"chat_template\" is neither a text nor a list.");
        }
    }
    if (templateSource) {
        // A broken template must not stop plain encoding; it fails the turn.
        try {
            // Compile errors are kept so that hasChatTemplate stays true and rendering reports the
            // error.
            impl->chatTemplate.emplace(*templateSource);
        } catch (const TokenizerError& e) {
            impl->chatTemplateError = e.what();
        }
    }
    // Returned as a shared pointer to const, which matches the read-only use after loading.
    return std::shared_ptr<const TokenizerBPE>(new TokenizerBPE(std::move(impl)));
}

// Scans byte by byte. Bytes that start no added token stay in the current segment, which goes to
// encodeText when a token is cut out or the text ends.
void TokenizerBPE::Impl::encodeWithAdded(const std::string& text, const std::vector<std::pair<size_t, size_t>>& plain,
                                         std::vector<TokenId>& ids) const {
    // Reserves about one id per three bytes of text.
    ids.reserve(ids.size() + text.size() / 3 + 4);
    // Cut out added tokens first; their neighbours go through the model.
    size_t segmentStart = 0, i = 0, nextPlain = 0;
    bool stripLeading = false;
    // Encodes text from segmentStart up to end. Leading whitespace is trimmed when the previous
    // token has rstrip, and trailing whitespace when the next token has lstrip.
    auto flushText = [&](size_t end, bool stripTrailing) {
        size_t begin = segmentStart;
        std::string_view segment(text.data() + begin, end - begin);
        if (stripLeading)
            while (!segment.empty() && text::isSpace(static_cast<unsigned char>(segment.front())))
                segment.remove_prefix(1);
        if (stripTrailing)
            while (!segment.empty() && text::isSpace(static_cast<unsigned char>(segment.back())))
                segment.remove_suffix(1);
        encodeText(std::string(segment), ids);
    };
    // Before matching, nextPlain skips the ranges that end at or before i, so plain[nextPlain] is
    // the first range that can still overlap a token starting at i.
    while (i < text.size()) {
        while (nextPlain < plain.size() && plain[nextPlain].second <= i) ++nextPlain;
        const AddedToken* match = nullptr;
        for (const size_t index : addedByFirstByte[static_cast<unsigned char>(text[i])]) {
            const AddedToken& token = added[index];
            if (text.compare(i, token.content.size(), token.content) != 0) continue;
            // The remaining range ends after i, so an overlap only needs its start to come before
            // the token's end. For example, range [10,17) and a 7-byte token at 10 give 10 < 17,
            // and the token is skipped. Non-special added tokens still match inside plain ranges.
            if (token.special && nextPlain < plain.size() && plain[nextPlain].first < i + token.content.size())
                continue;
            if (token.singleWord) {
                // Any byte of 0x80 or above counts as a word byte, so every non-ASCII character
                // next to the token blocks a single-word match.
                const auto isWordByte = [](char c) {
                    return static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c)) ||
                           c == '_';
                };
                const size_t end = i + token.content.size();
                if ((i > 0 && isWordByte(text[i - 1])) || (end < text.size() && isWordByte(text[end]))) continue;
            }
            match = &token;
            break;
        }
        if (!match) {
            ++i;
            continue;
        }
        // The text before the token is flushed first so the ids stay in text order.
        flushText(i, match->lstrip);
        ids.push_back(match->id);
        i += match->content.size();
        segmentStart = i;
        stripLeading = match->rstrip;
    }
    // Encodes the text after the last added token, or the whole text when none matched.
    flushText(text.size(), false);
}

// The template applies only when special tokens are requested and a TemplateProcessing was loaded.
// For example, the template [bos, Sequence] gives the bos ids followed by the text ids.
std::vector<TokenId> TokenizerBPE::encode(const std::string& text, bool addSpecialTokens) const {
    std::vector<TokenId> ids;
    d->encodeWithAdded(text, {}, ids);
    if (!addSpecialTokens || d->postTemplate.empty()) return ids;
    std::vector<TokenId> framed;
    framed.reserve(ids.size() + 4);
    for (const TemplatePart& part : d->postTemplate) {
        if (part.isSequence) framed.insert(framed.end(), ids.begin(), ids.end());
        else framed.insert(framed.end(), part.ids.begin(), part.ids.end());
    }
    return framed;
}

// Byte tokens collect in pending and are sanitized together, so a character split across tokens is
// joined before the check. An added token flushes pending first and is then appended verbatim.
std::string TokenizerBPE::decode(const std::vector<TokenId>& ids, bool skipSpecialTokens) const {
    std::string out, pending;
    auto flush = [&] {
        out += text::sanitizeUtf8(pending);
        pending.clear();
    };
    for (const TokenId id : ids) {
        // Negative, out-of-range and undefined ids are skipped without an error.
        if (id < 0 || static_cast<size_t>(id) >= d->known.size() || !d->known[static_cast<size_t>(id)]) continue;
        const auto added = d->addedIndexOfId.find(id);
        if (added != d->addedIndexOfId.end()) {
            if (skipSpecialTokens && d->added[added->second].special) continue;
            flush();
            out += d->added[added->second].content;
        } else {
            pending += d->bytes[static_cast<size_t>(id)];
        }
    }
    flush();
    if (!d->cleanUpSpaces) return out;
    // Each pair is a full pass over the output, applied in this order. For example, "Hello , world
    // ." becomes "Hello, world.".
    static const std::pair<std::string_view, std::string_view> kCleanUps[] = {
        {" .", "."}, {" ?", "?"}, {" !", "!"}, {" ,", ","}, {" ' ", "'"},
        {" n't", "n't"}, {" 'm", "'m"}, {" 's", "'s"}, {" 've", "'ve"}, {" 're", "'re"}};
    for (const auto& [from, to] : kCleanUps) {
        std::string result;
        size_t pos = 0, hit;
        // The search resumes after each replaced occurrence, so matches never overlap.
        while ((hit = out.find(from, pos)) != std::string::npos) {
            result.append(out, pos, hit - pos);
            result += to;
            pos = hit + from.size();
        }
        result.append(out, pos);
        out = std::move(result);
    }
    return out;
}

// The lookup is by vocabulary spelling, not by raw bytes, so byte-level tokens must be given in
// the alphabet's characters.
std::optional<TokenId> TokenizerBPE::tokenToId(const std::string& token) const {
    return d->idOf(token);
}

std::optional<std::string> TokenizerBPE::idToToken(TokenId id) const {
    if (id < 0 || static_cast<size_t>(id) >= d->known.size() || !d->known[static_cast<size_t>(id)]) return std::nullopt;
    return d->spelling[static_cast<size_t>(id)];
}

// Counts distinct spellings, which can be fewer than the id range when ids have gaps or spellings
// repeat.
size_t TokenizerBPE::vocabularySize() const {
    return d->idOfSpelling.size();
}

std::optional<std::string> TokenizerBPE::bosToken() const { return d->bos; }
std::optional<std::string> TokenizerBPE::eosToken() const { return d->eos; }
std::optional<std::string> TokenizerBPE::padToken() const { return d->pad; }
std::optional<std::string> TokenizerBPE::unknownToken() const { return d->unk; }
// Each id comes from looking up the configured text as a spelling, and is empty when the spelling
// is not in the vocabulary.
std::optional<TokenId> TokenizerBPE::bosTokenId() const { return d->idOf(d->bos); }
std::optional<TokenId> TokenizerBPE::eosTokenId() const { return d->idOf(d->eos); }
std::optional<TokenId> TokenizerBPE::padTokenId() const { return d->idOf(d->pad); }
std::optional<TokenId> TokenizerBPE::unknownTokenId() const { return d->idOf(d->unk); }

// Also true when the template failed to compile, so a caller that renders it receives the stored
// error.
bool TokenizerBPE::hasChatTemplate() const {
    return d->chatTemplate.has_value() || d->chatTemplateError.has_value();
}

std::string TokenizerBPE::renderChatTemplate(const std::vector<ChatMessage>& messages,
                                             const ChatTemplateOptions& options) const {
    // The stored compile error takes precedence over the missing-template error.
    if (d->chatTemplateError) throw TokenizerError::templateFailed(*d->chatTemplateError);
    if (!d->chatTemplate) throw TokenizerError::missingChatTemplate();
    // Key order matters here: tojson writes objects in their given order.
    nlohmann::ordered_json variables = nlohmann::ordered_json::object();
    // The extra context becomes the base object, and a tool list then replaces any "tools" key it
    // holds.
    if (options.additionalContextJson && !options.additionalContextJson->empty()) {
        variables = parseJson<nlohmann::ordered_json>(*options.additionalContextJson, "The extra chat-template context");
        if (!variables.is_object())
            throw TokenizerError::templateFailed("The extra chat-template context is not a JSON object.");
    }
    if (options.toolsJson && !options.toolsJson->empty())
        variables["tools"] = parseJson<nlohmann::ordered_json>(*options.toolsJson, "The tool list");
    const std::pair<const char*, const std::optional<std::string>*> specials[] = {
        {"bos_token", &d->bos}, {"eos_token", &d->eos}, {"pad_token", &d->pad}, {"unk_token", &d->unk}};
    // Special-token texts are added only where the context does not already define them, so the
    // context wins.
    for (const auto& [name, value] : specials)
        if (*value && !variables.contains(name)) variables[name] = **value;
    return d->chatTemplate->render(messages, options.addGenerationPrompt, variables);
}

namespace {

// Builds the three-byte UTF-8 form, which is valid for U+0800 to U+FFFF and so covers the
// private-use range used here. For example, U+E000 gives EE 80 80.
std::string privateUse(char32_t c) {
    return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
}

// Text that no message holds, to bracket stand-ins: one private-use
// character, or, when the messages hold every one of them, a pair of two
// different ones that never follow each other there. Two different
// characters cannot be formed anew where a stand-in meets the text around it.
std::string freeDelimiter(const std::vector<ChatMessage>& messages) {
    // The first pass tries each of the 6400 characters from U+E000 to U+F8FF and returns the first
    // one that no message contains.
    constexpr char32_t first = 0xE000, last = 0xF8FF;
    for (char32_t c = first; c <= last; ++c) {
        const std::string utf8 = privateUse(c);
        if (std::none_of(messages.begin(), messages.end(),
                         [&](const ChatMessage& m) { return m.content.find(utf8) != std::string::npos; }))
            return utf8;
    }
    // For each lead character, the loop marks every private-use character that directly follows it
    // in some message. The lead marks itself too, so the two characters of a pair always differ.
    for (char32_t c = first; c <= last; ++c) {
        const std::string lead = privateUse(c);
        std::vector<bool> follows(last - first + 1);
        follows[c - first] = true;
        for (const ChatMessage& m : messages)
            for (size_t at = m.content.find(lead); at != std::string::npos; at = m.content.find(lead, at + 3)) {
                // Occurrences too close to the end to have a following three-byte character are
                // skipped.
                if (at + 6 > m.content.size()) continue;
                const auto byte = [&](size_t i) { return static_cast<unsigned char>(m.content[at + 3 + i]); };
                // Only a following three-byte character can be private-use, since each of those
                // encodes as three bytes.
                if ((byte(0) & 0xF0) != 0xE0) continue;
                const char32_t next = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
                if (next >= first && next <= last) follows[next - first] = true;
            }
        const auto free = std::find(follows.begin(), follows.end(), false);
        if (free != follows.end()) return lead + privateUse(first + char32_t(free - follows.begin()));
    }
    // An empty result means every pair occurs somewhere in the messages.
    return {};
}

}  // namespace

// Like encode with special tokens off, because the template writes those tokens itself.
// Special-token texts found in the messages still come out as ordinary encoded text.
std::vector<TokenId> TokenizerBPE::applyChatTemplate(const std::vector<ChatMessage>& messages,
                                                     const ChatTemplateOptions& options) const {
    // The template writes every special token itself (the bos token included).
    // A special token's text inside a message (typed by the user, stored in a
    // page or a row) is plain text: were it cut out as the token, the text
    // could open a system turn of its own. Such texts go through the template
    // as stand-ins, so the markers the template writes are told apart from
    // those the messages hold; conversations without any render unchanged.
    const std::string delimiter = freeDelimiter(messages);
    // Only texts of hundreds of megabytes hold every pair: never match markers in them.
    if (delimiter.empty())
        throw TokenizerError::unsupported("The conversation is too large to be encoded safely.");
    std::vector<std::string> hidden;  // stand-in number -> the special token's text
    std::vector<ChatMessage> standIns = messages;
    for (ChatMessage& message : standIns) {
        const std::string& content = message.content;
        std::string rewritten;
        size_t i = 0, copied = 0;
        // Only special added tokens are replaced, and the longest-first buckets pick the longest
        // match at each position.
        while (i < content.size()) {
            const AddedToken* match = nullptr;
            for (const size_t index : d->addedByFirstByte[static_cast<unsigned char>(content[i])]) {
                const AddedToken& token = d->added[index];
                if (token.special && content.compare(i, token.content.size(), token.content) == 0) {
                    match = &token;
                    break;
                }
            }
            if (!match) {
                ++i;
                continue;
            }
            rewritten.append(content, copied, i - copied);
            rewritten += delimiter + std::to_string(hidden.size()) + delimiter;
            hidden.push_back(match->content);
            i += match->content.size();
            copied = i;
        }
        // Matches are never empty, so copied stays 0 only when this message had nothing replaced
        // and can be left as it is.
        if (copied == 0) continue;
        rewritten.append(content, copied);
        message.content = std::move(rewritten);
    }
    if (hidden.empty()) return encode(renderChatTemplate(messages, options), false);

    // Put the texts back where the template placed the stand-ins (it may
    // have dropped or repeated a message), and keep them plain there.
    const std::string rendered = renderChatTemplate(standIns, options);
    // Each entry of plain holds the byte range of a restored text inside the rebuilt text.
    std::string text;
    std::vector<std::pair<size_t, size_t>> plain;
    size_t at = 0;
    // Stops at the first delimiter that has no partner; the rest is copied unchanged.
    while (at < rendered.size()) {
        const size_t open = rendered.find(delimiter, at);
        if (open == std::string::npos) break;
        const size_t close = rendered.find(delimiter, open + delimiter.size());
        if (close == std::string::npos) break;
        const std::string number = rendered.substr(open + delimiter.size(), close - open - delimiter.size());
        // Keeping the number under ten digits lets stoul parse it without overflow.
        const bool digits = !number.empty() && number.size() < 10 &&
                            std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits || std::stoul(number) >= hidden.size()) {
            text.append(rendered, at, open + delimiter.size() - at);
            at = open + delimiter.size();
            continue;
        }
        text.append(rendered, at, open - at);
        const std::string& original = hidden[std::stoul(number)];
        plain.emplace_back(text.size(), text.size() + original.size());
        text += original;
        at = close + delimiter.size();
    }
    text.append(rendered, at);
    std::vector<TokenId> ids;
    // The plain ranges keep the restored special-token texts from being cut out as tokens.
    d->encodeWithAdded(text, plain, ids);
    return ids;
}

}  // namespace llm
