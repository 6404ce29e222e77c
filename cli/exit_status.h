#pragma once

namespace quarn::cli {

// The command's exit statuses (documented in the README).
enum ExitStatus : int {
    kExitSuccess = 0,
    kExitFailure = 1,  // the library or the system failed, or the image could not be written
    kExitUsage = 2,    // a bad command line; nothing was run
    kExitPictureMismatch = 3,  // a run rendered a wrong picture: the machine computed wrongly
    kExitWrongVendor = 4,      // this build does not run on this machine's processor vendor
    kExitNodeFlagged = 5,      // summarize: a node flagged, none computed wrongly
    // 128 + signal number when interrupted: 130 for Ctrl-C, 143 for a termination request.
};

}  // namespace quarn::cli
