// The one privilege a run started as root keeps after it has become the
// board's user: the right to set the date of one file it opened before the
// switch (the configuration file, whose date is the last-run record) when
// that user does not own it. Only a file's owner, or a process with
// CAP_FOWNER, may set a file's times.
//
// The right is CAP_FOWNER alone, kept in the permitted set of the thread
// that switches, never in its effective set but for the one futimens on
// that file; then it is dropped for good. Threads started while it is kept
// drop it at their start. The process is made not dumpable, so the board's
// user can neither trace it nor read its memory. Where the capability
// cannot be had (a container without it), nothing is kept and the stamp
// fails as a user's would.
#pragma once

#include <ctime>
#include <string>

namespace merix::platform {

// Before the switch: the right is to be kept for the file open at fd (its
// identity is taken now; a descriptor reused for another file has no right).
void HoldStampRightFor(int fd);

// Whether HoldStampRightFor asked for the right and it is not dropped yet.
bool StampRightHeld();

// Around the switch (BecomeUser): KeepAcrossSwitch before the user IDs
// change, SettleAfterSwitch after. "" or why the other capabilities could
// not be dropped; when CAP_FOWNER itself cannot be had, the right is
// forgotten and "" is returned.
void KeepStampRightAcrossSwitch();
std::string SettleStampRightAfterSwitch();

// futimens(fd, times), with CAP_FOWNER effective around that one call when
// fd is the file the right is held for; the right is dropped for good
// afterwards. 0 or the call's errno.
int SetTimesOf(int fd, const struct timespec times[2]);

// Drops the right for good (a run that ends without its stamp); and, at the
// start of a thread of a process that is no longer root, whatever the
// thread took over from the thread that started it.
void DropStampRight();
void DropStampRightOfThisThread();

}  // namespace merix::platform
