#include "analysis/Log1p.h"

#include "analysis/CpuPath.h"

#include <cmath>

namespace plix
{

void log1pArrayScalar (const float* x, float* y, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        y[i] = std::log1p (x[i]);
}

void log1pArray (const float* x, float* y, size_t count)
{
    if (activeCpuPath() == CpuPath::avx2)
        log1pArrayAvx2 (x, y, count);
    else
        log1pArrayScalar (x, y, count);
}

} // namespace plix
