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
    box->setCurrentIndex(std::max(box->findData(current), 0));
    return box;
}

QList<std::pair<QString, QString>> toolChoices(const WidgetPayload& payload)
{
    QList<std::pair<QString, QString>> choices;
    for (const WidgetToolChoice& choice : WidgetToolChoiceQuery::suggestedEntities(payload)) {
        choices.append({choice.label, choice.id});
    }
    return choices;
}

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
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Edit Widget"));
    auto* form = new QFormLayout(&dialog);
    QList<std::pair<QString, QComboBox*>> fields;
    const auto add = [&](const QString& key, const QString& title, QComboBox* box) {
        form->addRow(title, box);
        fields.append({key, box});
    };
    const auto stored = [&current](const char* key, const QString& fallback) {
        return current.value(QLatin1StringView(key)).toString(fallback);
    };
    switch (kind) {
    case WidgetKind::Focus:
        add(QStringLiteral("tool"), QStringLiteral("Tool"),
            choiceBox(&dialog, toolChoices(payload), stored("tool", QStringLiteral("highest"))));
        add(QStringLiteral("style"), QStringLiteral("Style"),
            choiceBox(&dialog,
                      enumChoices({WidgetDetailStyle::Classic, WidgetDetailStyle::Enhanced}),
                      stored("style", toRaw(WidgetDetailStyle::Classic))));
        break;
    case WidgetKind::Sparkline:
    case WidgetKind::Dashboard:
        add(QStringLiteral("tool"), QStringLiteral("Tool"),
            choiceBox(&dialog, toolChoices(payload), stored("tool", QStringLiteral("highest"))));
        break;
    case WidgetKind::AccountsLimit: {
        QList<std::pair<QString, QString>> providers;
        for (const WidgetProviderChoice& choice :
             WidgetProviderChoiceQuery::suggestedEntities(payload)) {
            providers.append({choice.label, choice.id});
        }
        add(QStringLiteral("provider"), QStringLiteral("Provider"),
            choiceBox(&dialog, providers, stored("provider", QStringLiteral("all"))));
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
        return std::nullopt;
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    QJsonObject configuration;
    for (const auto& [key, box] : fields) {
        configuration.insert(key, box->currentData().toString());
    }
    return configuration;
}

} // namespace quillmere::widgets::extension
