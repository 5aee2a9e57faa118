#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

// Whether the system model is there, for the chat panel and the menu toggle
// that shows it. The model folders are watched, so a folder that appears or
// goes while the application is in front counts at once; nothing waits for
// the application to be activated again.
class SystemModelWatch : public QObject {
    Q_OBJECT
public:
    // The process's watch, made on first use on the main thread.
    static SystemModelWatch& shared();

    // As last read (by refresh() or a change seen in the folders).
    bool isAvailable() const { return m_available; }
    // Reads the folders again and watches where a model may appear next;
    // signals when the answer changed.
    void refresh();

    // Why the panel is missing and where a model folder goes, for the menu.
    static QString unavailableText();

signals:
    void availableChanged(bool available);

private:
    SystemModelWatch();
    void watchFolders();

    QFileSystemWatcher m_watcher;
    bool m_available = false;
};
