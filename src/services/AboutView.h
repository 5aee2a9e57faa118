#pragma once

#include "services/UpdateCheck.h"
#include "services/UpdateInfo.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class AboutActionButton;
class QLabel;
class VarnelithUpdateDownloadSheet;

// The About window's content: name and version, the maker, "Check for
// Updates…" and the five links to the maker's pages. While it holds an
// update presentation, the update sheet is shown over the window.
class AboutView : public QWidget {
    Q_OBJECT
public:
    explicit AboutView(QWidget* parent = nullptr);

    // The running version, trimmed; empty when there is none.
    static QString appVersion();

    // The pages the links open: a path on the maker's site.
    struct Link {
        QString title;
        QString path;
    };
    static const QList<Link>& links();
    // Opens a page of the maker's site; nothing when no site is configured.
    static void openLink(const QString& path);

    // Runs one check and ends it with an alert or the update sheet; returns at once.
    void checkForUpdates();

    // The lines shown where the build has no address for a control.
    static QString noUpdateFeedText();
    static QString noMakerSiteText();

    const std::optional<UpdateDownloadPresentation>& updateDownloadPresentation() const { return m_presentation; }
    void setUpdateDownloadPresentation(const std::optional<UpdateDownloadPresentation>& presentation);
    VarnelithUpdateDownloadSheet* sheet() const;

    static constexpr int width = 580;
    static constexpr int height = 400;

protected:
    // A press on the background moves the window.
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void finishCheck(const UpdateCheck::Outcome& outcome);
    // Disables or leaves out what this build has no address for.
    void updateAvailability();

    AboutActionButton* m_checkButton = nullptr;
    QLabel* m_updateNote = nullptr;
    QList<AboutActionButton*> m_linkButtons;
    QLabel* m_linksNote = nullptr;
    std::optional<UpdateDownloadPresentation> m_presentation;
    QPointer<VarnelithUpdateDownloadSheet> m_sheet;
};
