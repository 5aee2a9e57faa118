/*
 * Loads safetensors weights so that each tensor's bytes can be reached by name. `open` reads a
 * file onto 2 MB huge pages when it can, else maps it. It then calls `parse`, which reads the
 * little-endian header length and the JSON header, and checks each tensor's dtype, shape and byte
 * range before recording a pointer into the data section. `WeightStore::openFolder` opens either
 * the single file or each shard named in the index, and builds one name-to-tensor map across them.
 * It refuses a tensor that appears in two shards.
 */
#include "llm/Safetensors.h"

#include "llm/LLMError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace llm {

namespace {

// Links the dtype spelling used in a header to the enum and to its size in bytes per element.
struct DTypeEntry {
    const char* name;
    DType type;
    size_t size;
};

constexpr DTypeEntry kDTypes[] = {
    {"BOOL", DType::BOOL, 1}, {"U8", DType::U8, 1},     {"I8", DType::I8, 1},   {"U16", DType::U16, 2},
    {"I16", DType::I16, 2},   {"F16", DType::F16, 2},   {"BF16", DType::BF16, 2}, {"U32", DType::U32, 4},
    {"I32", DType::I32, 4},   {"F32", DType::F32, 4},   {"U64", DType::U64, 8}, {"I64", DType::I64, 8},
    {"F64", DType::F64, 8},
};

// Far beyond any real header; keeps a damaged length from asking for gigabytes.
constexpr uint64_t kMaxHeaderLength = 100ull << 20;

// Prefix for parse errors, giving the file and the tensor, e.g. `model.safetensors: tensor "x": `.
std::string tensorContext(const std::string& file, const std::string& tensor) {
    return file + ": tensor \"" + tensor + "\": ";
}

// kHugePage is the 2 MB huge-page size; kReadChunk caps each `pread` at 8 MB.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kReadChunk = size_t{8} << 20;

// Whether the system hands out transparent huge pages to a region that asks.
bool hugePagesOffered() {
    // Worked out once per process. The sysfs file brackets the active mode, so any mode except
    // `[never]` allows huge pages to a region that asks with `madvise`. When the file is absent
    // the answer is false.
    static const bool offered = [] {
        FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
        if (!f) return false;
        char text[128] = {};
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        return n > 0 && std::strstr(text, "[never]") == nullptr;
    }();
    return offered;
}

// Every token streams all the weights through one pass. From a mapping of the
// file they sit on 4 KB pages: a page walk every 4 KB, and the hardware
// prefetchers stop at each page's end (measured on one core: 16-bit weights
// decode about a sixth slower than from 2 MB pages). Reads the file into
// private memory on huge pages instead; false (nothing kept) where that
// cannot be had, and the caller maps the file.
bool readOntoHugePages(int fd, size_t size, void*& region, size_t& regionSize) {
    if (!hugePagesOffered()) return false;
    // Rounds up to whole huge pages, e.g. 5 MB gives 6 MB, from an 8 MB anonymous mapping.
    const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    // Over-allocate by one huge page to start the region on a 2 MB boundary.
    void* raw = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    // The first 2 MB boundary at or after `start`. The unused head and tail of the mapping are
    // then unmapped, so only `[aligned, aligned + rounded)` stays mapped.
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) munmap(raw, aligned - start);
    if (aligned + rounded < start + rounded + kHugePage)
        munmap(reinterpret_cast<void*>(aligned + rounded), start + rounded + kHugePage - aligned - rounded);
    auto* base = reinterpret_cast<uint8_t*>(aligned);
    // If `madvise` fails, nothing is read and the region is released.
    bool whole = madvise(base, rounded, MADV_HUGEPAGE) == 0;
    for (size_t done = 0; whole && done < size;) {
        const ssize_t n = pread(fd, base + done, std::min(size - done, kReadChunk), static_cast<off_t>(done));
        // A read interrupted by a signal is retried. A zero return (the file ended early) or any
        // other error abandons the copy.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) whole = false;
        else done += static_cast<size_t>(n);
    }
    // Marked read-only once filled, like the file mapping used as the fallback.
    if (!whole || mprotect(base, rounded, PROT_READ) != 0) {
        munmap(base, rounded);
        return false;
    }
    region = base;
    regionSize = rounded;
    return true;
}

}  // namespace

// Linear scans of the table; a value not in it gives "?" or size 0.
const char* dtypeName(DType type) {
    for (const auto& e : kDTypes)
        if (e.type == type) return e.name;
    return "?";
}

size_t dtypeSize(DType type) {
    for (const auto& e : kDTypes)
        if (e.type == type) return e.size;
    return 0;
}

// An empty shape (a scalar) gives 1.
int64_t TensorInfo::elementCount() const {
    int64_t n = 1;
    for (int64_t d : shape) n *= d;
    return n;
}

// `m_name` holds only the file name, and every later error message uses it.
std::shared_ptr<const SafetensorsFile> SafetensorsFile::open(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw LLMError::weightsInvalid(name + ": cannot open the weights file (" + std::strerror(errno) + ")");
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw LLMError::weightsInvalid(name + ": not a readable file");
    }
    std::shared_ptr<SafetensorsFile> file(new SafetensorsFile());
    file->m_name = name;
    file->m_size = static_cast<size_t>(st.st_size);
    // Files under 2 MB are always mapped. Closing `fd` afterwards leaves either region valid.
    if (file->m_size >= kHugePage && readOntoHugePages(fd, file->m_size, file->m_mapping, file->m_mappingSize)) {
        file->m_data = static_cast<const uint8_t*>(file->m_mapping);
    } else if (file->m_size > 0) {
        void* mapping = mmap(nullptr, file->m_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapping == MAP_FAILED) {
            ::close(fd);
            throw LLMError::weightsInvalid(name + ": cannot map the weights file (" + std::strerror(errno) + ")");
        }
        file->m_mapping = mapping;
        file->m_mappingSize = file->m_size;
        file->m_data = static_cast<const uint8_t*>(mapping);
    }
    ::close(fd);
    file->parse();
    return file;
}

// `m_data` points into the moved-in vector. `m_mapping` stays null, so the destructor unmaps
// nothing.
std::shared_ptr<const SafetensorsFile> SafetensorsFile::fromBytes(std::vector<uint8_t> bytes, const std::string& name) {
    std::shared_ptr<SafetensorsFile> file(new SafetensorsFile());
    file->m_name = name;
    file->m_owned = std::move(bytes);
    file->m_data = file->m_owned.data();
    file->m_size = file->m_owned.size();
    file->parse();
    return file;
}

SafetensorsFile::~SafetensorsFile() {
    // `m_mappingSize` is the rounded huge-page size or the file size, whichever path filled it.
    if (m_mapping) munmap(m_mapping, m_mappingSize);
}

const TensorInfo* SafetensorsFile::find(const std::string& tensor) const {
    // The returned pointer lasts as long as this file does.
    auto it = m_tensors.find(tensor);
    return it == m_tensors.end() ? nullptr : &it->second;
}

void SafetensorsFile::parse() {
    if (m_size < 8) throw LLMError::weightsInvalid(m_name + ": truncated file (no header length)");
    uint64_t headerLength = 0;
    // The first 8 bytes are the header length, least significant byte first. For example, bytes 10
    // 00 00 00 00 00 00 00 give 16.
    for (int i = 7; i >= 0; --i) headerLength = (headerLength << 8) | m_data[i];
    // `m_size - 8` cannot wrap here, since shorter files were rejected above.
    if (headerLength > kMaxHeaderLength || headerLength > m_size - 8)
        throw LLMError::weightsInvalid(m_name + ": header length " + std::to_string(headerLength) +
                                       " exceeds the file size " + std::to_string(m_size));
    const char* headerText = reinterpret_cast<const char*>(m_data + 8);
    const uint8_t* dataStart = m_data + 8 + headerLength;
    const size_t dataSize = m_size - 8 - headerLength;

    // Parsed without exceptions; malformed JSON comes back as a discarded value.
    nlohmann::json header = nlohmann::json::parse(headerText, headerText + headerLength, nullptr, false);
    if (header.is_discarded() || !header.is_object())
        throw LLMError::weightsInvalid(m_name + ": the header is not a JSON object");

    // `name` points at the key stored in `m_tensors`. Map nodes do not move, so the pointer stays
    // valid while the loop inserts more entries.
    struct Range {
        size_t begin, end;
        const std::string* name;
    };
    std::vector<Range> ranges;
    for (auto it = header.begin(); it != header.end(); ++it) {
        const std::string& key = it.key();
        // The optional metadata entry holds no tensor.
        if (key == "__metadata__") continue;
        const std::string ctx = tensorContext(m_name, key);
        const nlohmann::json& entry = it.value();
        if (!entry.is_object()) throw LLMError::weightsInvalid(ctx + "entry is not an object");
        auto dt = entry.find("dtype");
        auto sh = entry.find("shape");
        auto off = entry.find("data_offsets");
        if (dt == entry.end() || !dt->is_string()) throw LLMError::weightsInvalid(ctx + "missing dtype");
        if (sh == entry.end() || !sh->is_array()) throw LLMError::weightsInvalid(ctx + "missing shape");
        // Offsets are relative to the start of the data section, which follows the header, not to
        // the start of the file.
        if (off == entry.end() || !off->is_array() || off->size() != 2 || !(*off)[0].is_number_unsigned() ||
            !(*off)[1].is_number_unsigned())
            throw LLMError::weightsInvalid(ctx + "data_offsets must be two non-negative integers");

        TensorInfo info;
        info.name = key;
        const std::string dtypeText = dt->get<std::string>();
        const DTypeEntry* dtype = nullptr;
        for (const auto& e : kDTypes)
            if (dtypeText == e.name) dtype = &e;
        if (!dtype) throw LLMError::weightsInvalid(ctx + "unknown dtype " + dtypeText);
        info.dtype = dtype->type;

        // Element count with overflow checks: a damaged shape must not wrap
        // around to a size that happens to match the byte range.
        uint64_t elements = 1;
        for (const auto& d : *sh) {
            if (!d.is_number_unsigned()) throw LLMError::weightsInvalid(ctx + "shape holds a non-integer or negative size");
            const uint64_t dim = d.get<uint64_t>();
            if (dim > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                throw LLMError::weightsInvalid(ctx + "shape too large");
            // Checked before multiplying. For example, shape [2^32, 2^32] fails because 2^32
            // exceeds (2^64 - 1) / 2^32.
            if (dim != 0 && elements > std::numeric_limits<uint64_t>::max() / dim)
                throw LLMError::weightsInvalid(ctx + "shape too large");
            elements *= dim;
            info.shape.push_back(static_cast<int64_t>(dim));
        }
        if (elements > std::numeric_limits<uint64_t>::max() / dtype->size)
            throw LLMError::weightsInvalid(ctx + "shape too large");
        const uint64_t bytes = elements * dtype->size;
        const uint64_t begin = (*off)[0].get<uint64_t>();
        const uint64_t end = (*off)[1].get<uint64_t>();
        if (begin > end) throw LLMError::weightsInvalid(ctx + "data_offsets run backwards");
        // Because `end` fits inside the data section and `begin <= end`, the data pointer and the
        // length stay inside the file.
        if (end > dataSize)
            throw LLMError::weightsInvalid(ctx + "data runs past the end of the file (truncated file?)");
        if (end - begin != bytes)
            throw LLMError::weightsInvalid(ctx + "byte length " + std::to_string(end - begin) + " does not match dtype " +
                                           dtype->name + " and shape (" + std::to_string(bytes) + " bytes)");
        info.data = dataStart + begin;
        info.byteLength = static_cast<size_t>(bytes);
        auto inserted = m_tensors.emplace(key, std::move(info));
        // Zero-byte tensors are left out of the overlap check, so they may share an offset with
        // other tensors.
        if (bytes > 0) ranges.push_back({static_cast<size_t>(begin), static_cast<size_t>(end), &inserted.first->first});
    }
    // Once ranges are sorted by start, each one is compared only with the one before it. For
    // example, [0,8) followed by [4,12) throws.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    for (size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].begin < ranges[i - 1].end)
            throw LLMError::weightsInvalid(tensorContext(m_name, *ranges[i].name) + "data overlaps tensor \"" +
                                           *ranges[i - 1].name + "\"");
}

WeightStore WeightStore::openFolder(const std::filesystem::path& folder) {
    WeightStore store;
    std::vector<std::string> shardNames;
    const auto indexPath = folder / "model.safetensors.index.json";
    std::error_code ec;
    // The `error_code` form does not throw; a failed check counts as no index.
    if (std::filesystem::exists(indexPath, ec)) {
        FILE* f = std::fopen(indexPath.c_str(), "rb");
        if (!f) throw LLMError::weightsInvalid("model.safetensors.index.json: cannot be read");
        std::string text;
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
        nlohmann::json index = nlohmann::json::parse(text, nullptr, false);
        if (index.is_discarded() || !index.is_object() || !index.contains("weight_map") ||
            !index["weight_map"].is_object())
            throw LLMError::weightsInvalid("model.safetensors.index.json: damaged (no weight_map object)");
        std::set<std::string> unique;
        // Many tensors name the same shard. The set keeps one entry per shard, in the order first
        // met.
        for (const auto& [tensor, file] : index["weight_map"].items()) {
            if (!file.is_string())
                throw LLMError::weightsInvalid("model.safetensors.index.json: tensor \"" + tensor + "\" has no file name");
            const std::string name = file.get<std::string>();
            // Shards must sit in the model folder itself.
            if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
                throw LLMError::weightsInvalid("model.safetensors.index.json: bad shard name \"" + name + "\"");
            // The `/` check above keeps every shard name a plain file name inside `folder`.
            if (unique.insert(name).second) shardNames.push_back(name);
        }
        if (shardNames.empty()) throw LLMError::weightsInvalid("model.safetensors.index.json: lists no shards");
    } else {
        if (!std::filesystem::exists(folder / "model.safetensors", ec))
            throw LLMError::weightsInvalid("model.safetensors: missing from the model folder");
        shardNames.push_back("model.safetensors");
    }
    for (const auto& name : shardNames) {
        // A shard that fails to open or parse throws, and the whole folder is refused.
        store.m_files.push_back(SafetensorsFile::open(folder / name));
        const size_t fileIndex = store.m_files.size() - 1;
        for (const auto& [tensor, info] : store.m_files.back()->tensors()) {
            // `m_index` points into each file's own tensor map. Those files live on the heap
            // behind `m_files`, so the pointers survive a move of the store.
            if (!store.m_index.emplace(tensor, std::make_pair(&info, fileIndex)).second)
                throw LLMError::weightsInvalid(name + ": tensor \"" + tensor + "\" also appears in another shard");
        }
    }
    return store;
}

const TensorInfo* WeightStore::find(const std::string& tensor) const {
    auto it = m_index.find(tensor);
    return it == m_index.end() ? nullptr : it->second.first;
}

const TensorInfo& WeightStore::require(const std::string& tensor) const {
    const TensorInfo* info = find(tensor);
    if (!info) {
        // Names the file only when the model has a single file.
        const std::string where = m_files.size() == 1 ? m_files[0]->name() : std::string("the model's weights");
        throw LLMError::weightsInvalid(where + ": missing tensor \"" + tensor + "\"");
    }
    return *info;
}

const std::string& WeightStore::fileOf(const std::string& tensor) const {
    // An unknown tensor gets a reference to this empty string, which stays valid for the whole
    // program.
    static const std::string none;
    auto it = m_index.find(tensor);
    return it == m_index.end() ? none : m_files[it->second.second]->name();
}

}  // namespace llm
