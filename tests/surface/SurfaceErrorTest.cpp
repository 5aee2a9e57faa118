/*
 * Checks the text each SurfaceError builds and that what() returns the same text as UTF-8.
 * surfaceRejected lists at most three problems joined by " · ". It counts the rest as "and N
 * more", so five problems give "a · b · c — and 2 more". With no problems the text still keeps its
 * dash and period. invalidOutput has fixed text. The second test checks that kind() and problems()
 * carry the inputs.
 */
#include "surface/SurfaceError.h"

#include <gtest/gtest.h>

TEST(SurfaceError, Messages)
{
    using E = SurfaceError;
    struct Case {
        const char* name;
        E error;
        QString message;
    } cases[] = {
        {"rejected none", E::surfaceRejected({}), QStringLiteral("The page wasn't saved — .")},
        {"rejected one", E::surfaceRejected({QStringLiteral("a")}), QStringLiteral("The page wasn't saved — a.")},
        {"rejected three", E::surfaceRejected({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
         QStringLiteral("The page wasn't saved — a · b · c.")},
        {"rejected four",
         E::surfaceRejected({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}),
         QStringLiteral("The page wasn't saved — a · b · c — and 1 more.")},
        {"rejected five",
         E::surfaceRejected({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                             QStringLiteral("e")}),
         QStringLiteral("The page wasn't saved — a · b · c — and 2 more.")},
        {"invalid output", E::invalidOutput(),
         QStringLiteral("VarnelithCore returned JSON that could not be turned into safe project files.")},
    };
    // Both accessors are checked for every case, so errorDescription and what() cannot drift
    // apart.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.message) << c.name;
        EXPECT_STREQ(c.error.what(), c.message.toUtf8().constData()) << c.name;
    }
}

TEST(SurfaceError, CarriesItsProblems)
{
    // problems() returns the list as it was given.
    const auto rejected = SurfaceError::surfaceRejected({QStringLiteral("p")});
    EXPECT_EQ(rejected.kind(), SurfaceError::Case::surfaceRejected);
    EXPECT_EQ(rejected.problems(), QStringList{QStringLiteral("p")});
    EXPECT_EQ(SurfaceError::invalidOutput().kind(), SurfaceError::Case::invalidOutput);
}
