#pragma once

// The version and build that the banner, the version query, the usage text and
// the report headers print.
#define VERIFIER_VERSION "2.0"
#define VERIFIER_BUILD "07"
