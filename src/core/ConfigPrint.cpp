// The settings summary and the usage text.

#include <cstring>
#include <ostream>

#include "core/ConfigOptions.h"
#include "core/Utilities.h"
#include "core/Version.h"

namespace {

// Writes two plain-text reports to a stream the caller supplies: the current values of the
// settings and the command-line help. Print reads the option members and passes each through a
// small helper that turns a flag into a word or an empty string into a placeholder, then adds the
// key and box-level sections when those have entries. PrintUsage reads no settings; its text is
// fixed apart from the program name and the version macros, so a changed option has to be edited
// here by hand. Neither flushes the stream or checks it for errors.
const char* YesNo(bool value)
{
    return value ? "YES" : "NO";
}

// Returns one of its two arguments by reference, without a copy. A string literal passed as
// placeholder would become a temporary that dies at the end of the full expression, so a result
// kept longer than that needs arguments that outlive it.
const std::string& OrPlaceholder(const std::string& value, const std::string& placeholder)
{
    return value.empty() ? placeholder : value;
}

// Descriptions begin in column 36; continuation lines carry this indent.
const char* const INDENT = "                                   ";

}  // namespace

void ConfigOptions::Print(std::ostream& out)
{
    static const std::string NONE = "<none>";
    static const std::string UNKNOWN = "<unknown>";

    out << "Configuration Options:\n";
    out << "  Configuration file: " << PrintableName(OrPlaceholder(m_ConfigFile, NONE)) << "\n";
    out << "  Default message level: " << MessageLevelToString(m_DefaultMessageLevel) << "\n";
    out << "  Stream directory: " << PrintableName(m_StreamDirectory) << "\n";
    out << "  Output directory: " << PrintableName(m_OutputDirectory) << "\n";
    out << "  Schema directory: " << PrintableName(m_SchemaDirectory) << "\n";
    out << "  Schema file names: " << PrintableName(m_SchemaMdName) << ", " << PrintableName(m_SchemaMddeceName) << "\n";
    out << "  Analyze subtitles: " << YesNo(m_AnalyzeSubtitles) << "\n";
    out << "  Analyze MP file: " << YesNo(m_AnalyzeMPFile) << "\n";
    out << "  Compute MP CRC:  " << YesNo(m_ComputeMPCrc) << "\n";
    out << "  Analyze MPD file set:  " << YesNo(m_AnalyzeMPDFileSet) << "\n";
    out << "  Color output: " << YesNo(m_ColorOutput) << "\n";
    out << "  Debug enabled: " << YesNo(m_Debug) << "\n";
    out << "  Demultiplex tracks: " << YesNo(m_Demux) << "\n";
    out << "  Print keys in output: " << YesNo(m_PrintKeys) << "\n";
    out << "  Calculate DTS audio elementary stream bit-rates: " << YesNo(m_ValidateDTSBitrates) << "\n";
    out << "  DCC State: " << OrPlaceholder(m_DCCState, UNKNOWN) << "\n";
    out << "  System UUID: " << OrPlaceholder(m_SystemUUID, NONE) << "\n";
    out << "  URI Prefix: " << OrPlaceholder(m_UriPrefix, NONE) << "\n";
    out << "  Delivery target(s): " << OrPlaceholder(m_DeliveryTargets, NONE) << "\n";

    // With no keys the heading is left out too, as with the box levels further down.
    if (!m_DecryptionKeys.empty()) {
        out << "  Decryption Keys (KID:key)\n";
        std::string keyText;
        for (const auto& entry : m_DecryptionKeys) {
            out << "    " << entry.first << ":";
            // The KID is already written by now, so it shows in both cases; m_PrintKeys decides
            // about the key alone. Without it an entry ends in ":**redacted**".
            if (m_PrintKeys) {
                entry.second.FormatString(keyText);
                out << keyText;
            } else {
                out << "**redacted**";
            }
            out << "\n";
        }
    }

    if (!m_BoxMessageLevels.empty()) {
        out << "  Box-specific message levels:\n";
        for (const auto& entry : m_BoxMessageLevels) {
            // The colour is reset before the newline, so it does not run into the next entry or
            // whatever is printed after the list.
            out << ColorForLevel(entry.second) << "    [" << PrintableFourCC(entry.first) << "]   "
                << MessageLevelToString(entry.second) << ColorNormal() << "\n";
        }
    }
}

void ConfigOptions::PrintUsage(std::ostream& out, const char* programPath)
{
    // A null path becomes an empty string, since strrchr needs a valid one.
    const char* name = programPath ? programPath : "";
    // Keeps what follows the last slash: "/usr/bin/tool" gives "tool", a path without a slash
    // stays whole, and one ending in a slash gives an empty name. The result points into
    // programPath.
    if (const char* slash = std::strrchr(name, '/'))
        name = slash + 1;

    // The macros are joined to the text around them by the compiler, so both must expand to string
    // literals.
    out << name << " version " VERIFIER_VERSION ", build " VERIFIER_BUILD "\n";
    out << "Usage: " << name << " [options] file\n";
    out << "\n";
    out << "Where [options] can be:\n";
    out << " -c <config file>                  Configuration file path\n";
    out << " -n                                Do not use config file\n";
    out << " -l <level>                        Set default message level. Options are:\n";
    out << INDENT << "error, warning, info\n";
    out << " -p                                Pretty color output\n";
    out << " -o <directory>                    Output directory path\n";
    out << " -s <directory>                    Path to the Source file to be verified\n";
    out << " -u                                Analyze subtitle XML documents\n";
    out << " -j                                Analyze MP file\n";
    out << " -q                                Analyze MPD file and corresponding set of single track media files\n";
    // A capital inside a word, as here and in "scHema", "keYs", "biTrates" and "paramEters", marks
    // the option's letter.
    out << " -m <directory>                    scheMa directory (default: schemas)\n";
    // This option text takes 37 columns, more than the 35 before the descriptions, so its
    // description goes on a line of its own behind INDENT.
    out << " -h [md=filename1][,mddece=filename2]\n";
    out << INDENT << "Set the xml scHema file name(s)\n";
    out << " -b box1=level,[box2=level2],...   Set box output levels\n";
    out << " -z                                Enable debug output\n";
    out << " -r                                Print release version and exit\n";
    out << " -k KID:key                        Specify a decryption key ID / key as a hex string\n";
    out << " -y                                Print keYs in output\n";
    out << " -x                                Demultiplex tracks\n";
    out << " -v                                Verbose error output\n";
    out << " -t                                Validate DTS audio elementary stream biTrates\n";
    out << " -d <state>                        Set DCC state. Options are:\n";
    out << INDENT << "o, f, l, original, fulfillmentready, or licensed\n";
    out << " -a <report file>                  Validate a report file\n";
    out << " -w <subtitle document(s) description file>\n";
    out << INDENT << "Validate standalone CFF-tt files prior to integrating\n";
    out << INDENT << "into .uvu file\n";
    out << " -f <video detail file>            Specify video details for use when validating a\n";
    out << INDENT << ".uvt file\n";
    out << " -e <initial_cpb_removal_delay>,<initial_cpb_removal_delay_offset>,<cbr_mode>\n";
    out << INDENT << "HRD paramEters\n";
    out << " -i=target,[target],...            Delivery Target(s), options are: cfd1, cfd2, cfd3, and cfd4\n";
    out << "\n";
}
