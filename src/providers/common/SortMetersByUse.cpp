#include "providers/common/SortMetersByUse.h"

#include <algorithm>
#include <cmath>

namespace quillmere::providers {

void sortMetersByUse(QList<core::ProviderMeter>& meters)
{
    std::stable_sort(meters.begin(), meters.end(),
                     [](const core::ProviderMeter& a, const core::ProviderMeter& b) {
                         const bool aNumber = !std::isnan(a.used);
                         const bool bNumber = !std::isnan(b.used);
                         if (aNumber != bNumber) {
                             return aNumber;
                         }
                         if (aNumber && a.used != b.used) {
                             return a.used > b.used;
                         }
                         return a.id < b.id;
                     });
}

} // namespace quillmere::providers
