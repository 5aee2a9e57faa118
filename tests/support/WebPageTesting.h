#pragma once

// Helpers for tests that drive a QWebEnginePage (GUI test programs only: the
// core test support does not link the web engine).

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWidget>

namespace WebPageTesting {

// The one QApplication of a GUI test program, created on first use.
inline QApplication* application()
{
    static int argc = 1;
    static char name[] = "varnelith_gui_test";
    static char* argv[] = {name, nullptr};
    if (!qApp) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        new QApplication(argc, argv);
    }
    return qobject_cast<QApplication*>(qApp);
}

inline void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Loads a page and waits for the end of the load (30 s at most).
inline bool load(QWebEnginePage& page, const QUrl& url)
{
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, [&](bool finished) {
        ok = finished;
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    page.load(url);
    loop.exec();
    return ok;
}

// Runs a script and returns its value (promises are not awaited).
inline QVariant evaluate(QWebEnginePage& page, const QString& script)
{
    QEventLoop loop;
    QVariant result;
    page.runJavaScript(script, [&](const QVariant& value) {
        result = value;
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
}

// Polls a script until it returns true.
inline bool waitFor(QWebEnginePage& page, const QString& condition, int timeoutMs = 10000)
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (evaluate(page, condition).toBool())
            return true;
        wait(50);
    }
    return false;
}

// Grabs a shown widget once it is drawn: under load the first frames can still
// be blank, so it grabs again until the top `band` pixels hold more than a few
// colours (10 s at most). `colours` receives the count found.
inline QImage grabDrawn(QWidget& widget, int band, qsizetype* colours = nullptr)
{
    QImage image;
    qsizetype count = 0;
    for (int attempt = 0; attempt < 40 && count <= 4; ++attempt) {
        wait(250);
        image = widget.grab().toImage();
        QSet<QRgb> seen;
        for (int x = 0; x < image.width(); x += 7)
            for (int y = 0; y < qMin(image.height(), band); y += 7)
                seen.insert(image.pixel(x, y));
        count = seen.size();
    }
    if (colours)
        *colours = count;
    return image;
}

}  // namespace WebPageTesting
