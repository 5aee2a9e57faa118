#pragma once

#include "services/AlertPresenter.h"
#include "services/MakerEndpoints.h"
#include "support/LocalHttpServer.h"
#include "ui/common/GuiTest.h"
#include "ui/common/MakerWebHost.h"
#include "ui/common/UrlOpener.h"

#include "DownloadTesting.h"

#include <QMessageBox>
#include <memory>

// What the About window and update sheet tests share: a widget application
// made before anything else, the maker's feed and downloads on a local
// server, a web site of our own, and recorders for alerts and opened pages.
class UpdateWindowTest : public GuiTest::ShippedResourcesTest {
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "*** needs a process of its own with a widget application (ctest runs it so) ***";
        GuiTest::ShippedResourcesTest::SetUp();
        MakerEndpoints endpoints;
        endpoints.updateFeedURL = server.url(QStringLiteral("/updates/varnelith.txt"));
        endpoints.updateDownloadURL = server.url(QStringLiteral("/downloads/"));
        MakerEndpoints::setForTesting(endpoints);
        MakerWebHost::setHostOverride(QStringLiteral("maker.example.test"));
        UrlOpener::setHandler([this](const QUrl& url) { opened.append(url); });
        AlertPresenter::setHandlerForTesting([this](const AlertPresenter::Alert& alert) {
            alerts.append(alert.title + QLatin1Char('|') + alert.text);
            alertParents.append(alert.parent);
            if (!alertShot.isEmpty()) {
                std::unique_ptr<QMessageBox> box(AlertPresenter::makeMessageBox(alert));
                box->show();
                QCoreApplication::processEvents();
                GuiTest::saveScreenshot(*box, std::exchange(alertShot, QString()));
            }
            return 0;
        });
        savedVersion = QCoreApplication::applicationVersion();
    }
    void TearDown() override
    {
        QCoreApplication::setApplicationVersion(savedVersion);
        AlertPresenter::setHandlerForTesting({});
        UrlOpener::setHandler({});
        MakerWebHost::setHostOverride(std::nullopt);
        MakerEndpoints::setForTesting(std::nullopt);
        GuiTest::ShippedResourcesTest::TearDown();
    }

    static LocalHttpServer::Reply feed(const QByteArray& text)
    {
        LocalHttpServer::Reply reply;
        reply.headers = {{"Content-Type", "text/plain"}};
        reply.body = text;
        return reply;
    }

    struct WidgetApplication {
        WidgetApplication() { GuiTest::ensureApplication("test_services"); }
    } application;  // before the server, which would make a plain core application
    LocalHttpServer server;
    DownloadTesting::DownloadsFolder downloads;
    QList<QUrl> opened;
    QStringList alerts;
    QList<QWidget*> alertParents;
    QString alertShot;  // the next alert is grabbed under this name
    QString savedVersion;
};
