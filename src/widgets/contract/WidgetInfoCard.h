#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::widgets {

class ContractWriter;

// A titled card of label and value rows, with optional groups of saved limit resets. Plain
// values; strict decoding; readers accept any `id`.

// One row of an info card.
struct WidgetInfoRow {
    QString label;
    QString value; // may be empty
    std::optional<QString> detail;
    bool startsGroup = false;

    bool operator==(const WidgetInfoRow&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetInfoRow> fromJson(const QJsonObject& json);
};

// One group of saved resets.
struct WidgetResetGroup {
    QString id;
    QString title;
    qint64 count = 0;
    std::optional<base::Instant> expiresAt;
    std::optional<QString> detail;

    bool operator==(const WidgetResetGroup&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetResetGroup> fromJson(const QJsonObject& json);
};

struct WidgetInfoCard {
    QString id; // "limitReset", "stats", ...
    QString title;
    QString icon;
    bool showsTitle = false;
    QList<WidgetInfoRow> rows;
    std::optional<QList<WidgetResetGroup>> resetGroups;

    bool operator==(const WidgetInfoCard&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetInfoCard> fromJson(const QJsonObject& json);
};
size_t qHash(const WidgetInfoRow& row, size_t seed = 0);
size_t qHash(const WidgetResetGroup& group, size_t seed = 0);
size_t qHash(const WidgetInfoCard& card, size_t seed = 0);

} // namespace quillmere::widgets
