#include "services/MakerEndpoints.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(MakerEndpointsTest, OnlyHttpsOrTheLocalTestHostCounts)
{
    struct Case {
        const char* address;
        bool usable;
    };
    const Case cases[] = {
        {"https://crash.example.org/crash_reports/crash_report.php", true},
        {"https://example.org", true},
        {"http://127.0.0.1:8080/crash", true},
        {"http://example.org/crash", false},
        {"http://localhost:8080/crash", false},
        {"http://127.0.0.2/crash", false},
        {"ftp://example.org/file", false},
        {"https:///no-host", false},
        {"example.org/crash", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakerEndpoints::usableAddress(QString::fromUtf8(c.address)).has_value(), c.usable) << c.address;
}

TEST(MakerEndpointsTest, TheDefaultBuildContactsNothingAndTestValuesReplaceIt)
{
    // The default build carries no addresses and no support email, so every accessor yields an
    // empty optional.
    const MakerEndpoints built = MakerEndpoints::current();
    EXPECT_FALSE(built.crashUpload());
    EXPECT_FALSE(built.updateFeed());
    EXPECT_FALSE(built.updateDownload());
    EXPECT_TRUE(built.supportEmail.isEmpty());

    MakerEndpoints test;
    test.crashUploadURL = QStringLiteral("http://127.0.0.1:1/crash");
    test.updateDownloadURL = QStringLiteral("https://example.org/downloads");  // no closing "/"
    MakerEndpoints::setForTesting(test);
    EXPECT_EQ(MakerEndpoints::current().crashUpload(), QUrl(QStringLiteral("http://127.0.0.1:1/crash")));
    // The https download base is a usable address, yet updateDownload stays empty because the base
    // lacks its closing slash.
    EXPECT_FALSE(MakerEndpoints::current().updateDownload());
    MakerEndpoints::setForTesting(std::nullopt);
    // Passing nullopt restores the built defaults, which carry no crash address.
    EXPECT_FALSE(MakerEndpoints::current().crashUpload());
}
