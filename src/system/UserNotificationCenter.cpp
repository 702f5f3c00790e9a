#include "system/UserNotificationCenter.h"

namespace quillmere::system {

UserNotificationCenter::~UserNotificationCenter() = default;

} // namespace quillmere::system
