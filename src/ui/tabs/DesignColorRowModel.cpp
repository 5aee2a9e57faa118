/*
 * Holds one colour row's state: edits land directly in the host's string, and every change passes
 * through write, which realigns the well colour via followHex and then fires the commit callback.
 */
#include "ui/tabs/DesignColorRowModel.h"

#include "ui/common/ColorHex.h"

DesignColorRowModel::DesignColorRowModel(QString& hex, std::function<QString()> fallback,
                                         std::function<void()> onCommit)
    : m_hex(hex), m_fallback(std::move(fallback)), m_onCommit(std::move(onCommit)),
      m_pickerColor(ColorHex::colorFromHex(hex.isEmpty() ? m_fallback() : hex))
{
}

QString DesignColorRowModel::indicator() const
{
    return m_hex.isEmpty() ? QStringLiteral("default") : QStringLiteral("custom");
}

DesignColorRowModel::Choice DesignColorRowModel::choice() const
{
    // Only the exact text "none" maps to Choice::none; an empty text is the default even on rows
    // that offer none.
    if (m_hex == QStringLiteral("none"))
        return Choice::none;
    return m_hex.isEmpty() ? Choice::byDefault : Choice::custom;
}

void DesignColorRowModel::textEdited(const QString& text) { write(text); }

void DesignColorRowModel::choose(Choice choice)
{
    switch (choice) {
    case Choice::byDefault:
        write(QString());
        break;
    case Choice::none:
        write(QStringLiteral("none"));
        break;
    case Choice::custom:
        // Custom takes the well's current colour, so a row leaving default starts from the colour
        // the well was already showing.
        write(ColorHex::hexFromColor(m_pickerColor));
        break;
    }
}

void DesignColorRowModel::pick(DesignColor color)
{
    m_pickerColor = color;
    const QString text = ColorHex::hexFromColor(color);
    // Skips the commit when the picked colour writes out as the text already stored.
    if (text != m_hex)
        write(text);
}

void DesignColorRowModel::reset()
{
    m_hex.clear();
    // The well shows the fallback, but the row stays at its default.
    m_pickerColor = ColorHex::colorFromHex(m_fallback());
    if (m_onCommit)
        m_onCommit();
}

void DesignColorRowModel::followHex()
{
    const QString standsFor = m_hex.isEmpty() ? m_fallback() : m_hex;
    if (ColorHex::isWholeColor(standsFor))
        m_pickerColor = ColorHex::colorFromHex(standsFor);
}

void DesignColorRowModel::write(const QString& text)
{
    m_hex = text;
    followHex();
    if (m_onCommit)
        m_onCommit();
}
