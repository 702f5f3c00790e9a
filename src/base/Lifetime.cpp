#include "base/Lifetime.h"

#include <utility>

namespace quillmere::base {

Lifetime::Lifetime()
    : m_alive(std::make_shared<bool>(true))
{
}

Lifetime::~Lifetime()
{
    *m_alive = false;
}

Lifetime::Lifetime(const Lifetime& /*other*/)
    : Lifetime()
{
}

Lifetime& Lifetime::operator=(const Lifetime& /*other*/)
{
    return *this; // this object lives on as it was: its watches stay true
}

Lifetime::Watch Lifetime::watch() const
{
    return Watch(m_alive);
}

Lifetime::Watch::Watch(std::shared_ptr<const bool> alive)
    : m_alive(std::move(alive))
{
}

} // namespace quillmere::base
