/*
 * Tests the safetensors reader on byte images built by hand: an 8-byte header length, least
 * significant byte first, then the JSON header, then the data. A valid image must expose each
 * tensor's type, shape and bytes in place. A file of several megabytes on disk must arrive byte
 * for byte. Each kind of damage must fail with the weightsInvalid error, naming both the file and
 * the fault. Thousands of random edits must either parse into tensors that lie inside the buffer
 * or be rejected with LLMError.
 */
#include "llm/LLMError.h"
#include "llm/Safetensors.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

using namespace llm;

namespace {

// Each data byte holds its offset times 7, truncated to 8 bits, so a tensor's first byte shows
// where it starts: offset 24 holds 168.
std::vector<uint8_t> fileBytes(const std::string& header, size_t dataBytes) {
    std::vector<uint8_t> bytes(8 + header.size() + dataBytes, 0);
    const uint64_t n = header.size();
    for (int i = 0; i < 8; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    std::memcpy(bytes.data() + 8, header.data(), header.size());
    for (size_t i = 0; i < dataBytes; ++i) bytes[8 + header.size() + i] = static_cast<uint8_t>(i * 7);
    return bytes;
}

// The three tensors fill the 30 data bytes exactly. a is 2*3 F32, so 24 bytes at 0..24; b is 3
// BF16, so 6 bytes at 24..30; c has a zero dimension, so its range at 30 is empty. __metadata__ is
// not a tensor.
const std::string kValidHeader =
    R"({"__metadata__":{"format":"pt"},)"
    R"("a":{"dtype":"F32","shape":[2,3],"data_offsets":[0,24]},)"
    R"("b":{"dtype":"BF16","shape":[3],"data_offsets":[24,30]},)"
    R"("c":{"dtype":"U32","shape":[0,4],"data_offsets":[30,30]}})";

}  // namespace

TEST(SafetensorsTest, ReadsTensorsInPlace) {
    auto bytes = fileBytes(kValidHeader, 30);
    auto file = SafetensorsFile::fromBytes(bytes, "model.safetensors");
    ASSERT_EQ(file->tensors().size(), 3u);
    const TensorInfo* a = file->find("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->dtype, DType::F32);
    EXPECT_EQ(a->shape, (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(a->byteLength, 24u);
    // b's offsets start at 24, so its pointer lies 24 bytes past a's.
    EXPECT_EQ(file->find("b")->data - a->data, 24);
    EXPECT_EQ(file->find("b")->data[0], static_cast<uint8_t>(24 * 7));
    EXPECT_EQ(file->find("c")->elementCount(), 0);
    // The metadata entry is skipped, which is why exactly three tensors are listed above.
    EXPECT_EQ(file->find("__metadata__"), nullptr);
}

// A file of several megabytes is read into memory rather than mapped, in
// pieces: every byte must arrive where the mapping would have had it.
TEST(SafetensorsTest, OpensLargeFilesByteForByte) {
    TestSupport::TempDir dir;
    // The first tensor is 9437184 + 12345 = 9449529 bytes. Both sizes are odd, so neither tensor
    // ends on a power-of-two boundary.
    const size_t first = (size_t{9} << 20) + 12345, second = 4099;
    const std::string header = R"({"big":{"dtype":"U8","shape":[)" + std::to_string(first) +
                               R"(],"data_offsets":[0,)" + std::to_string(first) + R"(]},"tail":{"dtype":"U8","shape":[)" +
                               std::to_string(second) + R"(],"data_offsets":[)" + std::to_string(first) + "," +
                               std::to_string(first + second) + "]}}";
    std::vector<uint8_t> bytes = fileBytes(header, first + second);
    std::mt19937 rng(7);
    // Seeded random bytes replace the i*7 pattern, which repeats every 256 bytes and so would hide
    // a piece shifted by a multiple of 256.
    for (size_t i = 8 + header.size(); i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(rng());
    const std::string path = dir.file("model.safetensors").toStdString();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));

    auto file = SafetensorsFile::open(path);
    ASSERT_EQ(file->size(), bytes.size());
    EXPECT_EQ(std::memcmp(file->bytes(), bytes.data(), bytes.size()), 0);
    const TensorInfo* big = file->find("big");
    const TensorInfo* tail = file->find("tail");
    ASSERT_TRUE(big && tail);
    // Data starts after the 8-byte length field and the header.
    EXPECT_EQ(big->data, file->bytes() + 8 + header.size());
    EXPECT_EQ(tail->data - big->data, static_cast<ptrdiff_t>(first));
    EXPECT_EQ(std::memcmp(tail->data, bytes.data() + 8 + header.size() + first, second), 0);
}

TEST(SafetensorsTest, RejectsDamagedFiles) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* mentions;
    };
    // Only the length field is rewritten. 1,000,000 points past the end of the image, while ~0-3
    // overflows 64 bits once the 8 bytes of the field are added.
    auto withLength = [](uint64_t n) {
        auto b = fileBytes(kValidHeader, 30);
        for (int i = 0; i < 8; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
        return b;
    };
    // Dropping the last byte leaves b's range 24..30 one byte past the data, so the error must
    // name "b".
    auto truncated = fileBytes(kValidHeader, 30);
    truncated.resize(truncated.size() - 1);
    // Each case names the text its error must contain besides the file name. For example, F16 with
    // shape [3] needs 6 bytes but its offsets give 4, and 2^32*2^32*16 elements overflow 64 bits.
    const Case cases[] = {
        {"shorter than the length field", {1, 0, 0}, "truncated"},
        {"header length past the end", withLength(1'000'000), "header length"},
        {"header length that overflows", withLength(~0ull - 3), "header length"},
        {"data cut short", truncated, "\"b\""},
        {"not JSON", fileBytes("{\"a\":", 0), "not a JSON object"},
        {"JSON array", fileBytes("[1,2]", 0), "not a JSON object"},
        {"shape and bytes disagree", fileBytes(R"({"w":{"dtype":"F16","shape":[3],"data_offsets":[0,4]}})", 4), "\"w\""},
        {"unknown dtype", fileBytes(R"({"w":{"dtype":"F8","shape":[1],"data_offsets":[0,1]}})", 1), "unknown dtype"},
        {"negative size", fileBytes(R"({"w":{"dtype":"U8","shape":[-1],"data_offsets":[0,1]}})", 1), "\"w\""},
        {"overflowing shape",
         fileBytes(R"({"w":{"dtype":"F64","shape":[4294967296,4294967296,16],"data_offsets":[0,0]}})", 0), "too large"},
        {"offsets backwards", fileBytes(R"({"w":{"dtype":"U8","shape":[0],"data_offsets":[2,1]}})", 4), "backwards"},
        {"overlapping tensors",
         fileBytes(R"({"x":{"dtype":"U8","shape":[4],"data_offsets":[0,4]},"y":{"dtype":"U8","shape":[4],"data_offsets":[2,6]}})", 6),
         "overlaps"},
        {"missing offsets", fileBytes(R"({"w":{"dtype":"U8","shape":[1]}})", 1), "data_offsets"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            SafetensorsFile::fromBytes(c.bytes, "shard-1.safetensors");
            ADD_FAILURE() << "accepted";
        } catch (const LLMError& e) {
            EXPECT_EQ(e.kind(), LLMError::Case::weightsInvalid);
            const std::string what = e.what();
            EXPECT_NE(what.find("shard-1.safetensors"), std::string::npos) << what;
            EXPECT_NE(what.find(c.mentions), std::string::npos) << what;
        }
    }
}

// Random damage to a valid file either parses into tensors that lie inside
// the buffer or fails with the runtime's error; never anything else.
TEST(SafetensorsTest, SurvivesFuzzedHeaders) {
    const auto valid = fileBytes(kValidHeader, 30);
    std::mt19937 rng(20261213);
    // JSON punctuation, digits, exponent signs and dtype letters, so edits often keep the header
    // parseable while changing numbers or types. sizeof minus 1 leaves out the terminating null.
    const char alphabet[] = "{}[]\":,0123456789-eE.FUIBLO \\";
    int parsed = 0, rejected = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> bytes = valid;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 4) {
            case 0:  // one header byte replaced by a JSON-ish character
                if (bytes.size() > 8)
                    bytes[8 + rng() % (bytes.size() - 8)] = static_cast<uint8_t>(alphabet[rng() % (sizeof alphabet - 1)]);
                break;
            case 1:  // truncation
                // Cuts the image to a random shorter length, possibly empty.
                if (!bytes.empty()) bytes.resize(rng() % bytes.size());
                break;
            case 2:  // one length byte flipped
                // Flips one bit of the header length, which can move it past the end or cut into
                // the JSON.
                if (bytes.size() >= 8) bytes[rng() % 8] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            default:  // random bytes appended
                for (int i = 0, n = static_cast<int>(rng() % 16); i < n; ++i) bytes.push_back(static_cast<uint8_t>(rng()));
            }
        }
        try {
            auto file = SafetensorsFile::fromBytes(bytes, "fuzz.safetensors");
            for (const auto& [name, t] : file->tensors()) {
                // These are the invariants of any accepted file: data inside the buffer, and
                // byteLength equal to the element count times the dtype size.
                ASSERT_TRUE(t.data >= file->bytes() && t.data + t.byteLength <= file->bytes() + file->size()) << name;
                ASSERT_EQ(t.byteLength, static_cast<size_t>(t.elementCount()) * dtypeSize(t.dtype)) << name;
            }
            ++parsed;
        } catch (const LLMError&) {
            ++rejected;
        }
    }
    // Both outcomes must occur, so the edits exercise both the accepting path and the rejecting
    // one.
    EXPECT_GT(parsed, 0);
    EXPECT_GT(rejected, 0);
}
