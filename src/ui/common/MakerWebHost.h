#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// The maker's web site: the host is fixed when the program is built
// (VARNELITH_MAKER_WEB_HOST, empty by default); tests put their own in at
// run time. The pages are "https://" + host + path.
namespace MakerWebHost {

// The host in use: the override when one is set, else the built-in one.
QString host();
// Tests only; none restores the built-in host.
void setHostOverride(const std::optional<QString>& host);

// The address text of a page on the maker's site.
QString address(const QString& path);
// The page as a URL, only when the address parses with a scheme and a
// non-empty host (so with no host set there is nothing to open).
std::optional<QUrl> pageURL(const QString& path);

}  // namespace MakerWebHost
