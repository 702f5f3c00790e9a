#include "system/SecretStore.h"

#include <algorithm>

namespace quillmere::system {

SecretStore::~SecretStore() = default;

SecretAttributes genericPasswordAttributes(const QString& service, const QString& account)
{
    return {{QStringLiteral("service"), service}, {QStringLiteral("account"), account}};
}

QCoro::Task<SecretServices> SecretStore::services()
{
    co_return SecretServices{};
}

QCoro::Task<SecretRead> SecretStore::readForeignSecret(SecretAttributes)
{
    co_return SecretRead{};
}

QCoro::Task<SecretDates> SecretStore::foreignItemDates(SecretAttributes)
{
    co_return SecretDates{};
}

QCoro::Task<TaskStatus> SecretStore::unlock()
{
    co_return base::Status::failure(QStringLiteral("This keyring cannot be unlocked from here."));
}

base::Status SecretStore::checkSecret(const QByteArray& secret)
{
    const bool hasControl = std::any_of(secret.cbegin(), secret.cend(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
    if (hasControl) {
        return base::Status::failure(QStringLiteral(
            "The secret contains a control character (such as a line break), so it was not "
            "saved."));
    }
    return base::Status::success();
}

} // namespace quillmere::system
