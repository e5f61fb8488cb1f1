#include "analysis/Log1p.h"

#include <atomic>
#include <cmath>

namespace plix
{
namespace
{
using Log1pFunction = void (*) (const float*, float*, size_t);

Log1pFunction functionFor (Log1pPath path)
{
    return path == Log1pPath::avx2 && cpuHasAvx2() ? log1pArrayAvx2 : log1pArrayScalar;
}

// Chosen on first use; an atomic so that a benchmark's switch cannot tear a running analysis's call.
std::atomic<Log1pFunction>& activeFunction()
{
    static std::atomic<Log1pFunction> function { functionFor (Log1pPath::avx2) };
    return function;
}
} // namespace

void log1pArrayScalar (const float* x, float* y, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        y[i] = std::log1p (x[i]);
}

void log1pArray (const float* x, float* y, size_t count)
{
    activeFunction().load (std::memory_order_relaxed) (x, y, count);
}

Log1pPath activeLog1pPath()
{
    return activeFunction().load() == log1pArrayScalar ? Log1pPath::scalar : Log1pPath::avx2;
}

void selectLog1pPath (Log1pPath path)
{
    activeFunction().store (functionFor (path));
}

} // namespace plix
