#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace quillmere::ui::kit {

struct Spring;

// `to` as it reads `share` of the way (0 to 1) from `from`: each number moved that far from the
// number in its place in `from`, written with `to`'s decimals and digit grouping. None when the
// two do not say the same words around the same count of numbers, or no number changes: such a
// change shows at once.
std::optional<QString> countedText(const QString& from, const QString& to, double share);

// Shows `to` through `show`, its numbers counting from those of `from` along `spring` when the
// words around them match, else at once. The count is owned by `owner`, so a caller that shows
// another text first deletes `owner`'s counts (or `owner` itself).
void countText(QObject& owner, QString from, QString to, const Spring& spring,
               std::function<void(const QString&)> show);

} // namespace quillmere::ui::kit
