#include "ui/php/PHPInstallView.h"

#include "ui/common/BusyIndicator.h"
#include "ui/php/PHPInstallModel.h"

#include <QEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

const int symbolSize = 44;
const int smallSymbolSize = 16;
const QColor detectedGreen(0x1f, 0x9d, 0x3a);

// Symbols are drawn rather than taken from the icon theme: a theme may lack
// them, and a themed icon only comes in the sizes it ships. `draw` paints on a
// square of `size` device-independent pixels.
QPixmap symbol(int size, qreal dpr, const std::function<void(QPainter&, qreal)>& draw)
{
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, size);
    return pixmap;
}

QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.moveTo(*points.begin());
    for (auto it = points.begin() + 1; it != points.end(); ++it)
        path.lineTo(*it);
    return path;
}

// A console window with a prompt and a cursor.
QPixmap terminalSymbol(const QColor& color, qreal dpr)
{
    return symbol(symbolSize, dpr, [&](QPainter& p, qreal s) {
        p.setPen(QPen(color, s * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawRoundedRect(QRectF(s * 0.06, s * 0.14, s * 0.88, s * 0.72), s * 0.12, s * 0.12);
        p.drawPath(polyline({{s * 0.24, s * 0.36}, {s * 0.40, s * 0.50}, {s * 0.24, s * 0.64}}));
        p.drawLine(QPointF(s * 0.48, s * 0.66), QPointF(s * 0.72, s * 0.66));
    });
}

QPixmap arrowDownCircleSymbol(const QColor& color, qreal dpr)
{
    return symbol(smallSymbolSize, dpr, [&](QPainter& p, qreal s) {
        p.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
        p.drawLine(QPointF(s / 2, s * 0.27), QPointF(s / 2, s * 0.72));
        p.drawPath(polyline({{s * 0.32, s * 0.54}, {s / 2, s * 0.72}, {s * 0.68, s * 0.54}}));
    });
}

QPixmap checkmarkCircleFillSymbol(const QColor& color, qreal dpr)
{
    return symbol(smallSymbolSize, dpr, [&](QPainter& p, qreal s) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(polyline({{s * 0.28, s * 0.52}, {s * 0.44, s * 0.68}, {s * 0.72, s * 0.34}}));
    });
}

// The same pixmap whether the button is enabled or not: the symbol is drawn in
// the colour the state calls for.
QIcon iconFrom(const QPixmap& pixmap)
{
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

}  // namespace

PHPInstallView::PHPInstallView(QWidget* parent) : QWidget(parent), m_model(new PHPInstallModel(this))
{
    m_chooser = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, QStringLiteral("Choose a PHP binary"), QStringLiteral("/usr/bin"));
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(20);
    layout->addStretch(1);

    m_symbol = new QLabel(this);
    m_symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_symbol);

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
    // The layout asks a wrapped label for its height at the layout's width,
    // not at the fixed one, and would cut the second line off.
    explanation->setMinimumHeight(explanation->heightForWidth(460));
    explanation->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(explanation, 0, Qt::AlignHCenter);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(10);
    m_installButton = new QPushButton(this);
    m_installButton->setMinimumWidth(220);
    m_installButton->setIconSize(QSize(smallSymbolSize, smallSymbolSize));
    buttons->addWidget(m_installButton, 0, Qt::AlignHCenter);
    m_busy = new BusyIndicator(smallSymbolSize, this);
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
    check->setPixmap(checkmarkCircleFillSymbol(detectedGreen, devicePixelRatioF()));
    m_detectedLabel = new QLabel(m_detectedRow);
    QPalette green = m_detectedLabel->palette();
    green.setColor(QPalette::WindowText, detectedGreen);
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
    m_outputBox->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_outputBox);
    layout->addStretch(1);

    connect(m_installButton, &QPushButton::clicked, this, &PHPInstallView::runInstall);
    connect(m_chooseButton, &QPushButton::clicked, this, &PHPInstallView::chooseBinary);
    connect(m_busy, &BusyIndicator::frameChanged, this, &PHPInstallView::showBusyFrame);
    connect(m_model, &PHPInstallModel::changed, this, &PHPInstallView::refresh);
    applyPalette();
}

// Everything drawn in the palette's colours; run again when the desktop
// switches between light and dark while the view is open.
void PHPInstallView::applyPalette()
{
    m_symbol->setPixmap(terminalSymbol(palette().color(QPalette::Highlight), devicePixelRatioF()));
    // Drawn in the enabled text colour: the button is disabled while it spins,
    // and a dimmed indicator would hardly show that work goes on.
    m_busy->setColor(palette().color(QPalette::Active, QPalette::ButtonText));
    // A faint rounded panel rather than an input field: the box is only read.
    QColor panel = palette().color(QPalette::WindowText);
    panel.setAlphaF(0.06);
    // The text colour is named too: a style sheet keeps the palette the box
    // had when it was polished.
    m_outputBox->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background-color: %1; color: %2; border-radius: 8px; padding: 8px; }")
            .arg(panel.name(QColor::HexArgb), palette().color(QPalette::WindowText).name()));
    refresh();
}

void PHPInstallView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_outputBox)
        applyPalette();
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

void PHPInstallView::showBusyFrame()
{
    if (m_busy->isSpinning())
        m_installButton->setIcon(iconFrom(m_busy->frame(devicePixelRatioF())));
}

void PHPInstallView::refresh()
{
    const bool installing = m_model->installing();
    const PHPInstallModel::InstallCommand& command = m_model->installCommand();
    // Without pkexec or apt-get a button could not work: show the command instead.
    m_installButton->setVisible(command.available);
    m_manualCommand->setVisible(!command.available);
    m_manualCommand->setText(QStringLiteral("$ ") + command.manual);
    if (installing) {
        m_busy->start();
    } else {
        m_busy->stop();
        m_installButton->setIcon(
            iconFrom(arrowDownCircleSymbol(palette().color(QPalette::ButtonText), devicePixelRatioF())));
    }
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
