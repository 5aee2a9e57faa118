#include "ui/tabs/FolderChooser.h"

#include "common/Platform.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// A folder dialog that accepts the name of a folder still to be made: the
// stock one refuses it, and the new folder is made on accept.
class ExportFolderDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1 && !chosen.first().isEmpty()) {
            const QFileInfo folder(chosen.first());
            if (!folder.exists() && !folder.isSymLink() && QFileInfo(folder.absolutePath()).isDir())
                QDir().mkdir(folder.absoluteFilePath());
        }
        QFileDialog::accept();
    }
};

// The stock dialog greys its Choose button out for a name that is no folder
// yet: a plain new name in an existing folder may be chosen too. Runs after
// the dialog's own update of the button.
void allowNewFolderNames(QFileDialog* dialog)
{
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* choose = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
    if (!name || !choose)
        return;
    const auto update = [dialog, name, choose] {
        const QString text = name->text().trimmed();
        if (text.isEmpty() || text.contains(QLatin1Char('/')))
            return;
        const QFileInfo folder(dialog->directory().absoluteFilePath(text));
        if (!folder.exists() && !folder.isSymLink() && QFileInfo(folder.absolutePath()).isDir())
            choose->setEnabled(true);
    };
    QObject::connect(name, &QLineEdit::textChanged, dialog, [dialog, update] { QTimer::singleShot(0, dialog, update); });
    QObject::connect(dialog, &QFileDialog::directoryEntered, dialog, [dialog, update] { QTimer::singleShot(0, dialog, update); });
    QTimer::singleShot(0, dialog, update);
}

// `name`, or "name 2", "name 3"… when a file or folder of that name is there.
QString freeName(const QString& folder, const QString& name)
{
    QString candidate = name;
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + candidate) || QFileInfo(folder + QLatin1Char('/') + candidate).isSymLink(); ++n)
        candidate = QStringLiteral("%1 %2").arg(name).arg(n);
    return candidate;
}

}  // namespace

void FolderChooser::chooseFolder(QWidget* parent, const QString& suggestedName, Done done)
{
    QString start = Platform::documentsDirectory();
    if (!QFileInfo(start).isDir())
        start = QDir::homePath();
    auto* dialog = new ExportFolderDialog(parent);
    dialog->setObjectName(QStringLiteral("exportFolderDialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDirectory(start);
    allowNewFolderNames(dialog);
    if (!suggestedName.isEmpty())
        dialog->selectFile(freeName(start, suggestedName));
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && chosen.size() == 1 && !chosen.first().isEmpty())
            done(chosen.first());
        else
            done(std::nullopt);
    });
    dialog->open();
}
