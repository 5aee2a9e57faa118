#include "ui/tabs/DesignSystemView.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

DesignSystemView::DesignSystemView(Mode mode, DesignSystem& design, std::function<void(const DesignSystem&)> onChange,
                                   QWidget* parent)
    : QWidget(parent), m_mode(mode), m_design(design), m_onChange(std::move(onChange))
{
    setObjectName(QStringLiteral("DesignSystemView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* title = new QLabel(mode == Mode::globalDefaults ? QStringLiteral("Default Design System")
                                                          : QStringLiteral("Design System"));
    title->setObjectName(QStringLiteral("DesignSystemTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);

    auto* form = new QFormLayout;
    m_accentField = new QLineEdit(design.accent);
    m_accentField->setObjectName(QStringLiteral("AccentField"));
    m_accentField->setPlaceholderText(QStringLiteral("#rrggbb"));
    m_accentField->setMinimumWidth(180);
    m_swatch = new QLabel;
    m_swatch->setObjectName(QStringLiteral("AccentSwatch"));
    m_swatch->setFixedSize(22, 22);
    showSwatch();
    auto* accentRow = new QHBoxLayout;
    accentRow->addWidget(m_swatch);
    accentRow->addWidget(m_accentField, 1);
    form->addRow(QStringLiteral("Accent colour"), accentRow);
    layout->addLayout(form);

    m_problem = new QLabel(QStringLiteral("Enter a colour as #rrggbb."));
    m_problem->setObjectName(QStringLiteral("AccentProblem"));
    m_problem->setForegroundRole(QPalette::PlaceholderText);
    m_problem->hide();
    layout->addWidget(m_problem);
    layout->addStretch(1);

    connect(m_accentField, &QLineEdit::textEdited, this, &DesignSystemView::accentEdited);
}

void DesignSystemView::accentEdited(const QString& text)
{
    if (!DesignSystem::isValidColor(text)) {
        m_problem->show();
        return;
    }
    m_problem->hide();
    m_design.accent = text;
    showSwatch();
    if (m_onChange)
        m_onChange(m_design);
}

void DesignSystemView::showSwatch()
{
    m_swatch->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid palette(mid); border-radius: 4px;")
                                .arg(m_design.accent));
}
