#pragma once

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>

// A QApplication for web-engine tests, page loading and script evaluation
// that wait on the engine's own signals (30 s at most).
namespace WebTest {

inline QApplication* application()
{
    static int argc = 1;
    static char name[] = "test_ui_site";
    static char* argv[] = {name, nullptr};
    if (!qApp) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        new QApplication(argc, argv);
    }
    return qobject_cast<QApplication*>(qApp);
}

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

// Evaluates `script` until it returns true (or `timeoutMs` passes).
inline bool waitFor(QWebEnginePage& page, const QString& script, int timeoutMs = 10000)
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (evaluate(page, script).toBool())
            return true;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return false;
}

}  // namespace WebTest
