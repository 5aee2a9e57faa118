#pragma once

#include "ui/common/DesignColor.h"

#include <QString>
#include <functional>

// What one colour row writes and shows, without the widgets: the colour text
// lives in the host's record, the well colour here. The well follows the
// text whenever that names a colour, so it never shows a colour the site
// does not get.
class DesignColorRowModel {
public:
    enum class Choice { byDefault, none, custom };

    // The fallback is asked anew when needed, so a fallback that follows the
    // accent gives the accent of that moment.
    DesignColorRowModel(QString& hex, std::function<QString()> fallback, std::function<void()> onCommit);

    const QString& hex() const { return m_hex; }
    DesignColor pickerColor() const { return m_pickerColor; }
    // "default" or "custom", for rows without a "none" choice.
    QString indicator() const;
    Choice choice() const;
    bool resetEnabled() const { return !m_hex.isEmpty(); }

    // Any text is stored as typed.
    void textEdited(const QString& text);
    void choose(Choice choice);
    // The user picked a colour in the well.
    void pick(DesignColor color);
    void reset();
    // Brings the well to the colour the row stands for (the text, or the
    // fallback while it is empty) once that is a whole colour: half-typed
    // text and "none" leave the well as it is.
    void followHex();

private:
    void write(const QString& text);

    QString& m_hex;
    std::function<QString()> m_fallback;
    std::function<void()> m_onCommit;
    DesignColor m_pickerColor;
};
