/*
 * Joins the option list, one constant built from adjacent literals, with the opening lines that
 * depend on the program's name. A test passes the name the program prints for itself and gets a
 * new string with the full text to compare. Column spaces, the capitals inside words such as
 * scheMa, and the empty line at the end are part of that text, so a change to the program's
 * wording must be made here in the same step.
 */
#pragma once

// Console texts that are contracts of the program, shared by the tests that
// compare whole outputs.

#include <string>

namespace test {

// The usage text after its first two lines and the empty line.
inline const char* const USAGE_OPTIONS =
    "Where [options] can be:\n"
    " -c <config file>                  Configuration file path\n"
    " -n                                Do not use config file\n"
    " -l <level>                        Set default message level. Options are:\n"
    "                                   error, warning, info\n"
    " -p                                Pretty color output\n"
    " -o <directory>                    Output directory path\n"
    " -s <directory>                    Path to the Source file to be verified\n"
    " -u                                Analyze subtitle XML documents\n"
    " -j                                Analyze MP file\n"
    " -q                                Analyze MPD file and corresponding set of single track media files\n"
    " -m <directory>                    scheMa directory (default: schemas)\n"
    " -h [md=filename1][,mddece=filename2]\n"
    "                                   Set the xml scHema file name(s)\n"
    " -b box1=level,[box2=level2],...   Set box output levels\n"
    " -z                                Enable debug output\n"
    " -r                                Print release version and exit\n"
    " -k KID:key                        Specify a decryption key ID / key as a hex string\n"
    " -y                                Print keYs in output\n"
    " -x                                Demultiplex tracks\n"
    " -v                                Verbose error output\n"
    " -t                                Validate DTS audio elementary stream biTrates\n"
    " -d <state>                        Set DCC state. Options are:\n"
    "                                   o, f, l, original, fulfillmentready, or licensed\n"
    " -a <report file>                  Validate a report file\n"
    " -w <subtitle document(s) description file>\n"
    "                                   Validate standalone CFF-tt files prior to integrating\n"
    "                                   into .uvu file\n"
    " -f <video detail file>            Specify video details for use when validating a\n"
    "                                   .uvt file\n"
    " -e <initial_cpb_removal_delay>,<initial_cpb_removal_delay_offset>,<cbr_mode>\n"
    "                                   HRD paramEters\n"
    " -i=target,[target],...            Delivery Target(s), options are: cfd1, cfd2, cfd3, and cfd4\n"
    "\n";

// The whole usage text of a program named `name`.
inline std::string UsageText(const std::string& name)
{
    // The name appears twice: "tool" gives "tool version 2.0, build 07", then "Usage: tool
    // [options] file", then an empty line before the options. The version and build are literal
    // text here, so they must follow the program's own. The sum has to start with the std::string,
    // since two literals cannot be added.
    return name + " version 2.0, build 07\nUsage: " + name + " [options] file\n\n" + USAGE_OPTIONS;
}

}  // namespace test
