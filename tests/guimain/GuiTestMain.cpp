// The entry of the GUI test programs. Their one QApplication lives until the
// process ends, so the web engine's threads are still running when exit
// handlers and static destructors would run, and can crash the program after
// every test has passed. The results are printed by then: end at once.
#include <QApplication>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // One widget application, made before any test, so that no test finds a
    // core-only application left by an earlier one and the outcome does not
    // depend on which test runs first. The web views need shared contexts,
    // which can only be asked for before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    new QApplication(argc, argv);
    // One style everywhere, so sizes do not depend on the desktop running the tests.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const int status = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(status);
}
