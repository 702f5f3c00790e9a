// The test programs' own setenv() and unsetenv(), used in place of the C library's (qputenv and
// qunsetenv call these too).
//
// Tests change variables while threads started by earlier tests still run: TempHome points HOME
// and the XDG folders elsewhere around every test, while a worker of a process-wide service may
// still be reading files, and every failed open there reads LANGUAGE through strerror. The C
// library's getenv() takes no lock, and its setenv() moves the variable array with realloc()
// when it adds a variable, freeing the array another thread may be walking: that thread then
// follows a dangling pointer. Here the array is never changed in place or freed: each change
// publishes a new one, and old arrays and entries are kept for good. A test program changes its
// variables a few thousand times at most, so what is kept stays small.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace {

std::mutex& environmentMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool isValidName(const char* name)
{
    return name != nullptr && *name != '\0' && std::strchr(name, '=') == nullptr;
}

bool hasName(const char* entry, const char* name, std::size_t length)
{
    return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
}

std::size_t entryCount()
{
    std::size_t count = 0;
    while (environ != nullptr && environ[count] != nullptr) {
        ++count;
    }
    return count;
}

// The current entries with those named `name` left out and `added` appended (when given),
// published as the new array. Readers of the old one keep a valid, unchanged array.
int publish(const char* name, char* added)
{
    const std::size_t length = std::strlen(name);
    const std::size_t count = entryCount();
    auto** entries = static_cast<char**>(std::malloc((count + 2) * sizeof(char*)));
    if (entries == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!hasName(environ[i], name, length)) {
            entries[kept++] = environ[i];
        }
    }
    if (added != nullptr) {
        entries[kept++] = added;
    }
    entries[kept] = nullptr;
    __atomic_store_n(&environ, entries, __ATOMIC_RELEASE);
    return 0;
}

} // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite) noexcept
{
    if (!isValidName(name)) {
        errno = EINVAL;
        return -1;
    }
    const std::lock_guard lock(environmentMutex());
    if (overwrite == 0 && std::getenv(name) != nullptr) {
        return 0;
    }
    const std::size_t nameLength = std::strlen(name);
    const std::size_t valueLength = std::strlen(value);
    auto* entry = static_cast<char*>(std::malloc(nameLength + valueLength + 2));
    if (entry == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    std::memcpy(entry, name, nameLength);
    entry[nameLength] = '=';
    std::memcpy(entry + nameLength + 1, value, valueLength + 1);
    return publish(name, entry);
}

extern "C" int unsetenv(const char* name) noexcept
{
    if (!isValidName(name)) {
        errno = EINVAL;
        return -1;
    }
    const std::lock_guard lock(environmentMutex());
    if (std::getenv(name) == nullptr) {
        return 0;
    }
    return publish(name, nullptr);
}
