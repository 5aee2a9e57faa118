/*
 * Tests Text's Unicode helpers with table-driven cases: canonical equivalence, grapheme clusters,
 * full case mapping, code-point properties, comparisons, containment, UUIDs, shortest decimal text
 * and identifiers. Many cases are chosen where Unicode rules and per-UTF-16-unit handling
 * disagree: clusters of several code points, mappings that change length, and order above the BMP.
 */
#include "common/Text.h"

#include <gtest/gtest.h>

TEST(Text, CanonicalEquivalence)
{
    // Precomposed é (U+00E9) and e followed by a combining acute (U+0301) are canonically the same
    // text.
    EXPECT_TRUE(Text::canonicallyEqual(QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301")));
    EXPECT_FALSE(Text::canonicallyEqual(QStringLiteral("cafe"), QStringLiteral("caf\u00e9")));
    // Compatibility forms are not canonical: the "ﬁ" ligature stays apart from "fi".
    EXPECT_FALSE(Text::canonicallyEqual(QStringLiteral("\ufb01"), QStringLiteral("fi")));
}

TEST(Text, GraphemeClusters)
{
    struct Case {
        const char* name;
        QString text;
        qsizetype count;
        QString prefix2;
    } cases[] = {
        {"ascii", QStringLiteral("abc"), 3, QStringLiteral("ab")},
        {"combining mark", QStringLiteral("e\u0301x"), 2, QStringLiteral("e\u0301x")},
        {"emoji zwj family", QString::fromUtf8("👨‍👩‍👧a"), 2, QString::fromUtf8("👨‍👩‍👧a")},
        {"flag", QString::fromUtf8("🇩🇪🇫🇷!"), 3, QString::fromUtf8("🇩🇪🇫🇷")},
        {"crlf is one", QStringLiteral("\r\nz"), 2, QStringLiteral("\r\nz")},
        {"empty", QString(), 0, QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text::graphemeCount(c.text), c.count) << c.name;
        EXPECT_EQ(Text::graphemePrefix(c.text, 2), c.prefix2) << c.name;
        // The list of clusters must agree in length with the count.
        EXPECT_EQ(Text::graphemeClusters(c.text).size(), c.count) << c.name;
    }
}

TEST(Text, FullCaseMappings)
{
    // Full mappings change length: ß uppercases to "SS", so six characters become seven.
    EXPECT_EQ(Text::uppercased(QStringLiteral("stra\u00dfe")), QStringLiteral("STRASSE"));
    EXPECT_EQ(Text::lowercased(QStringLiteral("\u0130")), QStringLiteral("i\u0307"));
    EXPECT_EQ(Text::lowercased(QStringLiteral("ÀB")), QStringLiteral("àb"));
    EXPECT_EQ(Text::uppercased(QStringLiteral("\ufb01")), QStringLiteral("FI"));
}

TEST(Text, CodePointProperties)
{
    struct Case {
        char32_t cp;
        bool alphabetic;
        bool numeric;
    } cases[] = {
        {U'a', true, false},   {U'\u00e9', true, false}, {U'\u0301', false, false},
        {U'\u0345', true, false} /* Other_Alphabetic, no letter */,
        {U'7', false, true},   {U'\u0663', false, true} /* Arabic-Indic three */,
        {U'\u00bd', false, true} /* one half */, {U'\u2167', true, true} /* Roman eight: Nl */,
        {U'_', false, false},  {U'\u4e2d', true, false}, {U'\u4e00', true, true} /* Han one */,
    };
    // U+0345 is alphabetic without being a letter, U+2167 is both alphabetic and numeric, and
    // U+0301 is neither.
    for (const auto& c : cases) {
        EXPECT_EQ(Text::isAlphabetic(c.cp), c.alphabetic) << std::hex << uint32_t(c.cp);
        EXPECT_EQ(Text::hasNumericType(c.cp), c.numeric) << std::hex << uint32_t(c.cp);
    }
    // numericValue gives the value of a numeric code point, including fractions, and nothing for a
    // letter.
    EXPECT_EQ(Text::numericValue(U'\u0663'), 3.0);
    EXPECT_EQ(Text::numericValue(U'\u00bd'), 0.5);
    EXPECT_FALSE(Text::numericValue(U'x'));
    // A surrogate pair is read as one code point.
    EXPECT_EQ(Text::firstCodePoint(QString::fromUtf8("😀x")), U'\U0001F600');
}

TEST(Text, Comparisons)
{
    struct Case {
        const char* a;
        const char* b;
        int standard;
        int codePoint;
    } cases[] = {
        {"file2", "file10", -1, 1},
        {"apple", "Banana", -1, 1},
        {"Apple", "apple", 0, -1},
        {"a", "a", 0, 0},
        {"zebra", "Äpfel", 1, -1},
    };
    // Reduces each result to -1, 0 or 1, since only the sign is checked.
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    // The standard compare ignores case and compares digit runs by value, so "file2" comes first;
    // the code-point compare puts "2" (0x32) after "1" (0x31) and "a" (0x61) after "B" (0x42).
    for (const auto& c : cases) {
        const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
        EXPECT_EQ(sign(Text::localizedStandardCompare(a, b)), c.standard) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(Text::codePointCompare(a, b)), c.codePoint) << c.a << " vs " << c.b;
    }
    // Plain localizedCompare still tells "Apple" from "apple", unlike the standard compare.
    EXPECT_LT(Text::localizedCompare(QStringLiteral("apple"), QStringLiteral("Banana")), 0);
    EXPECT_NE(Text::localizedCompare(QStringLiteral("Apple"), QStringLiteral("apple")), 0);
    // Above the BMP code-point order differs from UTF-16 order.
    EXPECT_LT(Text::codePointCompare(QStringLiteral("\uff61"), QString::fromUtf8("😀")), 0);
}

TEST(Text, LocalizedContainment)
{
    struct Case {
        const char* text;
        const char* part;
        bool contained;
    } cases[] = {
        {"about", "ABOUT", true},
        {"Café", "cafe", true},
        {"cafe", "CAFÉ", true},
        {"naïve-guide", "ive-g", true},
        {"about", "abx", false},
        {"about", "", false},
        {"", "a", false},
        {"ab", "abc", false},
    };
    // Matching ignores case and accents in both directions; an empty part is never contained, and
    // neither is a part longer than the text.
    for (const auto& c : cases)
        EXPECT_EQ(Text::localizedStandardContains(QString::fromUtf8(c.text), QString::fromUtf8(c.part)), c.contained)
            << c.text << " / " << c.part;

    // One prepared search tried on text after text, longer and shorter ones in turn.
    const Text::StandardSearch search(QStringLiteral("cafe"));
    const struct {
        const char* text;
        bool contained;
    } texts[] = {{"Café au lait", true}, {"caf", false}, {"", false}, {"the CAFÉ", true}, {"cake", false}, {"café", true}};
    // The same search object judges each text in turn, so no answer may depend on the text before
    // it.
    for (const auto& t : texts)
        EXPECT_EQ(search.foundIn(QString::fromUtf8(t.text)), t.contained) << t.text;
}

TEST(Text, UUIDIsUpperCase)
{
    // 36 characters is the hyphenated 8-4-4-4-12 form of 32 hex digits.
    const QString id = Text::newUUID();
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    // Two calls give different ids.
    EXPECT_NE(id, Text::newUUID());
}

TEST(Text, ShortestDecimal)
{
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1, "1.0"},     {2, "2.0"},          {1.25, "1.25"}, {0.1, "0.1"},       {0.5, "0.5"},
        {1000, "1000.0"}, {-5, "-5.0"},      {1e21, "1e+21"}, {1e-7, "1e-07"},  {0.1 + 0.2, "0.30000000000000004"},
    };
    // Whole numbers keep ".0", very large and small magnitudes use exponent form with at least two
    // exponent digits, and 0.1 + 0.2 shows every digit needed to read the same double back.
    for (const auto& c : cases)
        EXPECT_EQ(Text::shortestDecimal(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(Text, NormalizedIdentifier)
{
    const QString seventy(70, u'x');
    const QString sixtyThree(63, u'y');
    struct Case {
        const char* name;
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {"words", "Customer Orders", "customer_orders"},
        {"leading blanks and trailing marks", "  2024 Sales!! ", "2024_sales"},
        {"accents kept", "Caf\u00E9 Men\u00FC", "caf\u00E9_men\u00FC"},
        {"decomposed accent stays whole", "Cafe\u0301", "cafe\u0301"},
        {"only separators", "---", ""},
        {"single word", "Orders", "orders"},
        {"run of hyphens", "order--items", "order_items"},
        {"underscores around", "_Notes_", "notes"},
        {"two spaces", "a  b", "a_b"},
        {"sharp s lower-cases as itself", "Stra\u00DFe", "stra\u00DFe"},
        {"full lower-casing of dotted I", "\u0130stanbul", "i\u0307stanbul"},
        {"Arabic-Indic digits count", "\u0661\u0662 items", "\u0661\u0662_items"},
        {"fractions and superscripts count", "\u00BD \u00B2", "\u00BD_\u00B2"},
        {"Greek letters", "\u0391\u0392 \u0393", "\u03B1\u03B2_\u03B3"},
        {"emoji is a separator", "a\U0001F600b", "a_b"},
        {"70 letters cut to 64", seventy, seventy.left(64)},
        {"trailing underscore removed before the cut", sixtyThree + " z", sixtyThree + "_"},
    };
    // Lower-cases, turns each run of characters that are neither letters nor numbers into one
    // underscore, trims underscores at both ends, then cuts to 64. For example, 63 "y" plus " z"
    // becomes 63 "y", "_" and "z" (65 characters), and the cut to 64 leaves the trailing
    // underscore.
    for (const Case& c : cases)
        EXPECT_EQ(Text::normalizedIdentifier(c.input), c.expected) << c.name;
}
