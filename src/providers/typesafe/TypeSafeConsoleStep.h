#pragma once

#include "providers/typesafe/TypeSafeHosts.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace quillmere::providers::typesafe {

// Where the console's e-mail sign-in stands, read from a page's address. Pure value.
struct TypeSafeConsoleStep {
    enum class Kind { refused, other, linkSent, codeEntry };

    Kind kind = Kind::other;
    QString reason; // for refused: letters, digits, "_" and "-" of the page's "error", ≤ 40

    bool operator==(const TypeSafeConsoleStep&) const = default;

    static TypeSafeConsoleStep fromPageURL(const QUrl& url, const TypeSafeHosts& hosts);
    // The first item named exactly `key`, trimmed and lower-cased; empty when there is none.
    static QString queryValue(const QString& key, const QList<QPair<QString, QString>>& items);

    // "sign-in page", "link sent", "code entry", "refused: <reason>".
    QString logDescription() const;
    // What the hint bar says at this step.
    QString hint() const;
    // The bar stands out (bold on orange) at linkSent and refused.
    bool isWarning() const { return kind == Kind::linkSent || kind == Kind::refused; }
};

} // namespace quillmere::providers::typesafe
