// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_app.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_platform.h"
#include "cli/log_run.h"
#include "cli/option_numbers.h"
#include "evaluation/config.h"
#include "evaluation/datalog_format.h"
#include "evaluation/evaluation.h"
#include "evaluation/output_pass.h"
#include "evaluation/register_listing.h"
#include "evaluation/setup_file.h"
#include "hardware/program_hardware.h"
#include "numbers/conversions.h"
#include "platform/standard_descriptors.h"
#include "platform/wall_clock.h"

namespace clinora {

namespace {

constexpr const char* kExitStatusText =
    "Exit status:\n"
    "  0  success\n"
    "  2  usage error (also an unknown register, a read-only register given to reg write, a value\n"
    "     that does not fit; nothing is written)\n"
    "  3  no usable interface, or a transfer that failed\n"
    "  4  a file that cannot be read or written (also a --config that cannot be read, and standard\n"
    "     output that did not take the results)\n"
    "  5  a setup file that failed validation, or one larger than 1 MiB (nothing written)\n"
    "  6  a setup load in which a register did not take its value\n"
    "Numbers: whole numbers in decimal digits (010 is ten); nan and inf are no numbers.\n"
    "Messages go to standard error, results to standard output.";

// A register write settles before it is read back.
constexpr float kWriteSettleMs = 100.0f;

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int) { stopRequested = 1; }

// A failure that ends the run with its exit status; the message goes to standard error.
struct Failure {
    int status;
    std::string message;
};


// The user's locale decides the decimal separator of numbers shown and logged.
char localeDecimalSeparator()
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    char separator = '.';
    if (std::setlocale(LC_NUMERIC, "")) {
        const std::lconv* conv = std::localeconv();
        if (conv && conv->decimal_point && conv->decimal_point[0] == ',')
            separator = ',';
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
    return separator;
}

std::optional<std::uint32_t> parseHexDigits(std::string text)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text = text.substr(2);
    if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
}

// VALUE of reg write: decimal (a sign allowed) or 0x hexadecimal.
std::optional<std::int64_t> parseValue(const std::string& text)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const auto hex = parseHexDigits(text);
        if (!hex)
            return std::nullopt;
        return *hex;
    }
    std::size_t start = (text.size() > 1 && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (text.size() == start || text.size() > 12 || text.find_first_not_of("0123456789", start) != std::string::npos)
        return std::nullopt;
    return std::stoll(text);
}

// --sim-tilt's "X,Y": two decimal numbers of degrees.
std::optional<std::pair<double, double>> parseTilt(const std::string& text)
{
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos)
        return std::nullopt;
    const auto x = parseDecimalNumber(text.substr(0, comma));
    const auto y = parseDecimalNumber(text.substr(comma + 1));
    if (!x || !y)
        return std::nullopt;
    return std::pair{*x, *y};
}

CLI::Validator tiltValue()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            return parseTilt(text) ? std::string() : "\"" + text + "\" is not X,Y in degrees";
        },
        "");
}

// ------------------------------------------------------------------------------------------------
// The run's platform and context.

class Run {
public:
    Run(const CliOptions& o, const std::vector<std::string>& arguments) : ui_(std::cerr)
    {
        HardwareChoice choice = hardwareChoiceFrom(arguments, clock_);
        choice.simulate = o.simulate;
        choice.simSeed = o.simSeed;
        if (o.verbose)
            choice.trace = Trace(std::cerr, clock_);
        choice.directAccessAllowed = choice.directAccessAllowed || o.directIo;
        choice.sleeper = &sleeper_;
        hardware_ = std::make_unique<ProgramHardware>(clock_, choice);
        eval_ = std::make_unique<Evaluation>(
            Platform{hardware_->port(), clock_, ui_, busyLoop_, true, &hardware_->usb(), &sleeper_});
        eval_->usb.AdapterVendorId = choice.adapterVendorId;
        // No calibration: each pause sleeps most of its time, then spins single passes until the
        // steady clock shows it done.
        eval_->delay.markCalibrated(1);
        eval_->regTable.BuildRegTable();
    }

    Evaluation& eval() { return *eval_; }
    sim::SimClinora* chip()
    {
        sim::SimulatedHardware* simulated = hardware_->simulated();
        return simulated ? &simulated->chip : nullptr;
    }
    const WallClock& wallClock() const { return wallClock_; }

private:
    StreamUserInterface ui_;
    SteadyClock clock_;
    SystemWallClock wallClock_;
    BusyLoop busyLoop_;
    SystemSleeper sleeper_;
    std::unique_ptr<ProgramHardware> hardware_;
    std::unique_ptr<Evaluation> eval_;
};

// The settings of this run: Clinora.cfg, then the options over it.
void applySettings(Run& run, const CliOptions& o, bool configGiven)
{
    Evaluation& eval = run.eval();
    ConfigReadResult read;
    eval.settings = startSettings(o.config, o.simulate, &read);
    // A file the user named is the one meant: without it the run would use other settings. The
    // default Clinora.cfg is optional.
    using State = ConfigReadResult::State;
    if (configGiven && (read.state == State::Missing || read.state == State::NotRead))
        throw Failure{kExitFile, "Cannot read " + o.config + ": " + read.reason};
    for (const std::string& note : read.notes(o.config))
        std::cerr << note << '\n';
    if (!o.port.empty()) {
        const auto address = parseHexDigits(o.port);
        if (!address || *address == 0 || *address > 0xFFFF)
            throw Failure{kExitUsage, "--port: \"" + o.port + "\" is not a port address in hexadecimal (378 or 0x378)"};
        eval.settings.PortAddress = static_cast<std::int16_t>(*address);
    }
    if (o.interface == "parallel")
        eval.settings.Interface = Settings::kParallelPort;
    else if (o.interface == "usb")
        eval.settings.Interface = Settings::kUsbAdapter;
    else if (o.interface == "none")
        eval.settings.Interface = Settings::kNoInterface;
    else if (o.card >= 0)   // a card or a port given alone says which interface is meant
        eval.settings.Interface = Settings::kUsbAdapter;
    else if (!o.port.empty())
        eval.settings.Interface = Settings::kParallelPort;

    std::vector<std::string> keyArguments;
    if (!o.keycode.empty())
        keyArguments.push_back(std::string(KeyCodeSetting::kOption) + "=" + o.keycode);
    // A key that does not parse is ignored, as the desktop program ignores it: the run goes on with
    // the key before it, and the warning says so.
    std::vector<std::string> problems;
    applyKeyCodeSetting(eval.keyCode, std::getenv(KeyCodeSetting::kEnvironmentVariable), keyArguments, problems);
    for (const std::string& problem : problems)
        std::cerr << problem << '\n';

    if (run.chip() && !o.simTilt.empty()) {
        // The option's check has refused anything else.
        if (const auto tilt = parseTilt(o.simTilt)) {
            run.chip()->holdTilt(sim::Axis::X, tilt->first);
            run.chip()->holdTilt(sim::Axis::Y, tilt->second);
        }
    }
}

// Opens the chosen interface for register traffic, or fails with status 3.
void openInterface(Evaluation& eval, const CliOptions& o)
{
    Settings& s = eval.settings;
    if (s.Interface == Settings::kParallelPort) {
        if (s.PortAddress == 0)
            throw Failure{kExitInterface, "No parallel port address is set: give --port ADDRESS"};
        eval.port.AccessStepNeeded = true;
        std::string reason;
        if (!eval.port.enablePortAccess(reason))
            throw Failure{kExitInterface, std::string("The required I/O drivers could not be installed.") +
                                              (reason.empty() ? "" : "\n" + reason)};
        eval.port.InitParallelPort();
        return;
    }
    if (s.Interface == Settings::kUsbAdapter) {
        UsbAdapter& usb = eval.usb;
        if (o.card >= 0) {
            usb.EnumUsbBuffers();
            if (!usb.card(o.card).Present)
                throw Failure{kExitInterface, "No adapter card at Ezusb-" + std::to_string(o.card)};
            usb.UsbBuf = usb.card(o.card);
            usb.UsbBuf.Present = true;
            usb.UsbBufIndex = static_cast<std::int16_t>(o.card);
        } else {
            usb.FindUsbBuffers();
        }
        if (!usb.UsbBuf.Present)
            throw Failure{kExitInterface, "No adapter card is ready"};
        usb.UsbSetSpiBits(usb.SpiStaticBits);
        usb.UsbSetWordDelay(usb.SpiWordDelay);
        if (!usb.UsbBuf.Present)
            throw Failure{kExitInterface, "The adapter card did not answer"};
        return;
    }
    throw Failure{kExitInterface, "No interface is chosen: give --interface parallel or --interface usb"};
}

void requireTransfer(const Evaluation& eval)
{
    if (!eval.regs.LastTransferOk)
        throw Failure{kExitInterface, "A transfer to the chip failed"};
}

// A register by its name (any case) or its byte address in hexadecimal ("36", "0x36").
int findRegister(const RegTable& table, const std::string& text)
{
    for (int row = 0; row < kDefinedRegRows; ++row)
        if (strcasecmp(table[row].Label.c_str(), text.c_str()) == 0)
            return row;
    if (const auto address = parseHexDigits(text)) {
        for (int row = 0; row < kDefinedRegRows; ++row)
            if (static_cast<std::uint32_t>(table[row].BaseAddr) == (*address & ~1u))
                return row;
    }
    throw Failure{kExitUsage, "Unknown register \"" + text + "\" (reg list shows them)"};
}

std::string registerLine(const Evaluation& eval, int row, char sep)
{
    const RegRow& r = eval.regTable[row];
    return r.Label + " (" + upperHexText(static_cast<std::uint32_t>(r.BaseAddr)) + "h) = " +
           setupHex(setupContent(eval.regTable, row, eval.regs.RegData)) + "  " +
           formatGeneral(eval.regs.RegValue, sep);
}

// ------------------------------------------------------------------------------------------------
// Subcommands.

int commandRead(Run& run, const CliOptions& o)
{
    Evaluation& eval = run.eval();
    const OutputPass pass = readOutputPass(eval.regs);
    eval.regs.EndBursts();
    if (!pass.reachedChip())
        throw Failure{kExitInterface, "A transfer to the chip failed"};
    if (o.json) {
        nlohmann::ordered_json j;
        nlohmann::ordered_json outputs = nlohmann::ordered_json::object();
        for (int row = Supply; row <= Yincl_Out; ++row)
            outputs[eval.regTable[row].Label] = {{"value", pass.value(row)},
                                                 {"unit", kOutputUnits[static_cast<std::size_t>(row - 1)]}};
        j["outputs"] = outputs;
        j["newData"] = pass.newData;
        j["alarm"] = pass.alarm;
        j["register8"] = {{"name", eval.regTable[Xaccel_Null].Label},
                          {"content", setupHex(setupContent(eval.regTable, Xaccel_Null, pass.words[7]))},
                          {"value", pass.value(8)}};
        nlohmann::ordered_json flags = nlohmann::ordered_json::object();
        for (const StatusFlag& f : kStatusFlags)
            flags[f.caption] = (pass.status & f.bit) != 0;
        j["status"] = {{"content", setupHex(static_cast<std::uint16_t>(pass.status))}, {"flags", flags}};
        std::cout << j.dump(2) << '\n';
        return kExitOk;
    }
    const char sep = localeDecimalSeparator();
    char line[160];
    for (int row = Supply; row <= Yincl_Out; ++row) {
        std::snprintf(line, sizeof line, "%-12s %10s %s\n", eval.regTable[row].Label.c_str(),
                      formatFixed(pass.value(row), 3, sep).c_str(), kOutputUnits[static_cast<std::size_t>(row - 1)]);
        std::cout << line;
    }
    std::snprintf(line, sizeof line, "%-12s %10s (register 8, %s)\n", eval.regTable[Xaccel_Null].Label.c_str(),
                  formatFixed(pass.value(8), 3, sep).c_str(),
                  setupHex(setupContent(eval.regTable, Xaccel_Null, pass.words[7])).c_str());
    std::cout << line;
    std::cout << "Data Read    " << pass.newDataCaption() << '\n';
    std::cout << "Status       " << pass.alarmCaption() << '\n';
    std::cout << "Status register " << setupHex(static_cast<std::uint16_t>(pass.status)) << '\n';
    for (const StatusFlag& f : kStatusFlags) {
        std::snprintf(line, sizeof line, "  %-20s %s\n", f.caption, (pass.status & f.bit) ? "Alarm" : "OK");
        std::cout << line;
    }
    return kExitOk;
}

// The datalog as a file written through record by record: every finished record is on disk.
class FileSink final : public DatalogSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    ~FileSink() override
    {
        if (fd_ > STDOUT_FILENO)
            ::close(fd_);
    }

    bool write(const std::string& text) override
    {
        const off_t before = ::lseek(fd_, 0, SEEK_CUR);
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error_ = n < 0 ? std::strerror(errno) : "nothing was written";
                // A part of the record would be a broken last line: cut it off again.
                if (before >= 0)
                    (void)::ftruncate(fd_, before);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    std::string errorText() const override { return error_; }

private:
    int fd_;
    std::string error_;
};

int openDatalog(const CliOptions& o, const DatalogLayout& layout, std::string& name)
{
    if (o.out == "-") {
        name = "standard output";
        return STDOUT_FILENO;
    }
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (o.force ? O_TRUNC : O_EXCL);
    if (!o.out.empty()) {
        name = o.out;
        const int fd = ::open(o.out.c_str(), flags, 0666);
        if (fd < 0 && errno == EEXIST)
            throw Failure{kExitFile, o.out + " exists; give --force to replace it"};
        if (fd < 0)
            throw Failure{kExitFile, "Cannot create " + o.out + ": " + std::strerror(errno)};
        return fd;
    }
    // The main window's naming in the current folder, at the first free index.
    for (int index = 1; index < 100000; ++index) {
        name = datalogBaseFileName("Datalog", std::to_string(index), layout);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            throw Failure{kExitFile, "Cannot create " + name + ": " + std::strerror(errno)};
    }
    throw Failure{kExitFile, "No free datalog name in this folder"};
}

int commandLog(Run& run, const CliOptions& o, bool countGiven, bool secondsGiven)
{
    Evaluation& eval = run.eval();
    const DatalogLayout layout = DatalogLayout::forDecimalSeparator(localeDecimalSeparator());
    LogOptions options;
    if (countGiven)
        options.count = o.count;
    if (secondsGiven)
        options.seconds = o.seconds;
    options.delayMs = o.delayMs;
    options.timestamps = o.timestamps;

    DatalogHeader header;
    header.date = datalogDate(run.wallClock());
    readHeaderFromChip(eval, header);
    requireTransfer(eval);

    std::string name;
    FileSink sink(openDatalog(o, layout, name));

    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const bool showProgress = ::isatty(STDERR_FILENO) != 0;
    double lastShown = -1.0;
    auto progress = [&](const LogProgress& p) {
        if (!showProgress || p.elapsedSeconds - lastShown < 0.5)
            return;
        lastShown = p.elapsedSeconds;
        const double rate = p.elapsedSeconds > 0 ? static_cast<double>(p.records) / p.elapsedSeconds : 0.0;
        std::fprintf(stderr, "\r%lld records, %.1f passes/s, %.1f s elapsed ", static_cast<long long>(p.records), rate,
                     p.elapsedSeconds);
        std::fflush(stderr);
    };
    const LogResult result = runLog(eval, options, header, layout, run.wallClock(), sink, stopRequested, progress);
    if (showProgress)
        std::fprintf(stderr, "\n");
    if (result.headerFailed) {
        // A file without even its header is no datalog: it would only take the next run's index.
        std::string removed;
        if (o.out != "-" && ::unlink(name.c_str()) == 0)
            removed = " " + name + " was removed.";
        throw Failure{kExitFile, "Writing " + name + " failed: " + sink.errorText() + ". Not even the header fit;" +
                                     (removed.empty() ? " nothing was written." : removed)};
    }
    std::cerr << result.records << " records written to " << name << '\n';
    if (result.writeFailed)
        throw Failure{kExitFile, "Writing " + name + " failed: " + sink.errorText() + ". The records before are kept."};
    if (result.transferFailed)
        throw Failure{kExitInterface, "A transfer to the chip failed; the run ended after " +
                                          std::to_string(result.records) + " records"};
    return kExitOk;
}

int commandRegList(Run& run)
{
    Evaluation& eval = run.eval();
    std::string listing = readRegisterListing(eval.regs, eval.regTable, localeDecimalSeparator());
    requireTransfer(eval);
    std::string text;
    for (char c : listing)
        if (c != '\r')
            text += c;
    std::cout << text;
    return kExitOk;
}

int commandRegRead(Run& run, const CliOptions& o)
{
    Evaluation& eval = run.eval();
    const int row = findRegister(eval.regTable, o.registerName);
    if (eval.regTable[row].ReadFlag == kFalse)
        throw Failure{kExitUsage, "Register " + eval.regTable[row].Label + " is not readable"};
    openInterface(eval, o);
    eval.regs.ReadReg(row);
    requireTransfer(eval);
    std::cout << registerLine(eval, row, localeDecimalSeparator()) << '\n';
    return kExitOk;
}

int commandRegWrite(Run& run, const CliOptions& o)
{
    Evaluation& eval = run.eval();
    const int row = findRegister(eval.regTable, o.registerName);
    const RegRow& r = eval.regTable[row];
    if (r.WriteFlag == kFalse)
        throw Failure{kExitUsage, "Register " + r.Label + " is read-only"};
    const auto value = parseValue(o.value);
    if (!value)
        throw Failure{kExitUsage, "\"" + o.value + "\" is not a value (decimal, or hexadecimal with 0x)"};
    const std::int64_t top = (std::int64_t{1} << r.ReadLen) - 1;
    const std::int64_t bottom = r.TwosCompl == kTrue ? -(std::int64_t{1} << (r.ReadLen - 1)) : 0;
    if (*value < bottom || *value > top)
        throw Failure{kExitUsage, o.value + " does not fit " + r.Label + " (" + std::to_string(r.ReadLen) + " bits: " +
                                      std::to_string(bottom) + " to " + std::to_string(top) + ")"};
    openInterface(eval, o);
    const auto word = static_cast<std::int32_t>(*value & top);
    eval.regs.WriteReg(row, word);
    requireTransfer(eval);
    eval.delay.Delay(kWriteSettleMs);
    if (r.ReadFlag == kFalse) {
        std::cout << r.Label << " written with " << setupHex(static_cast<std::uint16_t>(word))
                  << "; it cannot be read back\n";
        return kExitOk;
    }
    eval.regs.ReadReg(row);
    requireTransfer(eval);
    std::cout << registerLine(eval, row, localeDecimalSeparator()) << '\n';
    return kExitOk;
}

int commandSetupSave(Run& run, const CliOptions& o)
{
    Evaluation& eval = run.eval();
    openInterface(eval, o);
    const std::string text = readSetupText(eval);
    requireTransfer(eval);
    if (o.setupFile == "-") {
        std::cout << text;
        return kExitOk;
    }
    // As for a datalog: an existing file is replaced only with --force.
    const int fd = ::open(o.setupFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (o.force ? O_TRUNC : O_EXCL), 0666);
    if (fd < 0 && errno == EEXIST)
        throw Failure{kExitFile, o.setupFile + " exists; give --force to replace it"};
    if (fd < 0)
        throw Failure{kExitFile, "Cannot write " + o.setupFile + ": " + std::strerror(errno)};
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    const int writeError = errno;
    if (::close(fd) != 0 && done == text.size())
        throw Failure{kExitFile, "Cannot write " + o.setupFile + ": " + std::strerror(errno)};
    if (done != text.size())
        throw Failure{kExitFile, "Cannot write " + o.setupFile + ": " + std::strerror(writeError ? writeError : EIO)};
    std::cerr << "Setup saved to " << o.setupFile << '\n';
    return kExitOk;
}

int commandSetupLoad(Run& run, const CliOptions& o)
{
    Evaluation& eval = run.eval();
    const SetupFileText file = o.setupFile == "-" ? readSetupFile(STDIN_FILENO) : readSetupFile(o.setupFile);
    const std::string name = o.setupFile == "-" ? std::string("standard input") : o.setupFile;
    if (file.failure == SetupFileText::Failure::CannotRead)
        throw Failure{kExitFile, file.message(name)};
    if (file.failure == SetupFileText::Failure::TooLarge)
        throw Failure{kExitSetupInvalid, file.message(name) + "\nNothing was written."};
    const SetupPlan plan = planSetup(file.text, eval.regTable);
    if (!plan.problems.empty()) {
        for (const std::string& line : setupProblemLines(plan))
            std::cerr << o.setupFile << ": " << line << '\n';
        std::cerr << "Nothing was written.\n";
        return kExitSetupInvalid;
    }
    if (o.dryRun) {
        std::cout << "Would write, in this order:\n";
        for (const SetupEntry& e : plan.entries) {
            std::cout << "  " << eval.regTable[e.row].Label << " = " << setupHex(e.value) << "  ("
                      << setupMeaning(e.row, e.value) << ")\n";
            if (e.row == Aux_DAC)
                std::cout << "  Command = 0x0004  (latch the DAC)\n";
        }
        return kExitOk;
    }
    openInterface(eval, o);
    const std::vector<SetupMismatch> mismatches = applySetup(eval, plan);
    requireTransfer(eval);
    for (const SetupEntry& e : plan.entries)
        std::cout << setupLoadLine(eval.regTable, e, mismatches) << '\n';
    for (const SetupMismatch& m : mismatches)
        std::cerr << eval.regTable[m.row].Label << " did not take its value: wrote " << setupHex(m.wanted)
                  << ", read back " << setupHex(m.readBack) << '\n';
    const auto pin = [](std::int16_t owner) {
        switch (owner) {
        case DioOwnership::kGpio: return "GPIO";
        case DioOwnership::kAlarm: return "alarm";
        case DioOwnership::kMsc: return "data-ready";
        default: return "free";
        }
    };
    std::cout << "Pins: DIO0 " << pin(eval.dio.DioUsage[0]) << ", DIO1 " << pin(eval.dio.DioUsage[1]) << '\n';
    return mismatches.empty() ? kExitOk : kExitSetupMismatch;
}

int commandProbe(Run& run, const CliOptions& o)
{
    Evaluation& eval = run.eval();
    const Settings& s = eval.settings;
    if (run.chip())
        std::cout << "Simulated Clinora: on the parallel port at any address and on adapter card Ezusb-0 (seed "
                  << o.simSeed << ")\n";
    if (s.PortAddress == 0) {
        std::cout << "Parallel port: no address configured (give --port ADDRESS)\n";
    } else {
        std::string reason;
        const std::string address = upperHexText(static_cast<std::uint16_t>(s.PortAddress)) + "h";
        if (eval.port.enablePortAccess(reason))
            std::cout << "Parallel port " << address << ": access granted\n";
        else
            std::cout << "Parallel port " << address << ": no access" << (reason.empty() ? "" : ": " + reason) << '\n';
    }
    eval.usb.EnumUsbBuffers();
    int found = 0;
    for (int n = 0; n < 4; ++n) {
        const UsbCard& c = eval.usb.card(n);
        if (!c.Present)
            continue;
        ++found;
        std::cout << c.DeviceName << ": " << c.BoardType << ", " << c.Descriptor0 << " " << c.Descriptor1 << ", USB "
                  << c.Speed << '\n';
    }
    if (found == 0)
        std::cout << "Adapter cards: none found\n";
    return kExitOk;
}

} // namespace

int parseCli(int argc, char** argv, CliCommand& command, std::ostream& out, std::ostream& err)
{
    CliOptions& o = command.options;
    CLI::App app{"clinora-cli: the Clinora chip from scripts and terminals, without a display."};
    app.footer(kExitStatusText);
    app.require_subcommand(1);
    app.fallthrough();
    app.set_version_flag("--version", std::string(CLINORA_VERSION));

    app.add_flag("--simulate", o.simulate, "Use the built-in simulated Clinora (parallel port and adapter card Ezusb-0)");
    app.add_option("--sim-seed", o.simSeed, "Seed of the simulated chip's noise")
        ->capture_default_str()
        ->transform(wholeNumber({0, std::numeric_limits<std::uint32_t>::max()}));
    app.add_option("--sim-tilt", o.simTilt, "Hold the simulated board tilt at X,Y degrees")->check(tiltValue());
    app.add_option("--interface", o.interface, "The interface to use (default: the one in Clinora.cfg)")
        ->check(CLI::IsMember({"parallel", "usb", "none"}));
    app.add_option("--port", o.port, "Parallel port address in hexadecimal (378 or 0x378); alone, it chooses the "
                                     "parallel port");
    app.add_option("--card", o.card, "Adapter card number (Ezusb-N); alone, it chooses the adapter")
        ->transform(wholeNumber({0, 3}));
    o.config = configFilePath();
    CLI::Option* configOption =
        app.add_option("--config", o.config, "The Clinora.cfg to read (never written); one named here must be readable")
            ->capture_default_str();
    app.add_option("--keycode", o.keycode, "Key for the chip's KeyCode register (also CLINORA_KEYCODE); a bad one is ignored with a warning");
    app.add_flag("--verbose", o.verbose, "Trace every USB request and port-access step (also CLINORA_VERBOSE=1)");
    app.add_flag("--direct-io", o.directIo, "Allow direct port instructions when ppdev cannot reach the port "
                                            "(root only; also CLINORA_DIRECT_IO=1)");

    CLI::App* read = app.add_subcommand("read", "One output pass: the seven outputs, register 8 and Status");
    read->add_flag("--json", o.json, "One JSON object instead of a table");

    CLI::App* log = app.add_subcommand("log", "The read loop, one datalog record per pass (Ctrl-C ends it)");
    CLI::Option* countOption = log->add_option("--count", o.count, "Passes to make (a whole number from 1 up)")
                                   ->transform(wholeNumber({1, {}}));
    CLI::Option* secondsOption = log->add_option("--seconds", o.seconds, "Seconds to run")
                                     ->check(decimalNumber(0.0, true, {}))
                                     ->excludes(countOption);
    log->add_option("--delay", o.delayMs, "Pause between passes in ms (0 to 10000)")
        ->check(decimalNumber(0.0, false, 10000.0))
        ->capture_default_str();
    log->add_option("--out", o.out, "Datalog file (default: Datalog_<n> in this folder; - for standard output)");
    log->add_flag("--timestamps", o.timestamps, "Add seconds since the first pass and the local time to each record");
    log->add_flag("--force", o.force, "Replace an existing file");

    CLI::App* reg = app.add_subcommand("reg", "Registers: list, read, write");
    reg->require_subcommand(1);
    CLI::App* regList = reg->add_subcommand("list", "The listing of the user registers");
    CLI::App* regRead = reg->add_subcommand("read", "Read one register");
    regRead->add_option("register", o.registerName, "Register name or address (hexadecimal)")->required();
    CLI::App* regWrite = reg->add_subcommand("write", "Write one register and show what it reads back");
    regWrite->add_option("register", o.registerName, "Register name or address (hexadecimal)")->required();
    regWrite->add_option("value", o.value, "Decimal, or hexadecimal with 0x")->required();

    CLI::App* setup = app.add_subcommand("setup", "Setup files: the chip's configuration as JSON");
    setup->require_subcommand(1);
    CLI::App* setupSave = setup->add_subcommand("save", "Save the chip's setup to FILE (an existing one only with --force)");
    setupSave->add_option("file", o.setupFile, "The setup file (- for standard output)")->required();
    setupSave->add_flag("--force", o.force, "Replace an existing file");
    CLI::App* setupLoad = setup->add_subcommand("load", "Validate FILE, then write it to the chip and read it back");
    setupLoad->add_option("file", o.setupFile, "The setup file (- for standard input)")->required();
    setupLoad->add_flag("--dry-run", o.dryRun, "Validate and show what would be written");

    CLI::App* probe = app.add_subcommand("probe", "What this machine offers: parallel port, adapter cards");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e, out, err);
        return status == 0 ? kExitOk : kExitUsage;
    }
    using S = CliSubcommand;
    const std::pair<CLI::App*, S> subcommands[] = {
        {read, S::Read},          {log, S::Log},           {regList, S::RegList},     {regRead, S::RegRead},
        {regWrite, S::RegWrite},  {setupSave, S::SetupSave}, {setupLoad, S::SetupLoad}, {probe, S::Probe},
    };
    for (const auto& [sub, kind] : subcommands)
        if (sub->parsed())
            command.subcommand = kind;
    command.configGiven = configOption->count() > 0;
    command.countGiven = countOption->count() > 0;
    command.secondsGiven = secondsOption->count() > 0;
    return kParsed;
}

namespace {
int runCommand(const CliCommand& command, const std::vector<std::string>& arguments);
}

int runCli(int argc, char** argv)
{
    // A scheduler may start the program with standard error closed: the datalog would get its
    // descriptor, and the closing summary would land inside it.
    openStandardDescriptors();
    CliCommand command;
    if (const int status = parseCli(argc, argv, command); status != kParsed)
        return status;

    std::vector<std::string> arguments(argv + 1, argv + argc);
    int status = runCommand(command, arguments);
    // Results go to standard output: one that could not take them all (a full disk) is a failure,
    // not an empty file reported as a success.
    errno = 0;
    std::cout.flush();
    if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        std::cerr << "Writing standard output failed: " << std::strerror(error ? error : EIO) << '\n';
        if (status == kExitOk)
            status = kExitFile;
    }
    return status;
}

namespace {

int runCommand(const CliCommand& command, const std::vector<std::string>& arguments)
{
    const CliOptions& o = command.options;
    using S = CliSubcommand;
    try {
        Run run(o, arguments);
        applySettings(run, o, command.configGiven);
        Evaluation& eval = run.eval();
        switch (command.subcommand) {
        case S::Probe: return commandProbe(run, o);
        case S::SetupLoad: return commandSetupLoad(run, o);
        case S::SetupSave: return commandSetupSave(run, o);
        case S::RegRead: return commandRegRead(run, o);
        case S::RegWrite: return commandRegWrite(run, o);
        default: break;
        }
        openInterface(eval, o);
        switch (command.subcommand) {
        case S::Read: return commandRead(run, o);
        case S::Log: return commandLog(run, o, command.countGiven, command.secondsGiven);
        case S::RegList: return commandRegList(run);
        default: break;
        }
        return kExitUsage;
    } catch (const Failure& f) {
        std::cerr << f.message << '\n';
        return f.status;
    }
}

} // namespace

} // namespace clinora
