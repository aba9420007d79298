// The window program. It reads no command line of its own.
#include <QApplication>

#include <memory>

#include "app/EventGuard.h"
#include "app/MainForm.h"
#include "core/WorkerPool.h"
#include "platform/Processors.h"
#include "run/ValidationRun.h"
#include "app/WidgetFrontend.h"
#include "core/Version.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(PELMORA_VERSION);
    pelmora::WorkerPool pool(pelmora::platform::ProgramWorkers());

    // Listing the current folder can fail before there is a window to own
    // the message.
    pelmora::WidgetMessageBoxes startupMessages(nullptr);
    pelmora::ImmediateExit exit;
    std::unique_ptr<pelmora::MainForm> form;
    pelmora::RunGuarded(startupMessages, exit,
                        [&] { form = std::make_unique<pelmora::MainForm>(pelmora::RunValidation, pool); });

    form->Load();
    form->show();
    return app.exec();
}
