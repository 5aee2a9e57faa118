/*
 * Converts between DesignColor channels in 0…1 and "#RRGGBB" text. It also checks whether text is
 * exactly '#' followed by six hex digits.
 */
#include "ui/common/ColorHex.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace ColorHex {

// The first character is dropped whatever it is. Then whitespace and an optional "0x" are skipped,
// and hex digits are read up to the first character that is not one. Text with no digits reads as
// black.
DesignColor colorFromHex(const QString& text)
{
    const QString rest = text.mid(1);
    qsizetype i = 0;
    while (i < rest.size() && rest[i].isSpace())
        ++i;
    if (i + 1 < rest.size() && rest[i] == QLatin1Char('0') && (rest[i + 1] == QLatin1Char('x') || rest[i + 1] == QLatin1Char('X')))
        i += 2;
    quint64 value = 0;
    bool overflow = false;
    for (; i < rest.size(); ++i) {
        const char16_t c = rest[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            break;
        // This flags any shift that would push set bits past 64.
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            overflow = true;
        value = (value << 4) | quint64(digit);
    }
    // A number too large to read saturates, as the scanner it mirrors does.
    if (overflow)
        value = std::numeric_limits<quint64>::max();
    // Only the low 24 bits count: "#12345678" gives red 0x34, green 0x56, blue 0x78. A saturated
    // value gives white.
    return {double((value >> 16) & 0xff) / 255.0, double((value >> 8) & 0xff) / 255.0, double(value & 0xff) / 255.0};
}

QString hexFromColor(DesignColor color)
{
    // Example: 0.5 × 255 = 127.5, which rounds to 128 and is written as "80".
    auto channel = [](double value) { return uint(std::lround(value * 255.0)); };
    return QString::asprintf("#%02X%02X%02X", channel(color.red), channel(color.green), channel(color.blue));
}

bool isWholeColor(const QString& text)
{
    static const QRegularExpression color(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    return color.match(text).hasMatch();
}

}  // namespace ColorHex
