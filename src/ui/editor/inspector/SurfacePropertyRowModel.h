#pragma once

#include "surface/SurfaceCatalogProperty.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTimer;

// What one inspector row edits: one property of one surface node, with the
// texts the user typed and not yet superseded. The row widget only shows it.
//
// Typed text and JSON commit 450 ms after the last edit through one restartable
// timer per row; choices and toggles commit at once. A commit with no value
// removes the property, and false is never written. A value the property's
// kind cannot hold (text in a number field, a choice not offered) is refused
// here: the page's save would refuse the whole surface for it.
class SurfacePropertyRowModel {
public:
    using Value = std::optional<nlohmann::json>;
    using Commit = std::function<void(const Value&)>;

    static constexpr int commitDelayMs = 450;

    SurfacePropertyRowModel(QString nodeId, QString type, SurfacePropertySpec property, Value value, Commit commit);
    // A commit still pending is dropped: by now the surface may belong to
    // another page or project, where a late write by node id could land.
    ~SurfacePropertyRowModel();
    SurfacePropertyRowModel(const SurfacePropertyRowModel&) = delete;
    SurfacePropertyRowModel& operator=(const SurfacePropertyRowModel&) = delete;

    const QString& nodeId() const { return m_nodeId; }
    const QString& type() const { return m_type; }
    const SurfacePropertySpec& property() const { return m_property; }
    const Value& value() const { return m_value; }
    // The node's stored value changed (after a commit, or an edit elsewhere).
    // Drafts are left as they are.
    void setValue(Value value);

    // Called after every change the row's view must show: a draft dropped,
    // the JSON message set or cleared. Not called for the view's own typing.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    // Label of a property key: the table's name, else the key with its first
    // character upper-cased.
    static QString propertyDisplayName(const QString& key);
    static const std::vector<std::pair<QString, QString>>& propertyDisplayNames();

    // Enumeration: the property's allowed values, then the stored string when it is none
    // of them. "Default" (the empty string) comes before these in the view.
    QStringList enumerationChoices() const;
    // The stored non-empty string, else "" for "Default".
    QString selectedChoice() const;
    void choose(const QString& choice);

    // Boolean: only true reads as on; off removes the property.
    bool isOn() const;
    void setOn(bool on);

    // Placeholder of a number field, e.g. "Number (1–12)".
    static QString numberHint(std::optional<double> minimum, std::optional<double> maximum);
    // Placeholder of a one-line field: the range hint, "Required",
    // "Text or number" or nothing.
    QString placeholder() const;

    // One-line fields. The draft exists from the first keystroke (even when
    // empty) until the field loses focus with nothing pending and nothing
    // refused: a refused text stays, with its message, until it is corrected.
    QString displayText() const;
    const std::optional<QString>& textDraft() const { return m_textDraft; }
    // Why the typed text was not applied; none once a text is accepted.
    const std::optional<QString>& textError() const { return m_textError; }
    void typeText(const QString& text);
    void scheduleTextCommit(bool isNumber);
    void applyTextDraft(bool isNumber);
    // A parsed number: an integer when whole and below 10^12 in magnitude,
    // otherwise a double.
    static nlohmann::json numberValue(double number);
    // The whole text in the "C" locale's floating-point syntax (hexadecimal,
    // "inf" and "nan" included); nothing for any other text.
    static std::optional<double> parseNumber(const QString& text);

    // Array and object editor.
    static nlohmann::json jsonContainer(const nlohmann::json& value);
    void seedJSONDraft();
    const QString& jsonDraft() const { return m_jsonDraft; }
    const std::optional<QString>& jsonError() const { return m_jsonError; }
    void editJSON(const QString& text);
    void scheduleJSONCommit();
    void applyJSONDraft();

    bool commitPending() const;
    // The field or editor lost focus: a pending commit is applied now, and a
    // one-line field's draft is dropped so later stored values show.
    void finishEditing();

private:
    enum class Pending { text, number, json };

    void startTimer(Pending pending);
    void timerFired();
    // Calls the commit callback; false when that destroyed this row.
    bool send(const Value& value);
    void changed();

    QString m_nodeId;
    QString m_type;
    SurfacePropertySpec m_property;
    Value m_value;
    Commit m_commit;
    std::function<void()> m_onChange;

    std::optional<QString> m_textDraft;
    std::optional<QString> m_textError;
    QString m_jsonDraft;
    std::optional<QString> m_jsonError;
    Pending m_pending = Pending::text;
    std::unique_ptr<QTimer> m_timer;
    // Expires with the row; the commit callback may delete the row.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
