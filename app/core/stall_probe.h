#pragma once

namespace fenwa {

// The event-loop stall meter of the journey tests, off unless FENWA_STALL_PROBE names a file.
// Then a 20 ms timer runs on the main thread and appends "<t> <gap> <waited> <ran>" lines to that
// file, in milliseconds: t on the monotonic clock at the end of the gap, the part of the gap in
// which the thread was ready but the machine ran other work (added up with the processes whose ids
// FENWA_STALL_PROBE_PEERS lists, comma-separated: the display server a paint waits on; and, within
// the time the thread slept, with Qt's pool threads that fill parts of large areas while it waits;
// and, in a virtual machine, the time the host took from the thread's CPU),
// and the part in which the thread ran (the rest it slept: blocked on a file, a lock or a peer). One line
// for every gap between two ticks of 30 ms or more, and at least one a second. The first line is
// "start <t>".
void installStallProbe();

}  // namespace fenwa
