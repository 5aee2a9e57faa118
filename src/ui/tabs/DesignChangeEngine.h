#pragma once

#include "project/DesignSystem.h"
#include "ui/common/DesignColor.h"

#include <QStringList>
#include <functional>

// When the design form reports its record. Writes happen at once; the
// watchers of the seven pickers and of the accent well run in settle(),
// which the widget queues to the end of the current event, so each change
// is reported once, after the action that made it, and never the starting
// values.
class DesignChangeEngine {
public:
    using OnChange = std::function<void(const DesignSystem&)>;

    static const QStringList& accentPresets();

    DesignChangeEngine(DesignSystem& design, OnChange onChange);

    // Called whenever a settle is due and none is pending yet.
    void setSettleRequest(std::function<void()> request) { m_settleRequest = std::move(request); }
    bool settlePending() const { return m_settlePending; }

    const DesignSystem& design() const { return m_design; }
    DesignColor accentColor() const { return m_accentColor; }

    // The well reported a colour.
    void pickAccent(DesignColor color);
    void tapSwatch(const QString& preset);
    // The form came into view.
    void shown();
    void resetToDefaults();
    // A colour row wrote its field.
    void rowCommitted();
    // The accent text field: written as typed (a whole colour moves the
    // well), reported when editing ends.
    void accentTyped(const QString& text);
    void accentEditingFinished();
    // A picker wrote its field, or the host replaced the record.
    void fieldsWritten();

    // Runs the watchers: the pickers in form order, then the accent.
    void settle();

private:
    struct Pickers {
        DesignSystem::Material material;
        DesignSystem::Appearance appearance;
        DesignSystem::Corners corners;
        DesignSystem::Density density;
        DesignSystem::FontChoice font;
        ButtonDesign::Corners primaryCorners;
        ButtonDesign::Corners secondaryCorners;
    };
    static Pickers pickersOf(const DesignSystem& design);

    void report();
    void requestSettle();

    DesignSystem& m_design;
    OnChange m_onChange;
    std::function<void()> m_settleRequest;
    bool m_settlePending = false;
    DesignColor m_accentColor;
    DesignColor m_settledAccentColor;
    Pickers m_settledPickers;
    QString m_lastSentAccent;
};
