/*
 * Reads and writes a project's page designs: one design per page slug in assets/pages.json, and an
 * ordered list of designs per slug in assets/page-rows.json. toJson and fromJson convert a single
 * design. decodeDesigns and decodeRows check a whole document all-or-nothing, and each is handed
 * to RecordFile::write alongside its document. Loading returns an empty map for a missing or
 * unreadable file and reports which through the optional state. Design loads go through a
 * one-entry cache keyed by path and bytes.
 */
#include "data/PageDesign.h"

#include "common/FileError.h"
#include "common/JsonFile.h"
#include "common/Logging.h"
#include "project/AppProject.h"

#include <QMutex>
#include <QMutexLocker>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

QString designsPath(const AppProject& project) { return project.path() + QStringLiteral("/assets/pages.json"); }
QString rowsPath(const AppProject& project) { return project.path() + QStringLiteral("/assets/page-rows.json"); }

// Any entry that is not a valid design rejects the whole document, so a load never returns some
// pages while dropping others.
std::optional<QMap<QString, PageDesign>> decodeDesigns(const json& document)
{
    if (!document.is_object())
        return std::nullopt;
    QMap<QString, PageDesign> designs;
    for (const auto& [slug, value] : document.items()) {
        auto design = PageDesign::fromJson(value);
        if (!design)
            return std::nullopt;
        designs.insert(QString::fromStdString(slug), std::move(*design));
    }
    return designs;
}

// Each slug must map to an array; an empty array is kept as an empty row list.
std::optional<QMap<QString, QList<PageDesign>>> decodeRows(const json& document)
{
    if (!document.is_object())
        return std::nullopt;
    QMap<QString, QList<PageDesign>> rows;
    for (const auto& [slug, value] : document.items()) {
        if (!value.is_array())
            return std::nullopt;
        QList<PageDesign> list;
        for (const auto& item : value) {
            auto design = PageDesign::fromJson(item);
            if (!design)
                return std::nullopt;
            list.append(std::move(*design));
        }
        rows.insert(QString::fromStdString(slug), std::move(list));
    }
    return rows;
}

// The designs file last decoded, by its bytes: making the search items
// reads it once for each page, and a decode costs far more than the read.
struct DecodedDesigns {
    QMutex mutex;
    QString path;
    QByteArray bytes;
    QMap<QString, PageDesign> designs;
};

std::optional<QMap<QString, PageDesign>> decodeDesignBytes(const QString& path, const QByteArray& bytes)
{
    static DecodedDesigns last;
    {
        const QMutexLocker lock(&last.mutex);
        // The bytes are compared in full, so a file edited under the same path is decoded again.
        if (last.path == path && last.bytes == bytes)
            return last.designs;
    }
    // The decode runs outside the lock, so two threads given new bytes may both decode them; the
    // later store wins.
    const auto parsed = JsonFile::parse(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!parsed)
        return std::nullopt;
    std::optional<QMap<QString, PageDesign>> designs;
    try {
        designs = decodeDesigns(*parsed);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Only successful decodes are cached, so a broken file is parsed again on every load.
    if (designs) {
        const QMutexLocker lock(&last.mutex);
        last.path = path;
        last.bytes = bytes;
        last.designs = *designs;
    }
    return designs;
}

QString save(const QString& path, const json& document, const RecordFile::Decoder& decodes)
{
    QString error;
    QString kept;
    // A failed write throws FileError with RecordFile's message. Otherwise the notice built from
    // any kept path is returned.
    if (!RecordFile::write(path, document, decodes, &error, JsonFile::Style::pretty, std::nullopt, &kept))
        throw FileError::writeFailed(error);
    return keptCopyNotice(path, kept);
}

}  // namespace

json PageDesign::toJson() const
{
    json object = {{"table", table.toStdString()}, {"viewType", viewType.toStdString()}};
    // chartMark and options are written only when set. fromJson accepts them missing or null, so
    // an unset value reads back unset.
    if (chartMark)
        object["chartMark"] = chartMark->toStdString();
    if (options)
        object["options"] = options->toJson();
    return object;
}

std::optional<PageDesign> PageDesign::fromJson(const json& object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto table = object.find("table");
    const auto viewType = object.find("viewType");
    // table and viewType are required strings, with no check on their content; other keys are
    // ignored.
    if (table == object.end() || !table->is_string() || viewType == object.end() || !viewType->is_string())
        return std::nullopt;
    PageDesign design;
    design.table = QString::fromStdString(table->get<std::string>());
    design.viewType = QString::fromStdString(viewType->get<std::string>());
    if (const auto mark = object.find("chartMark"); mark != object.end() && !mark->is_null()) {
        if (!mark->is_string())
            return std::nullopt;
        design.chartMark = QString::fromStdString(mark->get<std::string>());
    }
    if (const auto options = object.find("options"); options != object.end() && !options->is_null()) {
        // Options that are present but rejected by ViewOptions::fromJson reject the whole design.
        design.options = ViewOptions::fromJson(*options);
        if (!design.options)
            return std::nullopt;
    }
    return design;
}

QString PageDesign::savePageDesigns(const QMap<QString, PageDesign>& designs, const AppProject& project)
{
    json document = json::object();
    for (auto it = designs.cbegin(); it != designs.cend(); ++it)
        document[it.key().toStdString()] = it.value().toJson();
    return save(designsPath(project), document, [](const json& d) { return decodeDesigns(d).has_value(); });
}

QString PageDesign::savePageRows(const QMap<QString, QList<PageDesign>>& rows, const AppProject& project)
{
    json document = json::object();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        json list = json::array();
        for (const PageDesign& design : it.value())
            list.push_back(design.toJson());
        document[it.key().toStdString()] = std::move(list);
    }
    return save(rowsPath(project), document, [](const json& d) { return decodeRows(d).has_value(); });
}

QMap<QString, PageDesign> PageDesign::loadPageDesigns(const AppProject& project, RecordFile::State* state)
{
    // As RecordFile::read, with the bytes at hand for the decode above.
    const QString path = designsPath(project);
    const RegularFile::Contents contents = RegularFile::read(path, RegularFile::Links::refuse);
    std::optional<QMap<QString, PageDesign>> designs;
    RecordFile::State found = RecordFile::State::unreadable;
    // Missing means there is no file. Readable needs both a successful read and a decode. Any
    // other read status or a failed decode counts as unreadable.
    if (contents.status == RegularFile::Status::missing)
        found = RecordFile::State::missing;
    else if (contents.status == RegularFile::Status::read && (designs = decodeDesignBytes(path, contents.bytes)))
        found = RecordFile::State::readable;
    if (found == RecordFile::State::unreadable)
        qCWarning(lcProject, "The record %s is unreadable; it is read as empty.", qUtf8Printable(path));
    if (state)
        *state = found;
    // designs is dereferenced only in the readable state, which is reached only after the
    // assignment in the condition gave it a value.
    return found == RecordFile::State::readable ? *designs : QMap<QString, PageDesign>{};
}

QMap<QString, QList<PageDesign>> PageDesign::loadPageRows(const AppProject& project, RecordFile::State* state)
{
    std::optional<QMap<QString, QList<PageDesign>>> rows;
    // The lambda stores its decoded map in rows. That map is used only when the read reports
    // readable; otherwise an empty map is returned.
    const auto found = RecordFile::read(rowsPath(project), [&](const json& document) {
        rows = decodeRows(document);
        return rows.has_value();
    });
    if (state)
        *state = found;
    return found == RecordFile::State::readable ? *rows : QMap<QString, QList<PageDesign>>{};
}
