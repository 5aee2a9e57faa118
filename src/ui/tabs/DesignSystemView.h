#pragma once

#include "project/DesignSystem.h"
#include "ui/common/DesignColor.h"
#include "ui/tabs/DesignChangeEngine.h"

#include <QWidget>
#include <functional>

class AccentSwatchGrid;
class ColorWell;
class DesignColorRow;
class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;

// The form that edits one design record owned by its host. Every write goes
// into the bound record; the host hears of changes through onChange with the
// whole record and decides what to do with it.
class DesignSystemView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { project, globalDefaults };

    DesignSystemView(Mode mode, DesignSystem& design, std::function<void(const DesignSystem&)> onChange,
                     QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    QLabel* titleLabel() const { return m_title; }
    QLineEdit* accentField() const { return m_accentField; }
    ColorWell* accentWell() const { return m_accentWell; }
    AccentSwatchGrid* swatches() const { return m_swatches; }
    const DesignChangeEngine& engine() const { return m_engine; }
    // The option button with this label in the picker titled so ("Material" …),
    // or the "Corners" pop-up of a button section ("Primary button" …).
    QAbstractButton* option(const QString& picker, const QString& label) const;
    QComboBox* buttonCorners(const QString& section) const;
    DesignColorRow* colorRow(const QString& section, const QString& title) const;
    QLabel* footer(const QString& section) const;

    // The host replaced the record itself: show it and report the pickers
    // that changed. The accent well stays where it is.
    void designReplaced();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildBrand(QWidget* box);
    void buildLookAndFeel(QWidget* box);
    void addColorRow(QWidget* box, const QString& section, const QString& title, QString& hex,
                     std::function<QString()> fallback, bool allowsNone = false,
                     const QString& noneTitle = QStringLiteral("None"));
    template <typename Enum, std::size_t N>
    void addSegmented(QWidget* box, const QString& title, Enum& field, const std::array<Enum, N>& values,
                      const QStringList& labels);
    void addButtonCorners(QWidget* box, const QString& section, ButtonDesign& button);
    QWidget* section(const QString& header, const QString& footer);
    void settle();
    void refresh();

    Mode m_mode;
    DesignSystem& m_design;
    DesignChangeEngine m_engine;
    QWidget* m_column = nullptr;
    QLabel* m_title = nullptr;
    QLineEdit* m_accentField = nullptr;
    ColorWell* m_accentWell = nullptr;
    AccentSwatchGrid* m_swatches = nullptr;
    QList<std::function<void()>> m_refreshers;
};
