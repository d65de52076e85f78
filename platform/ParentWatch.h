// ParentWatch: a child ends when its parent does, however the parent ended
// (killed or crashed included), so that no update goes on unwatched and holds
// its database's lock into the next run.
//
// Once the parent is gone the child is asked to stop at its next step (POSIX:
// SIGTERM, first from the kernel's parent-death signal where Linux has it;
// Windows: the stop request its parent would send), a grace later asked again
// (it ends at once), and killed a few seconds after that (the grace at most).
// A thread of its own watches; it never takes a signal meant for the update.
#pragma once

namespace platform {

void watchParent(long long parent, double graceSeconds);

}  // namespace platform
