// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/fft.h"

#include <algorithm>
#include <fftw3.h>
#include <mutex>
#include <new>

namespace clinora::analysis {

namespace {
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

RealFft::RealFft(std::int64_t length) : length_(length)
{
    const std::lock_guard<std::mutex> guard(plannerLock());
    in_ = fftw_alloc_real(static_cast<std::size_t>(length));
    out_ = fftw_alloc_complex(static_cast<std::size_t>(length / 2 + 1));
    if (!in_ || !out_) {
        fftw_free(in_);
        fftw_free(out_);
        throw std::bad_alloc();
    }
    plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(length), in_, static_cast<fftw_complex*>(out_),
                                 FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
}

RealFft::~RealFft()
{
    const std::lock_guard<std::mutex> guard(plannerLock());
    fftw_destroy_plan(static_cast<fftw_plan>(plan_));
    fftw_free(in_);
    fftw_free(out_);
}

std::span<const std::complex<double>> RealFft::output() const
{
    // fftw_complex is laid out as std::complex<double>.
    return {static_cast<const std::complex<double>*>(out_), static_cast<std::size_t>(length_ / 2 + 1)};
}

void RealFft::run()
{
    fftw_execute(static_cast<fftw_plan>(plan_));
}

void RealFft::run(const double* values)
{
    // A real-to-complex plan out of place preserves its input: FFTW only reads `values`.
    auto* at = const_cast<double*>(values);
    if (fftw_alignment_of(at) != fftw_alignment_of(in_)) {
        std::copy_n(values, length_, in_);
        at = in_;
    }
    fftw_execute_dft_r2c(static_cast<fftw_plan>(plan_), at, static_cast<fftw_complex*>(out_));
}

} // namespace clinora::analysis
