#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPalette>

class QLabel;

// A flat, clickable row of the settings tab: a symbol, then a title over a
// caption-sized subtitle. The symbol takes a palette colour role, so it
// follows light and dark.
class SettingsOptionRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int symbolSize = 20;

    SettingsOptionRow(const QString& symbol, const QString& title, const QString& subtitle,
                      QWidget* parent = nullptr);

    void setTint(QPalette::ColorRole role);
    QPalette::ColorRole tint() const { return m_tint; }
    // The whole row in the secondary colour.
    void setSecondary(bool secondary);

    QString title() const;
    QString subtitle() const;
    QLabel* symbolLabel() const { return m_symbol; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void applyColours();

    QString m_symbolName;
    QPalette::ColorRole m_tint = QPalette::Highlight;
    bool m_secondary = false;
    bool m_hovered = false;
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_subtitle;
};
