#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillmere::ui::onboarding {

// One note of a release: an optional bold lead-in, then plain text.
struct WhatsNewBullet {
    QUuid id;
    std::optional<QString> lead; // never empty
    QString text;
};

// The notes of one release, in document order.
struct WhatsNewSection {
    QUuid id;
    QString version;
    QList<WhatsNewBullet> bullets;
};

// The notes of one feed item's HTML description: one bullet per list item, else one bullet of
// the whole cleaned text; bullets with neither text nor lead are dropped, so the section may
// have none. Never fails; no side effects.
WhatsNewSection parseReleaseNotes(const QString& version, const QString& html);
// A list item's inner HTML: a leading bold element becomes the lead.
WhatsNewBullet parseBullet(const QString& fragment);
// Tags removed, entities decoded, dashes spaced, white space collapsed and trimmed.
QString cleanNoteText(const QString& text);
// "&#8217;" and "&#x2019;" decoded; surrogates, values past U+10FFFF and overflows stay as written.
QString decodeNumericEntities(const QString& text);

} // namespace quillmere::ui::onboarding
