#pragma once

#include <QPushButton>
#include <functional>

// Every action of the About view: the title centred on the Base colour in a
// rounded frame of the text colour at 12 % (20 % and the whole button at
// 85 % while pressed); disabled, it takes the disabled text colour.
class AboutActionButton : public QPushButton {
    Q_OBJECT
public:
    AboutActionButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);

    static constexpr double cornerRadius = 8;
    static constexpr double borderOpacity = 0.12;
    static constexpr double pressedBorderOpacity = 0.20;
    static constexpr double pressedOpacity = 0.85;
    static constexpr int verticalPadding = 10;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
