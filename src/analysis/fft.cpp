// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/fft.h"

#include <algorithm>
#include <fftw3.h>
#include <mutex>
#include <new>
#include <vector>

namespace clinora::analysis {

namespace {

std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

// Plans by length, the most recently asked for last. A plan's arrays are only where it was made:
// every run names its own (of the same alignment, as fftw_malloc gives them all).
class Plans {
public:
    static constexpr std::size_t kKept = 4;

    // Under plannerLock(). A plan no longer kept goes to `evicted`, for the caller to let go of
    // after the lock: the last holder of a plan destroys it, which takes the lock.
    std::shared_ptr<void> planFor(std::int64_t length, double* in, fftw_complex* out, std::shared_ptr<void>& evicted)
    {
        const auto it = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.length == length; });
        if (it != kept_.end()) {
            std::rotate(it, it + 1, kept_.end());
            return kept_.back().plan;
        }
        const fftw_plan made =
            fftw_plan_dft_r2c_1d(static_cast<int>(length), in, out, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
        if (!made)
            return nullptr;
        std::shared_ptr<void> plan(made, [](void* p) {
            const std::lock_guard<std::mutex> guard(plannerLock());
            fftw_destroy_plan(static_cast<fftw_plan>(p));
        });
        if (kept_.size() == kKept) {
            evicted = std::move(kept_.front().plan);
            kept_.erase(kept_.begin());
        }
        kept_.push_back({length, plan});
        return plan;
    }

private:
    struct Kept {
        std::int64_t length;
        std::shared_ptr<void> plan;
    };
    std::vector<Kept> kept_;
};

Plans& plans()
{
    plannerLock(); // made first, so that it outlives the kept plans
    static Plans kept;
    return kept;
}

} // namespace

RealFft::RealFft(std::int64_t length) : length_(length)
{
    Plans& kept = plans();
    std::shared_ptr<void> evicted; // let go of after the lock
    const std::lock_guard<std::mutex> guard(plannerLock());
    in_ = fftw_alloc_real(static_cast<std::size_t>(length));
    out_ = fftw_alloc_complex(static_cast<std::size_t>(length / 2 + 1));
    if (in_ && out_)
        plan_ = kept.planFor(length, in_, static_cast<fftw_complex*>(out_), evicted);
    if (!plan_) {
        fftw_free(in_);
        fftw_free(out_);
        throw std::bad_alloc();
    }
}

RealFft::~RealFft()
{
    const std::shared_ptr<void> plan = std::move(plan_); // released after the lock below
    const std::lock_guard<std::mutex> guard(plannerLock());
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
    fftw_execute_dft_r2c(static_cast<fftw_plan>(plan_.get()), in_, static_cast<fftw_complex*>(out_));
}

void RealFft::run(const double* values)
{
    // A real-to-complex plan out of place preserves its input: FFTW only reads `values`.
    auto* at = const_cast<double*>(values);
    if (fftw_alignment_of(at) != fftw_alignment_of(in_)) {
        std::copy_n(values, length_, in_);
        at = in_;
    }
    fftw_execute_dft_r2c(static_cast<fftw_plan>(plan_.get()), at, static_cast<fftw_complex*>(out_));
}

} // namespace clinora::analysis
