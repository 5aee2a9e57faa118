#pragma once

#include "ui/editor/inspector/SurfacePropertyRowModel.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QLayout;
class QToolButton;

// One labelled inspector row editing one property of one node: a choice, a
// toggle, a one-line field or a collapsible JSON editor, by the property's
// kind. The inspector keeps a row while the same node and property are shown
// and hands it each new stored value through setValue.
class SurfacePropertyRow : public QWidget {
    Q_OBJECT

public:
    SurfacePropertyRow(const QString& nodeId, const QString& type, const SurfacePropertySpec& property,
                       SurfacePropertyRowModel::Value value, SurfacePropertyRowModel::Commit commit,
                       QWidget* parent = nullptr);
    ~SurfacePropertyRow() override;

    SurfacePropertyRowModel& model() { return *m_model; }
    void setValue(SurfacePropertyRowModel::Value value);

    // Whether the JSON editor of an array or object row is open.
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildChoice(QHBoxLayout* header);
    void buildToggle(QHBoxLayout* header);
    void buildLineEdit(QHBoxLayout* header);
    void buildJSONEditor(QHBoxLayout* header);
    // The red message with its symbol, added at the end of `box`.
    void buildErrorRow(QWidget* parent, QLayout* box);
    void fitJSONEditor();
    void refresh();
    void applyPalette();

    std::unique_ptr<SurfacePropertyRowModel> m_model;
    QLabel* m_label = nullptr;
    QComboBox* m_choice = nullptr;
    QCheckBox* m_toggle = nullptr;
    QLineEdit* m_field = nullptr;
    QToolButton* m_disclosure = nullptr;
    QWidget* m_jsonBox = nullptr;
    QPlainTextEdit* m_jsonEditor = nullptr;
    QWidget* m_errorRow = nullptr;
    QLabel* m_errorSymbol = nullptr;
    QLabel* m_errorText = nullptr;
    bool m_expanded = false;
};
