#pragma once

#include "project/DesignSystem.h"

#include <QWidget>

class DesignSystemView;

// The Settings window's content: the design every new project starts from.
// Read from the user defaults once, when the view is made; every edit is
// stored there at once. Project files are never touched here.
class GlobalDesignView : public QWidget {
    Q_OBJECT
public:
    explicit GlobalDesignView(QWidget* parent = nullptr);

    const DesignSystem& design() const { return m_design; }
    DesignSystemView* designSystemView() const { return m_view; }

private:
    DesignSystem m_design;
    DesignSystemView* m_view;
};
