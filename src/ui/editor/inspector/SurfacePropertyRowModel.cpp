/*
 * Holds one row's state apart from its widgets: the stored value, a text or JSON draft, the last
 * refusal message and a single-shot timer that delays commits. typeText and editJSON store a draft
 * and restart the timer, noting which kind of draft waits; when the timer fires, or finishEditing
 * forces it, the draft is parsed and either sent through the commit callback or kept with an
 * error. Each change the row must show is reported through the change callback. Since a commit may
 * destroy this model, send and finishEditing check a weak pointer to m_lifetime before touching
 * members again.
 */
#include "ui/editor/inspector/SurfacePropertyRowModel.h"

#include "common/Text.h"

#include <QTimer>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <locale.h>
#include <stdlib.h>

namespace {

using Case = SurfacePropertySpec::Kind::Case;

// One-line fields lose only spaces and tabs: a pasted line break stays and
// makes the text no number.
QString trimmedSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    // Example: " 12\t" gives "12", while " 12\n" keeps its line break and later fails as a number.
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString boundText(double bound)
{
    // Whole numbers under 1000 in magnitude print as integers: 5.0 gives "5"; 2.5 or 5000.0 go
    // through shortestDecimal.
    if (bound == std::round(bound) && std::fabs(bound) < 1000)
        return QString::number(static_cast<long long>(bound));
    return Text::shortestDecimal(bound);
}

}  // namespace

SurfacePropertyRowModel::SurfacePropertyRowModel(QString nodeId, QString type, SurfacePropertySpec property, Value value,
                                                 Commit commit)
    : m_nodeId(std::move(nodeId))
    , m_type(std::move(type))
    , m_property(std::move(property))
    , m_value(std::move(value))
    , m_commit(std::move(commit))
    , m_timer(std::make_unique<QTimer>())
{
    // Single-shot, so each edit restarts the one delay and a burst of typing commits once,
    // commitDelayMs after the last change. The timer is owned here and is the connection's
    // context, so destroying the model drops a pending commit.
    m_timer->setSingleShot(true);
    m_timer->setInterval(commitDelayMs);
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { timerFired(); });
}

SurfacePropertyRowModel::~SurfacePropertyRowModel() = default;

void SurfacePropertyRowModel::setValue(Value value)
{
    // Drafts and errors are kept: a field being typed in goes on showing the draft, not this
    // value.
    m_value = std::move(value);
    changed();
}

const std::vector<std::pair<QString, QString>>& SurfacePropertyRowModel::propertyDisplayNames()
{
    // Keys not listed here fall back to the capitalised key in propertyDisplayName.
    static const std::vector<std::pair<QString, QString>> names = {
        {QStringLiteral("as"), QStringLiteral("Text style")},
        {QStringLiteral("mark"), QStringLiteral("Chart type")},
        {QStringLiteral("tone"), QStringLiteral("Tone")},
        {QStringLiteral("variant"), QStringLiteral("Variant")},
        {QStringLiteral("href"), QStringLiteral("Link URL")},
        {QStringLiteral("brandHref"), QStringLiteral("Brand link URL")},
        {QStringLiteral("control"), QStringLiteral("Control")},
        {QStringLiteral("inputType"), QStringLiteral("Input kind")},
        {QStringLiteral("name"), QStringLiteral("Field name")},
        {QStringLiteral("placeholder"), QStringLiteral("Placeholder")},
        {QStringLiteral("gap"), QStringLiteral("Spacing")},
        {QStringLiteral("minimum"), QStringLiteral("Minimum columns")},
        {QStringLiteral("x"), QStringLiteral("X axis label")},
        {QStringLiteral("y"), QStringLiteral("Y axis label")},
        {QStringLiteral("mediaType"), QStringLiteral("Media kind")},
        {QStringLiteral("state"), QStringLiteral("State")},
        {QStringLiteral("icon"), QStringLiteral("Icon")},
        {QStringLiteral("selected"), QStringLiteral("Selected")},
        {QStringLiteral("disabled"), QStringLiteral("Disabled")},
        {QStringLiteral("interactive"), QStringLiteral("Interactive")},
        {QStringLiteral("sticky"), QStringLiteral("Sticky")},
        {QStringLiteral("indeterminate"), QStringLiteral("Indeterminate")},
        {QStringLiteral("targetLabel"), QStringLiteral("Trigger label")},
        {QStringLiteral("shortcut"), QStringLiteral("Shortcut")},
        {QStringLiteral("orientation"), QStringLiteral("Orientation")},
        {QStringLiteral("pages"), QStringLiteral("Pages")},
    };
    return names;
}

// Example: "gap" gives "Spacing"; an unlisted "columns" gives "Columns"; an empty key stays empty.
QString SurfacePropertyRowModel::propertyDisplayName(const QString& key)
{
    for (const auto& [name, displayName] : propertyDisplayNames())
        if (name == key)
            return displayName;
    if (key.isEmpty())
        return key;
    // The first user-perceived character, with its full case mapping ("ß" gives "SS").
    const QString first = Text::graphemePrefix(key, 1);
    return Text::uppercased(first) + key.mid(first.size());
}

QStringList SurfacePropertyRowModel::enumerationChoices() const
{
    QStringList choices = m_property.kind.values;
    const QString current = selectedChoice();
    // A stored string outside the spec's values is appended last, so the combo can show it.
    if (!current.isEmpty() && !choices.contains(current))
        choices << current;
    return choices;
}

QString SurfacePropertyRowModel::selectedChoice() const
{
    // No value or a non-string value reads as empty, which the row shows as Default.
    if (m_value && m_value->is_string())
        return QString::fromStdString(m_value->get<std::string>());
    return {};
}

void SurfacePropertyRowModel::choose(const QString& choice)
{
    // A stored value outside the list is offered only so that it shows.
    if (!choice.isEmpty() && !m_property.kind.values.contains(choice))
        return;
    // The empty choice sends no value, removing the property instead of storing an empty string.
    if (choice.isEmpty())
        send(std::nullopt);
    else
        send(nlohmann::json(choice.toStdString()));
}

bool SurfacePropertyRowModel::isOn() const
{
    // Only a stored JSON true counts as on; no value, false or a non-boolean reads off.
    return m_value && m_value->is_boolean() && m_value->get<bool>();
}

void SurfacePropertyRowModel::setOn(bool on)
{
    // Off sends no value, removing the property rather than storing false.
    send(on ? Value(true) : std::nullopt);
}

QString SurfacePropertyRowModel::numberHint(std::optional<double> minimum, std::optional<double> maximum)
{
    // Example: minimum 0 and maximum 100 give "Number (0–100)"; only a minimum of 1 gives "Number
    // (≥ 1)".
    if (minimum && maximum)
        return QStringLiteral("Number (%1\u2013%2)").arg(boundText(*minimum), boundText(*maximum));
    if (minimum)
        return QStringLiteral("Number (\u2265 %1)").arg(boundText(*minimum));
    if (maximum)
        return QStringLiteral("Number (\u2264 %1)").arg(boundText(*maximum));
    return QStringLiteral("Number");
}

QString SurfacePropertyRowModel::placeholder() const
{
    switch (m_property.kind.which) {
    case Case::number:
        return numberHint(m_property.kind.minimum, m_property.kind.maximum);
    case Case::text:
        // Required text with no value or an empty string asks for one.
        if (m_property.required && (!m_value || (m_value->is_string() && m_value->get_ref<const std::string&>().empty())))
            return QStringLiteral("Required");
        return {};
    case Case::textOrNumber:
        return QStringLiteral("Text or number");
    default:
        return {};
    }
}

QString SurfacePropertyRowModel::displayText() const
{
    // A pending draft wins, so refresh never overwrites what the user is typing.
    if (m_textDraft)
        return *m_textDraft;
    if (!m_value)
        return {};
    const nlohmann::json& value = *m_value;
    switch (value.type()) {
    case nlohmann::json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case nlohmann::json::value_t::number_integer:
        return QString::number(value.get<qint64>());
    case nlohmann::json::value_t::number_unsigned:
        return QString::number(value.get<quint64>());
    case nlohmann::json::value_t::number_float: {
        // The shortest text, and no ".0" on whole numbers: 3.0 reads "3".
        QString text = Text::shortestDecimal(value.get<double>());
        if (text.endsWith(QLatin1String(".0")))
            text.chop(2);
        return text;
    }
    case nlohmann::json::value_t::boolean:
        // Booleans read as 1 or 0; arrays, objects and null show nothing.
        return value.get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return {};
    }
}

void SurfacePropertyRowModel::typeText(const QString& text)
{
    m_textDraft = text;
    // The number flag decides which parse runs when the timer fires.
    scheduleTextCommit(m_property.kind.which == Case::number);
}

void SurfacePropertyRowModel::scheduleTextCommit(bool isNumber)
{
    startTimer(isNumber ? Pending::number : Pending::text);
}

void SurfacePropertyRowModel::applyTextDraft(bool isNumber)
{
    if (!m_textDraft)
        return;
    const QString text = trimmedSpacesAndTabs(*m_textDraft);
    // A refusal shown earlier must be cleared; changed runs before send so the error row hides
    // even if the commit sets no new value.
    const bool wasRefused = m_textError.has_value();
    m_textError.reset();
    if (text.isEmpty()) {
        // Example: clearing a required field sends nothing and drops the draft, so the field shows
        // the stored value again.
        if (m_property.required) {
            // Ignored: the field shows the stored value again.
            m_textDraft.reset();
            changed();
            return;
        }
        if (wasRefused)
            changed();
        // An optional field left empty removes the property.
        send(std::nullopt);
        return;
    }
    if (isNumber || m_property.kind.which == Case::textOrNumber) {
        // Infinity and NaN have no JSON form.
        if (const auto number = parseNumber(text); number && std::isfinite(*number)) {
            if (wasRefused)
                changed();
            send(numberValue(*number));
            return;
        }
        if (isNumber) {
            // The draft stays, so the field keeps the refused text under the message.
            m_textError = QStringLiteral("Not a number \u2014 not applied");
            changed();
            return;
        }
    }
    if (wasRefused)
        changed();
    // The draft is kept after sending; finishEditing drops it once focus leaves.
    send(nlohmann::json(text.toStdString()));
}

nlohmann::json SurfacePropertyRowModel::numberValue(double number)
{
    // Whole numbers below 1e12 in magnitude are stored as integers: 3.0 becomes 3, while 2.5 and
    // 1e13 stay floating point; the bound keeps the cast well inside the int64 range.
    if (number == std::round(number) && std::fabs(number) < 1e12)
        return static_cast<std::int64_t>(number);
    return number;
}

std::optional<double> SurfacePropertyRowModel::parseNumber(const QString& text)
{
    // The C locale makes "1.5" parse whatever the user's locale uses as decimal separator; it is
    // created once and kept.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray bytes = text.toUtf8();
    // strtod would skip leading white space; the whole text must be the number.
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    char* end = nullptr;
    const double number = strtod_l(bytes.constData(), &end, cLocale);
    // Any text left after the number refuses it: "12 " and "12px" give nothing.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return number;
}

nlohmann::json SurfacePropertyRowModel::jsonContainer(const nlohmann::json& value)
{
    if (value.is_array() || value.is_object())
        return value;
    // Scalars are wrapped, so the editor, which accepts only containers, can show them: 5 becomes
    // {"value": 5}.
    return nlohmann::json{{"value", value}};
}

void SurfacePropertyRowModel::seedJSONDraft()
{
    m_jsonDraft.clear();
    if (!m_value)
        return;
    try {
        // Two-space indentation.
        m_jsonDraft = QString::fromStdString(jsonContainer(*m_value).dump(2));
    } catch (const nlohmann::json::exception&) {
        // A string that is no valid UTF-8 cannot be written: the editor starts empty.
    }
}

void SurfacePropertyRowModel::editJSON(const QString& text)
{
    m_jsonDraft = text;
    scheduleJSONCommit();
}

void SurfacePropertyRowModel::scheduleJSONCommit()
{
    startTimer(Pending::json);
}

void SurfacePropertyRowModel::applyJSONDraft()
{
    const QString text = m_jsonDraft.trimmed();
    if (text.isEmpty()) {
        // A required property left empty sends nothing and leaves the error as it was.
        if (m_property.required)
            return;
        m_jsonError.reset();
        changed();
        send(std::nullopt);
        return;
    }
    // nlohmann also reads a bare number or string; only a container is JSON text here.
    nlohmann::json parsed = nlohmann::json::parse(text.toStdString(), nullptr, false);
    std::optional<QString> error;
    // Example: "42" is refused as invalid; "[1,2]" on an object property gives "Expected a JSON
    // object".
    if (parsed.is_discarded() || !(parsed.is_array() || parsed.is_object()))
        error = QStringLiteral("Invalid JSON \u2014 not applied");
    else if (m_property.kind.which == Case::array && !parsed.is_array())
        error = QStringLiteral("Expected a JSON array");
    else if (m_property.kind.which == Case::object && !parsed.is_object())
        error = QStringLiteral("Expected a JSON object");
    m_jsonError = error;
    // The draft is kept either way, so the editor keeps the refused text under its message.
    changed();
    if (!error)
        send(std::move(parsed));
}

bool SurfacePropertyRowModel::commitPending() const
{
    // True while a draft waits for the delay to run out.
    return m_timer->isActive();
}

void SurfacePropertyRowModel::finishEditing()
{
    const std::weak_ptr<int> alive = m_lifetime;
    // Leaving the field commits at once; if that commit destroyed the model, nothing here may be
    // touched.
    if (m_timer->isActive()) {
        m_timer->stop();
        timerFired();
        if (alive.expired())
            return;
    }
    // An accepted text draft is dropped so the field shows the stored value: typing "3.0" in a
    // number field then reads "3". A refused draft stays beside its message.
    if (m_textDraft && !m_textError) {
        m_textDraft.reset();
        changed();
    }
}

void SurfacePropertyRowModel::startTimer(Pending pending)
{
    // One timer serves every kind: a later edit replaces the pending kind and restarts the delay.
    m_pending = pending;
    m_timer->start();
}

void SurfacePropertyRowModel::timerFired()
{
    switch (m_pending) {
    case Pending::text:
        applyTextDraft(false);
        break;
    case Pending::number:
        applyTextDraft(true);
        break;
    case Pending::json:
        applyJSONDraft();
        break;
    }
}

bool SurfacePropertyRowModel::send(const Value& value)
{
    // The weak pointer is a local, so checking it stays valid after the callback has destroyed
    // this model.
    const std::weak_ptr<int> alive = m_lifetime;
    // A copy: the callback may destroy this row and with it m_commit.
    const Commit commit = m_commit;
    if (commit)
        commit(value);
    return !alive.expired();
}

void SurfacePropertyRowModel::changed()
{
    // Without a callback this does nothing; the row clears its callback in its destructor.
    if (m_onChange)
        m_onChange();
}
