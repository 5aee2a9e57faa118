#pragma once

#include <QLabel>

// Plain text on one line, cut with an ellipsis when the space is short; the
// whole text stays the label's text.
class OneLineLabel : public QLabel {
    Q_OBJECT
public:
    explicit OneLineLabel(const QString& text = {}, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
