// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace clinora {

class Evaluation;
class RegTable;

// Setup files: the chip's configuration as one JSON text that both programs save and load.
//
//   {
//     "program": "clinora",
//     "registers": {
//       "Xaccel_Null": { "value": "0x0000", "meaning": "0 LSB" },
//       ...
//     }
//   }
//
// Each register by its name, its content in hexadecimal and, for the reader, what it means in
// units ("meaning", ignored when loading). The registers, in the order a load writes them:
// calibration (rows 8 to 15), Smpl_Prd, Avg_Cnt, Aux_DAC (then latched), Alm_Mag1, Alm_Mag2,
// ALM_SMPL1, ALM_SMPL2, and last the three that decide the pins: Alm_Ctrl, Gpio_Ctrl, Msc_Ctrl.
// A file may hold only some of them; a load writes those it holds.

// The setup registers, by row, in the order a load writes them.
const std::vector<int>& setupRegisterRows();

// What a register's content means, in the units a reader thinks in ("4.88 ms", "gain 1.000").
std::string setupMeaning(int row, std::int32_t content);

// The setup of the chip now: reads every setup register and returns the file's text.
std::string readSetupText(Evaluation& eval);

// One problem of a file, with the place it was found (line and column from 1; 0 when unknown).
struct SetupProblem {
    int line = 0;
    int column = 0;
    std::string text;

    // "line L, column C: text" (or only the text when the place is unknown).
    std::string describe() const;
};

struct SetupEntry {
    int row = 0;
    std::uint16_t value = 0;
};

// A file's registers after validation, in the order they are written.
struct SetupPlan {
    std::vector<SetupEntry> entries;
    std::vector<SetupProblem> problems; // empty when the whole file is valid
};

// Validates the whole text: well-formed JSON, a "registers" object with at least one register,
// every name a setup register (an unknown name and a read-only register are refused), given once,
// every value a "0x" hexadecimal text that fits the register's bits, and no keys but "program"
// and "registers" at the top and "value" and "meaning" in a register. Every problem is found,
// each with its place, in time linear in the text. Nothing touches the chip.
SetupPlan planSetup(const std::string& text, const RegTable& table);

// The problems as both programs show them: the first kSetupProblemsShown described, then
// "and N more" when there are more.
inline constexpr std::size_t kSetupProblemsShown = 20;
std::vector<std::string> setupProblemLines(const SetupPlan& plan);

// A setup file's text, read up to its limit: a setup file is never larger than 1 MiB, so neither
// /dev/zero nor an endless pipe is read without end.
inline constexpr std::size_t kMaxSetupFileBytes = std::size_t{1024} * 1024;
struct SetupFileText {
    enum class Failure { None, CannotRead, TooLarge };
    std::string text;
    Failure failure = Failure::None;
    std::string reason; // CannotRead: the system's reason ("Is a directory")

    // "Cannot read NAME: REASON" or "NAME is larger than 1 MiB; not a setup file"; empty when read.
    std::string message(const std::string& name) const;
};
SetupFileText readSetupFile(const std::string& path);
SetupFileText readSetupFile(int fd); // from an open descriptor (standard input), left open

// A register that did not take the value written to it.
struct SetupMismatch {
    int row = 0;
    std::uint16_t wanted = 0;
    std::uint16_t readBack = 0;
};

// Writes a valid plan in its order (the DAC latched after its value), pauses, reads every
// written register back and re-reads the pin ownership. Returns the registers that differ.
std::vector<SetupMismatch> applySetup(Evaluation& eval, const SetupPlan& plan);

// One line of a load's report, as both programs show it: "Smpl_Prd = 0x0021  ok", or without
// "ok" when the register is among `mismatches`.
std::string setupLoadLine(const RegTable& table, const SetupEntry& entry, const std::vector<SetupMismatch>& mismatches);

// The content of a register as a setup file holds it: its decoded content cut to its bits.
std::uint16_t setupContent(const RegTable& table, int row, std::int32_t regData);

// "0x01A3".
std::string setupHex(std::uint16_t value);

} // namespace clinora
