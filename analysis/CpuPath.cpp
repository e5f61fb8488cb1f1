#include "analysis/CpuPath.h"

#include <atomic>

namespace plix
{
namespace
{
// An atomic so that a benchmark's switch never races with a running analysis's read.
std::atomic<CpuPath>& active()
{
    static std::atomic<CpuPath> path { cpuHasAvx2() ? CpuPath::avx2 : CpuPath::baseline };
    return path;
}
} // namespace

bool cpuHasAvx2()
{
#if PLIX_AVX2_PATH
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

CpuPath activeCpuPath()
{
    return active().load (std::memory_order_relaxed);
}

void selectCpuPath (CpuPath path)
{
    active().store (path == CpuPath::avx2 && cpuHasAvx2() ? CpuPath::avx2 : CpuPath::baseline);
}

} // namespace plix
