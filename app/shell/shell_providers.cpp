/*
 * Ties the cancellable run to the compression notifier. Both functions look up the current state
 * through the container at each call, so it must outlive them.
 */
#include "shell/shell_providers.h"

#include "compression/compression_notifier.h"

namespace fenwa {

const Provider<CancellableRun> cancellableRunProvider("cancellableRun", [](Ref& ref) {
    ProviderContainer* container = &ref.container();
    return CancellableRun{
        .running = [container] { return container->read(compressionProvider).status == PipelineRunState::running; },
        .cancel = [container] { container->notifier(compressionProvider).reset(); },
    };
});

}  // namespace fenwa
