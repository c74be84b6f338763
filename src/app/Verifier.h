#pragma once

// The whole run of the program: version query, banner, settings, mode choice
// and the chosen analyzer. Returns the process exit status.
int RunVerifier(int argc, char** argv);
