#pragma once

#include <QString>
#include <optional>

class AppState;

// Opens the page of a picked search item ("<project>/<slug>", or a bare slug).
class SpotlightContinuation {
public:
    struct Target {
        std::optional<QString> project;  // none for a bare slug
        QString slug;
    };

    // Splits at every "/" and drops empty pieces; the last piece is the slug
    // and the pieces before it, joined with "/", name the project. None when
    // no piece is left.
    static std::optional<Target> parse(const QString& identifier);

    // A bare slug is selected in the active project at once. A named project
    // is looked up once the start-up has listed the projects: the active one
    // has the slug selected at once, another listed one is made current first
    // and selected after its server start has ended, an unknown one does
    // nothing. Each selection then brings the preview forward when the
    // workspace installed that action.
    static void open(AppState& state, const QString& identifier);

private:
    static void openListed(AppState& state, const Target& target);
    static void selectAndShow(AppState& state, const QString& slug);
};
