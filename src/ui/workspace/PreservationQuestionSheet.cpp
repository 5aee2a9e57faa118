/*
 * Builds the sheet asking how to continue after the model proposed replacing the whole page. It
 * has a headline with a symbol, a rich-text question, three full-width choice buttons and a
 * closing note. The buttons use `LeadingButton`, which paints its symbol and text from the leading
 * edge. Each button hands the `PreservationChoice` captured at construction to `AppState`. The
 * sheet holds no state beyond its widget pointers. The static helpers supply the headline, the
 * verb form and the question text, so they can be used without building a sheet.
 */
#include "ui/workspace/PreservationQuestionSheet.h"

#include "state/AppState.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/TabStyle.h"
#include "ui/workspace/SheetContent.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Pixel size of the headline's symbol, passed to `SymbolIcon::apply`.
constexpr int titleSymbolSize = 18;

// A full-width button whose symbol and title start at its leading edge
// instead of sitting in the middle.
class LeadingButton : public QPushButton {
public:
    // `padding` insets the content on each side; `gap` separates the symbol from the title.
    static constexpr int padding = 10;
    static constexpr int gap = 8;

    using QPushButton::QPushButton;

    // The padding is added on both sides because `paintEvent` insets the content by it, and the
    // height is at least 30: a base hint of 120×24 becomes 140×30.
    QSize sizeHint() const override
    {
        const QSize hint = QPushButton::sizeHint();
        return {hint.width() + 2 * padding, std::max(hint.height(), 30)};
    }

protected:
    // The style draws only the bevel; the icon and text are placed by hand, so the style's centred
    // label is never drawn.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        painter.drawControl(QStyle::CE_PushButtonBevel, option);
        QRect content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        content.adjust(padding, 0, -padding, 0);
        // A pressed button moves its contents by the style's own shift metrics, like a standard
        // push button.
        if (isDown())
            content.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                              style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
        int textStart = content.left();
        if (!icon().isNull()) {
            const QSize size = iconSize();
            // The icon is centred vertically, one pixel lower. Its rect is computed left-to-right,
            // and `visualRect` mirrors it in a right-to-left layout so it stays at the leading
            // edge.
            const QRect iconRect(content.left(), content.center().y() - size.height() / 2 + 1, size.width(), size.height());
            icon().paint(&painter, QStyle::visualRect(layoutDirection(), rect(), iconRect), Qt::AlignCenter,
                         isEnabled() ? QIcon::Normal : QIcon::Disabled);
            // The text starts after the icon and the gap; with a 16-pixel icon it starts 24 pixels
            // after the content's left.
            textStart += size.width() + gap;
        }
        QRect textRect = content;
        textRect.setLeft(textStart);
        // The text rect is mirrored the same way, and passing `isEnabled()` lets the style grey
        // the text of a disabled button.
        painter.drawItemText(QStyle::visualRect(layoutDirection(), rect(), textRect),
                             Qt::AlignLeading | Qt::AlignVCenter, palette(), isEnabled(),
                             text(), QPalette::ButtonText);
    }
};

// With `autoDefault` off, a focused button does not become a dialog's default. The expanding width
// with fixed height gives three equally wide rows.
QPushButton* choiceButton(const QString& title, const QString& symbol, const QString& objectName, const QColor& tint = {})
{
    auto* button = new LeadingButton(title);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    SymbolIcon::apply(button, symbol, tint);
    return button;
}

}  // namespace

// Only these two exact strings are mapped, case-sensitively: "editing" becomes "edit", giving "You
// asked to edit the page", while "Editing" stays as it is.
QString PreservationQuestionSheet::baseVerb(const QString& verb)
{
    if (verb == QLatin1String("editing"))
        return QStringLiteral("edit");
    if (verb == QLatin1String("adding to"))
        return QStringLiteral("add to");
    return verb;
}

QString PreservationQuestionSheet::questionHtml(const QString& verb)
{
    // Escaping makes any markup characters in the verb show as text, so "a<b" appears literally
    // rather than opening a tag.
    return QStringLiteral("You asked to ") + baseVerb(verb).toHtmlEscaped() +
           QStringLiteral(" the page, but the model proposed <b>replacing the whole page</b> with a new design "
                          "instead. How should it continue?");
}

QString PreservationQuestionSheet::title() { return QStringLiteral("The model has a question"); }

const QString& PreservationQuestionSheet::noteText()
{
    // The string is built once on first call, so the returned reference stays valid for the
    // program's life.
    static const QString text = QStringLiteral(
        "The replacement has already passed the corvanelle validation gate \u2014 applying it is safe, and General "
        "mode always allows full redesigns.");
    return text;
}

PreservationQuestionSheet::PreservationQuestionSheet(AppState& state, PreservationChoice choice, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("titleSymbol"));
    SymbolIcon::apply(symbol, QStringLiteral("questionmark.diamond"), titleSymbolSize);
    titleRow->addWidget(symbol);
    titleRow->addWidget(SheetContent::headline(title(), QStringLiteral("sheetHeadline")));
    titleRow->addStretch(1);
    layout->addLayout(titleRow);

    m_question = new QLabel(questionHtml(choice.verb));
    m_question->setObjectName(QStringLiteral("question"));
    // Rich text for the bold words only; the verb inside is escaped and no
    // link in it could ever be followed.
    m_question->setTextFormat(Qt::RichText);
    // With no text interaction, clicks on the label neither select its text nor activate anything
    // in it.
    m_question->setTextInteractionFlags(Qt::NoTextInteraction);
    m_question->setOpenExternalLinks(false);
    m_question->setWordWrap(true);
    TabStyle::apply(m_question, TabStyle::Kind::callout);
    layout->addWidget(m_question);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(10);
    // The apply symbol is tinted with the palette's highlighted-text colour as read at
    // construction.
    m_apply = choiceButton(QStringLiteral("Apply the replacement (intentional redesign)"), QStringLiteral("wand.and.stars"),
                           QStringLiteral("applyButton"), palette().color(QPalette::HighlightedText));
    TabStyle::makeProminent(m_apply);
    m_retry = choiceButton(QStringLiteral("Retry, preserving my current page"), QStringLiteral("arrow.counterclockwise"),
                           QStringLiteral("retryButton"));
    m_cancel = choiceButton(QStringLiteral("Cancel \u2014 keep my page as it is"), QStringLiteral("xmark.circle"),
                            QStringLiteral("cancelButton"), SheetContent::red(palette()));
    SheetContent::makeDestructive(m_cancel);
    // The buttons are stacked top to bottom: apply, retry, cancel.
    for (QPushButton* button : {m_apply, m_retry, m_cancel})
        buttons->addWidget(button);
    layout->addLayout(buttons);

    layout->addWidget(SheetContent::note(noteText(), QStringLiteral("sheetNote")));

    // The handlers capture the state pointer and a copy of the choice. They use `this` as their
    // context, so they stop firing once the sheet is destroyed.
    AppState* target = &state;
    connect(m_apply, &QPushButton::clicked, this, [target, choice] { target->applyPreservationChoice(choice); });
    // Fire and forget: the retry reports its own outcome.
    connect(m_retry, &QPushButton::clicked, this, [target, choice] { (void)target->retryWithPreservation(choice); });
    connect(m_cancel, &QPushButton::clicked, this, [target] { target->cancelPreservationChoice(); });
}
