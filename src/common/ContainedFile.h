#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Writing inside a folder that may hold links put there by hand or by another
// program: a link on the way to a file inside the folder must never take the
// write somewhere else (out of the project, or onto one of its own files).
namespace ContainedFile {

enum class Outcome {
    written,
    leavesFolder,  // a folder on the way is a link (or ".."): nothing was written
    failed,        // `error` says why
};

// JsonFile::writeAtomically for `relative` inside `folder`: `folder` is opened
// once and each folder of `relative` is opened (or created) from there with
// O_NOFOLLOW. A link at the file's own name is replaced by the new file, as a
// rename does; "." and empty parts are skipped.
Outcome writeAtomically(const QString& folder, const QString& relative, const QByteArray& bytes,
                        QString* error = nullptr);

// Whether a folder on the way to `relative` inside `folder` is a link or "..":
// the check writeAtomically makes, creating nothing.
bool linkOnTheWay(const QString& folder, const QString& relative);

// The atomic write itself (temporary file, fsync, rename, fsync of the folder)
// of `name` in the open folder `dirFd`; `path` names the file in messages.
// See JsonFile::writeAtomically for `mode`.
bool writeInFolder(int dirFd, const QByteArray& name, const QString& path, const QByteArray& bytes,
                   QString* error, std::optional<unsigned> mode);

}  // namespace ContainedFile
