#pragma once

#include "ui/kit/CardPanel.h"

#include <QString>

#include <functional>

class QAbstractButton;
class QPushButton;

namespace quillmere::base {
class Clock;
}

namespace quillmere::ui::popover {

// A small card telling the user a tool needs them to sign in again: a symbol, a title and an
// explanation, one button that starts the sign-in, and, when the caller gives one, a link that
// copies a report for a coding agent ("Copied. ..." for 4 seconds after each press). Knows
// nothing of any provider. Main thread; `clock` outlives the card.
class SignInCard : public kit::CardPanel {
    Q_OBJECT

public:
    struct Content {
        QString title;
        QString text;
        QString symbol;
        QString buttonTitle;
        std::function<void()> signIn;
        std::function<void()> copyAgentReport; // empty: no report link
    };

    SignInCard(Content content, base::Clock& clock, QWidget* parent = nullptr);

    bool reportCopied() const { return m_reportCopied; }
    // The report link, as wide as the card with its text wrapping at the trailing edge; null
    // without a report action.
    QAbstractButton* reportLink() const { return m_reportLink; }
    QPushButton* signInButton() const { return m_signIn; }
    // Copies the report and shows the confirmation until 4 seconds after the earliest press
    // whose wait is still running.
    void copyReport();

protected:
    void changeEvent(QEvent* event) override;

private:
    void setReportCopied(bool copied);
    void restyle();

    const Content m_content;
    base::Clock& m_clock;
    bool m_reportCopied = false;
    QPushButton* m_signIn = nullptr;
    QAbstractButton* m_reportLink = nullptr;
};

} // namespace quillmere::ui::popover
