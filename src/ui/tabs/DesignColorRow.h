#pragma once

#include "ui/tabs/DesignColorRowModel.h"

#include <QWidget>

class ColorWell;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

// One colour of the design: well, default/custom state (or a three-way
// choice where "none" is allowed), the colour text and a reset button.
class DesignColorRow : public QWidget {
    Q_OBJECT
public:
    DesignColorRow(const QString& title, QString& hex, std::function<QString()> fallback, bool allowsNone,
                   const QString& noneTitle, std::function<void()> onCommit, QWidget* parent = nullptr);

    const DesignColorRowModel& model() const { return m_model; }
    ColorWell* well() const { return m_well; }
    QLabel* indicator() const { return m_indicator; }
    QComboBox* choice() const { return m_choice; }
    QLineEdit* field() const { return m_field; }
    QToolButton* resetButton() const { return m_reset; }

    // Shows the bound text as it is now, and the well the colour it stands
    // for (which may have changed outside the row: the accent, a reset).
    void refresh();

    // Keeps a text field's outline visible on the sections' base colour in
    // dark palettes. Call again when the palette changes.
    static void frameOnBase(QLineEdit* field);

protected:
    void changeEvent(QEvent* event) override;

private:
    DesignColorRowModel m_model;
    ColorWell* m_well;
    QLabel* m_indicator = nullptr;
    QComboBox* m_choice = nullptr;
    QLineEdit* m_field;
    QToolButton* m_reset;
};
