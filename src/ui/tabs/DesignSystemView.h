#pragma once

#include "project/DesignSystem.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;

// The design-system form. For now it edits the accent colour only; each
// valid edit is written into the bound design first, then reported.
class DesignSystemView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { project, globalDefaults };

    DesignSystemView(Mode mode, DesignSystem& design, std::function<void(const DesignSystem&)> onChange,
                     QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    QLineEdit* accentField() const { return m_accentField; }
    // Says why typed text was not applied; hidden otherwise.
    QLabel* problemLabel() const { return m_problem; }

private:
    void accentEdited(const QString& text);
    // The colour beside the field: the design's accent, not the typed text.
    void showSwatch();

    Mode m_mode;
    DesignSystem& m_design;
    std::function<void(const DesignSystem&)> m_onChange;
    QLineEdit* m_accentField;
    QLabel* m_swatch;
    QLabel* m_problem;
};
