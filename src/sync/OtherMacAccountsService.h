#pragma once

#include <functional>

namespace quillmere::sync {

// The accounts read on the user's other computers. Only what the launch calls is here yet:
// no other computer is ever seen. Main thread.
class OtherMacAccountsService {
public:
    static OtherMacAccountsService& shared()
    {
        static OtherMacAccountsService service;
        return service;
    }

    // Called after the accounts seen on other computers changed.
    std::function<void()> onAccountsChanged;

    void start() {}
    // Whether any account of another computer is known; the popover offers its overview then.
    bool hasAccounts() const { return false; }
};

} // namespace quillmere::sync
