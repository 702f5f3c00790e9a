#include "core/RefreshCompanion.h"

namespace quillmere::core {
namespace {

RefreshCompanion& companionSlot()
{
    static RefreshCompanion companion;
    return companion;
}

} // namespace

void setRefreshCompanion(RefreshCompanion companion)
{
    companionSlot() = std::move(companion);
}

QCoro::Task<> runRefreshCompanion()
{
    // A copy: the slot may be replaced while the work waits.
    const RefreshCompanion companion = companionSlot();
    if (companion) {
        co_await companion();
    }
}

} // namespace quillmere::core
