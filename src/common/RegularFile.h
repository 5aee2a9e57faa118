#pragma once

#include <QByteArray>
#include <QString>

// Reading a file the user or another program may have replaced with
// something else: a FIFO would block the reader for ever, a device or folder
// is no file, and a link may lead out of the project.
namespace RegularFile {

enum class Links {
    follow,  // a link to a regular file is read like the file
    refuse,  // a link in the last path component is unreadable (project files)
};

enum class Status {
    missing,     // nothing at the path
    unreadable,  // something there that is not a readable regular file
    read,
};

struct Contents {
    Status status = Status::missing;
    QByteArray bytes;
};

// Never blocks on open: the file is opened non-blocking and read only when
// it turns out to be a regular file.
Contents read(const QString& path, Links links = Links::follow);

// What a link says, unresolved; empty when `path` is no link.
QByteArray linkText(const QString& path);

}  // namespace RegularFile
