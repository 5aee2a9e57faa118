#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// A small reader for the renderer's own markup (well-formed by construction):
// elements with attributes, void elements, text. Enough to ask structural
// questions of rendered surfaces without a browser.
class HtmlTree {
public:
    struct Element {
        QString tag;
        QHash<QString, QString> attrs;
        int parent = -1;
        std::vector<int> children;  // indices of elements
        bool hasAttr(const QString& name) const { return attrs.contains(name); }
        QString attr(const QString& name) const { return attrs.value(name); }
        QStringList classes() const { return attrs.value(QStringLiteral("class")).split(QLatin1Char(' '), Qt::SkipEmptyParts); }
        bool hasClass(const QString& c) const { return classes().contains(c); }
    };

    explicit HtmlTree(const QString& html);

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    const std::vector<Element>& elements() const { return m_elements; }
    const Element& at(int i) const { return m_elements[size_t(i)]; }

    std::vector<int> find(const std::function<bool(const Element&)>& pred) const;
    std::vector<int> withAttr(const QString& name, const QString& value) const;
    std::vector<int> withClass(const QString& cls) const;
    std::vector<int> descendants(int root, const std::function<bool(const Element&)>& pred) const;
    bool isInside(int element, int ancestor) const;
    // Text content with entities decoded, as a browser's textContent.
    QString textContent(int element) const;

private:
    std::vector<Element> m_elements;
    std::vector<std::vector<QString>> m_texts;  // per element: text runs and child markers
    QString m_error;
};
