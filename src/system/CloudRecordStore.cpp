#include "system/CloudRecordStore.h"

namespace quillmere::system {

namespace {

// No record database exists on Linux: requests are never made.
class NoRecordDatabase final : public CloudRecordStore {
public:
    bool isAvailable() const override { return false; }
    void save(const CloudRecord&, Completion) override {}
    void remove(const QString&, Completion) override {}
};

} // namespace

CloudRecordStore& CloudRecordStore::shared()
{
    static NoRecordDatabase store;
    return store;
}

} // namespace quillmere::system
