/*
 * Parses a string of markup into a flat vector of elements, with a synthetic root at index 0, and
 * answers structural questions over it. The constructor walks the input once and keeps the index
 * of the open element that receives text and children. Text between tags is entity-decoded and
 * appended to that element's runs. Each child start tag appends a marker run instead, so
 * textContent can rebuild text in document order. Once an error is recorded the main loop stops.
 * The query methods scan every element except the root, and isInside walks parent links.
 */
#include "HtmlTree.h"

#include <QSet>

namespace {

// Tags with no closing tag: they are added as children but never become the current element, so
// text after them goes to their parent.
const QSet<QString> kVoid = {QStringLiteral("input"), QStringLiteral("img"), QStringLiteral("br"),
                             QStringLiteral("meta"), QStringLiteral("link"), QStringLiteral("hr"),
                             QStringLiteral("source"), QStringLiteral("col"), QStringLiteral("wbr")};

// &amp; is replaced only after the other entities, so "&amp;lt;" becomes "&lt;" and not "<".
QString decode(QString text)
{
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#039;", "'"}};
    for (const auto& [from, to] : kEntities)
        text.replace(QLatin1String(from), QLatin1String(to));
    return text.replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// Marks a child element's place inside its parent's text runs.
QString childMarker(int index) { return QStringLiteral("\x01") + QString::number(index); }

}  // namespace

HtmlTree::HtmlTree(const QString& html)
{
    // The root's parent of -1 ends every parent walk, and m_texts is kept parallel to m_elements
    // with one run list per element.
    m_elements.push_back(Element{QStringLiteral("#root"), {}, -1, {}});
    m_texts.emplace_back();
    // Index of the element that gets new text and children; it is back at 0 only when every opened
    // element has been closed.
    int current = 0;
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n && m_error.isEmpty()) {
        // Text runs to the next '<' or to the end of the input; "a &lt; b<br>" adds the run "a <
        // b" to the current element.
        if (html[i] != QLatin1Char('<')) {
            const qsizetype next = html.indexOf(QLatin1Char('<'), i);
            const qsizetype end = next < 0 ? n : next;
            m_texts[size_t(current)].push_back(decode(html.mid(i, end - i)));
            i = end;
            continue;
        }
        // An unterminated comment consumes the rest of the input.
        if (html.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i);
            i = end < 0 ? n : end + 3;
            continue;
        }
        // Other "<!" constructs, such as a doctype, are skipped up to the next '>'.
        if (html.mid(i, 2) == QLatin1String("<!")) {
            i = html.indexOf(QLatin1Char('>'), i) + 1;
            continue;
        }
        if (html.mid(i, 2) == QLatin1String("</")) {
            const qsizetype end = html.indexOf(QLatin1Char('>'), i);
            const QString tag = html.mid(i + 2, end - i - 2).trimmed().toLower();
            // The closing name must equal the current element's lowercased tag, so "<p></div>"
            // records "unbalanced </div> inside <p>".
            if (m_elements[size_t(current)].tag != tag) {
                m_error = QStringLiteral("unbalanced </%1> inside <%2>").arg(tag, m_elements[size_t(current)].tag);
                break;
            }
            current = m_elements[size_t(current)].parent;
            i = end + 1;
            continue;
        }
        // Start tag: name, then attributes (quoted values never hold '"' unescaped).
        qsizetype j = i + 1;
        // The name stops at '/' as well, so "<br/>" yields the tag "br".
        while (j < n && !html[j].isSpace() && html[j] != QLatin1Char('>') && html[j] != QLatin1Char('/'))
            ++j;
        Element el;
        el.tag = html.mid(i + 1, j - i - 1).toLower();
        el.parent = current;
        while (j < n && html[j] != QLatin1Char('>')) {
            if (html[j].isSpace() || html[j] == QLatin1Char('/')) {
                ++j;
                continue;
            }
            qsizetype k = j;
            // A name with no '=' is stored with an empty value, as a bare boolean attribute.
            while (k < n && !html[k].isSpace() && html[k] != QLatin1Char('=') && html[k] != QLatin1Char('>'))
                ++k;
            const QString name = html.mid(j, k - j).toLower();
            QString value;
            if (k < n && html[k] == QLatin1Char('=')) {
                // Only double-quoted values are accepted; the value ends at the next '"' and is
                // then entity-decoded.
                if (html[k + 1] != QLatin1Char('"')) {
                    m_error = QStringLiteral("unquoted attribute ") + name;
                    break;
                }
                const qsizetype close = html.indexOf(QLatin1Char('"'), k + 2);
                value = decode(html.mid(k + 2, close - k - 2));
                k = close + 1;
            }
            // The repeated name is still inserted, so the later value wins; the outer loop stops
            // after this tag.
            if (el.attrs.contains(name))
                m_error = QStringLiteral("duplicate attribute ") + name;
            el.attrs.insert(name, value);
            j = k;
        }
        // The child's index is the current size, and its marker is placed at this point in the
        // parent's runs.
        const int index = int(m_elements.size());
        m_elements[size_t(current)].children.push_back(index);
        m_texts[size_t(current)].push_back(childMarker(index));
        // j points at '>', so "<x/>" counts as void because the character before it is '/'.
        const bool isVoid = kVoid.contains(el.tag) || (j > 0 && html[j - 1] == QLatin1Char('/'));
        m_elements.push_back(el);
        m_texts.emplace_back();
        if (!isVoid)
            current = index;
        i = j + 1;
    }
    // Names the innermost element that is still open.
    if (m_error.isEmpty() && current != 0)
        m_error = QStringLiteral("unclosed <%1>").arg(m_elements[size_t(current)].tag);
}

std::vector<int> HtmlTree::find(const std::function<bool(const Element&)>& pred) const
{
    std::vector<int> out;
    // Starts at 1 so the root never matches; results come in start-tag order.
    for (size_t i = 1; i < m_elements.size(); ++i)
        if (pred(m_elements[i]))
            out.push_back(int(i));
    return out;
}

std::vector<int> HtmlTree::withAttr(const QString& name, const QString& value) const
{
    // Checks contains first, so a missing attribute does not match an empty value.
    return find([&](const Element& e) { return e.attrs.contains(name) && e.attrs.value(name) == value; });
}

std::vector<int> HtmlTree::withClass(const QString& cls) const
{
    return find([&](const Element& e) { return e.hasClass(cls); });
}

bool HtmlTree::isInside(int element, int ancestor) const
{
    // The walk starts at the parent, so an element is never inside itself, and every element is
    // inside 0.
    for (int p = m_elements[size_t(element)].parent; p >= 0; p = m_elements[size_t(p)].parent)
        if (p == ancestor)
            return true;
    return false;
}

std::vector<int> HtmlTree::descendants(int root, const std::function<bool(const Element&)>& pred) const
{
    std::vector<int> out;
    // Each candidate walks its whole parent chain, so the cost grows with both element count and
    // depth.
    for (size_t i = 1; i < m_elements.size(); ++i)
        if (isInside(int(i), root) && pred(m_elements[i]))
            out.push_back(int(i));
    return out;
}

QString HtmlTree::textContent(int element) const
{
    QString out;
    for (const QString& run : m_texts[size_t(element)]) {
        // A marker "\x01" followed by an index is replaced by that child's text, recursively.
        if (run.startsWith(QLatin1Char('\x01')))
            out += textContent(run.mid(1).toInt());
        else
            out += run;
    }
    return out;
}
