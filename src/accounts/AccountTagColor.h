#pragma once

namespace quillmere::accounts {

// The user's tag colour of one account. Opaque here: the account settings define the colours;
// menu-bar segments only carry one.
enum class AccountTagColor : int;

} // namespace quillmere::accounts
