// SPDX-License-Identifier: GPL-3.0-or-later
// chip.sim: the simulated board as the Simulation window steers it.
#include <pybind11/stl.h>

#include <algorithm>
#include <cctype>

#include "chip.h"
#include "sim/sim_board.h"

namespace py = pybind11;

namespace clinora::python {

namespace {

using Motion = sim::SimBoard::Motion;

// The Simulation window's faults by their captions; "Chip powered" is on while the chip has power.
struct Fault {
    const char* name;
    void (sim::SimBoard::*set)(bool);
    bool (sim::SimBoard::*get)() const;
};
constexpr Fault kFaults[] = {
    {"Self-test fails", &sim::SimBoard::setSelfTestFails, &sim::SimBoard::selfTestFails},
    {"Invalid orientation", &sim::SimBoard::setInvalidOrientation, &sim::SimBoard::invalidOrientation},
    {"Adapter card unplugged", nullptr, nullptr},
    {"Card answers short replies", &sim::SimBoard::setShortReplies, &sim::SimBoard::shortReplies},
    {"Parallel port status line stuck", &sim::SimBoard::setStatusLineStuck, &sim::SimBoard::statusLineStuck},
    {"Chip powered", &sim::SimBoard::setChipPowered, &sim::SimBoard::chipPowered},
};

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

const Fault& faultNamed(const std::string& name)
{
    for (const Fault& f : kFaults)
        if (lowered(f.name) == lowered(name))
            return f;
    std::string names;
    for (const Fault& f : kFaults)
        names += std::string(names.empty() ? "" : ", ") + "\"" + f.name + "\"";
    throw argumentError(ErrorKind::Value, "No fault \"" + name + "\"; the faults are " + names);
}

// The board of a simulated chip, steered with the chip's lock held.
class Sim {
public:
    explicit Sim(std::shared_ptr<Chip> chip) : chip_(std::move(chip))
    {
        chip_->locked([this](Evaluation&) {
            if (!chip_->board())
                throw argumentError(ErrorKind::Value, "The chip is not simulated: chip.sim needs interface=\"sim\"");
        });
    }

    template <class Work>
    auto onBoard(Work&& work)
    {
        return chip_->locked([&](Evaluation&) { return work(*chip_->board()); });
    }

private:
    std::shared_ptr<Chip> chip_;
};

const char* motionName(Motion m)
{
    return m == Motion::Held ? "held" : m == Motion::Wander ? "wander" : "sweep";
}

Motion motionNamed(const std::string& name)
{
    for (Motion m : {Motion::Held, Motion::Wander, Motion::Sweep})
        if (lowered(name) == motionName(m))
            return m;
    throw argumentError(ErrorKind::Value, "mode: \"" + name + "\" is not one of \"held\", \"wander\", \"sweep\"");
}

void setFault(sim::SimBoard& board, const Fault& fault, bool on)
{
    if (!fault.set)
        board.setCardPlugged(!on);
    else
        (board.*fault.set)(on);
}

bool faultOn(const sim::SimBoard& board, const Fault& fault)
{
    return fault.get ? (board.*fault.get)() : !board.cardPlugged();
}

template <class Value>
void property(py::class_<Sim>& c, const char* name, Value (sim::SimBoard::*get)() const,
              void (sim::SimBoard::*set)(Value), const char* doc)
{
    c.def_property(
        name, [get](Sim& s) { return s.onBoard([&](sim::SimBoard& b) { return (b.*get)(); }); },
        [set](Sim& s, Value v) { s.onBoard([&](sim::SimBoard& b) { (b.*set)(v); }); }, doc);
}

} // namespace

void bindSim(py::module_& m, py::class_<Chip, std::shared_ptr<Chip>>& chip)
{
    py::class_<Sim> sim(m, "Sim", R"doc(The simulated board of a chip opened with interface="sim".

What the Simulation window of the desktop program steers: the board's tilt and motion, vibration,
noise, supply and temperature, and the faults of the chip and of both routes to it. Each change
acts on what the chip gives next.)doc");
    sim.def_property(
        "tilt",
        [](Sim& s) {
            return s.onBoard([](sim::SimBoard& b) {
                return std::pair{b.tiltDegrees(sim::Axis::X), b.tiltDegrees(sim::Axis::Y)};
            });
        },
        [](Sim& s, std::pair<double, double> xy) {
            s.onBoard([&](sim::SimBoard& b) { b.setTilt(xy.first, xy.second); });
        },
        "The board's tilt (x, y) in degrees; setting it holds the board there (mode becomes \"held\"); "
        "each axis is clamped to +-90.");
    sim.def_property(
        "mode", [](Sim& s) { return s.onBoard([](sim::SimBoard& b) { return std::string(motionName(b.motion())); }); },
        [](Sim& s, const std::string& name) {
            const Motion motion = motionNamed(name);
            s.onBoard([&](sim::SimBoard& b) { b.setMotion(motion); });
        },
        "The board's motion: \"held\" (stays at its tilt), \"wander\" (a slow drift of a few degrees) or "
        "\"sweep\" (a slow repeating motion through the whole range).");
    property<double>(sim, "vibration_g", &sim::SimBoard::vibrationG, &sim::SimBoard::setVibrationG,
                     "The board's vibration, RMS in g (0 or less: none).");
    property<std::optional<double>>(sim, "noise_density", &sim::SimBoard::noiseDensity, &sim::SimBoard::setNoiseDensity,
                                    "The accelerations' white-noise density in g/sqrt(Hz), or None for the chip's "
                                    "fixed noise per sample.");
    property<double>(sim, "supply_v", &sim::SimBoard::supplyVolts, &sim::SimBoard::setSupplyVolts,
                     "The chip's supply in volts.");
    property<double>(sim, "temperature_c", &sim::SimBoard::temperatureC, &sim::SimBoard::setTemperatureC,
                     "The chip's temperature in degrees Celsius.");
    sim.def(
        "fault",
        [](Sim& s, const std::string& name, bool on) {
            const Fault& fault = faultNamed(name);
            s.onBoard([&](sim::SimBoard& b) { setFault(b, fault, on); });
        },
        py::arg("name"), py::arg("on") = true, R"doc(Switches one of the Simulation window's faults on or off.

The names, as the window shows them (any case): "Self-test fails", "Invalid orientation",
"Adapter card unplugged", "Card answers short replies", "Parallel port status line stuck" and
"Chip powered" (on while the chip has power: fault("Chip powered", False) switches it off).)doc");
    sim.def_property_readonly(
        "faults",
        [](Sim& s) {
            return s.onBoard([](sim::SimBoard& b) {
                std::vector<std::pair<std::string, bool>> states;
                for (const Fault& f : kFaults)
                    states.emplace_back(f.name, faultOn(b, f));
                return states;
            });
        },
        "Every fault's name and whether it is on, as a list of (name, on).");
    chip.def_property_readonly(
        "sim", [](std::shared_ptr<Chip> self) { return Sim(std::move(self)); },
        "The simulated board (a clinora.Sim) of a chip opened with interface=\"sim\"; ValueError for any other chip.");
}

} // namespace clinora::python
