#pragma once

#include <QString>
#include <QToolButton>

class QHBoxLayout;
class QLabel;
class QMenu;

// A borderless button that opens its menu on press and draws its own label:
// an optional leading symbol, a text and the "chevron.up.chevron.down"
// symbol in the secondary colour. The platform's menu arrow is hidden; the
// button keeps the label's natural size.
class MenuLabelButton : public QToolButton {
    Q_OBJECT
public:
    struct Look {
        QString leadingSymbol;  // none when empty
        int leadingSymbolSize = 12;
        bool semibold = true;
        int textPointDelta = 0;  // relative to the application font
        int spacing = 5;
        int chevronSize = 10;
    };

    explicit MenuLabelButton(const Look& look, QWidget* parent = nullptr);

    QString labelText() const;
    void setLabelText(const QString& text);
    QLabel* textLabel() const { return m_text; }
    QLabel* leadingLabel() const { return m_leading; }
    QLabel* chevronLabel() const { return m_chevron; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyPalette();

    Look m_look;
    QHBoxLayout* m_row;
    QLabel* m_leading = nullptr;
    QLabel* m_text;
    QLabel* m_chevron;
};
