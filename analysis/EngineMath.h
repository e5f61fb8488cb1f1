#pragma once

#include <cstdint>

namespace plix
{

constexpr double twoPi = 6.283185307179586;

// x modulo m taken into 0..m-1 for either sign of x (m > 0).
inline int wrapIndex (int64_t x, int m)
{
    const auto r = static_cast<int> (x % m);
    return r < 0 ? r + m : r;
}

} // namespace plix
