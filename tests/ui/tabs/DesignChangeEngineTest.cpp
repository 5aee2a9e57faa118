#include "ui/common/ColorHex.h"
#include "ui/tabs/DesignChangeEngine.h"

#include <gtest/gtest.h>

namespace {

// The host's side of the form: what onChange received, in order.
struct RecordingHost {
    DesignSystem design;
    QList<DesignSystem> calls;
    DesignChangeEngine engine{design, [this](const DesignSystem& record) { calls.append(record); }};

    QStringList accents() const
    {
        QStringList out;
        for (const DesignSystem& call : calls)
            out << call.accent;
        return out;
    }
};

DesignSystem withAccent(const char* accent)
{
    DesignSystem design;
    design.accent = QString::fromUtf8(accent);
    return design;
}

}  // namespace

TEST(DesignChangeEngineTest, OpeningRewritesAnAccentThatIsNotTheWellsText)
{
    struct Case {
        const char* accent;
        QStringList reported;
    };
    const Case cases[] = {
        {"#ff8800", {QStringLiteral("#FF8800")}},
        {"#5b5cf0", {}},
        {"#5B5CF0", {}},
        {"", {QStringLiteral("#000000")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accent);
        RecordingHost host;
        host.design = withAccent(c.accent);
        host.engine.shown();
        EXPECT_TRUE(host.calls.isEmpty());  // nothing in the middle of the action
        host.engine.settle();
        EXPECT_EQ(host.accents(), c.reported);
        // Settling again reports nothing more.
        host.engine.settle();
        EXPECT_EQ(host.accents(), c.reported);
    }
}

TEST(DesignChangeEngineTest, SwatchAndResetSequences)
{
    {
        RecordingHost host;
        host.engine.shown();
        host.engine.settle();
        host.engine.tapSwatch(QStringLiteral("#be3455"));
        host.engine.settle();
        EXPECT_EQ(host.accents(), QStringList({QStringLiteral("#be3455"), QStringLiteral("#BE3455")}));
    }
    {
        RecordingHost host;
        host.design = withAccent("#0F7449");
        host.design.material = DesignSystem::Material::liquid;
        host.engine.shown();
        host.engine.settle();
        host.calls.clear();
        host.engine.resetToDefaults();
        host.engine.settle();
        DesignSystem upper;
        upper.accent = QStringLiteral("#5B5CF0");
        EXPECT_EQ(host.calls, QList<DesignSystem>({DesignSystem(), DesignSystem(), upper}));
    }
    {
        // The well already shows the default accent and the pickers hold theirs.
        RecordingHost host;
        host.design.headerText = QStringLiteral("#222222");
        host.engine.shown();
        host.engine.settle();
        host.engine.resetToDefaults();
        host.engine.settle();
        EXPECT_EQ(host.calls, QList<DesignSystem>({DesignSystem()}));
        EXPECT_EQ(host.design.accent, QStringLiteral("#5b5cf0"));
    }
}

TEST(DesignChangeEngineTest, PickersReportEachChangedFieldOnceWhateverChangedIt)
{
    RecordingHost host;
    host.engine.shown();
    host.engine.settle();

    // Written by a picker.
    host.design.secondaryButton.corners = ButtonDesign::Corners::pill;
    host.engine.fieldsWritten();
    host.engine.settle();
    ASSERT_EQ(host.calls.size(), 1);
    EXPECT_EQ(host.calls[0].secondaryButton.corners, ButtonDesign::Corners::pill);

    // The option already selected.
    host.engine.fieldsWritten();
    host.engine.settle();
    EXPECT_EQ(host.calls.size(), 1);

    // The host replaced the record: the material watcher reports, the accent
    // of the new record stands and the well does not follow it.
    DesignSystem replaced = withAccent("#abcdef");
    replaced.material = DesignSystem::Material::relief;
    replaced.secondaryButton.corners = ButtonDesign::Corners::pill;
    host.design = replaced;
    host.engine.fieldsWritten();
    host.engine.settle();
    ASSERT_EQ(host.calls.size(), 2);
    EXPECT_EQ(host.calls[1], replaced);
    EXPECT_EQ(host.engine.accentColor(), ColorHex::colorFromHex(QStringLiteral("#5b5cf0")));
}

TEST(DesignChangeEngineTest, ATypedAccentIsReportedWhenEditingEnds)
{
    RecordingHost host;
    host.engine.shown();
    host.engine.settle();
    for (const char* typed : {"#", "#1", "#11", "#112", "#1122", "#11223", "#112233"})
        host.engine.accentTyped(QString::fromUtf8(typed));
    EXPECT_TRUE(host.calls.isEmpty());
    host.engine.accentEditingFinished();
    EXPECT_EQ(host.accents(), QStringList({QStringLiteral("#112233")}));
    // Leaving the field again with the same text sends nothing; the well
    // shows the typed colour, and settling does not report it once more.
    host.engine.accentEditingFinished();
    host.engine.settle();
    EXPECT_EQ(host.calls.size(), 1);
    EXPECT_EQ(host.engine.accentColor(), ColorHex::colorFromHex(QStringLiteral("#112233")));
    EXPECT_EQ(host.engine.design().accent, QStringLiteral("#112233"));
}
