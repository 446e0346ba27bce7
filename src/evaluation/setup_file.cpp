#include "evaluation/setup_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "chip/control_registers.h"
#include "chip/factory_settings.h"
#include "chip/timing.h"
#include "evaluation/evaluation.h"
#include "numbers/conversions.h"

namespace clinora {

namespace {

using Json = nlohmann::ordered_json;

constexpr float kDacLatchPauseMs = 20.0f;
// After the last write, before the registers are read back.
constexpr float kSettlePauseMs = 100.0f;
constexpr const char* kProgramKey = "program";
constexpr const char* kProgramName = "clinora";
constexpr const char* kRegistersKey = "registers";
constexpr const char* kValueKey = "value";
constexpr const char* kMeaningKey = "meaning";

std::uint32_t bitMask(const RegRow& r) { return r.ReadLen >= 32 ? 0xFFFFFFFFu : (1u << r.ReadLen) - 1u; }

std::string fixed(double value, int decimals) { return formatFixed(value, decimals, '.'); }

std::string dioOutput(std::int32_t word, const char* what)
{
    if (!chip::dio_output::enabled(word))
        return std::string(what) + " output off";
    return std::string(what) + " output on DIO" + std::to_string(chip::dio_output::pin(word)) +
           (chip::dio_output::activeHigh(word) ? ", active high" : ", active low");
}

std::string alarmSetup(std::int32_t word, int alarm)
{
    return "alarm " + std::to_string(alarm) + " source " + std::to_string(chip::alm_ctrl::source(word, alarm)) +
           (chip::alm_ctrl::rateOfChange(word, alarm) ? " rate of change" : " threshold");
}

// The line and column (from 1) of a byte offset of the text.
std::pair<int, int> placeOf(const std::string& text, std::size_t offset)
{
    int line = 1;
    int column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

// Where a member name first appears as a key after `from`: the place of its opening quote.
std::size_t keyOffset(const std::string& text, const std::string& name, std::size_t from)
{
    const std::string quoted = "\"" + name + "\"";
    for (std::size_t at = text.find(quoted, from); at != std::string::npos; at = text.find(quoted, at + 1)) {
        std::size_t next = at + quoted.size();
        while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next])))
            ++next;
        if (next < text.size() && text[next] == ':')
            return at;
    }
    return std::string::npos;
}

std::optional<std::uint32_t> parseHex(const std::string& text)
{
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10));
    }
    return value;
}

} // namespace

const std::vector<int>& setupRegisterRows()
{
    static const std::vector<int> rows = {
        Xaccel_Null, Yaccel_Null, Xaccel_Scale, Yaccel_Scale, Xincl_Null, Yincl_Null, Xincl_Scale, Yincl_Scale,
        Smpl_Prd,    Avg_Cnt,     Aux_DAC,      Alm_Mag1,     Alm_Mag2,   ALM_SMPL1,  ALM_SMPL2,   Alm_Ctrl,
        Gpio_Ctrl,   Msc_Ctrl,
    };
    return rows;
}

std::string setupMeaning(int row, std::int32_t w)
{
    switch (row) {
    case Xaccel_Null:
    case Yaccel_Null:
    case Xincl_Null:
    case Yincl_Null: {
        // Two's complement of the register's bits.
        const int bits = row == Xincl_Null || row == Yincl_Null ? 9 : 12;
        const std::int32_t v = (w & (1 << (bits - 1))) ? w - (1 << bits) : w;
        return std::to_string(v) + " LSB";
    }
    case Xaccel_Scale:
    case Yaccel_Scale:
    case Xincl_Scale:
    case Yincl_Scale:
        return "gain " + fixed(static_cast<double>(w) / chip::factory::UnityScale, 4);
    case Smpl_Prd:
        return fixed(SmplPrdToMsec(w), 3) + " ms per sample";
    case Avg_Cnt:
        return std::to_string(1 << chip::avg_cnt::averagingExponent(w)) + " samples averaged";
    case Aux_DAC:
        return fixed(chip::aux_dac::volts(w & chip::aux_dac::kMask), 4) + " V";
    case Alm_Mag1:
    case Alm_Mag2:
        return std::to_string(w & chip::alm_mag::kMagnitudeMask) + " LSB of the source, alarm while " +
               (chip::alm_mag::above(w) ? "above" : "below");
    case ALM_SMPL1:
    case ALM_SMPL2:
        return "rate of change over " + std::to_string(chip::alm_smpl::span(w)) + " samples";
    case Alm_Ctrl:
        return alarmSetup(w, 1) + "; " + alarmSetup(w, 2) + "; " + dioOutput(w, "alarm");
    case Gpio_Ctrl: {
        std::string text;
        for (int pin = 0; pin < 2; ++pin) {
            if (pin)
                text += "; ";
            text += "DIO" + std::to_string(pin);
            if (w & chip::gpio_ctrl::directionBit(pin))
                text += (w & chip::gpio_ctrl::levelBit(pin)) ? " output high" : " output low";
            else
                text += " input";
        }
        return text;
    }
    case Msc_Ctrl:
        return std::string("self-test ") + ((w & chip::msc_ctrl::kSelfTest) ? "on" : "off") + "; " +
               dioOutput(w, "data-ready");
    default:
        return {};
    }
}

std::uint16_t setupContent(const RegTable& table, int row, std::int32_t regData)
{
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(regData) & bitMask(table[row]));
}

std::string setupLoadLine(const RegTable& table, const SetupEntry& entry, const std::vector<SetupMismatch>& mismatches)
{
    bool took = true;
    for (const SetupMismatch& m : mismatches)
        took = took && m.row != entry.row;
    return table[entry.row].Label + " = " + setupHex(entry.value) + (took ? "  ok" : "");
}

std::string setupHex(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

std::string readSetupText(Evaluation& eval)
{
    Json registers = Json::object();
    for (int row : setupRegisterRows()) {
        eval.regs.ReadReg(row);
        const std::uint16_t content = setupContent(eval.regTable, row, eval.regs.RegData);
        registers[eval.regTable[row].Label] = Json{{kValueKey, setupHex(content)}, {kMeaningKey, setupMeaning(row, content)}};
    }
    Json file = Json::object();
    file[kProgramKey] = kProgramName;
    file[kRegistersKey] = registers;
    return file.dump(2) + "\n";
}

std::string SetupProblem::describe() const
{
    if (line <= 0)
        return text;
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + text;
}

SetupPlan planSetup(const std::string& text, const RegTable& table)
{
    SetupPlan plan;
    auto problem = [&](std::size_t offset, std::string message) {
        SetupProblem p;
        if (offset != std::string::npos)
            std::tie(p.line, p.column) = placeOf(text, offset);
        p.text = std::move(message);
        plan.problems.push_back(std::move(p));
    };

    Json file;
    try {
        file = Json::parse(text);
    } catch (const Json::parse_error& e) {
        // The parser counts the character it stopped at from 1.
        const std::size_t at = e.byte > 0 ? e.byte - 1 : 0;
        std::string reason = e.what();
        const std::size_t colon = reason.find("syntax error");
        if (colon != std::string::npos)
            reason = reason.substr(colon);
        problem(at, "not well-formed JSON (" + reason + ")");
        return plan;
    } catch (const Json::exception& e) {
        // A number too large for any register ("1e999"): the parser gives no place for it.
        problem(std::string::npos, std::string("not a setup file (") + e.what() + ")");
        return plan;
    }
    if (!file.is_object() || !file.contains(kRegistersKey) || !file[kRegistersKey].is_object()) {
        problem(0, "the file holds no \"registers\" object");
        return plan;
    }

    const std::size_t registersAt = keyOffset(text, kRegistersKey, 0);
    const std::size_t searchFrom = registersAt == std::string::npos ? 0 : registersAt;
    std::vector<std::optional<std::uint16_t>> values(kRegTableRows);
    for (const auto& [name, entry] : file[kRegistersKey].items()) {
        const std::size_t at = keyOffset(text, name, searchFrom);
        int row = -1;
        for (int r = 0; r < kDefinedRegRows; ++r)
            if (table[r].Label == name)
                row = r;
        if (row < 0) {
            problem(at, "unknown register \"" + name + "\"");
            continue;
        }
        const RegRow& r = table[row];
        if (r.WriteFlag == kFalse) {
            problem(at, "register " + name + " is read-only");
            continue;
        }
        const auto& rows = setupRegisterRows();
        if (std::find(rows.begin(), rows.end(), row) == rows.end()) {
            problem(at, "register " + name + " is not part of a setup");
            continue;
        }
        if (!entry.is_object() || !entry.contains(kValueKey) || !entry[kValueKey].is_string()) {
            problem(at, "register " + name + " needs a \"value\" in hexadecimal text, such as \"0x01A3\"");
            continue;
        }
        const std::string valueText = entry[kValueKey].get<std::string>();
        const std::optional<std::uint32_t> value = parseHex(valueText);
        if (!value) {
            problem(at, "the value \"" + valueText + "\" of " + name + " is not hexadecimal");
            continue;
        }
        if (*value > bitMask(r)) {
            problem(at, "the value " + valueText + " does not fit " + name + " (" + std::to_string(r.ReadLen) +
                            " bits, at most " + setupHex(static_cast<std::uint16_t>(bitMask(r))) + ")");
            continue;
        }
        values[static_cast<std::size_t>(row)] = static_cast<std::uint16_t>(*value);
    }
    if (!plan.problems.empty())
        return plan;
    for (int row : setupRegisterRows())
        if (const auto& v = values[static_cast<std::size_t>(row)])
            plan.entries.push_back({row, *v});
    return plan;
}

std::vector<SetupMismatch> applySetup(Evaluation& eval, const SetupPlan& plan)
{
    RegisterAccess& regs = eval.regs;
    for (const SetupEntry& e : plan.entries) {
        regs.WriteReg(e.row, e.value);
        if (e.row == Aux_DAC) {
            regs.WriteReg(Command, chip::command::DacLatch);
            eval.delay.Delay(kDacLatchPauseMs);
        }
    }
    eval.delay.Delay(kSettlePauseMs);
    std::vector<SetupMismatch> mismatches;
    for (const SetupEntry& e : plan.entries) {
        regs.ReadReg(e.row);
        const std::uint16_t back = setupContent(eval.regTable, e.row, regs.RegData);
        if (!regs.LastTransferOk || back != e.value)
            mismatches.push_back({e.row, e.value, back});
    }
    eval.dio.ReadDioUsage(regs);
    return mismatches;
}

} // namespace clinora
