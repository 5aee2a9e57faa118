#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

struct AppProject;

// The source tab's file list, selected file and its text.
class SourceStore : public QObject {
    Q_OBJECT
public:
    explicit SourceStore(QObject* parent = nullptr);

    // Paths relative to the project folder, in code-point order.
    QStringList sourceFiles() const { return m_sourceFiles; }
    void setSourceFiles(const QStringList& value);
    std::optional<QString> selectedSource() const { return m_selectedSource; }
    void setSelectedSource(const std::optional<QString>& value);
    // The selected file as UTF-8 text; "" when it cannot be read as such.
    QString sourceContent() const { return m_sourceContent; }
    void setSourceContent(const QString& value);

    // Shows `path` (relative to the project folder).
    void open(const QString& path, const AppProject& project);
    // Lists the project's files again and selects the first.
    void reload(const AppProject& project);
    // Reads the file again when it is the one shown.
    void reloadIfSelected(const QString& path, const AppProject& project);

    // The listing itself: every file below the project folder except
    // directories, data/, anything under a dot-folder or dot-file inside a
    // sub-folder, and the project-root config.php (it holds the MySQL password).
    static QStringList listSources(const AppProject& project);

signals:
    void sourceFilesChanged();
    void selectedSourceChanged();
    void sourceContentChanged();

private:
    static QString readText(const QString& path, const AppProject& project);

    QStringList m_sourceFiles;
    std::optional<QString> m_selectedSource;
    QString m_sourceContent;
};
