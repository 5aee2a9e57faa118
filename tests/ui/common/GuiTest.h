#pragma once

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "common/Platform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

// What the widget tests share: one QApplication per test program, the light
// and dark palettes the screenshots are taken in, and the artefact folder.
namespace GuiTest {

inline void ensureApplication(const char* programName = "test_ui")
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static QByteArray name(programName);
    static char* argv[] = {name.data(), nullptr};
    new QApplication(argc, argv);
    // One style everywhere, so sizes do not depend on the desktop running the tests.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

inline QPalette lightPalette() { return QApplication::style()->standardPalette(); }

inline QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2e), base(0x1e, 0x1e, 0x20), text(0xec, 0xec, 0xee);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x7b, 0xf0));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0xa0));
    p.setColor(QPalette::Mid, QColor(0x48, 0x48, 0x4c));
    p.setColor(QPalette::Midlight, QColor(0x44, 0x44, 0x48));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x55));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x77, 0x77, 0x7c));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x77, 0x77, 0x7c));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x77, 0x77, 0x7c));
    return p;
}

// Sets the application palette for the life of the object.
class PaletteScope {
public:
    explicit PaletteScope(const QPalette& palette) : m_saved(QApplication::palette()) { QApplication::setPalette(palette); }
    ~PaletteScope() { QApplication::setPalette(m_saved); }
    PaletteScope(const PaletteScope&) = delete;
    PaletteScope& operator=(const PaletteScope&) = delete;

private:
    QPalette m_saved;
};

inline QString artefactPath(const QString& fileName)
{
    const QString folder = QStringLiteral(VARNELITH_BINARY_DIR "/test-artefacts");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + fileName;
}

// Saves what the widget shows now; false when it could not be written.
inline bool saveScreenshot(QWidget& widget, const QString& fileName)
{
    return widget.grab().save(artefactPath(fileName));
}

// Whether text in this font lines up in columns as a user sees it: narrow and
// wide letters take the same advance. A font's own fixed-pitch flag is not
// enough (some monospaced families do not set it).
inline bool drawsMonospaced(const QFont& font)
{
    const QFontMetricsF metrics(font);
    return metrics.horizontalAdvance(QStringLiteral("iii")) == metrics.horizontalAdvance(QStringLiteral("WWW"));
}

// A widget test over the shipped resources (the symbols' drawings among them).
class ShippedResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        Platform::setResourcesDirectoryOverride(TestSupport::resourcesDir());
    }
    void TearDown() override { Platform::setResourcesDirectoryOverride({}); }
};

}  // namespace GuiTest
