#pragma once

#include "ui/common/DesignColor.h"

#include <QPointer>
#include <QToolButton>

class QColorDialog;

// A small button filled with its colour. A click opens a colour dialog that
// stays open beside the form; every colour shown there counts as picked, as
// the choice is reported live.
class ColorWell : public QToolButton {
    Q_OBJECT
public:
    explicit ColorWell(const QString& title, QWidget* parent = nullptr);

    DesignColor color() const { return m_color; }
    // Shows the colour; reports nothing.
    void setColor(DesignColor color);
    QColorDialog* dialog() const;

signals:
    void colorPicked(DesignColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openDialog();

    QString m_title;
    DesignColor m_color;
    QPointer<QColorDialog> m_dialog;
};
