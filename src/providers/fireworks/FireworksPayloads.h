#pragma once

#include "base/Instant.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace quillmere::providers::fireworks {

// Fireworks' request URLs and reply readers. Pure; readers never fail, they give nothing.
namespace FireworksPayloads {

struct Spend {
    std::optional<double> amount; // in major units
    std::optional<QString> currencyCode;
    // Codes of line items left out because they were in another currency, in first-seen order.
    QStringList otherCurrencies;

    bool operator==(const Spend&) const = default;
};

struct AccountsPage {
    QStringList slugs;
    std::optional<QString> nextPageToken;

    bool operator==(const AccountsPage&) const = default;
};

// Letters, digits, ".", "_" and "-" only, and not empty.
bool isAllowedSlug(QStringView slug);

QUrl accountsURL(const QString& apiBase, const std::optional<QString>& pageToken);
// nullopt when the slug is empty or holds a character outside the allowed set.
std::optional<QUrl> billingSummaryURL(const QString& apiBase, const QString& slug,
                                      base::Instant start, base::Instant end);

std::optional<AccountsPage> accountsPage(const QByteArray& body);
// "units" (number, or text) plus "nanos" / 10^9.
std::optional<double> money(const QJsonObject& totalCost);
// The sum of the items in the first item's currency; nullopt when no item counts.
std::optional<Spend> lineItemsSpend(const QList<QJsonObject>& items);
// nullopt when the body is not a JSON object (a sign-in page, say); an object without usable
// items is a Spend with nothing in it.
std::optional<Spend> billingSpend(const QByteArray& body);
std::optional<QString> currencySymbol(const std::optional<QString>& code);

} // namespace FireworksPayloads

} // namespace quillmere::providers::fireworks
