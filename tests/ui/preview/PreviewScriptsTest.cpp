#include "support/TestSupport.h"
#include "ui/preview/PreviewScripts.h"

#include <QFile>
#include <gtest/gtest.h>

// The scripts the preview puts into pages, pinned byte for byte: a change to
// what runs inside the user's page must be a visible change to these files.
TEST(PreviewScripts, TextsMatchTheirFixtures)
{
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    ASSERT_TRUE(channel.open(QIODevice::ReadOnly));
    const QString shim = PreviewScripts::messageHandlerShim();
    const QString channelText = QString::fromUtf8(channel.readAll());
    ASSERT_TRUE(shim.startsWith(channelText));
    struct Case {
        const char* fixture;
        QString text;
    } cases[] = {
        {"message-handler-shim.js", shim.mid(channelText.size())},
        {"selection.js", PreviewScripts::selectionScript()},
        {"surface-swap.js", PreviewScripts::surfaceSwapScript(QStringLiteral("'g7'"))},
    };
    for (const auto& c : cases)
        TestSupport::expectFixture(QStringLiteral("tests/ui/preview/fixtures/") + QString::fromUtf8(c.fixture), c.text.toUtf8());
}
