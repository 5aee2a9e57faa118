#pragma once

#include "project/DesignSystem.h"

#include <QWidget>

class AppState;
class DesignSystemView;

// The Design tab with a project: the design form in project mode, bound to
// the state's project design. An edit stores the record in the state, then
// saves it (which reloads the preview once the edits pause).
class DesignTabView : public QWidget {
    Q_OBJECT
public:
    explicit DesignTabView(AppState& state, QWidget* parent = nullptr);

    DesignSystemView* form() const { return m_form; }

private:
    void buildForm();
    void designEdited(const DesignSystem& design);

    AppState* m_state;
    DesignSystem m_design;  // the form's binding; follows the state's record
    DesignSystemView* m_form = nullptr;
};
