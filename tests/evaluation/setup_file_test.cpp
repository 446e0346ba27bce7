// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "evaluation/setup_file.h"
#include "support/sim_rig.h"

using namespace clinora;
using namespace clinora::testing;

namespace {

// Every setup register, with a value other than the power-on one.
const std::pair<int, std::int32_t> kChanges[] = {
    {Xaccel_Null, 0x0FF0}, {Yaccel_Null, 0x0010}, {Xaccel_Scale, 0x0801}, {Yaccel_Scale, 0x07FF}, {Xincl_Null, 0x01FF},
    {Yincl_Null, 0x0003},  {Xincl_Scale, 0x0810}, {Yincl_Scale, 0x0700},  {Smpl_Prd, 0x0081},     {Avg_Cnt, 0x0003},
    {Aux_DAC, 0x0ABC},     {Alm_Mag1, 0x8123},    {Alm_Mag2, 0x0042},     {ALM_SMPL1, 0x0010},    {ALM_SMPL2, 0x00FF},
    {Alm_Ctrl, 0x3207},    {Gpio_Ctrl, 0x0202},   {Msc_Ctrl, 0x0105},
};

// Pokes one register between the writes of a load, as a chip would that does not keep a value.
class MeddlingLoop final : public BusyLoop {
public:
    void spin(std::int32_t) override
    {
        if (chip)
            chip->pokeRegister(sim::addr::SmplPrd, 0x0007);
    }
    sim::SimClinora* chip = nullptr;
};

} // namespace

TEST(SetupFileTest, SaveChangeLoadBringsEveryRegisterBackAsSaved)
{
    SimRig rig;
    for (const auto& [row, value] : kChanges)
        rig.eval.regs.WriteReg(row, value);
    const std::string saved = readSetupText(rig.eval);
    const nlohmann::json j = nlohmann::json::parse(saved);
    EXPECT_EQ(j["registers"]["Alm_Ctrl"]["value"], "0x3207");
    EXPECT_EQ(j["registers"]["Xincl_Null"]["meaning"], "-1 LSB");
    EXPECT_EQ(j["registers"]["Aux_DAC"]["meaning"], "1.6777 V");

    rig.eval.regs.WriteReg(Command, chip::command::FactoryReset);
    for (const auto& [row, value] : kChanges)
        rig.eval.regs.WriteReg(row, 0);
    ASSERT_NE(readSetupText(rig.eval), saved);

    const SetupPlan plan = planSetup(saved, rig.eval.regTable);
    ASSERT_TRUE(plan.problems.empty()) << plan.problems.front().describe();
    ASSERT_EQ(plan.entries.size(), std::size(kChanges));
    EXPECT_TRUE(applySetup(rig.eval, plan).empty());
    EXPECT_EQ(readSetupText(rig.eval), saved);
    // The DAC is latched to its output, and the pins are read again from the new control words.
    EXPECT_EQ(rig.chip.dacOutputCode(), 0x0ABC);
    EXPECT_EQ(rig.eval.dio.GpioCtrlWord, 0x0202);
    EXPECT_EQ(rig.eval.dio.DioUsage[0], DioOwnership::kFree);
    EXPECT_EQ(rig.eval.dio.DioUsage[1], DioOwnership::kMsc); // MSC over alarm over GPIO, all on DIO1
}

TEST(SetupFileTest, LoadWritesInItsOrderWhateverTheFilesOrder)
{
    SimRig rig;
    const std::string text = R"({"registers": {"Msc_Ctrl": {"value": "0x0004"}, "Aux_DAC": {"value": "0x0100"},
        "Xaccel_Null": {"value": "0x0001"}, "Alm_Ctrl": {"value": "0x0000"}, "Smpl_Prd": {"value": "0x0010"}}})";
    const SetupPlan plan = planSetup(text, rig.eval.regTable);
    ASSERT_TRUE(plan.problems.empty());
    std::vector<int> rows;
    for (const SetupEntry& e : plan.entries)
        rows.push_back(e.row);
    EXPECT_EQ(rows, (std::vector<int>{Xaccel_Null, Smpl_Prd, Aux_DAC, Alm_Ctrl, Msc_Ctrl}));

    rig.chip.clearFrameLog();
    applySetup(rig.eval, plan);
    // The write frames' addresses (low bytes; bit 15 set, address in bits 8..14) in order.
    std::vector<int> written;
    for (const sim::FrameRecord& f : rig.chip.frameLog())
        if ((f.mosi & 0x8000) && ((f.mosi >> 8) & 0x7F) % 2 == 0)
            written.push_back((f.mosi >> 8) & 0x7F);
    EXPECT_EQ(written, (std::vector<int>{0x10, 0x36, 0x30, 0x3E, 0x28, 0x34})); // the DAC latch after Aux_DAC
}

TEST(SetupFileTest, ARegisterThatDoesNotTakeItsValueIsReported)
{
    MeddlingLoop loop;
    ManualClock clock;
    sim::SimClinora chip(clock, 1, sim::SimClinora::TimingRules::NotEnforced); // the clock stands still
    sim::SimParallelPortWire wire(chip);
    RecordingUserInterface ui;
    Evaluation eval(Platform{wire, clock, ui, loop, false, nullptr});
    eval.regTable.BuildRegTable();
    eval.delay.markCalibrated(1);
    eval.settings.Interface = Settings::kParallelPort;
    eval.settings.PortAddress = 0x378;
    std::string reason;
    ASSERT_TRUE(eval.port.enablePortAccess(reason));

    const SetupPlan plan =
        planSetup(R"({"registers": {"Smpl_Prd": {"value": "0x0010"}, "Avg_Cnt": {"value": "0x0002"}}})", eval.regTable);
    loop.chip = &chip;
    const std::vector<SetupMismatch> mismatches = applySetup(eval, plan);
    ASSERT_EQ(mismatches.size(), 1u);
    EXPECT_EQ(mismatches[0].row, Smpl_Prd);
    EXPECT_EQ(mismatches[0].wanted, 0x0010);
    EXPECT_EQ(mismatches[0].readBack, 0x0007);
}

TEST(SetupFileTest, ProblemsCarryTheirLineAndColumn)
{
    RegTable table;
    table.BuildRegTable();
    const SetupPlan plan = planSetup("{\n \"registers\": {\n  \"Status\": {\"value\": \"0x1\"},\n"
                                     "  \"Avg_Cnt\": {\"value\": \"0x10\"}\n }\n}",
                                     table);
    ASSERT_EQ(plan.problems.size(), 2u);
    EXPECT_EQ(plan.problems[0].describe(), "line 3, column 3: register Status is read-only");
    EXPECT_EQ(plan.problems[1].describe(),
              "line 4, column 3: the value 0x10 does not fit Avg_Cnt (4 bits, at most 0x000F)");
    EXPECT_TRUE(plan.entries.empty());
}

TEST(SetupFileTest, ANumberTooLargeForTheParserIsAProblemNotACrash)
{
    // Found by fuzzing: the JSON reader throws a range error, not a syntax error, for such numbers.
    RegTable table;
    table.BuildRegTable();
    const SetupPlan plan = planSetup(R"({"registers": {"Smpl_Prd": 555e503}})", table);
    ASSERT_EQ(plan.problems.size(), 1u);
    EXPECT_NE(plan.problems[0].text.find("not a setup file"), std::string::npos) << plan.problems[0].text;
    EXPECT_TRUE(plan.entries.empty());
}

TEST(SetupFileTest, WhatASavedFileNeverHoldsIsRefusedAndEveryFileSavedLoads)
{
    SimRig rig;
    struct Case {
        const char* text;
        const char* problem; // the first problem described; "" when the file is valid
    };
    const Case cases[] = {
        {R"({"program": "clinora", "registers": {"Avg_Cnt": {"value": "0x0003", "meaning": "8 samples averaged"}}})",
         ""},
        {R"({"registers": {"Avg_Cnt": {"value": "0x3"}}})", ""},
        {"{\"registers\": {\"Avg_Cnt\": {\"value\": \"0x3\"},\n\"Avg_Cnt\": {\"value\": \"0x2\"}}}",
         "line 2, column 1: \"Avg_Cnt\" is given twice, here and at line 1, column 16"},
        {R"({"registers": {"Avg_Cnt": {"value": "0x3", "value": "0x2"}}})",
         "line 1, column 44: \"value\" is given twice, here and at line 1, column 28"},
        {"{\"registers\": {\"Avg_Cnt\": {\"value\": \"0x3\"}}, \"registers\": {\"Avg_Cnt\": {\"value\": \"0x2\"}}}",
         "line 1, column 46: \"registers\" is given twice, here and at line 1, column 2"},
        {R"({"registers": {"Avg_Cnt": {"vaule": "0x3"}}})",
         "line 1, column 28: unknown key \"vaule\" in register Avg_Cnt (a register holds \"value\" and \"meaning\")"},
        {R"({"extra": 1, "registers": {"Avg_Cnt": {"value": "0x3"}}})",
         "line 1, column 2: unknown key \"extra\" (a setup file holds \"program\" and \"registers\")"},
        {R"({"registers": {"Avg_Cnt": {"value": "10"}}})",
         "line 1, column 16: the value \"10\" of Avg_Cnt needs the 0x form: \"0x10\""},
        {R"({"registers": {}})", "line 1, column 2: no registers in the file"},
        // A name written with an escape is the same name.
        {R"({"registers": {"Avg_Cnt": {"value": "0x3"}, "Avg\u005fCnt": {"value": "0x2"}}})", "is given twice"},
        // A byte-order mark before the text changes nothing.
        {"\xEF\xBB\xBF{\"registers\": {\"Avg_Cnt\": {\"value\": \"3\"}}}", "needs the 0x form"},
        // A deep value in "meaning" is no problem of the walk.
        {R"({"registers": {"Avg_Cnt": {"value": "0x3", "meaning": [[[{"a": {"b": [1]}}]]]}}})", ""},
    };
    for (const Case& c : cases) {
        const SetupPlan plan = planSetup(c.text, rig.eval.regTable);
        if (!*c.problem) {
            EXPECT_TRUE(plan.problems.empty()) << c.text << ": " << plan.problems.front().describe();
            continue;
        }
        ASSERT_FALSE(plan.problems.empty()) << c.text;
        EXPECT_NE(plan.problems.front().describe().find(c.problem), std::string::npos)
            << c.text << "\n"
            << plan.problems.front().describe();
        EXPECT_TRUE(plan.entries.empty());
    }
}

TEST(SetupFileTest, ProblemLinesShowTheFirstTwentyThenHowManyMore)
{
    SimRig rig;
    for (const int count : {1, 20, 21, 45}) {
        std::string text = "{\"registers\": {";
        for (int i = 0; i < count; ++i)
            text += std::string(i ? "," : "") + "\n\"R" + std::to_string(i) + "\": 0";
        text += "}}";
        const SetupPlan plan = planSetup(text, rig.eval.regTable);
        ASSERT_EQ(plan.problems.size(), static_cast<std::size_t>(count));
        const std::vector<std::string> lines = setupProblemLines(plan);
        ASSERT_EQ(lines.size(), count <= 20 ? static_cast<std::size_t>(count) : 21u) << count;
        EXPECT_EQ(lines.front(), "line 2, column 1: unknown register \"R0\"");
        if (count > 20) {
            EXPECT_EQ(lines[19], "line 21, column 1: unknown register \"R19\"");
            EXPECT_EQ(lines.back(), "and " + std::to_string(count - 20) + " more");
        }
    }
}

TEST(SetupFileTest, AFileIsReadUpToOneMebibyte)
{
    const std::string folder = ::testing::TempDir() + "setup_file_limit";
    std::filesystem::create_directories(folder);
    const std::string exact = folder + "/exact.json";
    const std::string over = folder + "/over.json";
    std::ofstream(exact, std::ios::binary) << std::string(kMaxSetupFileBytes, ' ');
    std::ofstream(over, std::ios::binary) << std::string(kMaxSetupFileBytes + 1, ' ');
    using F = SetupFileText::Failure;
    const std::tuple<std::string, F, std::string> cases[] = {
        {exact, F::None, ""},
        {over, F::TooLarge, "over.json is larger than 1 MiB; not a setup file"},
        {"/dev/zero", F::TooLarge, "/dev/zero is larger than 1 MiB; not a setup file"},
        {folder, F::CannotRead, "Cannot read " + folder + ": Is a directory"},
        {folder + "/missing.json", F::CannotRead, "Cannot read " + folder + "/missing.json: No such file or directory"},
    };
    for (const auto& [path, failure, message] : cases) {
        const SetupFileText file = readSetupFile(path);
        EXPECT_EQ(file.failure, failure) << path;
        const std::string name = path == over ? "over.json" : path;
        EXPECT_EQ(file.message(name), message);
        EXPECT_EQ(file.text.size(), failure == F::None ? kMaxSetupFileBytes : 0u) << path;
    }
    std::filesystem::remove_all(folder);
}
