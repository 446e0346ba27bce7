// SPDX-License-Identifier: GPL-3.0-or-later
// The clinora module's extension: clinora.open, Chip, Sim, analyze and read_datalog. The package's
// __init__.py adds the exceptions and re-exports these.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>

#include "chip.h"

namespace py = pybind11;

namespace clinora::python {

namespace {

// A port given as a number or as hexadecimal text ("378", "0x378").
std::optional<std::string> portText(const py::object& port)
{
    if (port.is_none())
        return std::nullopt;
    if (py::isinstance<py::int_>(port) && !py::isinstance<py::bool_>(port)) {
        const long long value = port.cast<long long>();
        char text[32];
        std::snprintf(text, sizeof text, "%llx", value < 0 ? 0LL : value);
        return std::string(text);
    }
    if (py::isinstance<py::str>(port))
        return port.cast<std::string>();
    throw argumentError(ErrorKind::Type, "port: an address as int (0x378) or hexadecimal text (\"378\")");
}

std::shared_ptr<Chip> openChip(const std::optional<std::string>& interface, const py::object& port,
                               std::optional<int> card, const py::object& config, std::optional<std::uint32_t> simSeed,
                               std::optional<int> simCards, bool verbose)
{
    OpenArgs args;
    args.interface = interface;
    args.port = portText(port);
    args.card = card;
    if (!config.is_none())
        args.config = pathOf(config);
    args.simSeed = simSeed;
    args.simCards = simCards;
    args.verbose = verbose;
    return std::make_shared<Chip>(args);
}

} // namespace

} // namespace clinora::python

PYBIND11_MODULE(_clinora, m)
{
    using namespace clinora::python;
    m.doc() = "The Clinora chip's session core for Python (the extension behind the clinora package).";
    registerErrorTranslator();
    bindChip(m);
    bindAnalysis(m);
    // The classes are the package's: help(clinora) and repr() show them as clinora.Chip.
    for (const char* name : {"Chip", "Sim"})
        m.attr(name).attr("__module__") = "clinora";
    m.def(
        "_error_for",
        [](int status, const std::string& message, const std::vector<std::string>& shown, bool opening) {
            return exceptionOf(moduleError({status, message}, shown, opening));
        },
        py::arg("status"), py::arg("message"), py::arg("shown") = std::vector<std::string>{},
        py::arg("opening") = false,
        "For tests: the exception a failure with this exit status and message raises, after the run "
        "showed `shown`, while opening or not.");
    m.def("open", &openChip, py::arg("interface") = py::none(), py::arg("port") = py::none(),
          py::arg("card") = py::none(), py::arg("config") = py::none(), py::arg("sim_seed") = py::none(),
          py::arg("sim_cards") = py::none(), py::arg("verbose") = false,
          R"doc(Opens the chip and returns a Chip (a context manager).

interface  "sim" (the built-in simulated chip, on a simulated parallel port at any address and on
           simulated adapter cards), "parallel" or "usb"; None takes Clinora.cfg's.
port       the parallel port's address: an int (0x378) or hexadecimal text ("378"); alone, it
           chooses the parallel port.
card       the adapter card's number, 0 to 3 (Ezusb-N); alone, it chooses the adapter card.
config     the Clinora.cfg to read (never written); by default the one clinora-cli would read.
           One named here must be readable.
sim_seed   the simulated chip's noise seed (interface="sim" only; 1 by default).
sim_cards  how many simulated cards, each with a chip of its own, 1 to 4 (interface="sim" only).
verbose    trace every USB request and port-access step, and every message, on standard error.

What is not given comes from Clinora.cfg, and a given argument wins, as clinora-cli's options do.
A chip that cannot be reached raises clinora.NoInterface (or AccessDenied when the system refused
access), with the programs' cause and hint; a wrong argument raises ValueError or TypeError.
Notes about Clinora.cfg come as warnings.)doc");
}
