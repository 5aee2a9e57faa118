#pragma once

#include "common/RecordFile.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <nlohmann/json_fwd.hpp>
#include <optional>

struct AppProject;

// A project's shared header and footer, as the site runtime renders them on
// every request from assets/site-chrome.json.
struct SiteChromeSettings {
    struct Link {
        QUuid id = QUuid::createUuid();
        QString kind = QStringLiteral("page");  // "page" or "external", kept as free text
        QString label;
        QString page;  // target slug; "index" is the home page
        QString href;
        bool openInNew = false;

        bool operator==(const Link&) const = default;

        // Written with the id in upper-case UUID text.
        nlohmann::json toJson() const;
        // Missing or null keys take defaults (a fresh id); a wrong type or an id
        // that is not UUID text fails.
        static std::optional<Link> fromJson(const nlohmann::json& json);
    };

    // The defaults here are the fallback for an unreadable file.
    bool headerEnabled = true;
    QString brand;
    QString logoUrl;
    qint64 logoSize = 28;
    QList<Link> navLinks;
    bool footerEnabled = true;
    QString footerText;
    QList<Link> footerLinks;

    bool operator==(const SiteChromeSettings&) const = default;

    // A new project's settings: its name as the brand, a Home link and
    // "© <year> · <name>" in the footer.
    static SiteChromeSettings defaults(const QString& projectName);

    nlohmann::json toJson() const;
    // All eight keys required, none null.
    static std::optional<SiteChromeSettings> fromJson(const nlohmann::json& json);
};

namespace SiteChrome {

// The project's settings, or the fallback settings for a missing or unreadable
// file. Both the wrapped form {"settings": {...}} and a bare settings object read.
SiteChromeSettings load(const AppProject& project, RecordFile::State* state = nullptr);

// Writes assets/site-chrome.json in the wrapped form. Throws FileError.
// Returns a notice when an unreadable file was kept aside first, else empty.
QString save(const SiteChromeSettings& settings, const AppProject& project);

}  // namespace SiteChrome
