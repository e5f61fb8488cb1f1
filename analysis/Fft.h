#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace plix
{

// Forward, unnormalised, iterative radix-2 decimation-in-time FFT of one
// power-of-two size. Tables are computed in double and stored in float; the
// butterflies run in float with one rounding per operation.
class Fft
{
public:
    using Complex = std::complex<float>;

    explicit Fft (int order);

    Fft (const Fft&) = delete;
    Fft& operator= (const Fft&) = delete;

    // Reads size() real samples and writes the size()/2 + 1 magnitudes |X[0]|..|X[N/2]|.
    void computeMagnitudes (const float* input, float* output);

    // In-place transform of size() complex values; uses only the plan's tables.
    void transform (Complex* data) const;

    int getSize() const noexcept { return size; }
    const std::vector<Complex>& getTwiddles() const noexcept { return twiddles; }
    const std::vector<int32_t>& getBitReverse() const noexcept { return bitReverse; }

private:
    // The butterfly passes on split real and imaginary arrays with half-lengths firstHalf <= h < endHalf.
    void splitPasses (float* re, float* im, int firstHalf, int endHalf) const;

    int32_t size = 1;
    std::vector<Complex> twiddles;
    std::vector<int32_t> bitReverse;
    std::vector<Complex> work;

    // The twiddles of each butterfly pass laid out contiguously (copies of
    // twiddles[k * step]), split into real and imaginary parts so that the
    // inner loop reads them in order.
    std::vector<float> passTwiddleRe;
    std::vector<float> passTwiddleIm;
};

} // namespace plix
