/*
 * Decides when the design form hands its DesignSystem to onChange. The input methods write the
 * record or the accent colour at once and then ask for a settle. requestSettle calls the widget's
 * hook only once until settle clears the pending flag. settle compares the seven pickers and the
 * accent colour with the last settled snapshot and reports once per difference, turning a picked
 * colour into hex text. m_lastSentAccent is updated on every report, which lets
 * accentEditingFinished skip text that was already sent.
 */
#include "ui/tabs/DesignChangeEngine.h"

#include "ui/common/ColorHex.h"

const QStringList& DesignChangeEngine::accentPresets()
{
    static const QStringList presets = {QStringLiteral("#5b5cf0"), QStringLiteral("#0f7449"),
                                        QStringLiteral("#b45309"), QStringLiteral("#be3455"),
                                        QStringLiteral("#0e7490"), QStringLiteral("#6d28d9")};
    return presets;
}

DesignChangeEngine::DesignChangeEngine(DesignSystem& design, OnChange onChange)
    : m_design(design), m_onChange(std::move(onChange)),
      m_accentColor(ColorHex::colorFromHex(QStringLiteral("#5b5cf0"))), m_settledAccentColor(m_accentColor),
      m_settledPickers(pickersOf(design)), m_lastSentAccent(design.accent)
{
}

DesignChangeEngine::Pickers DesignChangeEngine::pickersOf(const DesignSystem& design)
{
    return {design.material, design.appearance,           design.corners,
            design.density,  design.font,                 design.primaryButton.corners,
            design.secondaryButton.corners};
}

void DesignChangeEngine::pickAccent(DesignColor color)
{
    m_accentColor = color;
    requestSettle();
}

void DesignChangeEngine::tapSwatch(const QString& preset)
{
    m_accentColor = ColorHex::colorFromHex(preset);
    // A swatch writes the preset text directly and reports at once, ahead of any settle.
    m_design.accent = preset;
    report();
    requestSettle();
}

void DesignChangeEngine::shown()
{
    m_accentColor = ColorHex::colorFromHex(m_design.accent);
    requestSettle();
}

void DesignChangeEngine::resetToDefaults()
{
    // The settled picker snapshot is left as it was, so the next settle reports each picker whose
    // default differs from the replaced value.
    m_design = DesignSystem();
    m_accentColor = ColorHex::colorFromHex(m_design.accent);
    report();
    requestSettle();
}

void DesignChangeEngine::rowCommitted() { report(); }

void DesignChangeEngine::accentTyped(const QString& text)
{
    m_design.accent = text;
    // The well shows a whole typed colour at once. Taken as settled: the text
    // stays as typed and goes out with the next report.
    if (ColorHex::isWholeColor(text)) {
        m_accentColor = ColorHex::colorFromHex(text);
        // Marking the colour settled keeps settle from overwriting the typed text with
        // hexFromColor's form of it.
        m_settledAccentColor = m_accentColor;
    }
}

void DesignChangeEngine::accentEditingFinished()
{
    // No report when the text is what the last report carried, for example when focus leaves
    // without an edit.
    if (m_design.accent != m_lastSentAccent)
        report();
}

void DesignChangeEngine::fieldsWritten() { requestSettle(); }

void DesignChangeEngine::settle()
{
    // The flag is cleared first, so a settle requested while this one runs, for instance from
    // onChange, is queued again instead of being swallowed.
    m_settlePending = false;
    const Pickers now = pickersOf(m_design);
    Pickers& was = m_settledPickers;
    // One report per watched field that changed, as each has its own watcher.
    const bool changed[] = {now.material != was.material,
                            now.appearance != was.appearance,
                            now.corners != was.corners,
                            now.density != was.density,
                            now.font != was.font,
                            now.primaryCorners != was.primaryCorners,
                            now.secondaryCorners != was.secondaryCorners};
    // The snapshot is updated before any report, so a settle that starts inside onChange compares
    // against the new values.
    was = now;
    for (const bool fieldChanged : changed)
        if (fieldChanged)
            report();
    if (m_accentColor != m_settledAccentColor) {
        m_settledAccentColor = m_accentColor;
        m_design.accent = ColorHex::hexFromColor(m_accentColor);
        report();
    }
}

void DesignChangeEngine::report()
{
    m_lastSentAccent = m_design.accent;
    if (m_onChange)
        m_onChange(m_design);
}

void DesignChangeEngine::requestSettle()
{
    // Many writes within one event collapse into a single call of the hook.
    if (m_settlePending)
        return;
    m_settlePending = true;
    if (m_settleRequest)
        m_settleRequest();
}
