// The application's entry point, called by the engine on its event loop.
#include <QLabel>

#include "app_entry.h"
#include "engine_view.h"

extern "C" __attribute__((visibility("default"))) int fenwa_app_main(const fenwa::engine::AppContext* context) {
    if (context == nullptr || context->view == nullptr) return 1;
    auto* placeholder = new QLabel(QStringLiteral("Fenwa"));
    placeholder->setAlignment(Qt::AlignCenter);
    context->view->setRootWidget(placeholder);
    return 0;
}
