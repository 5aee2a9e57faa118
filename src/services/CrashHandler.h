#pragma once

// Turns a fatal signal into a crash file using only async-signal-safe calls.
// Everything that needs the heap or formatting happens beforehand, on the main
// thread: the crash path, the report header and a snapshot of the loaded
// images live in static buffers that the handler writes out with raw write().
// No Qt here: the handler must not depend on anything that locks or allocates.

#include <cstddef>
#include <cstdint>

extern "C" {

// Formats the crash path ("<folder>/crash-<pid>-<launch seconds>.crash") and
// the header, then takes an image snapshot. Any argument may be null: a null
// or empty folder means no file is written, the others read "Unknown".
void crash_handler_prepare(const char* folder, const char* app, const char* version, const char* os);
// Rebuilds the loaded-image list into the unpublished half, then publishes it.
void crash_handler_snapshot_images(void);
// Alternate stack plus handlers for SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV
// and SIGTRAP; once per process.
void crash_handler_install(void);
// Restores the earlier actions and disables the alternate stack.
void crash_handler_uninstall(void);
// Marks the crash as already reported (the uncaught-exception path wrote its
// own file), so the abort that follows only re-raises.
void crash_handler_disarm(void);
}

// The pure parts of the handler, open to tests.
namespace crash_handler_detail {

constexpr std::size_t kImageListCapacity = 131072;
constexpr std::size_t kImageListLimit = kImageListCapacity - 33;  // room for the truncation line
constexpr int kMaxFrames = 64;

// Address rules of the user space: x86-64 has 47 bits, aarch64 48.
struct AddressRules {
    std::uintptr_t mask;
    std::uintptr_t bound;
};
constexpr AddressRules kX86_64Rules{0x7fffffffffffULL, 0x800000000000ULL};
constexpr AddressRules kAarch64Rules{0xffffffffffffULL, 0x1000000000000ULL};
AddressRules nativeRules();

// One loaded image as the snapshot describes it.
struct ImageRecord {
    std::uint64_t load = 0;
    std::uint64_t slide = 0;
    const unsigned char* buildId = nullptr;  // 16 bytes, or null
    const char* arch = "unknown";
    std::uint32_t cpu = 0;
    std::uint32_t subtype = 0;
    const char* path = nullptr;  // null reads "?"
};

// One "load=0x… slide=0x… uuid=… arch=… cpu=0x… subtype=0x… path\n" line
// into `out` (at most `capacity` - 1 bytes, NUL-terminated); its length, or
// -1 when it cannot be formatted.
int formatImageLine(const ImageRecord& image, char* out, std::size_t capacity);
// The image list text into `out` (kImageListCapacity bytes); its length.
std::size_t formatImageList(const ImageRecord* images, std::size_t count, char* out);
// The first 16 bytes of the GNU build id in an ELF note area; false when
// there is none (or it is shorter).
bool findBuildId(const unsigned char* notes, std::size_t size, unsigned char out[16]);

// Frame-pointer walk; reads the words at each plausible frame pointer.
int walkStack(std::uintptr_t pc, std::uintptr_t sp, std::uintptr_t fp, const AddressRules& rules,
              std::uintptr_t* frames);

// The crash file's path as prepared; empty when no file will be written.
const char* preparedPath();

void writeUnsignedDecimal(int fd, std::uint64_t value);
void writeSignedDecimal(int fd, std::int64_t value);
void writeHexLine(int fd, std::uint64_t value);

}  // namespace crash_handler_detail
