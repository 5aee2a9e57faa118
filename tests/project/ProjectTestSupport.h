/*
 * Inline helpers for the project tests: a project record for a test folder, a JSON reader and a
 * file's mode bits.
 */
#pragma once

#include "project/AppProject.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

// A project record for a folder the test owns.
inline AppProject projectAt(const QString& folder)
{
    AppProject project;
    project.name = QFileInfo(folder).fileName();
    project.url = QUrl::fromLocalFile(folder);
    return project;
}

inline nlohmann::json readJsonFile(const QString& path)
{
    const QByteArray bytes = TestSupport::readFile(path);
    // Exceptions are off, so bad JSON gives a discarded value instead of throwing.
    return nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

inline unsigned fileMode(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // A failed stat leaves st zeroed, so the result is 0.
    return st.st_mode & 07777;
}
