/*
 * Builds a modal form for one widget kind, runs it and turns the picked entries back into a JSON
 * configuration. The switch adds a row per choice through `add`, which also records the key and
 * its combo in `fields`; after OK, that list alone decides what is written. Each combo shows a
 * label but carries the raw stored value as item data, so labels never reach the configuration.
 * Stored values come in through `stored` with a default, and the payload supplies the tool and
 * provider entries.
 */
#include "widgets/extension/WidgetEditDialog.h"

#include "widgets/contract/WidgetPayload.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>

namespace quillmere::widgets::extension {

namespace {

// A combo of `choices` (label, stored value) with `current` selected.
QComboBox* choiceBox(QWidget* parent, const QList<std::pair<QString, QString>>& choices,
                     const QString& current)
{
    auto* box = new QComboBox(parent);
    for (const auto& [label, value] : choices) {
        box->addItem(label, value);
    }
    // findData gives -1 for a value that is not in the list, which max turns into 0, the first
    // entry. A value found third gives 2 and stays 2.
    box->setCurrentIndex(std::max(box->findData(current), 0));
    return box;
}

// The choices `Query` lists for `payload`, with the stored one kept when it is not listed right
// now (its tool not yet in the payload), so that OK does not replace the user's choice.
template <typename Query>
QList<std::pair<QString, QString>> entityChoices(const WidgetPayload& payload,
                                                 const QString& stored)
{
    QList<std::pair<QString, QString>> choices;
    bool listed = false;
    for (const auto& choice : Query::suggestedEntities(payload)) {
        choices.append({choice.label, choice.id});
        listed = listed || choice.id == stored;
    }
    if (!listed && !stored.isEmpty()) {
        // constFirst needs a non-empty list, so Query::entities must answer with an entry even for
        // an id the payload lacks. The kept choice goes last, behind the suggested ones.
        const auto kept = Query::entities({stored}, payload).constFirst();
        choices.append({kept.label, kept.id});
    }
    return choices;
}

// The order of `cases` is the order in the combo, and its first case is what choiceBox falls back
// to. The calls below list their default first, so an unknown stored value and a missing one
// select the same entry.
template <typename Enum>
QList<std::pair<QString, QString>> enumChoices(std::initializer_list<Enum> cases)
{
    QList<std::pair<QString, QString>> choices;
    for (const Enum value : cases) {
        choices.append({caseTitle(value), toRaw(value)});
    }
    return choices;
}

} // namespace

std::optional<QJsonObject> editWidgetConfiguration(QWidget* parent, WidgetKind kind,
                                                   const QJsonObject& current,
                                                   const WidgetPayload& payload)
{
    // The dialog lives on the stack and owns the form and combos, so the pointers in `fields` stay
    // valid until this function returns.
    QDialog dialog(parent);
    auto* form = new QFormLayout(&dialog);
    QList<std::pair<QString, QComboBox*>> fields;
    const auto add = [&](const QString& key, const QString& title, QComboBox* box) {
        form->addRow(title, box);
        fields.append({key, box});
    };
    // The fallback covers a missing key and a value that is not a string. A newly placed widget
    // has an empty configuration, so its form opens on the defaults. The key read here must match
    // the one given to `add`, or a saved choice would not come back.
    const auto stored = [&current](const char* key, const QString& fallback) {
        return current.value(QLatin1StringView(key)).toString(fallback);
    };
    const auto toolBox = [&] {
        const QString tool = stored("tool", QStringLiteral("highest"));
        return choiceBox(&dialog, entityChoices<WidgetToolChoiceQuery>(payload, tool), tool);
    };
    switch (kind) {
    case WidgetKind::Focus:
        dialog.setWindowTitle(FocusWidgetIntent::title());
        add(QStringLiteral("tool"), QStringLiteral("Tool"), toolBox());
        add(QStringLiteral("style"), QStringLiteral("Style"),
            choiceBox(&dialog,
                      enumChoices({WidgetDetailStyle::Classic, WidgetDetailStyle::Enhanced}),
                      stored("style", toRaw(WidgetDetailStyle::Classic))));
        break;
    case WidgetKind::Sparkline:
    case WidgetKind::Dashboard:
        dialog.setWindowTitle(kind == WidgetKind::Sparkline ? SparklineWidgetIntent::title()
                                                            : DashboardWidgetIntent::title());
        add(QStringLiteral("tool"), QStringLiteral("Tool"), toolBox());
        break;
    case WidgetKind::AccountsLimit: {
        dialog.setWindowTitle(AccountsLimitWidgetIntent::title());
        const QString provider = stored("provider", QStringLiteral("all"));
        add(QStringLiteral("provider"), QStringLiteral("Provider"),
            choiceBox(&dialog, entityChoices<WidgetProviderChoiceQuery>(payload, provider),
                      provider));
        add(QStringLiteral("limit"), QStringLiteral("Limit"),
            choiceBox(&dialog,
                      enumChoices({WidgetLimitChoice::Weekly, WidgetLimitChoice::FiveHour}),
                      stored("limit", toRaw(WidgetLimitChoice::Weekly))));
        add(QStringLiteral("percent"), QStringLiteral("Show"),
            choiceBox(&dialog, enumChoices({WidgetPercentChoice::Left, WidgetPercentChoice::Used}),
                      stored("percent", toRaw(WidgetPercentChoice::Left))));
        add(QStringLiteral("order"), QStringLiteral("Order"),
            choiceBox(&dialog, enumChoices({WidgetOrderChoice::MostRoom, WidgetOrderChoice::App}),
                      stored("order", toRaw(WidgetOrderChoice::MostRoom))));
        break;
    }
    case WidgetKind::Accounts:
        // This kind has no choices: it returns before exec, so no dialog appears and the caller
        // gets the same answer as for Cancel.
        return std::nullopt;
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // Built afresh, not merged into `current`: the result holds just the keys of the rows added
    // above.
    QJsonObject configuration;
    for (const auto& [key, box] : fields) {
        configuration.insert(key, box->currentData().toString());
    }
    return configuration;
}

} // namespace quillmere::widgets::extension
