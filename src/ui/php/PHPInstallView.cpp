#include "ui/php/PHPInstallView.h"

#include "ui/php/PHPInstallModel.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

PHPInstallView::PHPInstallView(QWidget* parent) : QWidget(parent), m_model(new PHPInstallModel(this))
{
    m_chooser = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, QStringLiteral("Choose a PHP binary"), QStringLiteral("/usr/bin"));
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(20);
    layout->addStretch(1);

    auto* symbol = new QLabel(this);
    QIcon terminal = QIcon::fromTheme(QStringLiteral("utilities-terminal"));
    if (terminal.isNull())
        terminal = style()->standardIcon(QStyle::SP_ComputerIcon);
    symbol->setPixmap(terminal.pixmap(44, 44));
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);

    auto* title = new QLabel(QStringLiteral("PHP is required"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* explanation = new QLabel(QStringLiteral("Varnelith runs your projects with a local PHP server. Install PHP "
                                                  "with apt-get, or point Varnelith to an existing PHP binary."),
                                   this);
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignCenter);
    explanation->setFixedWidth(460);
    explanation->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(explanation, 0, Qt::AlignHCenter);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(10);
    auto* installRow = new QHBoxLayout;
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0);
    m_progress->setFixedSize(16, 16);
    m_progress->setTextVisible(false);
    installRow->addStretch(1);
    installRow->addWidget(m_progress);
    m_installButton = new QPushButton(this);
    m_installButton->setMinimumWidth(220);
    installRow->addWidget(m_installButton);
    installRow->addStretch(1);
    buttons->addLayout(installRow);
    m_manualCommand = new QLabel(this);
    m_manualCommand->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_manualCommand->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_manualCommand->setAlignment(Qt::AlignCenter);
    buttons->addWidget(m_manualCommand, 0, Qt::AlignHCenter);
    m_chooseButton = new QPushButton(QStringLiteral("Choose a PHP binary…"), this);
    buttons->addWidget(m_chooseButton, 0, Qt::AlignHCenter);
    layout->addLayout(buttons);

    m_detectedRow = new QWidget(this);
    auto* detectedLayout = new QHBoxLayout(m_detectedRow);
    detectedLayout->setContentsMargins(0, 0, 0, 0);
    auto* check = new QLabel(m_detectedRow);
    check->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(16, 16));
    m_detectedLabel = new QLabel(m_detectedRow);
    QPalette green = m_detectedLabel->palette();
    green.setColor(QPalette::WindowText, QColor(0x1f, 0x9d, 0x3a));
    m_detectedLabel->setPalette(green);
    detectedLayout->addStretch(1);
    detectedLayout->addWidget(check);
    detectedLayout->addWidget(m_detectedLabel);
    detectedLayout->addStretch(1);
    layout->addWidget(m_detectedRow);

    m_outputBox = new QPlainTextEdit(this);
    m_outputBox->setReadOnly(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(11);
    m_outputBox->setFont(mono);
    m_outputBox->setMaximumHeight(180);
    m_outputBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_outputBox);
    layout->addStretch(1);

    connect(m_installButton, &QPushButton::clicked, this, &PHPInstallView::runInstall);
    connect(m_chooseButton, &QPushButton::clicked, this, &PHPInstallView::chooseBinary);
    connect(m_model, &PHPInstallModel::changed, this, &PHPInstallView::refresh);
    refresh();
}

void PHPInstallView::setOnInstalled(std::function<void(const PHPInstallation&)> action)
{
    m_model->setOnInstalled(std::move(action));
}

bool PHPInstallView::detectedShown() const { return !m_detectedRow->isHidden(); }

void PHPInstallView::runInstall() { m_model->runInstall(); }

void PHPInstallView::chooseBinary() { m_model->chooseBinary(m_chooser(this)); }

void PHPInstallView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        m_model->appear();
    }
}

void PHPInstallView::refresh()
{
    const bool installing = m_model->installing();
    const PHPInstallModel::InstallCommand& command = m_model->installCommand();
    // Without pkexec or apt-get a button could not work: show the command instead.
    m_installButton->setVisible(command.available);
    m_manualCommand->setVisible(!command.available);
    m_manualCommand->setText(QStringLiteral("$ ") + command.manual);
    m_progress->setVisible(installing);
    m_installButton->setIcon(installing ? QIcon() : style()->standardIcon(QStyle::SP_ArrowDown));
    m_installButton->setText(installing ? QStringLiteral("Installing PHP…") : QStringLiteral("Install PHP with apt-get"));
    m_installButton->setEnabled(!installing);
    m_chooseButton->setEnabled(!installing);

    const auto& detected = m_model->detected();
    if (detected)
        m_detectedLabel->setText(QStringLiteral("PHP ") + detected->version + QStringLiteral(" detected — continuing."));
    m_detectedRow->setVisible(detected.has_value());

    const QStringList& output = m_model->output();
    m_outputBox->setVisible(!output.isEmpty());
    const QString text = output.join(QLatin1Char('\n'));
    if (m_outputBox->toPlainText() != text) {
        m_outputBox->setPlainText(text);
        m_outputBox->verticalScrollBar()->setValue(m_outputBox->verticalScrollBar()->maximum());
    }
}
