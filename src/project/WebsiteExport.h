#pragma once

#include <QString>

// Website exports and the check that a request is about website work at all.
namespace WebsiteExport {

// True when the text mentions website work: a plain substring test on the
// lower-cased text against fixed word lists, so "information" passes through "form".
bool isWebsiteWork(const QString& request);

}  // namespace WebsiteExport
