/*
 * Encodes JSON, writes it atomically and parses it with a depth limit. write encodes the value and
 * calls writeAtomically, which logs any failure once and passes the work to writeFile. writeFile
 * creates the folder, opens it as a descriptor and leaves the temporary file and rename to
 * ContainedFile::writeInFolder. read goes through RegularFile::read and then parse, which first
 * checks the depth with a flat scan and only then lets nlohmann parse without exceptions.
 */
#include "common/JsonFile.h"

#include "common/ContainedFile.h"
#include "common/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace JsonFile {

QByteArray encode(const nlohmann::json& value, Style style)
{
    // nlohmann's default object is an ordered std::map: keys come out sorted.
    const std::string text = style == Style::pretty
        ? value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
        : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QByteArray::fromStdString(text);
}

namespace {

// Stores the message only when the caller asked for one and always returns false, so a failure
// path can return its result directly.
bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

QString errnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

bool writeFile(const QString& path, const QByteArray& bytes, QString* error, std::optional<unsigned> mode)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // mkpath also succeeds when the folder already exists; the folder must exist here because
    // writeInFolder works only inside an open folder.
    if (!QDir().mkpath(folder))
        return fail(error, QStringLiteral("Could not create the folder “%1”.").arg(folder));
    // O_DIRECTORY makes the open fail when the path is not a folder; the descriptor is closed
    // after writeInFolder whether or not the write succeeded.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return fail(error, QStringLiteral("Could not write “%1”: %2").arg(path, errnoText(errno)));
    // Only the last path component goes to writeInFolder, and it is resolved relative to dirFd.
    const bool ok = ContainedFile::writeInFolder(dirFd, QFile::encodeName(info.fileName()), path, bytes, error, mode);
    ::close(dirFd);
    return ok;
}

}  // namespace

bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error,
                     std::optional<unsigned> mode)
{
    // Logged here, once for every caller: some only show the error, some ignore it.
    QString why;
    if (writeFile(path, bytes, &why, mode))
        return true;
    qCWarning(lcCommon, "%s", qUtf8Printable(why));
    if (error)
        *error = why;
    return false;
}

bool write(const QString& path, const nlohmann::json& value, QString* error, Style style,
           std::optional<unsigned> mode)
{
    return writeAtomically(path, encode(value, style), error, mode);
}

bool nestedDeeperThan(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash inside a string skips the next character, so the escaped quote in "a\"["
            // does not end the string and the bracket counts as text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Checked as soon as depth grows, so with a limit of 512 the 513th nested opener
            // returns true without reading further.
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            // Depth may go below zero on unbalanced text; that text then reaches the parser, which
            // rejects it.
            --depth;
        }
    }
    return false;
}

std::optional<nlohmann::json> parse(std::string_view text)
{
    if (nestedDeeperThan(text, maximumDepth))
        return std::nullopt;
    // The false argument turns off exceptions: invalid text yields a discarded value, which is
    // tested next.
    auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

std::optional<nlohmann::json> read(const QString& path, RegularFile::Links links)
{
    const RegularFile::Contents contents = RegularFile::read(path, links);
    if (contents.status != RegularFile::Status::read)
        return std::nullopt;
    return parse(std::string_view(contents.bytes.constData(), size_t(contents.bytes.size())));
}

bool isTemporaryName(const QString& fileName)
{
    // mkstemp fills the six places with letters and digits.
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[A-Za-z0-9]{6}$"));
    // Example: ".settings.json.a1B2c3" matches; "settings.json" has no leading dot and ".x.abc"
    // has only three characters after its last dot, so neither matches.
    return pattern.match(fileName).hasMatch();
}

}  // namespace JsonFile
