// Stopping the run's process group as the terminal's suspend key does.
#pragma once

namespace input {

// True when a stop can be resumed: SIGTSTP is not ignored and the parent is
// in the session (a shell that can continue the job); otherwise the process
// group is orphaned and the kernel would discard the stop anyway.
bool can_suspend();
// stops the process group as the terminal's suspend key does; returns once continued
void suspend_process_group();

}  // namespace input
