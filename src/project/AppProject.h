#pragma once

#include "project/AIProviderOption.h"

#include <QString>
#include <QUrl>
#include <optional>

// A website project as the rest of the system sees it. Built only by the
// project store; everyone else treats it as read-only.
struct AppProject {
    QString name;  // the folder's last path component
    QUrl url;      // the project folder
    AIProviderOption aiProvider = AIProviderOption::foundation;
    std::optional<QString> coreAIResourcePath;

    QString path() const { return url.toLocalFile(); }
    bool operator==(const AppProject& other) const
    {
        return name == other.name && url == other.url && aiProvider == other.aiProvider
            && coreAIResourcePath == other.coreAIResourcePath;
    }
};
