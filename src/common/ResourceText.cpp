/*
 * Loads bundled text resources and caches them by relative path under a mutex; phpPiece strips a
 * leading "<?php\n" so the text can be placed inside other PHP source.
 */
#include "common/ResourceText.h"

#include "common/Logging.h"
#include "common/Platform.h"

#include <QFile>
#include <QHash>

#include <mutex>

namespace ResourceText {

namespace {

std::mutex lock;
QHash<QString, QString> texts;

}  // namespace

QString text(const QString& relativePath)
{
    {
        std::lock_guard guard(lock);
        const auto found = texts.constFind(relativePath);
        if (found != texts.constEnd())
            return *found;
    }
    QFile file(Platform::resourcePath(relativePath));
    // An empty path from resourcePath means not found; a failure is not cached, so a later call
    // tries the file again.
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly)) {
        qCWarning(lcCommon) << "bundled text missing:" << relativePath;
        return {};
    }
    const QString read = QString::fromUtf8(file.readAll());
    std::lock_guard guard(lock);
    // The lock is not held while the file is read, so two threads may both read it; insert keeps
    // the later text and each returns what it read.
    return *texts.insert(relativePath, read);
}

QString phpPiece(const QString& relativePath)
{
    const QString whole = text(relativePath);
    static const QString tag = QStringLiteral("<?php\n");
    // Only the exact "<?php\n" prefix is removed; "<?php\r\n" or "<?php \n" leaves the text whole.
    return whole.startsWith(tag) ? whole.mid(tag.size()) : whole;
}

}  // namespace ResourceText
