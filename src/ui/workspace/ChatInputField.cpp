/*
 * Implements the chat's input field: a plain text edit whose fixed height follows how many wrapped
 * lines its text takes, capped at maximumLines. fitHeight counts visual lines through the
 * document's block layouts, turns the capped count into pixels with heightForLines, and shows the
 * vertical scroll bar only past the cap. It runs on every text change, resize, font change and
 * style change. keyPressEvent turns Return into the submitted signal and Shift+Return into a
 * newline.
 */
#include "ui/workspace/ChatInputField.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// The style sheet uses palette() roles, so the border, the focus colour and the disabled text all
// follow the widget's palette.
const char* fieldStyle = R"(
ChatInputField {
    border: 1px solid palette(mid);
    border-radius: 6px;
    background: palette(base);
    padding: 1px 3px;
}
ChatInputField:focus { border-color: palette(highlight); }
ChatInputField:disabled { color: palette(mid); }
)";

}  // namespace

ChatInputField::ChatInputField(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("chatInput"));
    setStyleSheet(QString::fromLatin1(fieldStyle));
    // Tab moves focus out of the field instead of inserting a tab character.
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The fixed vertical policy leaves the height to fitHeight rather than to the layout.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(3);
    connect(this, &QPlainTextEdit::textChanged, this, &ChatInputField::fitHeight);
    // Called once here so an empty field starts one line high before any text arrives.
    fitHeight();
}

int ChatInputField::heightForLines(int lines) const
{
    const QMargins content = contentsMargins();
    const QMargins viewport = viewportMargins();
    // Example: 3 lines at a spacing of 17 with the 3-pixel document margin give 51 + 6 = 57,
    // before the frame and viewport margins are added.
    const qreal text = lines * fontMetrics().lineSpacing() + 2 * document()->documentMargin();
    return int(std::ceil(text)) + content.top() + content.bottom() + viewport.top() + viewport.bottom();
}

int ChatInputField::visualLineCount() const
{
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    return std::max(1, lines);
}

QSize ChatInputField::sizeHint() const
{
    // The preferred height is the same capped height that fitHeight fixes.
    return {QPlainTextEdit::sizeHint().width(), heightForLines(std::min(visualLineCount(), maximumLines))};
}

QSize ChatInputField::minimumSizeHint() const { return {40, heightForLines(1)}; }

void ChatInputField::fitHeight()
{
    const int lines = visualLineCount();
    // Example: five visual lines set the height for three, and the other two are reached by
    // scrolling.
    setFixedHeight(heightForLines(std::min(lines, maximumLines)));
    // Past the last line it grows to, the text scrolls.
    setVerticalScrollBarPolicy(lines > maximumLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Once the text fits again, the scroll offset is reset so no line stays scrolled out of the
    // fixed-height field.
    if (lines <= maximumLines)
        verticalScrollBar()->setValue(0);
}

void ChatInputField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The newline goes through insertPlainText, so textChanged fires and the field grows.
        if (event->modifiers() & Qt::ShiftModifier) {
            insertPlainText(QStringLiteral("\n"));
        } else {
            // Plain Return never reaches QPlainTextEdit: the text stays in the field, and the
            // signal's receivers decide what happens to it.
            emit submitted();
        }
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ChatInputField::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    // A new width wraps the text anew.
    fitHeight();
}

void ChatInputField::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    // A new font or style changes the line spacing or margins, so the height is worked out again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitHeight();
}
