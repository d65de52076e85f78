// ParentWatch: a child of `run --targets` ends when its parent does, however
// the parent ended (SIGKILL and a crash included), so that no update goes on
// unwatched and holds its database's lock into the next run.
//
// The parent names itself in the child's environment (kFleetParentVariable).
// The child asks the kernel for SIGTERM when its parent goes (Linux's
// parent-death signal) and, as the parent may have gone before it asked,
// compares its parent with the one named. SIGTERM stops the update at its
// next step (Interruption). A thread of its own watches as well: when the
// child is still there a grace after its parent went (a statement that waits
// for the server), it sends a second SIGTERM, which ends it at once, and
// SIGKILL a few seconds later (the grace at most).
#pragma once

namespace framework {

inline constexpr const char* kFleetParentVariable = "DBUPDATE_FLEET_PARENT";
// Between the parent's end and the second SIGTERM.
inline constexpr double kParentGoneGraceSeconds = 30;

// Watches the parent named by kFleetParentVariable ("PID" or "PID:GRACE",
// the grace in seconds), then takes the variable out of the environment;
// does nothing without it. Called first by `run`.
void watchFleetParent();


}  // namespace framework
