"""Controls of the pipeline page that journeys share: the run bar's button (named by what it will
run, so it can share a name with a card's header, which is expandable) and the COMPRESS switch."""

from journey import JourneyFailure


def run_button(j, name, timeout=10):
    """The run bar's button of that name, not a card header of the same name."""
    found = []

    def one():
        found[:] = [b for b in j.find_all("push button", name)
                    if not b.getState().contains(j.pyatspi.STATE_EXPANDABLE)]
        return len(found) == 1

    j.wait_for(f"the run button {name!r}", one, timeout)
    return found[0]


def run_pipeline(j, name):
    """Presses the run bar's button, which must be enabled."""
    button = run_button(j, name)
    if not j.is_enabled(button):
        raise JourneyFailure(f"the run button {name!r} is disabled")
    j.press(button)


def compress_after_conversion(j, on):
    """Sets the COMPRESS switch of the run bar (shown once something is chosen)."""
    chip = j.find("check box", "COMPRESS")
    if j.is_checked(chip) != on:
        j.press(chip)
        j.wait_for(f"COMPRESS {'on' if on else 'off'}", lambda: j.is_checked(chip) == on)
