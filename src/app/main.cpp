// clinora-eval: the Clinora evaluation program.
//   clinora-eval             talks to a chip on the real parallel port
//   clinora-eval --simulate  runs on the built-in simulated Clinora

#include <QApplication>
#include <QStringList>
#include <memory>

#include "app/config.h"
#include "app/frm_main.h"
#include "app/qt_user_interface.h"
#include "platform/linux_port_io.h"
#include "registers/evaluation.h"
#include "sim/sim_clinora.h"
#include "sim/sim_parallel_port.h"

using namespace clinora;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("clinora-eval"));
    app.setApplicationVersion(QStringLiteral(CLINORA_VERSION));

    const bool simulate = app.arguments().contains(QStringLiteral("--simulate"));

    QtUserInterface ui;
    SteadyClock clock;
    BusyLoop busyLoop;
    std::unique_ptr<sim::SimClinora> chip;
    std::unique_ptr<PortIo> port;
    if (simulate) {
        chip = std::make_unique<sim::SimClinora>(clock);
        chip->setFrameLogEnabled(false);   // the logs are for tests; a long run must not grow
        auto wire = std::make_unique<sim::SimParallelPortWire>(*chip);
        wire->setWriteLogEnabled(false);
        port = std::move(wire);
    } else {
        port = std::make_unique<LinuxPortIo>();
    }

    Evaluation eval(Platform{*port, clock, ui, busyLoop, argc > 1});
    eval.delay.DelayCalibrated = false;
    eval.delay.CalibrateDelay();
    eval.settings = Settings{};
    ReadConfig(kConfigFileName, eval.settings);
    eval.regTable.BuildRegTable();

    frmMain window(eval);
    window.Form_Load();
    window.show();
    return app.exec();
}
