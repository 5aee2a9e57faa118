#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

// The forms a careless hand or another program leaves a project file in.
// Each case turns the file at a path into its damaged form; `valid` is what
// the file would hold when sound, which a link case puts outside the project.
namespace DamagedFiles {

struct Case {
    const char* name;
    std::function<void(const QString& path, const QByteArray& valid, const QString& outsideFolder)> make;
};

inline QByteArray nested(int levels)
{
    return QByteArray(levels, '[') + QByteArray(levels, ']');
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// The file outside the project that a link case points at.
inline QString outsideFile(const QString& outsideFolder, const QString& path)
{
    return outsideFolder + QStringLiteral("/outside-") + QFileInfo(path).fileName();
}

inline const std::vector<Case>& shapes()
{
    static const std::vector<Case> cases{
        {"FIFO", [](const QString& path, const QByteArray&, const QString&) {
             QDir().mkpath(QFileInfo(path).absolutePath());
             ::mkfifo(QFile::encodeName(path).constData(), 0644);
         }},
        {"link to a sound file outside",
         [](const QString& path, const QByteArray& valid, const QString& outside) {
             writeBytes(outsideFile(outside, path), valid);
             QDir().mkpath(QFileInfo(path).absolutePath());
             ::symlink(QFile::encodeName(outsideFile(outside, path)).constData(), QFile::encodeName(path).constData());
         }},
        {"link to a damaged file outside",
         [](const QString& path, const QByteArray&, const QString& outside) {
             writeBytes(outsideFile(outside, path), "outside bytes, not JSON");
             QDir().mkpath(QFileInfo(path).absolutePath());
             ::symlink(QFile::encodeName(outsideFile(outside, path)).constData(), QFile::encodeName(path).constData());
         }},
        {"directory", [](const QString& path, const QByteArray&, const QString&) { QDir().mkpath(path); }},
        {"nested a million levels",
         [](const QString& path, const QByteArray&, const QString&) { writeBytes(path, nested(1000000)); }},
        {"truncated", [](const QString& path, const QByteArray& valid, const QString&) {
             writeBytes(path, valid.left(valid.size() / 2));
         }},
    };
    return cases;
}

// Runs `load`; when it has not come back after a generous wait (it is stuck
// opening a FIFO) the FIFO is opened for writing once, which releases it, and
// the answer is false.
inline bool returnsWithoutBlocking(const std::function<void()>& load, const QString& path)
{
    auto done = std::async(std::launch::async, load);
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
        done.get();
        return true;
    }
    for (int i = 0; i < 100 && done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++i) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    done.wait();
    return false;
}

}  // namespace DamagedFiles
