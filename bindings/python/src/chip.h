// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "errors.h"
#include "platform/recording_user_interface.h"
#include "session/chip_run.h"

namespace clinora::python {

// What clinora.open was given; what is not given comes from Clinora.cfg.
struct OpenArgs {
    std::optional<std::string> interface; // "sim", "parallel" or "usb"
    std::optional<std::string> port;
    std::optional<int> card;
    std::optional<std::string> config;
    std::optional<std::uint32_t> simSeed;
    std::optional<int> simCards;
    bool verbose = false;
};

// One opened chip: a run of the session core on one link, with a lock of its own. Every call
// takes the lock with the interpreter's lock released, so two threads never use one chip at once
// while different chips run side by side.
class Chip {
public:
    explicit Chip(const OpenArgs& args);

    void close();
    bool closed() const { return !run_; }
    std::string describe() const { return description_; }

    // Runs `work` on the opened chip with the interpreter's lock released and this chip's lock
    // held; a session failure becomes the module's error, with what the run showed meanwhile.
    template <class Work>
    auto locked(Work&& work)
    {
        pybind11::gil_scoped_release release;
        std::lock_guard<std::mutex> guard(mutex_);
        return unlocked(std::forward<Work>(work));
    }
    // The same with this chip's lock already held (a loop that takes the interpreter's lock per
    // slice).
    template <class Work>
    auto unlocked(Work&& work)
    {
        requireOpen();
        ui_.messages.clear();
        try {
            return work(run_->eval());
        } catch (const session::Failure& failure) {
            throw moduleError(failure, shown(), false);
        }
    }

    session::ChipRun& run() { return *run_; }
    std::mutex& mutex() { return mutex_; }
    // The simulated board that steers this chip, or null when the chip is not simulated.
    sim::SimBoard* board();
    std::vector<std::string> shown() const;

private:
    void requireOpen() const;
    void open(const OpenArgs& args, std::ostream& notes);

    std::mutex mutex_;
    RecordingUserInterface ui_;
    std::unique_ptr<session::ChipRun> run_;
    int card_ = 0;
    bool verbose_ = false;
    std::string description_;
};

// A path given as text or as a path object (os.PathLike).
std::string pathOf(const pybind11::handle& path);

// The register row a script names, or the module's ValueError.
int registerRow(const std::string& name);

// The Python side of a chip: the calls of clinora.Chip.
void bindChip(pybind11::module_& m);
// chip.stream and chip.log.
void bindLoops(pybind11::class_<Chip, std::shared_ptr<Chip>>& chip);
// chip.sim.
void bindSim(pybind11::module_& m, pybind11::class_<Chip, std::shared_ptr<Chip>>& chip);
// clinora.analyze and clinora.read_datalog.
void bindAnalysis(pybind11::module_& m);

} // namespace clinora::python
