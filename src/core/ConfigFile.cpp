// Reading the configuration file: key=value lines, one setting each.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unistd.h>
#include <vector>

#include "core/ConfigOptions.h"
#include "core/Console.h"
#include "core/RegularFile.h"
#include "core/Utilities.h"

namespace {

// Named once because ReadConfigFile also needs its length to cut the key off a refused line.
const char* const BOX_MESSAGE_LEVEL_KEY = "box_message_level";

enum class LineKind {
    LEVEL,
    BOX_LEVEL,
    PATH,
    NAME,
    TEXT,
    BOOL,
    UNSIGNED,
    KEY,
    SYSTEM_UUID,
    URI_PREFIX,
    DELIVERY_TARGET,
};

// One row of the key table. The kind decides which member pointer ProcessLine follows: m_Text for
// PATH and NAME, m_Flag for BOOL, m_Number for UNSIGNED. That one must not be null in its row,
// since it is followed unchecked; the other kinds leave all three null and their handlers know
// where to store.
struct ConfigKey {
    const char* m_Name;
    LineKind m_Kind;
    std::string ConfigOptions::*m_Text;
    bool ConfigOptions::*m_Flag;
    uint32_t ConfigOptions::*m_Number;
};

// Keys are matched as case-insensitive prefixes, first match wins: a key that
// is the prefix of another comes after it.
const ConfigKey CONFIG_KEYS[] = {
    {"message_level", LineKind::LEVEL, nullptr, nullptr, nullptr},
    {BOX_MESSAGE_LEVEL_KEY, LineKind::BOX_LEVEL, nullptr, nullptr, nullptr},
    {"output_directory", LineKind::PATH, &ConfigOptions::m_OutputDirectory, nullptr, nullptr},
    {"sansregfont", LineKind::PATH, &ConfigOptions::m_SansRegFont, nullptr, nullptr},
    {"sansboldfont", LineKind::PATH, &ConfigOptions::m_SansBoldFont, nullptr, nullptr},
    {"sansitalfont", LineKind::PATH, &ConfigOptions::m_SansItalFont, nullptr, nullptr},
    {"sansbolditalfont", LineKind::PATH, &ConfigOptions::m_SansBoldItalFont, nullptr, nullptr},
    {"monoregfont", LineKind::PATH, &ConfigOptions::m_MonoRegFont, nullptr, nullptr},
    {"monoboldfont", LineKind::PATH, &ConfigOptions::m_MonoBoldFont, nullptr, nullptr},
    {"monoitalfont", LineKind::PATH, &ConfigOptions::m_MonoItalFont, nullptr, nullptr},
    {"monobolditalfont", LineKind::PATH, &ConfigOptions::m_MonoBoldItalFont, nullptr, nullptr},
    {"stream_directory", LineKind::PATH, &ConfigOptions::m_StreamDirectory, nullptr, nullptr},
    {"schema_directory", LineKind::PATH, &ConfigOptions::m_SchemaDirectory, nullptr, nullptr},
    {"md_schema_name", LineKind::NAME, &ConfigOptions::m_SchemaMdName, nullptr, nullptr},
    {"mddece_schema_name", LineKind::NAME, &ConfigOptions::m_SchemaMddeceName, nullptr, nullptr},
    {"demux", LineKind::BOOL, nullptr, &ConfigOptions::m_Demux, nullptr},
    {"logfile_header", LineKind::TEXT, nullptr, nullptr, nullptr},
    {"color", LineKind::BOOL, nullptr, &ConfigOptions::m_ColorOutput, nullptr},
    {"debug", LineKind::BOOL, nullptr, &ConfigOptions::m_Debug, nullptr},
    {"skip_subdirectory", LineKind::BOOL, nullptr, &ConfigOptions::m_SkipSubdirectory, nullptr},
    {"key", LineKind::KEY, nullptr, nullptr, nullptr},
    {"subtitle_validation", LineKind::BOOL, nullptr, &ConfigOptions::m_AnalyzeSubtitles, nullptr},
    {"output_keys", LineKind::BOOL, nullptr, &ConfigOptions::m_PrintKeys, nullptr},
    {"initial_cpb_removal_delay_offset", LineKind::UNSIGNED, nullptr, nullptr,
     &ConfigOptions::m_InitialCpbRemovalDelayOffset},
    {"initial_cpb_removal_delay", LineKind::UNSIGNED, nullptr, nullptr, &ConfigOptions::m_InitialCpbRemovalDelay},
    {"cbr_mode", LineKind::BOOL, nullptr, &ConfigOptions::m_CbrMode, nullptr},
    {"system_uuid", LineKind::SYSTEM_UUID, nullptr, nullptr, nullptr},
    {"uri_prefix", LineKind::URI_PREFIX, nullptr, nullptr, nullptr},
    {"compute_smp_crc", LineKind::BOOL, nullptr, &ConfigOptions::m_ComputeMPCrc, nullptr},
    {"delivery_target", LineKind::DELIVERY_TARGET, nullptr, nullptr, nullptr},
};

// The text after the first '=', or false when there is none.
bool TextAfterEquals(const std::string& line, std::string& text)
{
    // Later equals signs stay in the text: "uri_prefix=a=b" gives "a=b". SingleValue, in contrast,
    // insists on exactly two pieces.
    const std::string::size_type equals = line.find('=');
    if (equals == std::string::npos)
        return false;
    text = line.substr(equals + 1);
    return true;
}

// Longer than any path or value a configuration holds. A longer line is
// refused where it reaches this length, so that a file without line feeds is
// never read whole into memory.
const size_t LONGEST_LINE = 16384;

enum class LineRead {
    LINE,
    END,
    TOO_LONG,
    FAILED,
};

// The next line without its line feed (a last line may lack one); TOO_LONG
// with the first LONGEST_LINE characters; FAILED with the system's error.
LineRead NextLine(FILE* file, std::string& line, int& error)
{
    line.clear();
    // An int and not a char, so that the byte 0xFF stays distinct from EOF.
    int c;
    while ((c = std::getc(file)) != EOF) {
        if (c == '\n')
            return LineRead::LINE;
        // Tested before the append, so a line of exactly 16384 characters still passes when its
        // line feed follows; one more character makes it too long.
        if (line.size() == LONGEST_LINE)
            return LineRead::TOO_LONG;
        line += char(c);
    }
    // getc returns EOF both for the end and for an error. errno is taken at once, before another
    // call can change it.
    if (std::ferror(file)) {
        error = errno;
        return LineRead::FAILED;
    }
    // Text ending in a line feed leaves nothing here and gives END, while "a=1" without one is
    // still returned as a line. Blank lines inside the file have already returned LINE above.
    return line.empty() ? LineRead::END : LineRead::LINE;
}

}  // namespace

// Reads line by line and stops at the first one refused. Settings stored by earlier lines stay in
// the object, so after false the options may be partly changed.
bool ConfigOptions::ReadConfigFile(const char* path)
{
    std::string reason;
    const int descriptor = OpenRegularFile(path, reason);
    FILE* file = descriptor >= 0 ? ::fdopen(descriptor, "r") : nullptr;
    if (!file) {
        // fdopen failed and did not take over the descriptor, so it is closed here. The reason is
        // saved first because close may change errno. On success the fclose at the end closes the
        // descriptor too.
        if (descriptor >= 0) {
            reason = std::strerror(errno);
            ::close(descriptor);
        }
        Console::Err() << "Failed to open configuration file \"" << PrintableName(path) << "\".\n"
                       << PathFailure(path, reason) << std::endl;
        return false;
    }

    bool ok = true;
    unsigned lineNumber = 0;
    std::string line;
    int error = 0;
    while (ok) {
        const LineRead read = NextLine(file, line, error);
        if (read == LineRead::END)
            break;
        if (read == LineRead::FAILED) {
            // A file that cannot be read to its end must not pass for a
            // shorter configuration.
            Console::Err() << "Failed to read configuration file \"" << PrintableName(path)
                           << "\": " << std::strerror(error) << std::endl;
            ok = false;
            break;
        }
        // Blank lines and remarks count too, so the number, starting at 1, matches what an editor
        // shows.
        ++lineNumber;
        if (read == LineRead::TOO_LONG) {
            Console::Err() << "Configuration file error on line " << lineNumber << ":\n"
                           << QuotedText(line) << "\nThe line is longer than " << LONGEST_LINE << " characters"
                           << std::endl;
            ok = false;
        } else if (!ProcessLine(line)) {
            // A box level line is shown by its value alone, the way its
            // parser read it: without the key and the character after it.
            const size_t keyLength = std::strlen(BOX_MESSAGE_LEVEL_KEY) + 1;
            if (isOption(line, BOX_MESSAGE_LEVEL_KEY))
                line = line.size() > keyLength ? line.substr(keyLength) : std::string();
            Console::Err() << "Configuration file error on line " << lineNumber << ":\n"
                           << QuotedText(line) << std::endl;
            ok = false;
        }
    }
    std::fclose(file);
    return ok;
}

// Trims the caller's string itself, which ReadConfigFile relies on when it reports a refused line.
// Blank lines and those starting with '#' are accepted without effect; a '#' further on is part of
// the value.
bool ConfigOptions::ProcessLine(std::string& line)
{
    line = Trim(line);
    if (line.empty() || line[0] == '#')
        return true;

    for (const ConfigKey& key : CONFIG_KEYS) {
        // With "initial_cpb_removal_delay_offset=5" the longer key must be tried first, or the
        // shorter one would take the line and the number would land in the wrong member.
        if (!isOption(line, key.m_Name))
            continue;
        // Each case returns, so the first matching row settles the line even when its handler
        // refuses the value. A new kind without a case here would run on through the table and end
        // as an unknown option.
        switch (key.m_Kind) {
        case LineKind::LEVEL:
            return ProcessMessageLevel(line);
        case LineKind::BOX_LEVEL:
            return ProcessBoxMessageLevel(line);
        case LineKind::PATH:
            return ProcessDirectory(line, this->*key.m_Text);
        case LineKind::NAME:
            return ProcessSchemaName(line, this->*key.m_Text);
        case LineKind::TEXT:
            return ProcessLogfileHeader(line);
        case LineKind::BOOL:
            return ProcessBool(line, this->*key.m_Flag);
        case LineKind::UNSIGNED:
            return ProcessUint(line, this->*key.m_Number);
        case LineKind::KEY:
            return ProcessKey(line);
        case LineKind::SYSTEM_UUID:
            return ProcessSystemUUID(line);
        case LineKind::URI_PREFIX:
            return ProcessUriPrefix(line);
        case LineKind::DELIVERY_TARGET:
            return ProcessDeliveryTargets(line);
        }
    }
    // ReadConfigFile then adds its own message with the line number, so an unknown key is reported
    // twice.
    Console::Err() << "Unknown option in config file:\n" << QuotedText(line) << std::endl;
    return false;
}

// Replaces the default level once the text has been recognised; a refused line leaves the old one
// in place.
bool ConfigOptions::ProcessMessageLevel(const std::string& line)
{
    std::string text;
    if (!TextAfterEquals(line, text)) {
        Console::Out() << "Invalid message level: " << PrintableText(line) << std::endl;
        return false;
    }
    const std::string levelText = Trim(text);
    const MessageLevel level = StringToMessageLevel(levelText);
    // MESSAGE_LEVEL_NONE is taken as the sign of an unknown word, so this key cannot set that
    // level.
    if (level == MESSAGE_LEVEL_NONE) {
        Console::Out() << "Unknown message level: " << QuotedText(levelText) << std::endl;
        return false;
    }
    m_DefaultMessageLevel = level;
    return true;
}

// Gives the trimmed text after the equals sign, provided the line splits into exactly two pieces.
// On false the value is left untouched, so callers can pass a member directly and keep its earlier
// setting.
bool ConfigOptions::SingleValue(const std::string& line, std::string& value)
{
    std::vector<std::string> pieces;
    split(line, '=', pieces);
    if (pieces.size() != 2)
        return false;
    value = Trim(pieces[1]);
    return true;
}

// Stores the path as written; whether it exists is not checked here.
bool ConfigOptions::ProcessDirectory(const std::string& line, std::string& member)
{
    return SingleValue(line, member);
}

bool ConfigOptions::ProcessSchemaName(const std::string& line, std::string& member)
{
    return SingleValue(line, member);
}

bool ConfigOptions::ProcessLogfileHeader(const std::string& line)
{
    return SingleValue(line, m_LogfileHeader);
}

// The member changes for the six accepted words alone, in upper or lower case: "demux=YES" sets
// true, while "demux=on" is refused and keeps the old value.
bool ConfigOptions::ProcessBool(const std::string& line, bool& member)
{
    std::string value;
    if (!SingleValue(line, value))
        return false;
    value = ToLowerAscii(value);
    if (value == "yes" || value == "true" || value == "1") {
        member = true;
        return true;
    }
    if (value == "no" || value == "false" || value == "0") {
        member = false;
        return true;
    }
    return false;
}

bool ConfigOptions::ProcessUint(const std::string& line, uint32_t& member)
{
    std::vector<std::string> pieces;
    split(line, '=', pieces);
    if (pieces.size() != 2)
        return false;
    // The piece is passed on untrimmed: for "initial_cpb_removal_delay= 90" ReadUnsigned receives
    // " 90" with its blank, and its verdict becomes the line's.
    return ReadUnsigned(pieces[1], member);
}

// Keeps the trimmed text without checking its form, so an empty or malformed identifier is
// accepted at this point. A later line with the same key replaces it.
bool ConfigOptions::ProcessSystemUUID(const std::string& line)
{
    std::string text;
    if (!TextAfterEquals(line, text)) {
        Console::Err() << "Invalid system identifier: " << PrintableText(line) << std::endl;
        return false;
    }
    m_SystemUUID = Trim(text);
    return true;
}

// Splits at the first equals sign because a URI may hold more of them: "uri_prefix=a?b=c" stores
// "a?b=c", which SingleValue's two-piece rule is not made for.
bool ConfigOptions::ProcessUriPrefix(const std::string& line)
{
    std::string text;
    if (!TextAfterEquals(line, text)) {
        Console::Err() << "Invalid URI prefix: " << PrintableText(line) << std::endl;
        return false;
    }
    m_UriPrefix = Trim(text);
    return true;
}
