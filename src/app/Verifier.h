#pragma once

// The whole run of the program: version query, banner, settings, mode choice
// and the chosen analyzer. Returns the process exit status, also for a run
// that a failure ended early (RunFailure). Installs the handlers of the
// signals that end a run (the files being written are removed) and of reads
// of an input cut short under the analysis.
int RunVerifier(int argc, char** argv);
