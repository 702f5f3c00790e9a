#include "providers/hermes/HermesUsageStore.h"

namespace quillmere::providers::hermes {

HermesUsageStore& HermesUsageStore::shared()
{
    static HermesUsageStore store;
    return store;
}

QCoro::Task<> HermesUsageStore::refresh()
{
    co_return;
}

} // namespace quillmere::providers::hermes
