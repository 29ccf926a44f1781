// The entry point. With an option of the command line (--status, --run,
// ...), runs that command without windows and returns its exit code.
// Without one: checks for a display, installs Qt's Polish texts, builds the
// main window and the hidden login dialog, and runs the message loop; the
// exit code is 0, or 1 when there is no display to run on.

#include "app/Main.h"
#include "app/ApplicationForms.h"
#include "app/CommandLine.h"
#include "app/ConsoleCommands.h"
#include "app/DisplayCheck.h"
#include "app/QtTranslation.h"
#include "platform/widgets/Application.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (const app::CommandLine line = app::CommandLine::Parse(argc, argv);
        line.command != app::Command::Windows || !line.error.empty()) {
        // No display: the network's waits need only the core's event loop.
        QCoreApplication application(argc, argv);
        try {
            return app::ConsoleCommands::Execute(line);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mmw: %s\n", e.what());
            return app::kExitDatabase;
        }
    }
    if (const std::string reason = app::DisplayCheck::MissingDisplay(); !reason.empty()) {
        std::fprintf(stderr, "%s\n", app::DisplayCheck::Line(reason).c_str());
        return app::DisplayCheck::kExitCode;
    }
    // Sizes are pixels, never scaled for the screen's DPI.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    app::DisplayCheck displayCheck;
    QApplication application(argc, argv);
    displayCheck.Release();
    const app::QtTranslation translation;
    if (!translation.Loaded())
        std::fprintf(stderr, "mmw: %s\n", translation.Problem().toLocal8Bit().constData());
    try {
        app::ApplicationForms forms;
        forms.Main().show();
        QApplication::exec();
    } catch (const std::exception& e) {
        platform::ShowException(e.what());
    } catch (...) {
        platform::ShowException(std::string());
    }
    return 0;
}
