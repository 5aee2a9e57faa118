#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

// The accent presets as 30-px circles in as many columns as fit (each at
// least 34 wide, 8 apart), centred. The swatch equal to the current accent,
// ignoring case, carries a ring.
class AccentSwatchGrid : public QWidget {
    Q_OBJECT
public:
    AccentSwatchGrid(QStringList presets, std::function<QString()> accent, QWidget* parent = nullptr);

    int columns() const;
    QRect swatchRect(int index) const;
    bool ringed(int index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void tapped(const QString& preset);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    int columnsFor(int width) const;
    int indexAt(const QPoint& point) const;

    QStringList m_presets;
    std::function<QString()> m_accent;
};
