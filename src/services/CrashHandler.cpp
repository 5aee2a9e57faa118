/*
 * Writes a crash report file from inside a fatal-signal handler while keeping the handler to raw
 * system calls and static buffers. crash_handler_prepare runs first, outside any signal: it
 * formats the file path and report header and takes an image snapshot. crash_handler_install then
 * routes the six signals to onSignal. If install runs before prepare, gPath is still empty and the
 * handler only re-raises. onSignal opens the file exclusively and writes the header, time, signal
 * details, registers, the published image list and a frame-pointer walk, then reraise ends the
 * process by the same signal. The image list is double-buffered: a snapshot fills the unpublished
 * half, then flips gPublished so the handler always reads a complete half.
 */
#include "services/CrashHandler.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/types.h>
#include <ucontext.h>
#include <unistd.h>

namespace crash_handler_detail {

namespace {

// Also sizes gExecutable and the per-image line buffer, so over-long image paths are cut to fit.
constexpr std::size_t kPathCapacity = 1200;
constexpr std::size_t kHeaderCapacity = 2048;
constexpr std::size_t kAltStackSize = 65536;
// install and uninstall both loop over exactly these, and their earlier actions go into gSaved
// indexed by signal number.
constexpr int kSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};

char gPath[kPathCapacity];
char gHeader[kHeaderCapacity];
std::size_t gHeaderLength = 0;
// Two halves of the image list text: the handler reads the half named by gPublished while a new
// snapshot fills the other.
char gImages[2][kImageListCapacity];
std::size_t gImageLength[2];
// Either 0 or 1, the half last published.
std::atomic<std::uint32_t> gPublished{0};
// Set for the thread that calls install, so its handler can run even when that thread's own stack
// is exhausted.
alignas(16) char gAltStack[kAltStackSize];
bool gInstalled = false;
bool gAltStackActive = false;
// Test-and-set is lock-free, so two threads faulting at once cannot both write.
std::atomic_flag gEntered = ATOMIC_FLAG_INIT;
struct sigaction gSaved[NSIG];

// Every piece goes out through this loop; a short or failed write drops the
// rest of the piece and the report goes on with the next.
void writeAll(int fd, const char* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written <= 0)
            return;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

void writeText(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }

// Names only the six installed signals; any other number reads "Signal".
const char* signalName(int signal)
{
    switch (signal) {
    case SIGABRT: return "SIGABRT (Abort)";
    case SIGBUS: return "SIGBUS (Bus Error)";
    case SIGFPE: return "SIGFPE (Floating Point Exception)";
    case SIGILL: return "SIGILL (Illegal Instruction)";
    case SIGSEGV: return "SIGSEGV (Segmentation Violation)";
    case SIGTRAP: return "SIGTRAP (Trace Trap)";
    default: return "Signal";
    }
}

struct MachineState {
    std::uintptr_t pc = 0, sp = 0, fp = 0;
    bool known = false;
};

// Reads pc, sp and fp from the ucontext for x86-64 or aarch64. With a null context or another
// architecture, known stays false, the stack walk is skipped and the registers print as zero.
MachineState machineState(void* context)
{
    MachineState state;
    if (!context)
        return state;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    state.pc = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    state.sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    state.fp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
    state.known = true;
#elif defined(__aarch64__)
    state.pc = static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
    state.sp = static_cast<std::uintptr_t>(uc->uc_mcontext.sp);
    // On aarch64, x29 holds the frame pointer.
    state.fp = static_cast<std::uintptr_t>(uc->uc_mcontext.regs[29]);
    state.known = true;
#else
    (void)uc;
#endif
    return state;
}

// Restores the default action and unblocks the signal, then raises it so the process ends by that
// signal. _exit runs only if raise returns; for SIGSEGV (11) its status is 139.
[[noreturn]] void reraise(int signal)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    if (signal >= 1 && signal <= 32)
        sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    // Aimed at this thread: a signal sent to the process may go to another
    // thread while this one reaches _exit first, hiding the signal.
    ::raise(signal);
    ::_exit(128 + signal);
}

void onSignal(int signal, siginfo_t* info, void* context)
{
    // A second entrant (another faulting thread, or any entry after disarm) or an unprepared path
    // writes nothing.
    if (gEntered.test_and_set(std::memory_order_acq_rel) || gPath[0] == '\0')
        reraise(signal);
    // Never follow a planted link and never replace an existing file.
    const int fd = ::open(gPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Fails, among other cases, when a file of that name already exists, since the pid and launch
    // seconds may repeat.
    if (fd < 0)
        reraise(signal);

    // Uses the stored length: gHeader may hold a header cut short at its capacity.
    writeAll(fd, gHeader, gHeaderLength);
    struct timespec now;
    // Without a clock reading, the timestamp line is left out.
    if (::clock_gettime(CLOCK_REALTIME, &now) == 0) {
        writeText(fd, "Timestamp (Unix): ");
        writeUnsignedDecimal(fd, static_cast<std::uint64_t>(now.tv_sec));
        writeText(fd, "\n");
    }
    writeText(fd, "Signal: ");
    writeText(fd, signalName(signal));
    writeText(fd, " (");
    writeSignedDecimal(fd, signal);
    writeText(fd, ")\nSignal Code: ");
    // With no siginfo, the code reads 0 and the address 0x0000000000000000.
    if (info) {
        writeSignedDecimal(fd, info->si_code);
        writeText(fd, "\nFault Address: ");
        writeHexLine(fd, reinterpret_cast<std::uintptr_t>(info->si_addr));
    } else {
        writeText(fd, "0");
        writeText(fd, "\nFault Address: ");
        writeHexLine(fd, 0);
    }
    // Only the instruction pointer is masked to the user-space bits; the stack pointer prints as
    // read.
    const AddressRules rules = nativeRules();
    const MachineState state = machineState(context);
    writeText(fd, "Instruction Pointer: ");
    writeHexLine(fd, state.pc & rules.mask);
    writeText(fd, "Stack Pointer: ");
    writeHexLine(fd, state.sp);

    // The acquire load pairs with the release store in crash_handler_snapshot_images, so the
    // chosen half's bytes and length are complete.
    const std::uint32_t half = gPublished.load(std::memory_order_acquire);
    // An empty snapshot leaves out the whole section.
    if (gImageLength[half] != 0) {
        writeText(fd, "\nLoaded Images (bounded snapshot):\n");
        writeAll(fd, gImages[half], gImageLength[half]);
    }
    // Lives on the handler's stack and holds at most kMaxFrames addresses.
    std::uintptr_t frames[kMaxFrames];
    const int count = state.known ? walkStack(state.pc, state.sp, state.fp, rules, frames) : 0;
    writeText(fd, "\nCall Stack (frame-pointer walk, best effort):\n");
    for (int i = 0; i < count; ++i)
        writeHexLine(fd, frames[i]);
    ::close(fd);
    reraise(signal);
}

// The running executable, for the main program's image (the loader names it "").
char gExecutable[kPathCapacity];

// Only the two supported machines get names.
const char* archName(std::uint16_t machine)
{
    switch (machine) {
    case EM_AARCH64: return "arm64";
    case EM_X86_64: return "x86_64";
    default: return "unknown";
    }
}

// Appends the image's line to the list, or ends the list with the truncation
// line when it would grow past its limit (then false). A line that cannot be
// formatted is skipped.
bool appendImageLine(const ImageRecord& image, char* out, std::size_t& length)
{
    // The line is formatted here before being copied into the list.
    char line[kPathCapacity];
    const int lineLength = formatImageLine(image, line, sizeof line);
    // An image whose line cannot be formatted is dropped, but the list goes on.
    if (lineLength < 0)
        return true;
    // The limit is 131072 - 33 = 131039, and the 21-byte truncation text always fits in the 33
    // bytes held back.
    if (length + static_cast<std::size_t>(lineLength) > kImageListLimit) {
        static const char truncated[] = "image list truncated\n";
        std::memcpy(out + length, truncated, sizeof truncated - 1);
        length += sizeof truncated - 1;
        return false;
    }
    std::memcpy(out + length, line, static_cast<std::size_t>(lineLength));
    length += static_cast<std::size_t>(lineLength);
    return true;
}

// Carried through dl_iterate_phdr's data pointer; full stops later images.
struct ImageWalk {
    char* out;
    std::size_t length = 0;
    bool full = false;
};

// dl_iterate_phdr callback: a nonzero return ends the iteration.
int describeImage(struct dl_phdr_info* info, std::size_t, void* data)
{
    auto* walk = static_cast<ImageWalk*>(data);
    if (walk->full)
        return 1;
    ImageRecord image;
    image.slide = info->dlpi_addr;
    unsigned char buildId[16];
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        // The load address is where the first PT_LOAD with file offset 0, the one holding the ELF
        // header, is mapped: the slide plus its p_vaddr.
        if (segment.p_type == PT_LOAD && segment.p_offset == 0 && image.load == 0)
            image.load = info->dlpi_addr + segment.p_vaddr;
        // Takes the id from the first PT_NOTE that has one. The buildId buffer is local, but
        // appendImageLine formats it before this callback returns.
        if (segment.p_type == PT_NOTE && !image.buildId
            && findBuildId(reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr),
                           segment.p_memsz, buildId))
            image.buildId = buildId;
    }
    if (image.load != 0) {
        const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(image.load);
        // The magic is checked before e_machine and e_flags are trusted.
        if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0) {
            image.arch = archName(header->e_machine);
            image.cpu = header->e_machine;
            image.subtype = header->e_flags;
        } else {
            image.load = 0;  // not an ELF header: counts as missing
        }
    }
    const char* name = info->dlpi_name;
    // The loader names the main program with an empty string, so its readlink path is used;
    // failing that, the path prints as "?".
    image.path = name && name[0] ? name : (gExecutable[0] ? gExecutable : nullptr);

    // full becomes true once appendImageLine has written the truncation line.
    walk->full = !appendImageLine(image, walk->out, walk->length);
    return walk->full ? 1 : 0;
}

}  // namespace

// Chosen at compile time from the target architecture.
AddressRules nativeRules()
{
#if defined(__aarch64__)
    return kAarch64Rules;
#else
    return kX86_64Rules;
#endif
}

int formatImageLine(const ImageRecord& image, char* out, std::size_t capacity)
{
    // "-" when there is no id; otherwise the 16 bytes as uppercase hex grouped 8-4-4-4-12, which
    // is 36 characters plus NUL within 40.
    char uuid[40] = "-";
    if (image.buildId) {
        const unsigned char* b = image.buildId;
        std::snprintf(uuid, sizeof uuid,
                      "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2],
                      b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    }
    const int length = std::snprintf(out, capacity, "load=0x%llx slide=0x%llx uuid=%s arch=%s cpu=0x%x subtype=0x%x %s\n",
                                     static_cast<unsigned long long>(image.load),
                                     static_cast<unsigned long long>(image.slide), uuid, image.arch, image.cpu,
                                     image.subtype, image.path ? image.path : "?");
    // With zero capacity snprintf stores nothing, so there is no line to return.
    if (length < 0 || capacity == 0)
        return -1;
    // An over-long line is cut to what fits.
    return static_cast<std::size_t>(length) >= capacity ? static_cast<int>(capacity - 1) : length;
}

// Stops at the first line that would pass the limit, after writing the truncation line.
std::size_t formatImageList(const ImageRecord* images, std::size_t count, char* out)
{
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!appendImageLine(images[i], out, length))
            break;
    }
    return length;
}

// Steps through notes, each a 12-byte header followed by a name and a description, both padded to
// 4 bytes. It stops after 256 notes.
bool findBuildId(const unsigned char* notes, std::size_t size, unsigned char out[16])
{
    constexpr std::size_t kNoteHeader = 12;  // namesz, descsz, type
    constexpr int kMaxNotes = 256;
    const auto align4 = [](std::size_t n) { return (n + 3) & ~std::size_t(3); };
    std::size_t offset = 0;
    for (int index = 0; index < kMaxNotes; ++index) {
        // Safe to subtract: offset never exceeds size here, because the loop returns once offset
        // reaches size.
        if (size - offset < kNoteHeader)
            return false;
        std::uint32_t nameSize, descSize, type;
        std::memcpy(&nameSize, notes + offset, 4);
        std::memcpy(&descSize, notes + offset + 4, 4);
        std::memcpy(&type, notes + offset + 8, 4);
        const std::size_t remaining = size - offset - kNoteHeader;
        const std::size_t namePadded = align4(nameSize);
        const std::size_t descPadded = align4(descSize);
        // The checks come before the name or description is read. remaining - namePadded is
        // computed only after namePadded <= remaining is known, so it cannot wrap.
        if (namePadded > remaining || descPadded > remaining - namePadded)
            return false;
        const unsigned char* name = notes + offset + kNoteHeader;
        // A size of 4 covers "GNU" plus its NUL.
        if (type == NT_GNU_BUILD_ID && nameSize == 4 && std::memcmp(name, "GNU", 4) == 0) {
            if (descSize < 16)
                return false;
            // The description starts after the padded name. Only its first 16 bytes are kept, so
            // longer ids are cut.
            std::memcpy(out, name + namePadded, 16);
            return true;
        }
        offset += kNoteHeader + namePadded + descPadded;
        if (offset >= size)
            return false;
    }
    return false;
}

// The first entry is the masked pc when it is nonzero. Each accepted fp is then read as two words:
// the saved frame pointer and the return address.
int walkStack(std::uintptr_t pc, std::uintptr_t sp, std::uintptr_t fp, const AddressRules& rules,
              std::uintptr_t* frames)
{
    int count = 0;
    pc &= rules.mask;
    if (pc != 0)
        frames[count++] = pc;
    constexpr std::uintptr_t kStackSpan = 0x800000;
    const std::uintptr_t highest = ~std::uintptr_t(0);
    // upper is sp + 0x800000 - 16, clamped near the top of the address space so the sum cannot
    // overflow. The 16 bytes leave room for the two words read.
    const std::uintptr_t upper = sp > highest - kStackSpan ? highest - 16 : sp + kStackSpan - 16;
    std::uintptr_t previous = 0;
    while (count < kMaxFrames) {
        // fp must be above 4096, 8-aligned, inside the user bound, strictly greater than the last
        // one, and between sp and upper. Requiring each fp to rise ends any cycle.
        if (fp < 4096 || fp % 8 != 0 || fp > rules.bound || fp <= previous || fp < sp || fp > upper)
            break;
        const auto* frame = reinterpret_cast<const std::uintptr_t*>(fp);
        const std::uintptr_t returnAddress = frame[1] & rules.mask;
        if (returnAddress == 0)
            break;
        // Skips a return address equal to the last entry, for example one matching the faulting
        // pc.
        if (count == 0 || frames[count - 1] != returnAddress)
            frames[count++] = returnAddress;
        previous = fp;
        fp = frame[0];
    }
    return count;
}

const char* preparedPath() { return gPath; }

// Digits fill from the right. The do-while prints "0" for zero, and 24 bytes hold the 20 digits of
// the largest value.
void writeUnsignedDecimal(int fd, std::uint64_t value)
{
    char digits[24];
    std::size_t n = 0;
    do {
        digits[sizeof digits - 1 - n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    writeAll(fd, digits + sizeof digits - n, n);
}

void writeSignedDecimal(int fd, std::int64_t value)
{
    if (value < 0) {
        writeAll(fd, "-", 1);
        // Negating in unsigned arithmetic keeps the most negative value exact.
        writeUnsignedDecimal(fd, 0 - static_cast<std::uint64_t>(value));
    } else {
        writeUnsignedDecimal(fd, static_cast<std::uint64_t>(value));
    }
}

// Always 16 lowercase hex digits, zero-padded: 255 prints as 0x00000000000000ff plus newline, 19
// bytes.
void writeHexLine(int fd, std::uint64_t value)
{
    static const char hex[] = "0123456789abcdef";
    char line[19];
    line[0] = '0';
    line[1] = 'x';
    for (int i = 17; i >= 2; --i) {
        line[i] = hex[value & 0xf];
        value >>= 4;
    }
    line[18] = '\n';
    writeAll(fd, line, sizeof line);
}

}  // namespace crash_handler_detail

using namespace crash_handler_detail;

// Must run before install. The seconds taken here, not the crash time, go into the file name.
extern "C" void crash_handler_prepare(const char* folder, const char* app, const char* version, const char* os)
{
    const long long seconds = static_cast<long long>(std::time(nullptr));
    const int pid = static_cast<int>(::getpid());
    // A null or empty folder writes nothing, rather than a file at the root.
    gPath[0] = '\0';
    if (folder && folder[0]) {
        const int length = std::snprintf(gPath, kPathCapacity, "%s/crash-%d-%lld.crash", folder, pid, seconds);
        // A path that does not fit leaves gPath empty, so no file is written.
        if (length < 0 || static_cast<std::size_t>(length) >= kPathCapacity)
            gPath[0] = '\0';
    }
    const int header = std::snprintf(gHeader, kHeaderCapacity,
                                     "Crash Report\n============\nReporter: 2\nApp: %s\nVersion: %s\nOS: %s\n",
                                     app ? app : "Unknown", version ? version : "Unknown", os ? os : "Unknown");
    // snprintf returns the length it wanted, so a cut header is clamped to the kHeaderCapacity - 1
    // bytes actually stored.
    gHeaderLength = header < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(header), kHeaderCapacity - 1);
    crash_handler_snapshot_images();
}

extern "C" void crash_handler_snapshot_images(void)
{
    // readlink adds no terminator. On failure (-1), the terminator goes at index 0, leaving an
    // empty path.
    const ssize_t length = ::readlink("/proc/self/exe", gExecutable, kPathCapacity - 1);
    gExecutable[length > 0 ? length : 0] = '\0';
    // Built on the caller's stack, never in the half the handler may be reading.
    char scratch[kImageListCapacity];
    ImageWalk walk{scratch};
    ::dl_iterate_phdr(describeImage, &walk);
    // Writes only into the half the handler is not told to read.
    const std::uint32_t target = 1 - gPublished.load(std::memory_order_acquire);
    std::memcpy(gImages[target], scratch, walk.length);
    gImageLength[target] = walk.length;
    // The release store makes the half's bytes and length visible before its index.
    gPublished.store(target, std::memory_order_release);
}

extern "C" void crash_handler_install(void)
{
    // Runs once until uninstall clears gInstalled.
    if (gInstalled)
        return;
    gInstalled = true;
    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = gAltStack;
    stack.ss_size = kAltStackSize;
    stack.ss_flags = 0;
    // If sigaltstack fails, the handlers are installed without SA_ONSTACK.
    if (::sigaltstack(&stack, nullptr) == 0)
        gAltStackActive = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_SIGINFO makes the handler receive siginfo and the ucontext.
    action.sa_flags = SA_SIGINFO | (gAltStackActive ? SA_ONSTACK : 0);
    for (int signal : kSignals)
        ::sigaction(signal, &action, &gSaved[signal]);
}

extern "C" void crash_handler_uninstall(void)
{
    if (!gInstalled)
        return;
    gInstalled = false;
    // The alternate stack is disabled only if install managed to set it.
    if (gAltStackActive) {
        stack_t stack;
        std::memset(&stack, 0, sizeof stack);
        stack.ss_flags = SS_DISABLE;
        ::sigaltstack(&stack, nullptr);
        gAltStackActive = false;
    }
    for (int signal : kSignals)
        ::sigaction(signal, &gSaved[signal], nullptr);
}

// With gEntered already set, onSignal's test_and_set sees it and only re-raises.
extern "C" void crash_handler_disarm(void) { gEntered.test_and_set(std::memory_order_acq_rel); }
