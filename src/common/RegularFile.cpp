/*
 * Opens a path without blocking, reads it only when fstat shows a regular file, and otherwise
 * reports it as missing or unreadable; linkText gives a link's own text without following it.
 */
#include "common/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

Contents read(const QString& path, Links links)
{
    Contents contents;
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer; O_NOCTTY stops a terminal
    // device from becoming the controlling terminal.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == Links::refuse)
        flags |= O_NOFOLLOW;
    const int fd = ::open(name.constData(), flags);
    if (fd < 0) {
        // A dangling link is something there, not a missing file.
        struct stat st {};
        // ENOENT with a failing lstat means nothing is there. ENOENT with a working lstat is a
        // dangling link, and any other error (such as ELOOP from O_NOFOLLOW on a link) counts as
        // unreadable.
        contents.status = errno == ENOENT && ::lstat(name.constData(), &st) != 0 ? Status::missing
                                                                                  : Status::unreadable;
        return contents;
    }
    struct stat st {};
    // Stays unreadable unless the loop reaches end of file, so a read error returns no partial
    // bytes.
    contents.status = Status::unreadable;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        QByteArray bytes;
        // st_size is only a size hint; reading goes on until read returns 0, so a file that grew
        // since fstat is still read to its end.
        bytes.reserve(qsizetype(st.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            if (n == 0) {
                contents.status = Status::read;
                contents.bytes = std::move(bytes);
                break;
            }
            bytes.append(buffer, n);
        }
    }
    ::close(fd);
    return contents;
}

QByteArray linkText(const QString& path)
{
    QByteArray buffer(4096, '\0');
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
    // readlink fills at most the 4096-byte buffer and adds no terminator; left(n) keeps just the
    // bytes it wrote.
    return n < 0 ? QByteArray() : buffer.left(n);
}

}  // namespace RegularFile
