/*
 * Tests StatusText. errorDescription() gives a VarnelithError's message in place of its what(), a
 * standard exception's what() read as UTF-8, and the error held by a failed future that
 * StateAsync::failure takes out. withNotice() joins a status and a notice with one space, or
 * returns whichever of the two is non-empty.
 */
#include "common/CancellationError.h"
#include "project/ProjectError.h"
#include "state/StateAsync.h"
#include "state/StatusText.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QPromise>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A subclass whose what() differs from its message: the message wins.
class OddError : public VarnelithError {
public:
    OddError() : VarnelithError(QStringLiteral("The message “shown”.")) {}
    const char* what() const noexcept override { return "internal detail"; }
};

template <class E>
QFuture<int> failedFuture(const E& error)
{
    QPromise<int> promise;
    QFuture<int> future = promise.future();
    promise.start();
    promise.setException(std::make_exception_ptr(error));
    promise.finish();
    return future;
}

}  // namespace

TEST(StatusTextTest, TheErrorsDescription)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString expected;
    };
    const Case cases[]{
        {"own error", std::make_exception_ptr(ProjectError::invalidManifest()),
         "This project’s app.json file is invalid."},
        {"own error with its own what()", std::make_exception_ptr(OddError()), "The message “shown”."},
        {"standard error, UTF-8", std::make_exception_ptr(std::runtime_error("Datei “x” fehlt")),
         "Datei “x” fehlt"},
        {"failed future", StateAsync::failure(failedFuture(std::runtime_error("lost"))), "lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusText::errorDescription(c.error), c.expected);
    }
}

TEST(StatusTextTest, ANoticeFollowsTheStatusOrStandsAlone)
{
    struct Case {
        QString status;
        QString notice;
        QString expected;
    };
    const QString notice = "The unreadable file “pages.json” was kept as “pages.unreadable-20261213-220000.json”.";
    const Case cases[]{
        {"Page deleted.", notice, "Page deleted. " + notice},
        {"", notice, notice},
        {"Page deleted.", "", "Page deleted."},
        {"", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusText::withNotice(c.status, c.notice), c.expected) << c.status.toStdString();
}
