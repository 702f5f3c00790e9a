#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::providers::hermes {

// Hermes Agent's home folder: HERMES_HOME (blanks and tabs trimmed, a leading "~" expanded),
// else ~/.hermes.
QString
hermesHome(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Hermes Agent's month-to-date usage, in the buckets of the tools whose cards show it.
namespace HermesUsage {

// One bucket's tokens and estimated cost.
struct Totals {
    qint64 input = 0;
    qint64 output = 0;
    qint64 cache = 0;
    double cost = 0.0; // always 0 for nous
    qint64 tokens = 0; // input + output + cache read + cache write of the counted rows

    bool operator==(const Totals&) const = default;
};

// One result row of the usage query: a model and billing provider's sums.
struct Row {
    QString model;           // empty for NULL
    QString billingProvider; // empty for NULL
    qint64 input = 0;
    qint64 output = 0;
    qint64 cacheRead = 0;
    qint64 cacheWrite = 0;
    qint64 reasoning = 0; // read, counted nowhere

    bool operator==(const Row&) const = default;
};

// Dollars per million tokens of one model.
struct ModelRates {
    double inputPerMillion = 0.0;
    double cachedReadPerMillion = 0.0;
    double cacheWritePerMillion = 0.0;
    double outputPerMillion = 0.0;
};

// Hermes Agent's rows are priced with the tables of the tools that run the models: the
// application sets them once at start, before the first read. Without them costs are 0.
struct Pricing {
    std::function<ModelRates(const QString& normalizedModel)> claude;
    std::function<ModelRates(const QString& normalizedModel)> codex;
};
void setPricing(Pricing pricing);

struct Month {
    Totals claude;
    Totals codex;
    Totals nous; // billed through Nous Portal, whatever the model

    bool operator==(const Month&) const = default;

    static Month fromRows(const QList<Row>& rows);
};

enum class Bucket { claude, codex };

// "Anthropic/Claude-Sonnet-4" → "claude-sonnet-4".
QString normalizedModel(const QString& model);
std::optional<Bucket> bucket(const QString& normalizedModel);

} // namespace HermesUsage

} // namespace quillmere::providers::hermes
