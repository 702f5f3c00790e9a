/*
 * Two settings fields that edit values held in Preferences: an optional account slug, and a
 * monthly credit budget with its renewal day. Each constructor builds the widgets, fills them from
 * the stored value, connects the signals and then calls refresh(), which works out what is shown
 * and enabled from the current input and the remembered saved value. Typing only refreshes;
 * storing happens in save() or clear(). Those write the preference, update the remembered copy,
 * refresh and lastly run the owner's callback, if one was given. The remembered copy must change
 * together with the preference, since the Save button compares against it.
 */
#include "ui/settings/providers/KeyProviderFields.h"

#include "base/Preferences.h"
#include "system/Symbols.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/providers/ProviderPaneParts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui::settings {

namespace {

namespace Parts = ProviderPaneParts;

const QString kFireworksSlugKey = QStringLiteral("QM.fireworks.accountSlug");

// A slug that is blank after trimming counts as not stored, so it does not keep the environment's
// slug from being used. A usable one is returned as stored, untrimmed.
std::optional<QString> storedFireworksSlug(const base::Preferences& preferences)
{
    const std::optional<QString> stored = preferences.string(kFireworksSlugKey);
    return stored && !stored->trimmed().isEmpty() ? stored : std::nullopt;
}

} // namespace

FireworksAccountField::FireworksAccountField(base::Preferences& preferences,
                                             std::function<void()> onChange, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_onChange(std::move(onChange))
{
    QVBoxLayout* column = Parts::column(*this, 6);
    m_environmentRow = new QWidget(this);
    QHBoxLayout* environment = Parts::row(*m_environmentRow, 4);
    environment->addWidget(new system::SymbolView(QStringLiteral("terminal"), 10,
                                                  system::SymbolTint::Secondary, m_environmentRow),
                           0, Qt::AlignVCenter);
    m_environment = Parts::caption(QString(), true, m_environmentRow);
    environment->addWidget(m_environment, 1);
    column->addWidget(m_environmentRow);

    m_entryBlock = new QWidget(this);
    QVBoxLayout* block = Parts::column(*m_entryBlock, 6);
    block->addWidget(Parts::caption(
        QStringLiteral("Account: detected from your key. Fill this in only if your key can reach "
                       "more than one account, or if the card says it cannot tell which."),
        true, m_entryBlock));
    auto* row = new QWidget(m_entryBlock);
    QHBoxLayout* rowLayout = Parts::row(*row, 6);
    m_slug = Parts::entry(QStringLiteral("Account slug (optional)"), true, false, row);
    m_save = Parts::button(QStringLiteral("Save"), row);
    m_clear = Parts::button(QStringLiteral("Clear"), row);
    rowLayout->addWidget(m_slug, 1);
    rowLayout->addWidget(m_save);
    rowLayout->addWidget(m_clear);
    block->addWidget(row);
    m_invalid = Parts::coloredCaption(
        QStringLiteral("An account slug is letters, digits, dots, dashes and underscores only."),
        Parts::red(), m_entryBlock);
    block->addWidget(m_invalid);
    column->addWidget(m_entryBlock);

    m_savedSlug = preferences.string(kFireworksSlugKey).value_or(QString());
    m_slug->setText(m_savedSlug);
    // Connected after the stored slug is filled in, so refresh() first runs from the call below,
    // with text and remembered slug already in place.
    connect(m_slug, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { clear(); });
    refresh();
}

// Compares against ASCII ranges, so accented letters and other scripts are refused: "my-team.1"
// passes, "my team" fails on the space. An empty text never enters the loop and passes, which is
// why save() tests for emptiness itself.
bool FireworksAccountField::isValidSlug(const QString& slug)
{
    for (const QChar c : slug) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                             (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                             (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                             c == QLatin1Char('.') || c == QLatin1Char('_') ||
                             c == QLatin1Char('-');
        if (!allowed) {
            return false;
        }
    }
    return true;
}

std::optional<QString> FireworksAccountField::environmentSlug() const
{
    // A stored slug wins, and the environment is not read at all then.
    if (storedFireworksSlug(m_preferences)) {
        return std::nullopt;
    }
    const QString variable = QProcessEnvironment::systemEnvironment()
                                 .value(QStringLiteral("FIREWORKS_ACCOUNT_SLUG"))
                                 .trimmed();
    // An unset variable and one holding only spaces both end as none, because value() gives an
    // empty text for a missing name.
    return variable.isEmpty() ? std::nullopt : std::optional<QString>(variable);
}

bool FireworksAccountField::showsInvalid() const
{
    // Trimmed first, as in save(), so spaces around a slug raise no error.
    return !isValidSlug(m_slug->text().trimmed());
}

void FireworksAccountField::save()
{
    const QString slug = m_slug->text().trimmed();
    // Repeats the button's conditions because save() is public and can be called without a click.
    // An empty text is ignored, not taken as a removal; dropping a slug is left to clear().
    if (slug.isEmpty() || !isValidSlug(slug)) {
        return;
    }
    m_preferences.setString(kFireworksSlugKey, slug);
    // Must precede refresh(), which then finds the text equal to the saved slug, turns Save off
    // and shows Clear.
    m_savedSlug = slug;
    refresh();
    if (m_onChange) {
        m_onChange();
    }
}

void FireworksAccountField::clear()
{
    m_preferences.remove(kFireworksSlugKey);
    // Emptied before the entry, whose textChanged runs refresh() at once. If the entry was already
    // empty no signal comes, so the explicit refresh() below is still needed to hide Clear.
    m_savedSlug.clear();
    m_slug->clear();
    refresh();
    if (m_onChange) {
        m_onChange();
    }
}

void FireworksAccountField::refresh()
{
    const std::optional<QString> fromEnvironment = environmentSlug();
    m_environment->setText(QStringLiteral("Using account ") + fromEnvironment.value_or(QString()) +
                           QStringLiteral(" from your environment"));
    // Just one of the two blocks is shown. After clear() the entry gives way to this row if the
    // environment names a slug.
    m_environmentRow->setVisible(fromEnvironment.has_value());
    m_entryBlock->setVisible(!fromEnvironment);
    const QString slug = m_slug->text().trimmed();
    m_invalid->setVisible(showsInvalid());
    // With "acme" saved, " acme " trims to the same slug and leaves Save off, "acme-2" turns it
    // on, and "acme 2" keeps it off and shows the error.
    m_save->setEnabled(!slug.isEmpty() && slug != m_savedSlug && isValidSlug(slug));
    m_clear->setVisible(!m_savedSlug.isEmpty());
}

APICreditsField::APICreditsField(core::ToolID tool, base::Preferences& preferences,
                                 std::function<void()> onChange, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_preferences(preferences)
    , m_onChange(std::move(onChange))
    , m_saved(providers::keys::APICreditBudget::load(tool, preferences))
{
    QVBoxLayout* column = Parts::column(*this, 6);
    column->addWidget(Parts::caption(QStringLiteral("API credits each month: optional. Enter them "
                                                    "to see what is left, a percent and when they "
                                                    "renew."),
                                     true, this));
    auto* row = new QWidget(this);
    QHBoxLayout* rowLayout = Parts::row(*row, 6);
    m_amount = Parts::entry(QStringLiteral("Credits in $ (e.g. 200)"), false, false, row);
    m_amount->setMaximumWidth(150);
    m_day = new QComboBox(row);
    m_day->setFont(settingsFont(11));
    m_day->setToolTip(QStringLiteral("Renews on day"));
    // Stopping at 28 gives a day that exists in every month, February included. The index is the
    // day minus one, so day 15 sits at index 14; the constructor, save() and refresh() all rely on
    // this.
    for (int day = 1; day <= 28; ++day) {
        m_day->addItem(QString::number(day), day);
    }
    m_save = Parts::button(QStringLiteral("Save"), row);
    rowLayout->addWidget(m_amount);
    SettingsLabel* dayTitle = Parts::caption(QStringLiteral("Renews on day"), false, row);
    dayTitle->setWordWrap(false);
    rowLayout->addWidget(dayTitle);
    rowLayout->addWidget(m_day);
    rowLayout->addWidget(m_save);
    rowLayout->addStretch(1);
    column->addWidget(row);
    m_invalid = Parts::coloredCaption(QStringLiteral("Enter an amount in dollars, like 200."),
                                      Parts::red(), this);
    column->addWidget(m_invalid);

    m_amount->setText(m_saved.amount ? amountText(*m_saved.amount) : QString());
    m_day->setCurrentIndex(m_saved.renewalDay - 1);
    connect(m_amount, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_day, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    refresh();
}

// Tells a blank text from a bad one. Blank gives no amount with invalid false, while a text
// parseAmount() cannot read gives no amount with invalid true.
APICreditsField::Reading APICreditsField::readAmount(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        return {};
    }
    const std::optional<double> amount = providers::keys::APICreditBudget::parseAmount(text);
    return {amount, !amount.has_value()};
}

QString APICreditsField::amountText(double amount)
{
    // The shortest digits that read back as the same number, never in exponent form: "%g" would
    // round 123456.78 to "123457" and write 100000 as "1e+05", which the field refuses.
    return QString::number(amount, 'f', QLocale::FloatingPointShortest);
}

bool APICreditsField::showsInvalid() const
{
    return readAmount(m_amount->text()).invalid;
}

void APICreditsField::save()
{
    const Reading reading = readAmount(m_amount->text());
    // Only an unreadable text stops here. A blank one goes on and stores a budget without an
    // amount, so emptying the field and saving drops the credits.
    if (reading.invalid) {
        return;
    }
    const providers::keys::APICreditBudget budget{reading.amount, m_day->currentIndex() + 1};
    providers::keys::APICreditBudget::save(m_tool, m_preferences, budget);
    m_saved = budget;
    refresh();
    if (m_onChange) {
        m_onChange();
    }
}

void APICreditsField::refresh()
{
    const Reading reading = readAmount(m_amount->text());
    m_invalid->setVisible(reading.invalid);
    // Two absent amounts compare equal, so a blank field with no amount saved leaves Save off
    // until the day changes. With day 1 saved, picking day 15 gives 14 + 1 = 15, which differs and
    // turns Save on.
    const bool unchanged =
        reading.amount == m_saved.amount && m_day->currentIndex() + 1 == m_saved.renewalDay;
    m_save->setEnabled(!reading.invalid && !unchanged);
}

} // namespace quillmere::ui::settings
