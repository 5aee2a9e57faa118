/*
 * Tests for the crash handler, split in two. Death tests call crash_handler_prepare with a folder
 * and identity, install the handler, crash by a chosen signal, and the parent then reads the
 * single crash-*.crash file left behind, checking its mode, header, registers, image lines and
 * call stack. The remaining tests call the pure helpers that the handler writes with (image-line
 * and image-list formatting, the build-id note walk, the frame-pointer stack walk and the number
 * writers), each against fixed inputs with exact expected text. Each death test must call prepare
 * before install and must crash only after install.
 */
#include "services/CrashHandler.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace crash_handler_detail;

namespace {

// Death tests re-run the test in a fresh process; the crash folder reaches
// that child through the environment, so both sides look at the same place.
const char kFolderVariable[] = "VARNELITH_CRASH_TEST_FOLDER";

// Gives the death-test parent and its re-run child one shared folder. The process that finds no
// variable creates a temporary folder, owns it and publishes its path; the child finds the
// variable and only uses the path, so it never deletes the folder the parent still reads.
class CrashFolder {
public:
    CrashFolder()
    {
        if (const char* inherited = std::getenv(kFolderVariable)) {
            m_path = QString::fromLocal8Bit(inherited);
            return;
        }
        m_owned = std::make_unique<TestSupport::TempDir>();
        m_path = m_owned->path();
        qputenv(kFolderVariable, QFile::encodeName(m_path));
    }
    // Only the owner clears the variable, so the next test's parent makes a fresh folder again.
    ~CrashFolder()
    {
        if (m_owned)
            qunsetenv(kFolderVariable);
    }
    QString path() const { return m_path; }
    // Encoded path of the folder, or of a subfolder under it, in the form that
    // crash_handler_prepare takes.
    QByteArray local(const QString& relative = {}) const
    {
        return QFile::encodeName(relative.isEmpty() ? m_path : m_path + QLatin1Char('/') + relative);
    }
    // Hidden and system entries are listed too, so a crash file of any kind is counted.
    QStringList crashFiles(const QString& relative = {}) const
    {
        return QDir(relative.isEmpty() ? m_path : m_path + QLatin1Char('/') + relative)
            .entryList({QStringLiteral("crash-*")}, QDir::Files | QDir::Hidden | QDir::System);
    }

private:
    QString m_path;
    std::unique_ptr<TestSupport::TempDir> m_owned;
};

// Raises the given signal the way a real fault would where the hardware can: a write through null
// for SIGSEGV, abort() for SIGABRT and an integer division by zero on x86-64 for SIGFPE. When none
// of these ends the process, as with any other signal or with SIGFPE off x86-64, std::raise sends
// the signal directly.
void crashBy(int signal)
{
    switch (signal) {
    case SIGSEGV:
        *static_cast<volatile int*>(nullptr) = 1;
        break;
    case SIGABRT:
        std::abort();
    case SIGFPE: {
#if defined(__x86_64__)
        volatile int zero = 0;
        volatile int quotient = 1 / zero;
        (void)quotient;
#endif
        break;
    }
    default:
        break;
    }
    std::raise(signal);
}

// What the file says: its lines, and "Key: value" lookups.
struct CrashReport {
    // Raw bytes of a report, read back from disk.
    QByteArray bytes;
    // The first line that starts with "key: " gives the rest of that line. A missing key gives an
    // empty string, which fails the regular-expression checks that follow.
    QString value(const QString& key) const
    {
        const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(key) + QStringLiteral(": (.*)$"),
                                      QRegularExpression::MultilineOption);
        return line.match(QString::fromUtf8(bytes)).captured(1);
    }
};

// Build id of a file as binutils reads it, in the report's 8-4-4-4-12 form.
QString buildIdOf(const QString& path)
{
    // The pattern has no end anchor, so a 20-byte id (40 hex digits) yields its first 16 bytes,
    // the same part that findBuildId keeps. No match, as when readelf is missing, returns an empty
    // string.
    const auto result = TestSupport::run(QStringLiteral("readelf"), {QStringLiteral("-n"), path});
    const auto match = QRegularExpression(QStringLiteral("Build ID: ([0-9a-f]{32})")).match(QString::fromUtf8(result.out));
    if (!match.hasMatch())
        return {};
    const QString hex = match.captured(1).toUpper();
    return hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-' + hex.mid(20, 12);
}

// One crash signal with the exact name the report must print for it.
struct SignalCase {
    int signal;
    const char* name;
};

class CrashSignals : public ::testing::TestWithParam<SignalCase> {};

}  // namespace

TEST_P(CrashSignals, WritesOneReportAndEndsByTheSameSignal)
{
    // The threadsafe style re-runs the test binary for each death test, so the crash happens in a
    // fresh process, and the handler installed there never reaches the test runner.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SignalCase c = GetParam();
    CrashFolder folder;
    EXPECT_EXIT(
        {
            crash_handler_prepare(folder.local().constData(), "Varnelith", "1.2.3", "Debian GNU/Linux 12");
            crash_handler_install();
            crashBy(c.signal);
        },
        ::testing::KilledBySignal(c.signal), "");

    // Exactly one report with a crash-<digits>-<digits>.crash name, readable and writable by the
    // owner alone (mode 0600).
    const QStringList files = folder.crashFiles();
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^crash-[0-9]+-[0-9]+\\.crash$")).match(files[0]).hasMatch());
    const QString path = folder.path() + '/' + files[0];
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    const CrashReport report{TestSupport::readFile(path)};
    EXPECT_TRUE(report.bytes.startsWith(
        "Crash Report\n============\nReporter: 2\nApp: Varnelith\nVersion: 1.2.3\nOS: Debian GNU/Linux 12\nTimestamp (Unix): "));
    // For SIGABRT, which is 6 on Linux, the line must read "SIGABRT (Abort) (6)".
    EXPECT_EQ(report.value("Signal"), QStringLiteral("%1 (%2)").arg(QString::fromLatin1(c.name)).arg(c.signal));
    for (const char* key : {"Fault Address", "Instruction Pointer", "Stack Pointer"})
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^0x[0-9a-f]{16}$")).match(report.value(key)).hasMatch()) << key;
    // The call stack ends the file: a heading and hex lines of 19 bytes each.
    const qsizetype stackAt = report.bytes.indexOf("\nCall Stack (frame-pointer walk, best effort):\n");
    ASSERT_GE(stackAt, 0);
    // 47 is the length of the heading, two newlines included. Each frame line is "0x" plus 16 hex
    // digits plus a newline, 19 bytes, and at most 64 lines may follow.
    const QByteArray frames = report.bytes.mid(stackAt + 47);
    EXPECT_EQ(frames.size() % 19, 0);
    EXPECT_LE(frames.size() / 19, 64);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A(0x[0-9a-f]{16}\\n)*\\z")).match(QString::fromLatin1(frames)).hasMatch());

    if (c.signal != SIGSEGV)
        return;
    // The null write must report an unmapped address (SEGV_MAPERR) at address zero.
    EXPECT_EQ(report.value("Signal Code"), QString::number(SEGV_MAPERR));
    EXPECT_EQ(report.value("Fault Address"), QStringLiteral("0x0000000000000000"));
    // The test program itself is among the images, with its build id.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString buildId = buildIdOf(program);
    ASSERT_FALSE(buildId.isEmpty()) << "the toolchain linked no build id";
#if defined(__x86_64__)
    const QString arch = QStringLiteral("x86_64");
#else
    const QString arch = QStringLiteral("arm64");
#endif
    // The image line for the test program itself must carry the build id read by readelf, the
    // architecture it was built for and its canonical path; its load address is captured for the
    // range check below.
    const QRegularExpression image(QStringLiteral("^load=0x([0-9a-f]+) slide=0x[0-9a-f]+ uuid=%1 arch=%2 cpu=0x[0-9a-f]+ subtype=0x[0-9a-f]+ %3$")
                                       .arg(buildId, arch, QRegularExpression::escape(program)),
                                   QRegularExpression::MultilineOption);
    const auto own = image.match(QString::fromUtf8(report.bytes));
    ASSERT_TRUE(own.hasMatch()) << report.bytes.toStdString();
    // At least the faulting instruction and its caller; the first frame is the
    // instruction pointer, inside the program's mapping.
    ASSERT_GE(frames.size() / 19, 2) << report.bytes.toStdString();
    // The first 18 bytes of the stack, without the newline, are the instruction pointer. The pc
    // must lie between the load address and the load address plus the program's file size.
    EXPECT_EQ(frames.left(18), report.value("Instruction Pointer").toLatin1());
    const quint64 load = own.captured(1).toULongLong(nullptr, 16);
    const quint64 pc = report.value("Instruction Pointer").mid(2).toULongLong(nullptr, 16);
    EXPECT_GE(pc, load);
    EXPECT_LT(pc, load + static_cast<quint64>(QFileInfo(program).size()));

    // The SIGSEGV report is kept in the build tree as a sample; any older copy is removed first,
    // because QFile::copy does not overwrite.
    const QString artefacts = QStringLiteral(VARNELITH_BINARY_DIR "/test-artefacts");
    QDir().mkpath(artefacts);
    QFile::remove(artefacts + "/crash-sample.crash");
    QFile::copy(path, artefacts + "/crash-sample.crash");
}

// The name generator keeps the text before the first space, so the cases are named SIGSEGV,
// SIGABRT and so on.
INSTANTIATE_TEST_SUITE_P(Signals, CrashSignals,
                         ::testing::Values(SignalCase{SIGSEGV, "SIGSEGV (Segmentation Violation)"},
                                           SignalCase{SIGABRT, "SIGABRT (Abort)"},
                                           SignalCase{SIGFPE, "SIGFPE (Floating Point Exception)"},
                                           SignalCase{SIGILL, "SIGILL (Illegal Instruction)"},
                                           SignalCase{SIGBUS, "SIGBUS (Bus Error)"},
                                           SignalCase{SIGTRAP, "SIGTRAP (Trace Trap)"}),
                         [](const auto& info) { return std::string(info.param.name).substr(0, std::string(info.param.name).find(' ')); });

// Null app, version and OS each print as "Unknown" in the header.
TEST(CrashHandler, UnknownIdentityReadsUnknown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CrashFolder folder;
    EXPECT_EXIT(
        {
            crash_handler_prepare(folder.local().constData(), nullptr, nullptr, nullptr);
            crash_handler_install();
            crashBy(SIGABRT);
        },
        ::testing::KilledBySignal(SIGABRT), "");
    const QStringList files = folder.crashFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(TestSupport::readFile(folder.path() + '/' + files[0])
                    .startsWith("Crash Report\n============\nReporter: 2\nApp: Unknown\nVersion: Unknown\nOS: Unknown\n"));
}

TEST(CrashHandler, NoFileWhereItCannotBeWrittenSafely)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CrashFolder folder;
    // Nested folders whose crash path needs more than 1,200 bytes.
    QString deep = QStringLiteral("deep");
    // "deep" plus six parts of 201 bytes each is 1,210 bytes before the root folder and file name
    // are added.
    for (int i = 0; i < 6; ++i)
        deep += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    QDir().mkpath(folder.path() + '/' + deep);
    EXPECT_EXIT(
        {
            crash_handler_prepare(folder.local(deep).constData(), "Varnelith", "1", "Linux");
            crash_handler_install();
            crashBy(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_TRUE(folder.crashFiles(deep).isEmpty());

    // With a null folder the handler must not fall back to the root folder. The root is listed
    // before and after the crash, since the list may not be empty to begin with.
    const QStringList atRootBefore = QDir(QStringLiteral("/")).entryList({QStringLiteral("crash-*.crash")}, QDir::Files);
    EXPECT_EXIT(
        {
            crash_handler_prepare(nullptr, "Varnelith", "1", "Linux");
            crash_handler_install();
            crashBy(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(QDir(QStringLiteral("/")).entryList({QStringLiteral("crash-*.crash")}, QDir::Files), atRootBefore);

    // An existing file, or a link planted at the crash path, is left alone.
    for (const bool asLink : {false, true}) {
        SCOPED_TRACE(asLink ? "link to a victim" : "existing file");
        // Each case gets its own subfolder, so the planted file is the only crash-* entry in it.
        const QString sub = asLink ? QStringLiteral("link") : QStringLiteral("file");
        QDir().mkpath(folder.path() + '/' + sub);
        const QString victim = folder.path() + "/victim-" + sub + ".txt";
        const QByteArray original = "keep these bytes\n";
        {
            QFile file(victim);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(original);
        }
        // preparedPath() returns the path that prepare chose, so the file or link can be planted
        // there before the crash. The handler must then leave both the planted entry and the file
        // it points to as they were.
        EXPECT_EXIT(
            {
                crash_handler_prepare(folder.local(sub).constData(), "Varnelith", "1", "Linux");
                const QString target = QFile::decodeName(preparedPath());
                if (asLink)
                    QFile::link(victim, target);
                else
                    QFile::copy(victim, target);
                crash_handler_install();
                crashBy(SIGSEGV);
            },
            ::testing::KilledBySignal(SIGSEGV), "");
        // Both the victim and whatever stands at the crash path still hold the original bytes, and
        // only the planted entry is there.
        EXPECT_EQ(TestSupport::readFile(victim), original);
        // What stood at the crash path is still there, untouched.
        const QStringList left = folder.crashFiles(sub);
        ASSERT_EQ(left.size(), 1);
        const QFileInfo kept(folder.path() + '/' + sub + '/' + left[0]);
        EXPECT_EQ(kept.isSymLink(), asLink);
        EXPECT_EQ(TestSupport::readFile(kept.filePath()), original);
    }
}

// After disarm the process must still end by the original signal, but no report may be written.
TEST(CrashHandler, DisarmedHandlerOnlyReraises)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CrashFolder folder;
    EXPECT_EXIT(
        {
            crash_handler_prepare(folder.local().constData(), "Varnelith", "1", "Linux");
            crash_handler_install();
            crash_handler_disarm();
            crashBy(SIGABRT);
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_TRUE(folder.crashFiles().isEmpty());
}

// Runs in the test process itself, with no death test and no prepare. The installed action takes
// siginfo and runs on an alternate stack; after uninstall the earlier handler and flags come back
// and the alternate stack is off.
TEST(CrashHandler, UninstallRestoresTheEarlierActions)
{
    struct sigaction before;
    ASSERT_EQ(::sigaction(SIGTRAP, nullptr, &before), 0);
    crash_handler_install();
    struct sigaction during;
    ::sigaction(SIGTRAP, nullptr, &during);
    EXPECT_TRUE(during.sa_flags & SA_SIGINFO);
    EXPECT_TRUE(during.sa_flags & SA_ONSTACK);
    crash_handler_uninstall();
    struct sigaction after;
    ::sigaction(SIGTRAP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    // The C library adds its own restorer flag when it hands an action to the kernel.
    constexpr int restorerFlag = 0x04000000;  // not in the public headers
    EXPECT_EQ(after.sa_flags & ~restorerFlag, before.sa_flags & ~restorerFlag);
    stack_t stack;
    ::sigaltstack(nullptr, &stack);
    EXPECT_TRUE(stack.ss_flags & SS_DISABLE);
}

// Load and slide print in short lowercase hex and cpu and subtype in hex (62 is 0x3e, 183 is
// 0xb7). A null id prints "uuid=-" and a null path prints "?".
TEST(CrashHandler, ImageLinesDescribeEachImage)
{
    const unsigned char id[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                  0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
    struct Case {
        const char* name;
        ImageRecord image;
        const char* line;
    };
    const Case cases[] = {
        {"with a build id",
         {0x55d0c0de0000, 0x55d0c0de0000, id, "x86_64", 62, 0, "/usr/bin/varnelith"},
         "load=0x55d0c0de0000 slide=0x55d0c0de0000 uuid=01234567-89AB-CDEF-1032-547698BADCFE arch=x86_64 cpu=0x3e "
         "subtype=0x0 /usr/bin/varnelith\n"},
        {"no build id", {0x7f0000001000, 0x7f0000000000, nullptr, "arm64", 183, 0x5, "/lib/libc.so.6"},
         "load=0x7f0000001000 slide=0x7f0000000000 uuid=- arch=arm64 cpu=0xb7 subtype=0x5 /lib/libc.so.6\n"},
        {"no header and no path", {0, 0x1000, nullptr, "unknown", 0, 0, nullptr},
         "load=0x0 slide=0x1000 uuid=- arch=unknown cpu=0x0 subtype=0x0 ?\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char line[1200];
        // The return value is the length written, without the terminating NUL.
        ASSERT_EQ(formatImageLine(c.image, line, sizeof line), static_cast<int>(std::strlen(c.line)));
        EXPECT_STREQ(line, c.line);
    }
    // An over-long path is cut to 1,199 bytes.
    const std::string longPath(1500, 'p');
    char line[1200];
    // A 1,500-byte path fills the 1,200-byte buffer: 1,199 characters plus the NUL.
    EXPECT_EQ(formatImageLine({0, 0, nullptr, "unknown", 0, 0, longPath.c_str()}, line, sizeof line), 1199);
}

TEST(CrashHandler, ImageListIsBoundedAndSaysSo)
{
    const std::string path = "/usr/lib/x86_64-linux-gnu/" + std::string(40, 'l') + ".so";
    // 10,000 images with long paths are more than kImageListCapacity can hold.
    std::vector<ImageRecord> images(10000, ImageRecord{0x7f0000000000, 0x7f0000000000, nullptr, "x86_64", 62, 0, path.c_str()});
    std::vector<char> out(kImageListCapacity);
    const std::size_t length = formatImageList(images.data(), images.size(), out.data());
    EXPECT_LE(length, 131060u);
    const std::string text(out.data(), length);
    // The list must stop at a whole line and end with the truncation note, never in the middle of
    // a line.
    EXPECT_TRUE(text.ends_with(".so\nimage list truncated\n"));

    const std::size_t few = formatImageList(images.data(), 2, out.data());
    // Two images fit, so no truncation note is added.
    EXPECT_EQ(std::string(out.data(), few).find("truncated"), std::string::npos);
}

TEST(CrashHandler, BuildIdNoteWalk)
{
    // A note: namesz, descsz, type, name padded to 4, descriptor padded to 4.
    const auto note = [](std::uint32_t type, const std::string& name, const std::vector<unsigned char>& desc) {
        std::vector<unsigned char> out;
        // Writes a 32-bit value in little-endian order.
        const auto word = [&out](std::uint32_t value) {
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<unsigned char>(value >> (8 * i)));
        };
        const auto pad = [&out] {
            while (out.size() % 4 != 0)
                out.push_back(0);
        };
        word(static_cast<std::uint32_t>(name.size()));
        word(static_cast<std::uint32_t>(desc.size()));
        word(type);
        for (const char ch : name)
            out.push_back(static_cast<unsigned char>(ch));
        pad();
        for (const unsigned char byte : desc)
            out.push_back(byte);
        pad();
        return out;
    };
    std::vector<unsigned char> id20(20);
    for (int i = 0; i < 20; ++i)
        id20[i] = static_cast<unsigned char>(0xa0 + i);
    const std::string gnu("GNU\0", 4);
    const auto join = [](std::vector<std::vector<unsigned char>> parts) {
        std::vector<unsigned char> out;
        for (const auto& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    struct Case {
        const char* name;
        std::vector<unsigned char> notes;
        bool found;
    };
    const std::vector<Case> cases = {
        {"build id after another note", join({note(1, gnu, {1, 2, 3, 4}), note(3, gnu, id20)}), true},
        {"build id shorter than 16 bytes", note(3, gnu, {1, 2, 3, 4, 5, 6, 7, 8}), false},
        {"other owner's note of type 3", note(3, std::string("Go\0\0", 4), id20), false},
        {"cut short", [&] { auto n = note(3, gnu, id20); n.resize(20); return n; }(), false},
        {"descriptor size past the end", [&] { auto n = note(3, gnu, id20); n[4] = 0xff; n[5] = 0xff; return n; }(), false},
        {"fewer bytes than a note header", {3, 0, 0, 0}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char out[16] = {};
        ASSERT_EQ(findBuildId(c.notes.data(), c.notes.size(), out), c.found);
        if (c.found) {
            // Only the first 16 of the 20 id bytes are copied out.
            EXPECT_EQ(std::vector<unsigned char>(out, out + 16), std::vector<unsigned char>(id20.begin(), id20.begin() + 16));
        }
    }
}

TEST(CrashHandler, StackWalkFollowsPlausibleFramesOnly)
{
    // A fake stack: frame k sits at words[4k]: the saved frame pointer, then the return address.
    alignas(16) static std::uintptr_t words[4 * 80 + 8];
    // Frame k's saved frame pointer points at frame k+1 and the last one holds 0. Frame 0 returns
    // to firstReturn and the others to 0x401000 plus 0x10 times k.
    const auto chain = [&](int frames, std::uintptr_t firstReturn) {
        for (int k = 0; k < frames; ++k) {
            words[4 * k] = k + 1 < frames ? reinterpret_cast<std::uintptr_t>(&words[4 * (k + 1)]) : 0;
            words[4 * k + 1] = k == 0 ? firstReturn : 0x401000 + 0x10 * k;
        }
    };
    const auto sp = reinterpret_cast<std::uintptr_t>(&words[0]);
    std::uintptr_t frames[kMaxFrames];

    chain(3, 0x401000);
    // pc 0x401000 equals frame 0's return, so the list is the pc, 0x401010 and 0x401020.
    ASSERT_EQ(walkStack(0x401000, sp, sp, kX86_64Rules, frames), 3) << "a return address equal to the pc is listed once";
    EXPECT_EQ(frames[0], 0x401000u);
    EXPECT_EQ(frames[1], 0x401010u);
    EXPECT_EQ(frames[2], 0x401020u);

    chain(3, 0x400500);
    words[4] = reinterpret_cast<std::uintptr_t>(&words[0]);  // second frame points back
    // The pc, 0x400500 and 0x401010; the walk stops when frame 1 points back to frame 0 instead of
    // looping.
    EXPECT_EQ(walkStack(0x400100, sp, sp, kX86_64Rules, frames), 3);

    chain(80, 0x400500);
    // 80 chained frames are cut at the 64-entry limit.
    EXPECT_EQ(walkStack(0x400100, sp, sp, kX86_64Rules, frames), 64);

    chain(3, 0x400500);
    // Each bad start leaves only the pc. With no pc, the three return addresses 0x400500, 0x401010
    // and 0x401020 are listed.
    EXPECT_EQ(walkStack(0x400100, sp + 8, sp, kX86_64Rules, frames), 1) << "a frame below the stack pointer";
    EXPECT_EQ(walkStack(0x400100, sp, sp + 4, kX86_64Rules, frames), 1) << "a frame pointer that is not aligned";
    EXPECT_EQ(walkStack(0, sp, sp, kX86_64Rules, frames), 3) << "no pc: frames only";

    // The 48-bit user space of aarch64 keeps addresses that x86-64 would mask.
    chain(2, 0x900000001000);
    ASSERT_EQ(walkStack(0x900000000100, sp, sp, kAarch64Rules, frames), 3);
    EXPECT_EQ(frames[0], 0x900000000100u);
    EXPECT_EQ(frames[1], 0x900000001000u);
    // The x86-64 rules keep 47 bits, so bit 47 is dropped: 0x900000000100 becomes 0x100000000100.
    // The aarch64 rules keep it.
    ASSERT_EQ(walkStack(0x900000000100, sp, sp, kX86_64Rules, frames), 3);
    EXPECT_EQ(frames[0], 0x100000000100u);
    EXPECT_EQ(frames[1], 0x100000001000u);
}

TEST(CrashHandler, NumberWritersProduceExactText)
{
    struct Case {
        const char* name;
        std::function<void(int)> write;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"unsigned 0", [](int fd) { writeUnsignedDecimal(fd, 0); }, "0"},
        {"unsigned 1", [](int fd) { writeUnsignedDecimal(fd, 1); }, "1"},
        {"unsigned max", [](int fd) { writeUnsignedDecimal(fd, UINT64_MAX); }, "18446744073709551615"},
        {"signed 0", [](int fd) { writeSignedDecimal(fd, 0); }, "0"},
        {"signed -1", [](int fd) { writeSignedDecimal(fd, -1); }, "-1"},
        {"signed 1", [](int fd) { writeSignedDecimal(fd, 1); }, "1"},
        {"signed max", [](int fd) { writeSignedDecimal(fd, INT64_MAX); }, "9223372036854775807"},
        {"signed min", [](int fd) { writeSignedDecimal(fd, INT64_MIN); }, "-9223372036854775808"},
        {"hex 0", [](int fd) { writeHexLine(fd, 0); }, "0x0000000000000000\n"},
        {"hex all ones", [](int fd) { writeHexLine(fd, UINT64_MAX); }, "0xffffffffffffffff\n"},
        {"hex digits", [](int fd) { writeHexLine(fd, 0x0123456789abcdefULL); }, "0x0123456789abcdef\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        // Each writer writes to a pipe's write end. Closing that end before reading lets read()
        // return what was written, which must be the exact text with no padding or terminator; a
        // failed read compares as empty.
        c.write(pipeEnds[1]);
        ::close(pipeEnds[1]);
        char buffer[64] = {};
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer - 1);
        ::close(pipeEnds[0]);
        EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), c.expected);
    }
}
