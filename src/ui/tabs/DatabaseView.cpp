#include "ui/tabs/DatabaseView.h"

#include "state/AppState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DatabaseView::DatabaseView(AppState& state, const DatabaseSchema& schema,
                           std::function<void(const QString&, bool)> onGenerate, QWidget* parent)
    : QWidget(parent), m_state(state), m_onGenerate(std::move(onGenerate))
{
    setObjectName(QStringLiteral("DatabaseView"));
    auto* layout = new QVBoxLayout(this);
    for (const DatabaseSchema::Table& table : schema.tables) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("table:") + table.name);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->addWidget(new QLabel(table.name), 1);
        auto* open = new QPushButton(QStringLiteral("Open in Preview tab"));
        auto* again = new QPushButton(QStringLiteral("Regenerate"));
        rowLayout->addWidget(open);
        rowLayout->addWidget(again);
        const QString name = table.name;
        connect(open, &QPushButton::clicked, this, [this, name] { openInPreview(name); });
        connect(again, &QPushButton::clicked, this, [this, name] { regenerate(name); });
        layout->addWidget(row);
    }
    layout->addStretch(1);
}

void DatabaseView::openInPreview(const QString& table)
{
    m_state.selectPage(table);
    if (const std::function<void()> show = m_state.showPreviewInWorkspace())
        show();
}

void DatabaseView::regenerate(const QString& table)
{
    if (m_onGenerate)
        m_onGenerate(table, false);
}
