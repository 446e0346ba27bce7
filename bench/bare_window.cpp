// SPDX-License-Identifier: GPL-3.0-or-later
// The least a Qt program does before its main window shows: a QMainWindow with a menu bar like the
// program's, shown, then the program ends. Reports as clinora-eval --startup-check does, for
// bench_startup to set the program's start against.

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>

#include <chrono>
#include <iostream>

int main(int argc, char** argv)
{
    const auto started = std::chrono::steady_clock::now();
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare window"));
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("Interface"));
    menu->addAction(QStringLiteral("Parallel"));
    menu->addAction(QStringLiteral("Usb"));
    for (const char* command : {"Alarms", "Calibration", "GPIO/MSC", "Registers", "About", "Exit"})
        window.menuBar()->addAction(QString::fromLatin1(command));
    window.resize(800, 600);
    window.show();
    std::cerr << "start-up: main window shown at "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() << " s" << std::endl;
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
