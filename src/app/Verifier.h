#pragma once

// The whole run of the program: version query, banner, settings, mode choice
// and the chosen analyzer. Returns the process exit status, also for a run
// that a failure ended early (RunFailure). Installs the handler of the
// signals that end a run, which removes the files being written.
int RunVerifier(int argc, char** argv);
