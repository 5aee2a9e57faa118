#pragma once

#include "common/RegularFile.h"

#include <QByteArray>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

// Atomic file writes and the JSON forms every project file uses.
namespace JsonFile {

enum class Style {
    pretty,   // two-space indent, sorted keys: every project file
    compact,  // one line, sorted keys: the connection settings file
};

// Sorted-key encoding (keys in code-point order). Invalid UTF-8 in strings is
// replaced rather than throwing.
QByteArray encode(const nlohmann::json& value, Style style = Style::pretty);

// Writes through a temporary file in the same folder, fsync, rename, fsync of
// the folder; missing folders are created. On failure the old file is intact
// and `error` (when given) says why. A new file gets 0666 less the umask, a
// replaced file keeps its mode, unless `mode` asks for one (0600 for secrets).
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                     std::optional<unsigned> mode = std::nullopt);

bool write(const QString& path, const nlohmann::json& value, QString* error = nullptr,
           Style style = Style::pretty, std::optional<unsigned> mode = std::nullopt);

// Deepest nesting of arrays and objects a document from outside may have:
// every walk over such a document recurses, and a page's own json_decode
// stops at the same depth.
constexpr int maximumDepth = 512;

// Whether arrays and objects nest deeper than `limit` (strings skipped), by
// a scan that never recurses.
bool nestedDeeperThan(std::string_view text, int limit);

// The document, or nothing when it is not JSON or nested deeper than maximumDepth.
std::optional<nlohmann::json> parse(std::string_view text);

// The file's JSON, or nothing when it is missing, no regular file, not JSON
// or too deep (see RegularFile for `links`).
std::optional<nlohmann::json> read(const QString& path, RegularFile::Links links = RegularFile::Links::follow);

// Whether a file name is one of writeAtomically's temporary names
// (".<name>.XXXXXX"), which a crash may leave behind with a whole copy of a
// secret in it.
bool isTemporaryName(const QString& fileName);

}  // namespace JsonFile
