/*
 * Runs a control that is either idle or waiting for one sign-in attempt. Starting sets the waiting
 * state and launches a coroutine, which awaits the embedder's action, stores its message and
 * returns the control to idle. The whole display is set from the members in one place, so the
 * members must change before it is refreshed. A ready-made action for the main account stands at
 * the end.
 */
#include "ui/popover/CursorSignInButton.h"

#include "providers/cursor/CursorSignIn.h"
#include "providers/cursor/CursorSignInService.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/LookFollow.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui::popover {
namespace {

const QColor kSignInOrange(255, 149, 0);
// The small spinner of a caption row.
constexpr int kSpinnerSide = 12;

QPushButton* signInCaptionButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFont(kit::captionFont());
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

CursorSignInButton::CursorSignInButton(QString title, QString explanation, bool offersLink,
                                       SignIn signIn,
                                       providers::cursor::CursorSignInService& service,
                                       QWidget* parent)
    : QWidget(parent)
    , m_explanation(std::move(explanation))
    , m_offersLink(offersLink)
    , m_signIn(std::move(signIn))
    , m_service(service)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    m_button = signInCaptionButton(title, this);
    m_button->setObjectName(QStringLiteral("signIn"));
    kit::setSymbolIcon(*m_button, QStringLiteral("arrow.up.right.square"), 12);
    // Both buttons run the same path; the flag tells the action whether to copy the link.
    connect(m_button, &QPushButton::clicked, this, [this] { start(false); });
    row->addWidget(m_button);
    m_copyLink = signInCaptionButton(QStringLiteral("Copy link"), this);
    m_copyLink->setObjectName(QStringLiteral("copyLink"));
    connect(m_copyLink, &QPushButton::clicked, this, [this] { start(true); });
    row->addWidget(m_copyLink);
    m_spinner = new kit::ProgressSpinner(kSpinnerSide, this);
    row->addWidget(m_spinner);
    m_cancel = signInCaptionButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_cancel, &QPushButton::clicked, this, &CursorSignInButton::cancel);
    row->addWidget(m_cancel);
    row->addStretch(1);
    layout->addLayout(row);
    m_status = kit::textLabel(QString(), kit::caption2Font(), system::SymbolTint::Secondary, this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    m_result = kit::textLabel(QString(), kit::caption2Font(), kSignInOrange, this);
    m_result->setObjectName(QStringLiteral("result"));
    m_result->setWordWrap(true);
    layout->addWidget(m_result);
    // Must come last, as it touches the widgets created above; it also hides those that belong to
    // waiting.
    showState();
}

void CursorSignInButton::start(bool copyLink)
{
    if (m_isWaiting) {
        return;
    }
    m_isWaiting = true;
    m_copiedLink = copyLink;
    // Drops the message of the previous attempt, which would otherwise stand beside the waiting
    // text.
    m_resultText.reset();
    // The waiting state has to be complete before run(): a QCoro task starts at once and may
    // finish inside the call, and setting the state afterwards would leave the control waiting
    // forever.
    showState();
    run(copyLink); // runs on by itself
}

QCoro::Task<> CursorSignInButton::run(bool copyLink)
{
    QPointer<CursorSignInButton> self(this);
    // A copy in the coroutine's own frame, because the member dies with the control, which may be
    // deleted while the action is suspended.
    const SignIn signIn = m_signIn;
    const std::optional<QString> message = co_await signIn(copyLink);
    // The pane may have moved on (a successful sign-in shows the cards) and dropped us.
    if (!self) {
        co_return;
    }
    // Empty after success and after a cancel, so the result line stays hidden in both cases.
    m_resultText = message;
    m_isWaiting = false;
    showState();
}

void CursorSignInButton::cancel()
{
    // The state is left alone here. The control keeps waiting until the action returns and run()
    // resumes, so no second attempt can start in between.
    m_service.cancel();
}

void CursorSignInButton::showState()
{
    m_button->setEnabled(!m_isWaiting);
    m_copyLink->setVisible(m_offersLink && !m_isWaiting);
    m_spinner->setVisible(m_isWaiting);
    m_cancel->setVisible(m_isWaiting);
    if (m_isWaiting) {
        m_status->setText(m_copiedLink ? QString(kCopiedText) : QString(kWaitingText));
    } else {
        m_status->setText(m_explanation);
    }
    // The text is cleared along with hiding the label, so no old message remains in it.
    m_result->setText(m_resultText.value_or(QString()));
    m_result->setVisible(m_resultText.has_value());
}

QCoro::Task<std::optional<QString>>
runOwnCursorSignIn(providers::cursor::CursorSignInService& service,
                   std::function<QCoro::Task<>()> then)
{
    using providers::cursor::CursorSignInError;
    const std::optional<CursorSignInError> error = co_await service.signInOwnSession();
    if (!error) {
        // An empty std::function throws when called, so `then` may be left out. It is awaited,
        // which keeps the caller waiting until the follow-up work is done.
        if (then) {
            co_await then();
        }
        co_return std::nullopt;
    }
    // The user's own cancel is no failure and so produces no message.
    if (*error == CursorSignInError::cancelled) {
        co_return std::nullopt;
    }
    co_return providers::cursor::cursorSignInErrorText(*error);
}

} // namespace quillmere::ui::popover
