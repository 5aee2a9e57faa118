#pragma once

#include <QWidget>

// A panel with rounded corners and a thin border in the palette's mid colour
// at half strength, drawn inside its edge; filled with the palette's base
// colour or left clear. Its layout should keep a margin of `borderWidth` so
// children never paint over the border.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int radius = 10;
    static constexpr int borderWidth = 1;

    explicit RoundedPanel(bool filled, QWidget* parent = nullptr);

    bool isFilled() const { return m_filled; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_filled;
};
