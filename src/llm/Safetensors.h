#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace llm {

enum class DType { BOOL, U8, I8, U16, I16, F16, BF16, U32, I32, F32, U64, I64, F64 };

const char* dtypeName(DType type);
size_t dtypeSize(DType type);

// One tensor inside a safetensors file. `data` points into the mapping and
// need not be aligned: readers must load through memcpy or unaligned loads.
struct TensorInfo {
    std::string name;
    DType dtype = DType::F32;
    std::vector<int64_t> shape;
    const uint8_t* data = nullptr;
    size_t byteLength = 0;
    int64_t elementCount() const;
};

// A safetensors file, read-only in memory: files of 2 MB and more read onto
// huge pages where the system offers them, else mapped. Every tensor's range is checked
// against its dtype, shape and the file size when the file is opened, so the
// pointers handed out are always inside the mapping.
class SafetensorsFile {
public:
    static std::shared_ptr<const SafetensorsFile> open(const std::filesystem::path& path);
    // Parses bytes already in memory; `name` is used in error messages.
    static std::shared_ptr<const SafetensorsFile> fromBytes(std::vector<uint8_t> bytes, const std::string& name);

    ~SafetensorsFile();
    SafetensorsFile(const SafetensorsFile&) = delete;
    SafetensorsFile& operator=(const SafetensorsFile&) = delete;

    const std::string& name() const { return m_name; }
    const std::map<std::string, TensorInfo>& tensors() const { return m_tensors; }
    const TensorInfo* find(const std::string& tensor) const;
    // The whole file as read or mapped.
    const uint8_t* bytes() const { return m_data; }
    size_t size() const { return m_size; }

private:
    SafetensorsFile() = default;
    void parse();

    std::string m_name;
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    void* m_mapping = nullptr;
    size_t m_mappingSize = 0;
    std::vector<uint8_t> m_owned;
    std::map<std::string, TensorInfo> m_tensors;
};

// All tensors of a model folder: `model.safetensors`, or the shards listed in
// `model.safetensors.index.json`.
class WeightStore {
public:
    static WeightStore openFolder(const std::filesystem::path& folder);

    const TensorInfo* find(const std::string& tensor) const;
    // Throws `weightsInvalid` naming the tensor when it is absent.
    const TensorInfo& require(const std::string& tensor) const;
    bool contains(const std::string& tensor) const { return find(tensor) != nullptr; }
    const std::string& fileOf(const std::string& tensor) const;

private:
    std::vector<std::shared_ptr<const SafetensorsFile>> m_files;
    std::map<std::string, std::pair<const TensorInfo*, size_t>> m_index;
};

}  // namespace llm
