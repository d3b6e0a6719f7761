"""aws CLI plugin of the benchmark: request bodies go without "Expect: 100-continue", as ours do.
Loaded through the [plugins] section of the benchmark's aws config (module on PYTHONPATH)."""
from botocore.handlers import add_expect_header


def awscli_initialize(events):
    events.unregister("before-call.s3", add_expect_header)
