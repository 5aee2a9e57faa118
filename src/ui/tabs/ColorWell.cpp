/*
 * Draws a framed rounded swatch of the current colour and opens a non-modal colour dialog that
 * reports each colour live. The dialog is made on the first click and reused while it stays open.
 * WA_DeleteOnClose deletes it when it closes, the QPointer then reads null, and the next click
 * builds a new one.
 */
#include "ui/tabs/ColorWell.h"

#include <algorithm>
#include <QColorDialog>
#include <QPainter>
#include <QPainterPath>

namespace {

// QColor clamps; only what is drawn or offered to the dialog goes through it.
QColor toQColor(DesignColor color)
{
    auto clamp = [](double value) { return std::clamp(value, 0.0, 1.0); };
    return QColor::fromRgbF(float(clamp(color.red)), float(clamp(color.green)), float(clamp(color.blue)));
}

}  // namespace

ColorWell::ColorWell(const QString& title, QWidget* parent) : QToolButton(parent), m_title(title)
{
    setObjectName(QStringLiteral("ColorWell"));
    setAccessibleName(title);
    setToolTip(title);
    setFixedSize(44, 24);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, &ColorWell::openDialog);
}

QColorDialog* ColorWell::dialog() const { return m_dialog; }

void ColorWell::setColor(DesignColor color)
{
    m_color = color;
    update();
}

void ColorWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px frame on pixel centres, so the antialiased line stays
    // sharp.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(palette().color(QPalette::Button));
    painter.drawRoundedRect(frame, 5, 5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(m_color));
    // The colour fills the frame 3 px in, leaving a rim of the button colour.
    painter.drawRoundedRect(frame.adjusted(3, 3, -3, -3), 3, 3);
}

void ColorWell::openDialog()
{
    if (!m_dialog) {
        m_dialog = new QColorDialog(this);
        m_dialog->setWindowTitle(m_title);
        m_dialog->setOption(QColorDialog::ShowAlphaChannel, false);
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_dialog, &QColorDialog::currentColorChanged, this, [this](const QColor& picked) {
            // Alpha is dropped: the dialog hides its alpha channel and DesignColor takes only red,
            // green and blue.
            const DesignColor color{picked.redF(), picked.greenF(), picked.blueF()};
            setColor(color);
            emit colorPicked(color);
        });
    }
    {
        // Blocked so that seeding the dialog with the well's colour is not reported back as a
        // pick.
        const QSignalBlocker quiet(m_dialog);
        m_dialog->setCurrentColor(toQColor(m_color));
    }
    m_dialog->setModal(false);
    m_dialog->show();
    m_dialog->raise();
}
