#pragma once

#include "providers/common/ProviderRequest.h"

#include <QString>

namespace quillmere::providers::keys {

// "Authorization: Bearer <key>" and "Accept: application/json".
HeaderList bearerHeaders(const QString& key);

} // namespace quillmere::providers::keys
