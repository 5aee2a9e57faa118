#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class WorkspaceState;

// The new-page sheet: the name typed (the workspace's `newPageName`), the
// page slug it becomes and the path the site serves it at, a warning when
// the page exists or the slug cannot name a page, and "Add Page", which
// closes the sheet and then adds the page.
class NewPageSheet : public QWidget {
    Q_OBJECT
public:
    // The headline, also the sheet window's title.
    static QString title();
    static QString slug(const QString& name);
    // "Will be served at /<slug>"; empty for an empty slug.
    static QString servedPath(const QString& slug);
    static bool isTaken(const QString& slug, const QStringList& pages);
    // A slug that is neither empty nor taken but still no page name (a
    // leading digit, letters outside a–z): the red rule; else empty.
    static QString ruleRefusal(const QString& slug, const QStringList& pages);
    static bool canAdd(const QString& slug, const QStringList& pages);

    static const QString& takenText();

    explicit NewPageSheet(WorkspaceState& workspace, QWidget* parent = nullptr);

    // "Add Page" and Return in the field: nothing unless the page can be added.
    void submitNewPage();

    QLineEdit* nameField() const { return m_name; }
    QLabel* pathLabel() const { return m_path; }
    QLabel* takenLabel() const { return m_taken; }
    QLabel* ruleLabel() const { return m_rule; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* addButton() const { return m_add; }

private:
    void refresh();

    WorkspaceState* m_workspace;
    QLineEdit* m_name;
    QLabel* m_path;
    QLabel* m_taken;
    QLabel* m_rule;
    QPushButton* m_cancel;
    QPushButton* m_add;
};
