#pragma once

#include "state/PreservationChoice.h"

#include <QString>
#include <QWidget>

class AppState;
class QLabel;
class QPushButton;

// The question asked when the model proposed replacing the whole page:
// apply the replacement, retry preserving the page, or cancel. Each button
// hands the choice to the state, which clears the pending choice; the
// presenter closes the sheet then, never the sheet itself.
class PreservationQuestionSheet : public QWidget {
    Q_OBJECT
public:
    // The headline, also the sheet window's title.
    static QString title();
    // The verb as the question needs it: the stored "editing" and
    // "adding to" in their base form, anything else as it stands.
    static QString baseVerb(const QString& verb);
    // Rich text: the verb escaped, only the fixed words in bold.
    static QString questionHtml(const QString& verb);
    static const QString& noteText();

    PreservationQuestionSheet(AppState& state, PreservationChoice choice, QWidget* parent = nullptr);

    QLabel* questionLabel() const { return m_question; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* retryButton() const { return m_retry; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QLabel* m_question;
    QPushButton* m_apply;
    QPushButton* m_retry;
    QPushButton* m_cancel;
};
