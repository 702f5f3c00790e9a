#include "system/WebSignInPage.h"

namespace quillmere::system {

WebSignInPage::~WebSignInPage() = default;

} // namespace quillmere::system
