/*
 * Builds a card that asks the user to sign in, with a button and, when a report callback is given,
 * a link that copies a report. The constructor lays everything out once; after that only the
 * outline and the link change, both through restyle(). A click on the link runs the callback,
 * switches the link to its confirmation and starts a timed wait on the clock that switches it
 * back. The flag m_reportCopied decides which of the two texts and colours restyle() applies.
 */
#include "ui/popover/SignInCard.h"

#include "base/Clock.h"
#include "base/Detached.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QSizePolicy>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ui::popover {

namespace {

// How long the link shows its confirmation before the wait in copyReport() restores it.
constexpr double kReportConfirmationSeconds = 4.0;
const QColor kSignInCardOrange(255, 149, 0);
// Used for both measuring and painting. If the two differed, the text could wrap into more lines
// than the height allows for.
constexpr int kReportTextFlags = Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap;

// A plain button as wide as its row, its text wrapping onto as many lines as it needs, each set
// at the trailing edge, in the colour it is given.
class ReportLink : public QAbstractButton {
public:
    explicit ReportLink(QWidget* parent)
        : QAbstractButton(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Marks the height as depending on the width; hasHeightForWidth() and heightForWidth()
        // below supply the answer to the layout.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setColor(const QColor& color)
    {
        m_color = color;
        // The base class knows nothing of this colour, so the repaint has to be requested here.
        update();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The rectangle is as tall as a widget can be, so only the width limits the text and the
        // result is the height it really needs. A width of zero or less is measured as 1.
        return fontMetrics()
            .boundingRect(QRect(0, 0, std::max(width, 1), QWIDGETSIZE_MAX), kReportTextFlags,
                          text())
            .height();
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics = fontMetrics();
        // Asks for room for the whole text on one line. The Preferred policy lets the layout go
        // below that, down to minimumSizeHint(), and the text then wraps.
        return {metrics.horizontalAdvance(text()) + 1, metrics.height()};
    }
    // As narrow as its longest word: the text wraps rather than widen the card.
    QSize minimumSizeHint() const override
    {
        const QFontMetrics metrics = fontMetrics();
        int widest = 0;
        // Words measuring 30, 52 and 41 pixels give a minimum width of 53. An empty text gives 0.
        for (const QString& word : text().split(u' ', Qt::SkipEmptyParts)) {
            widest = std::max(widest, metrics.horizontalAdvance(word) + 1);
        }
        return {widest, metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(m_color);
        painter.drawText(rect(), kReportTextFlags, text());
    }

private:
    // Invalid until setColor() is called, which restyle() does at the end of the card's
    // constructor.
    QColor m_color;
};

} // namespace

SignInCard::SignInCard(Content content, base::Clock& clock, QWidget* parent)
    : kit::CardPanel(QString(), parent)
    , m_content(std::move(content))
    , m_clock(clock)
{
    setObjectName(QStringLiteral("signInCard"));
    layout()->setContentsMargins(11, 9, 11, 9);
    const QPalette& pal = palette();
    QVBoxLayout* column = contentLayout();
    column->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(9);
    auto* symbol = new system::SymbolView(m_content.symbol, 15, system::SymbolTint::Primary);
    symbol->setObjectName(QStringLiteral("signInSymbol"));
    symbol->setColor(kSignInCardOrange);
    // The 15-point symbol sits centred in an 18-point square, level with the title's first line.
    QWidget* symbolFrame = kit::centredInSlot(symbol, 18, this);
    symbolFrame->setFixedHeight(18);
    top->addWidget(symbolFrame, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = kit::textLabel(m_content.title, kit::captionFont(QFont::DemiBold),
                                   pal.color(QPalette::WindowText), this);
    title->setObjectName(QStringLiteral("signInTitle"));
    title->setWordWrap(true);
    QLabel* text =
        kit::textLabel(m_content.text, kit::caption2Font(), kit::secondaryText(pal), this);
    text->setObjectName(QStringLiteral("signInText"));
    text->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(text);
    // The stretch gives the texts all the width the symbol leaves, which is the width their word
    // wrap works with.
    top->addLayout(texts, 1);
    top->addSpacing(4);
    column->addLayout(top);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    auto* signIn =
        new system::SymbolButton(QStringLiteral("terminal"), 12, system::SymbolTint::Primary, this);
    signIn->setText(m_content.buttonTitle);
    signIn->setFlat(false); // a bordered button, not a bare symbol and text
    signIn->setObjectName(QStringLiteral("openClaudeCodeSignIn"));
    signIn->setFont(kit::captionFont(QFont::Medium));
    m_signIn = signIn;
    // The callback may be empty, in which case a click does nothing.
    connect(m_signIn, &QPushButton::clicked, this, [this] {
        if (m_content.signIn) {
            m_content.signIn();
        }
    });
    buttonRow->addWidget(m_signIn);
    column->addLayout(buttonRow);

    // Without the callback no link is made, and restyle() stops after the outline.
    if (m_content.copyAgentReport) {
        m_reportLink = new ReportLink(this);
        m_reportLink->setObjectName(QStringLiteral("copyAgentReport"));
        m_reportLink->setFont(kit::caption2Font());
        m_reportLink->setCursor(Qt::PointingHandCursor);
        m_reportLink->setToolTip(QStringLiteral("Copies the diagnostics with steps for Claude Code "
                                                "or Codex to find and fix the problem with you."));
        connect(m_reportLink, &QAbstractButton::clicked, this, [this] { copyReport(); });
        column->addWidget(m_reportLink);
    }
    // Has to come after the link is created, since this is what gives it its first text and
    // colour.
    restyle();
}

void SignInCard::copyReport()
{
    if (m_content.copyAgentReport) {
        m_content.copyAgentReport();
    }
    // The confirmation appears as soon as the callback returns; no result is asked of it.
    setReportCopied(true);
    // Each press waits on its own; no earlier wait is cut short.
    QPointer<SignInCard> self(this);
    // Captured as a pointer of its own because the card may be destroyed during the wait, when
    // m_clock could no longer be reached through it. The clock must outlive the wait.
    base::Clock* clock = &m_clock;
    base::startDetached([self, clock]() -> QCoro::Task<> {
        const bool waited = co_await clock->sleep(kReportConfirmationSeconds);
        // The link is restored only if the card still exists and the sleep reported true. After
        // presses at 0 and 3 seconds, the first wait restores the link at 4 seconds and the second
        // sets the same state again at 7.
        if (self && waited) {
            self->setReportCopied(false);
        }
    });
}

void SignInCard::changeEvent(QEvent* event)
{
    kit::CardPanel::changeEvent(event);
    // The outline and link colours are computed from the palette and then stored, so a switch
    // between light and dark needs them worked out again.
    if (event->type() == QEvent::PaletteChange) {
        restyle();
    }
}

void SignInCard::setReportCopied(bool copied)
{
    m_reportCopied = copied;
    restyle();
}

// Derives everything from the palette and m_reportCopied, so it can be called repeatedly and in
// any state.
void SignInCard::restyle()
{
    // The cards' own surface, outlined in the text colour so that it follows light and dark.
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.08f);
    setOutline(outline);
    if (!m_reportLink) {
        return;
    }
    m_reportLink->setText(m_reportCopied
                              ? QStringLiteral("Copied. Paste it into Claude Code or Codex.")
                              : QStringLiteral("Still stuck? Copy a report for your agent"));
    // The cast holds because the constructor assigns nothing but a ReportLink to m_reportLink;
    // another kind of button there would break it.
    static_cast<ReportLink*>(m_reportLink)
        ->setColor(m_reportCopied ? kit::secondaryText(palette())
                                  : palette().color(QPalette::Highlight));
}

} // namespace quillmere::ui::popover
