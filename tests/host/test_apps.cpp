// Application libraries for the host's tests, one per FENWA_TEST_APP_* definition.
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include "engine/app_entry.h"

extern "C" __attribute__((visibility("default"))) int fenwa_app_main(const fenwa::engine::AppContext* context) {
#if defined(FENWA_TEST_APP_IDLE)
    // The test drives the window itself.
    Q_UNUSED(context);
    return 0;
#elif defined(FENWA_TEST_APP_ARGS)
    // Writes the arguments it received, one per line as hex UTF-8, then ends with exit code 7.
    QFile out(qEnvironmentVariable("FENWA_TEST_ARGS_OUT"));
    if (!out.open(QIODevice::WriteOnly)) return 2;
    for (const QString& argument : context->arguments) out.write(argument.toUtf8().toHex() + "\n");
    out.close();
    return 7;
#endif
}
