// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <span>

namespace clinora::analysis {

// A real-to-complex transform of one length (FFTW), with its own input and output buffers.
// Plans are made and destroyed under one process-wide lock, since FFTW's planner is not
// thread-safe; running a plan is. The plans of the last few lengths are kept and shared: making
// one computes its twiddle factors, which for a long segment costs as much as a few transforms.
class RealFft {
public:
    explicit RealFft(std::int64_t length);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    std::span<double> input() { return {in_, static_cast<std::size_t>(length_)}; }
    // length / 2 + 1 bins, valid after run().
    std::span<const std::complex<double>> output() const;
    // Transforms input().
    void run();
    // Transforms the `length` values at `values`, where they lie when they are aligned as FFTW
    // wants the input (the plan's transform leaves its input as it was), else through input().
    // The same plan either way: the same output.
    void run(const double* values);

private:
    std::int64_t length_;
    double* in_ = nullptr;
    void* out_ = nullptr;
    std::shared_ptr<void> plan_;
};

} // namespace clinora::analysis
