/*
 * Builds a test site whose database holds an orders table with six varied rows, a table of two
 * NULL scores and, on request, a large generated table, on either SQLite or MariaDB. Construct it
 * with a driver name, then call prepare, which writes the MariaDB config and runs a PHP setup
 * script. After that, writePage writes a data page around a JSON surface, and pages are requested
 * through site(). tables maps the placeholders {orders}, {big} and {empty} to this instance's
 * table names. rootOf and node read the surface JSON back out of a response body.
 */
#pragma once

#include "project/SiteRuntimeFixture.h"
#include "common/PhpLiteral.h"
#include "surface/SurfacePageHelpers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QString>

// A site with an `orders` table (and, on request, a large generated table)
// on either the project's SQLite file or the MariaDB fixture, and a way to
// serve a data page assembled from the vetted helpers.
class PageDataSite {
public:
    // On MariaDB the table names carry the process id, so test processes sharing one database do
    // not collide; SQLite names stay fixed.
    explicit PageDataSite(const std::string& driver) : m_mysql(driver == "mysql")
    {
        const QByteArray suffix = QByteArray::number(QCoreApplication::applicationPid());
        m_orders = m_mysql ? "site_orders_" + suffix : "orders";
        m_big = m_mysql ? "site_big_" + suffix : "big";
        m_empty = m_mysql ? "site_empty_" + suffix : "empty_values";
    }
    ~PageDataSite()
    {
        // Drops only after prepare has run, and only on MariaDB.
        if (m_mysql && m_ready)
            m_site.php("foreach (['" + m_orders + "', '" + m_big + "', '" + m_empty + "'] as $t) db()->exec('DROP TABLE IF EXISTS ' . $t);");
    }

    // False when this driver cannot run here (the caller skips).
    bool prepare(int bigRows = 0)
    {
        if (m_mysql) {
            // Returns false when no MariaDB is reachable, so the caller can skip; each config
            // value is written as a PHP single-quoted literal.
            const auto db = TestSupport::mariaDB();
            if (!db)
                return false;
            const auto quote = [](const QString& v) { return PhpLiteral::singleQuoted(v).toUtf8(); };
            m_site.write(QStringLiteral("config.php"),
                         "<?php\nreturn ['driver' => 'mysql', 'host' => " + quote(db->host) + ", 'port' => "
                             + QByteArray::number(db->port) + ", 'database' => " + quote(db->database)
                             + ", 'user' => " + quote(db->user) + ", 'password' => " + quote(db->password) + "];\n");
        }
        // Column types use each driver's own syntax for an auto-increment key, money, real and
        // text.
        const QByteArray key = m_mysql ? "id INT AUTO_INCREMENT PRIMARY KEY" : "id INTEGER PRIMARY KEY AUTOINCREMENT";
        const QByteArray money = m_mysql ? "DECIMAL(10,2)" : "REAL";
        const QByteArray real = m_mysql ? "DOUBLE" : "REAL";
        const QByteArray text = m_mysql ? "VARCHAR(64)" : "TEXT";
        // Drops all three tables first so a rerun starts from the same state. The orders rows
        // cover a NULL amount, a zero total with an empty status, a date with a time, an
        // unparsable date and an empty date.
        QByteArray script = "$p = db();\n"
                            "foreach (['" + m_orders + "', '" + m_big + "', '" + m_empty + "'] as $t) $p->exec('DROP TABLE IF EXISTS ' . $t);\n"
                            "$p->exec('CREATE TABLE " + m_orders + " (" + key + ", customer " + text + ", email " + text
            + ", total " + real + ", amount " + money + ", status " + text + ", placed " + text + ")');\n"
              "$p->exec('CREATE TABLE " + m_empty + " (" + key + ", score " + real + ")');\n"
              "$p->exec('INSERT INTO " + m_empty + " (score) VALUES (NULL), (NULL)');\n"
              "$i = $p->prepare('INSERT INTO " + m_orders + " (customer, email, total, amount, status, placed) VALUES (?, ?, ?, ?, ?, ?)');\n"
              "foreach ([\n"
              "  ['Alice', 'alice@a.test', 10.5, '10.25', 'paid', '2021-01-02'],\n"
              "  ['Bob', 'bob@b.test', 20, '20.50', 'open', '2021-01-04'],\n"
              "  ['Carol', 'carol@shop.test', 5, null, 'paid', '2021-01-04 10:30:00'],\n"
              "  ['Dave', 'dave@d.test', 7.25, '7.25', 'open', 'not a date'],\n"
              "  ['Eve', 'eve@e.test', 0, '0', '', '2021-02-10'],\n"
              "  ['Frank', 'frank@shop.test', 12, '12.00', 'paid', ''],\n"
              "] as $r) $i->execute($r);\n";
        if (bigRows > 0) {
            // Rows go in batches of 500 inside one transaction; bigRows 1200 gives batches 0–499,
            // 500–999 and 1000–1199. Rows where k % 13 is 0 get a NULL value and rows where k % 17
            // is 0 get an empty category; the rest get 'c' plus k % 11, and k = 1 has the value
            // 37.25.
            script += "$p->exec('CREATE TABLE " + m_big + " (" + key + ", day " + text + ", value " + real + ", cat " + text + ")');\n"
                      "$p->beginTransaction();\n"
                      "for ($n = 0; $n < " + QByteArray::number(bigRows) + "; $n += 500) {\n"
                      "  $values = [];\n"
                      "  for ($k = $n; $k < min($n + 500, " + QByteArray::number(bigRows) + "); $k++) {\n"
                      "    $values[] = sprintf(\"('%s', %s, '%s')\", date('Y-m-d H:i:s', 1609459200 + ($k * 7919) % (86400 * 40)),\n"
                      "      $k % 13 === 0 ? 'NULL' : (string) (($k * 37) % 101 + 0.25), $k % 17 === 0 ? '' : 'c' . ($k % 11));\n"
                      "  }\n"
                      "  $p->exec('INSERT INTO " + m_big + " (day, value, cat) VALUES ' . implode(',', $values));\n"
                      "}\n"
                      "$p->commit();\n";
        }
        const auto result = m_site.php(script);
        EXPECT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
        // Set even when the script failed, so the destructor still drops whatever was created.
        m_ready = true;
        return result.exitCode == 0;
    }

    // Table names differ per driver; `{orders}`, `{big}` and `{empty}` in a text are replaced.
    QByteArray tables(QByteArray text) const
    {
        return text.replace("{orders}", m_orders).replace("{big}", m_big).replace("{empty}", m_empty);
    }

    // Writes `<name>.php`: every read helper, the given declaration literals,
    // the detail fragment, the request steps and the page closure.
    void writePage(const QString& name, const QByteArray& declarations, const nlohmann::json& root) const
    {
        // Declarations are written after the empty $corva arrays they append to and before the
        // reads that consume them, so this order must be kept. The surface sits in a nowdoc, so
        // '$' and quotes in the JSON stay literal, and its table placeholders are replaced too.
        const nlohmann::json surface = {{"surface", "test"}, {"root", root}};
        QByteArray page = "<?php\nrequire_once __DIR__ . '/includes/app.php';\n"
                          "require_once __DIR__ . '/assets/corvanelle-surface.php';\n";
        page += (SurfacePageHelpers::sqlHelpers() + SurfacePageHelpers::readHelpers() + SurfacePageHelpers::kpiHelpers()
                 + SurfacePageHelpers::chartHelpers())
                    .toUtf8();
        page += "\n$corvaReads = [];\n$corvaSearches = [];\n$corvaValues = [];\n$corvaCharts = [];\n";
        page += tables(declarations) + "\n";
        page += "$surface = json_decode(<<<'VARNELITH_SURFACE'\n" + tables(QByteArray::fromStdString(surface.dump()))
            + "\nVARNELITH_SURFACE, true, 512, JSON_THROW_ON_ERROR);\n";
        page += SurfacePageHelpers::detailFragment().toUtf8() + "\n";
        page += "$corvaReadData = corva_read_rows(corva_db(), $corvaReads, $corvaSearches);\n"
                "$corvaChartData = corva_chart_data(corva_db(), $corvaCharts);\n"
              "page('Data', function () use ($surface, $corvaReads, $corvaReadData, $corvaValues, $corvaCharts, $corvaChartData) {\n"
              "corva_inject_rows($surface['root'], $corvaReadData, $corvaReads);\n"
              "corva_resolve_kpis($surface['root'], $corvaValues, corva_db());\n"
              "corva_fill_charts($surface['root'], $corvaChartData);\n"
              "echo CorvanelleSurface::container($surface);\n"
              "});";
        m_site.write(name + QStringLiteral(".php"), page);
    }

    // The root node as the stand-in renderer printed it, or null.
    static nlohmann::json rootOf(const QByteArray& body)
    {
        const QByteArray open = "<div class=\"corva-surface\">";
        const qsizetype start = body.indexOf(open);
        const qsizetype end = body.lastIndexOf("</div>");
        // Takes the text between the first surface div and the last closing div, and returns null
        // when either marker is missing.
        if (start < 0 || end < start)
            return nullptr;
        // Parsing with exceptions disabled yields a discarded value instead of throwing on invalid
        // JSON.
        return nlohmann::json::parse(body.mid(start + open.size(), end - start - open.size()).toStdString(), nullptr,
                                     false);
    }

    static const nlohmann::json* node(const nlohmann::json& tree, const std::string& id)
    {
        // Depth-first, pre-order search by "id" through "children" and "items", and through each
        // child's "content" array. The pointer returned points into tree.
        if (!tree.is_object())
            return nullptr;
        if (tree.value("id", "") == id)
            return &tree;
        for (const char* list : {"children", "items"})
            if (tree.contains(list) && tree[list].is_array())
                for (const auto& child : tree[list]) {
                    if (const auto* found = node(child, id))
                        return found;
                    if (child.contains("content") && child["content"].is_array())
                        for (const auto& content : child["content"])
                            if (const auto* found = node(content, id))
                                return found;
                }
        return nullptr;
    }

    const SiteProject& site() const { return m_site; }
    QByteArray orders() const { return m_orders; }
    QByteArray big() const { return m_big; }

private:
    bool m_mysql;
    bool m_ready = false;
    SiteProject m_site;
    QByteArray m_orders, m_big, m_empty;
};
