#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QWidget;

namespace quillmere::providers::cursor {
class CursorSignInService;
}

namespace quillmere::ui::popover {

// Starts our own browser sign-in to Cursor through an action the embedder hands in, one at a
// time: says what to do while it waits, offers to copy the link instead, lets the user cancel
// and shows the message of a failed attempt. Main thread; `service` (the one Cancel stops)
// must outlive the control.
class CursorSignInButton : public QWidget {
    Q_OBJECT

public:
    // Takes the copy-link flag; returns nothing when signed in or cancelled, else the message.
    using SignIn = std::function<QCoro::Task<std::optional<QString>>(bool copyLink)>;

    CursorSignInButton(QString title, QString explanation, bool offersLink, SignIn signIn,
                       providers::cursor::CursorSignInService& service, QWidget* parent = nullptr);

    bool isWaiting() const { return m_isWaiting; }
    const std::optional<QString>& resultText() const { return m_resultText; }
    // Starts a sign-in; nothing while one from this control runs.
    void start(bool copyLink);
    void cancel();

    // The button where Cursor's own sign-in is encrypted and ours must stand in for it.
    static constexpr QLatin1StringView kSignInTitle{"Sign in to Cursor"};
    static constexpr QLatin1StringView kEncryptedExplanation{
        "Cursor now keeps its sign-in encrypted, so Quillmere can't reuse it. Sign in once in "
        "your browser and Quillmere keeps its own Cursor session from then on."};
    static constexpr QLatin1StringView kWaitingText{
        "Finish signing in in your browser. This updates by itself."};
    static constexpr QLatin1StringView kCopiedText{
        "Link copied. Open it in a private window or another browser and sign in there. This "
        "updates by itself."};

private:
    QCoro::Task<> run(bool copyLink);
    void showState();

    const QString m_explanation;
    const bool m_offersLink;
    const SignIn m_signIn;
    providers::cursor::CursorSignInService& m_service; // the program's, outlives the control
    bool m_isWaiting = false;
    bool m_copiedLink = false;
    std::optional<QString> m_resultText;
    QPushButton* m_button = nullptr;
    QPushButton* m_copyLink = nullptr;
    QWidget* m_spinner = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_result = nullptr;
};

// A sign-in action for embedders that sign the main account in and then do something of their
// own: `then` runs only after a successful sign-in. nullopt when signed in or cancelled.
QCoro::Task<std::optional<QString>>
runOwnCursorSignIn(providers::cursor::CursorSignInService& service,
                   std::function<QCoro::Task<>()> then);

} // namespace quillmere::ui::popover
