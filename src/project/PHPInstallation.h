#pragma once

#include <QString>

// The php executable every server and script uses, with the version it reported.
struct PHPInstallation {
    QString path;     // as found: neither normalised nor resolved
    QString version;  // trimmed, never empty

    bool operator==(const PHPInstallation& other) const = default;
};
