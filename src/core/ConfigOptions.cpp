/*
 * Holds the settings of a run and fills them from built-in defaults, a configuration file and the
 * command line, in rising order of precedence for the values that ProcessCommandLine holds back.
 * That method first collects the switches, then has the configuration file read, and last applies
 * the held values through the same Process... parsers. The input name it stores in m_Filename is
 * what CreateActiveBitReader later opens, either through a descriptor registered in m_OpenFiles or
 * by path. One reader exists at a time, and DeleteActiveBitReader must run before a reader for
 * another file can be made.
 */
#include "core/ConfigOptions.h"

#include <fcntl.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "boxes/Box.h"
#include "core/BitReader.h"
#include "core/Console.h"
#include "core/OutputDirectory.h"
#include "core/OutputFile.h"
#include "core/RegularFile.h"
#include "core/RunFailure.h"
#include "core/Utilities.h"

namespace {

const size_t KEY_TEXT_LENGTH = 32;  // 16 bytes as hexadecimal digits

// A colon marks a letter that takes an argument. A letter added here also needs a case in
// ProcessCommandLine, or it falls into the default there and parsing ends with false; a case whose
// letter is absent here is never reached.
const char* const OPTION_STRING = "a:b:c:d:e:f:h:i:jk:l:m:no:pqs:tuvwxyz";

}  // namespace

ConfigOptions& ConfigOptions::GlobalConfigOptions()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together. That covers the construction alone: later access to the members has no lock.
    static ConfigOptions instance;
    return instance;
}

// The reader pointer is set here because Reset() leaves it alone, and both CreateActiveBitReader
// and the destructor depend on its value.
ConfigOptions::ConfigOptions() : m_ActiveBitReader(nullptr)
{
    Reset();
}

ConfigOptions::~ConfigOptions()
{
    DeleteActiveBitReader();
}

// The scalar settings have no initialisers in the class, so a new flag or number must be given its
// default here or it starts out indeterminate. The active reader and the two open-failure texts
// are not reset.
void ConfigOptions::Reset()
{
    m_DefaultMessageLevel = MESSAGE_LEVEL_ERROR;
    m_ConfigFile.clear();
    m_Filename.clear();
    m_StreamDirectory.clear();
    m_OutputDirectory.clear();
    m_SchemaDirectory = "schemas";
    m_SchemaMdName = "md-v2.3.xsd";
    m_SchemaMddeceName = "Mddece-2.1-draft-20150209.xsd";
    m_LogfileHeader.clear();
    m_DCCState.clear();
    m_ReportFile.clear();
    m_VideoDetailFile.clear();
    // Forgets the entries without closing their descriptors, which belong to the callers that
    // registered them.
    m_OpenFiles.clear();
    m_SystemUUID.clear();
    m_UriPrefix = "urn:dece";
    m_DeliveryTargets.clear();
    m_SansRegFont.clear();
    m_SansBoldFont.clear();
    m_SansItalFont.clear();
    m_SansBoldItalFont.clear();
    m_MonoRegFont.clear();
    m_MonoBoldFont.clear();
    m_MonoItalFont.clear();
    m_MonoBoldItalFont.clear();
    m_StandaloneSubtitles = false;
    m_AnalyzeMPFile = false;
    m_AnalyzeMPDFileSet = false;
    m_ComputeMPCrc = false;
    m_SkipSubdirectory = false;
    m_Verbose = false;
    m_BoxMessageLevels.clear();
    m_DecryptionKeys.clear();
    m_ColorOutput = false;
    m_Debug = false;
    m_Demux = false;
    m_AnalyzeSubtitles = false;
    m_ValidateDTSBitrates = false;
    m_PrintKeys = false;
    m_InitialCpbRemovalDelay = HRD_VALUE_NOT_SET;
    m_InitialCpbRemovalDelayOffset = HRD_VALUE_NOT_SET;
    m_CbrMode = false;
}

const char* ConfigOptions::ColorForLevel(MessageLevel level) const
{
    // With colour off this and ColorNormal both give an empty string, so a caller can write the
    // pair around its text without testing the setting.
    if (!m_ColorOutput)
        return "";
    // These are ANSI terminal sequences: bold on a black background, in red, yellow or green.
    // Other levels get the plain reset that ColorNormal also returns.
    switch (level) {
    case MESSAGE_LEVEL_ERROR:
        return "\x1b[1;40;31m";
    case MESSAGE_LEVEL_WARNING:
        return "\x1b[1;40;33m";
    case MESSAGE_LEVEL_INFO:
        return "\x1b[1;40;32m";
    default:
        return "\x1b[0m";
    }
}

const char* ConfigOptions::ColorNormal() const
{
    return m_ColorOutput ? "\x1b[0m" : "";
}

std::string ConfigOptions::PathToInputFile() const
{
    // The last slash divides the path, and the result does not include it: "a/b/c.mp4" gives
    // "a/b".
    const std::string::size_type slash = m_Filename.rfind('/');
    if (slash == std::string::npos)
        return m_Filename;
    return m_Filename.substr(0, slash);
}

std::string& ConfigOptions::SchemaDirectory()
{
    if (m_SchemaDirectory.empty())
        m_SchemaDirectory = ".";
    return m_SchemaDirectory;
}

std::string& ConfigOptions::SchemaMdName()
{
    if (m_SchemaMdName.empty())
        m_SchemaMdName = ".";
    return m_SchemaMdName;
}

std::string& ConfigOptions::SchemaMddeceName()
{
    if (m_SchemaMddeceName.empty())
        m_SchemaMddeceName = ".";
    return m_SchemaMddeceName;
}

std::string& ConfigOptions::StreamDirectory()
{
    // CreateActiveBitReader joins this directory and a file name with "/". An empty directory
    // would turn "x.mp4" into "/x.mp4", a path from the root, whereas "." keeps it relative.
    if (m_StreamDirectory.empty())
        m_StreamDirectory = ".";
    return m_StreamDirectory;
}

std::string& ConfigOptions::OutputDirectory()
{
    // The working directory is looked up once and then stored, so a later change of working
    // directory does not alter the result.
    if (m_OutputDirectory.empty()) {
        // Let the C library size the buffer: a working directory may be
        // longer than any fixed buffer.
        char* cwd = ::getcwd(nullptr, 0);
        if (!cwd) {
            // Saved before anything is written, because stream output may itself change errno.
            const int error = errno;
            Console::Err() << "Cannot get current directory: " << std::strerror(error) << std::endl;
            throw RunFailure(1);
        }
        m_OutputDirectory = cwd;
        // With a null buffer getcwd allocates the result with malloc, so it must be released with
        // free, after the string has taken its copy.
        std::free(cwd);
    }
    return m_OutputDirectory;
}

void ConfigOptions::SetOutputDirectory(const char* dir)
{
    // Stored before the check, since the messages below are built from the member. If the
    // exception is caught, the member still holds the refused path.
    m_OutputDirectory = dir;
    struct stat info;
    // Gives errno when stat fails, 0 for a directory, and ENOTDIR for something that exists but is
    // no directory. As stat follows symbolic links, a link to a directory is accepted.
    const int error = ::stat(m_OutputDirectory.c_str(), &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (error != 0) {
        Console::Err() << "The output directory '" << PrintableName(m_OutputDirectory) << "' does not exist\n"
                       << PathFailure(m_OutputDirectory, std::strerror(error)) << std::endl;
        throw RunFailure(-1);
    }
}

void ConfigOptions::EnterOutputDirectory(const std::string& dir)
{
    // The leading :: names the OutputDirectory at global scope, not this class's method. The errno
    // passed on is that of the failed lookup, so no other call may come between the two.
    if (!::OutputDirectory::FindHeld(dir))
        OutputFile::CreateFailure(dir, errno);
    m_OutputDirectory = dir;
}

MessageLevel ConfigOptions::MessageLevelForBox(uint32_t boxType) const
{
    // Uses find because operator[] cannot be used on a const map, and would insert
    // MESSAGE_LEVEL_NONE for each box type asked about. A type without an entry follows the
    // default level, including later changes to it.
    const auto found = m_BoxMessageLevels.find(boxType);
    return found != m_BoxMessageLevels.end() ? found->second : m_DefaultMessageLevel;
}

MessageLevel ConfigOptions::MessageLevelForParsable(Parsable* parsable) const
{
    // Per-box levels apply to boxes only; any other item lists its errors.
    const Box* box = BoxOf(parsable);
    return box ? MessageLevelForBox(box->Type()) : MESSAGE_LEVEL_ERROR;
}

std::string ConfigOptions::MessageLevelToString(MessageLevel level)
{
    switch (level) {
    case MESSAGE_LEVEL_ERROR:
        return "error";
    case MESSAGE_LEVEL_WARNING:
        return "warn";
    case MESSAGE_LEVEL_INFO:
        return "info";
    default:
        return "???";
    }
}

// Letter case is ignored but white space is not, so a caller that may receive padded text has to
// trim it first. MESSAGE_LEVEL_NONE reports an unknown word, and callers must test for it before
// storing the result.
MessageLevel ConfigOptions::StringToMessageLevel(const std::string& text)
{
    const std::string lower = ToLowerAscii(text);
    if (lower == "error")
        return MESSAGE_LEVEL_ERROR;
    if (lower == "warning")
        return MESSAGE_LEVEL_WARNING;
    if (lower == "info")
        return MESSAGE_LEVEL_INFO;
    return MESSAGE_LEVEL_NONE;
}

// Tries three sources in turn: a registered open file, the name as given, and the name below the
// stream directory. noRemap reaches only the readers opened by path.
bool ConfigOptions::CreateActiveBitReader(bool noRemap)
{
    // An existing reader is kept without comparing it with m_Filename. After a change of file
    // name, DeleteActiveBitReader has to be called first, or the old file goes on being read.
    if (m_ActiveBitReader)
        return true;
    m_OpenFailure.clear();
    m_OpenFailureReason.clear();
    const auto open = m_OpenFiles.find(m_Filename);
    // A registered name is settled in this block. If its reader cannot be made, the call fails
    // rather than falling through to opening the name as a path.
    if (open != m_OpenFiles.end()) {
        const OpenFile& file = open->second;
        // The file stays open for the next reader made of it.
        const int copy = ::fcntl(file.m_Descriptor, F_DUPFD_CLOEXEC, 0);
        // The reason has to be taken from errno at once, before constructing the reader can
        // overwrite it.
        if (copy < 0)
            m_OpenFailureReason = std::strerror(errno);
        BitReader* reader = file.m_Range ? new BitReader(copy, m_Filename, file.m_Offset, file.m_Length)
                                         : new BitReader(copy, m_Filename, file.m_Path);
        if (reader->IsOpen()) {
            m_ActiveBitReader = reader;
            return true;
        }
        // When the descriptor could not be copied, the reason recorded from fcntl is kept, as it
        // is the root cause. Otherwise the reader knows why it did not open.
        if (copy >= 0)
            m_OpenFailureReason = reader->OpenFailure();
        m_OpenFailure = PathFailure(m_Filename, m_OpenFailureReason);
        delete reader;
        // No finding of a file left unanalysed (a package member, a media
        // file of an MPD) for want of a descriptor.
        BitReader::CheckOpenFailure(file.m_Path.empty() ? m_Filename : file.m_Path, m_OpenFailureReason);
        return false;
    }
    BitReader* reader = new BitReader(m_Filename.c_str(), noRemap);
    if (reader->IsOpen()) {
        m_ActiveBitReader = reader;
        return true;
    }
    // The name as it was given, with its reason: the retry below rewrites it.
    const std::string given = m_Filename;
    const std::string givenFailure = reader->OpenFailure();
    delete reader;

    // The rewritten name stays in m_Filename whether or not the retry succeeds. With stream
    // directory "in", "x.mp4" becomes "in/x.mp4", and that is what Filename() returns afterwards.
    m_Filename = StreamDirectory() + "/" + m_Filename;
    reader = new BitReader(m_Filename.c_str(), noRemap);
    if (reader->IsOpen()) {
        m_ActiveBitReader = reader;
        return true;
    }
    m_OpenFailure = PathFailure(given, givenFailure);
    // If "x.mp4" is not found but "in/x.mp4" is refused for lack of permission, the permission
    // error becomes the reason. If "x.mp4" itself is refused, its own reason stands whatever the
    // retry found.
    m_OpenFailureReason = NamesNothing(givenFailure) ? reader->OpenFailure() : givenFailure;
    // The retry is for a name that is not found as given: that the stream
    // directory holds nothing of the name either says nothing of why a file
    // that is there (a device, a file too large to map) was refused.
    if (reader->OpenFailure() != givenFailure && !NamesNothing(reader->OpenFailure()))
        m_OpenFailure += "\n" + PathFailure(m_Filename, reader->OpenFailure());
    delete reader;
    // The path passed on is the one that the chosen reason belongs to; when both attempts failed
    // for the same reason, it is the name as given.
    BitReader::CheckOpenFailure(m_OpenFailureReason == givenFailure ? given : m_Filename, m_OpenFailureReason);
    return false;
}

// Registering a name again replaces its entry. A path equal to the name is stored as empty, so a
// non-empty m_Path means that the two differ, which CreateActiveBitReader uses to choose the path
// it reports.
void ConfigOptions::ReadOpenFile(const std::string& name, int descriptor, const std::string& path)
{
    if (descriptor < 0)
        m_OpenFiles.erase(name);
    else
        m_OpenFiles[name] = OpenFile{descriptor, false, 0, 0, path == name ? std::string() : path};
}

// The range is stored as given, without a check against the file's size. Setting m_Range makes
// CreateActiveBitReader pass the offset and length to the reader; the path stays empty, so a
// failure is reported under the name.
void ConfigOptions::ReadOpenFileRange(const std::string& name, int descriptor, uint64_t offset, uint64_t length)
{
    if (descriptor < 0)
        m_OpenFiles.erase(name);
    else
        m_OpenFiles[name] = OpenFile{descriptor, true, offset, length, std::string()};
}

void ConfigOptions::DeleteActiveBitReader()
{
    delete m_ActiveBitReader;
    // Clearing the pointer makes a second call harmless and lets the next CreateActiveBitReader
    // open a file instead of returning at once.
    m_ActiveBitReader = nullptr;
}

// Works in three phases: collect the switches, read the configuration file, apply the held values.
// A member written inside the switch loop is already set when the file is read, so a setting that
// must override the file has to be kept in a local and applied afterwards. Returns false once a
// message has been printed; an unusable output directory throws RunFailure instead.
bool ConfigOptions::ProcessCommandLine(int argc, char** argv)
{
    // Values applied only after the configuration file, so that they win over it.
    struct {
        bool m_Given = false;
        std::string m_Value;
        void Keep(const char* value)
        {
            m_Given = true;
            m_Value = value ? value : "";
        }
        // Used where an empty argument counts as no argument. For -c and -o the code tests m_Given
        // alone, so that an empty value still reaches the file reading or the directory check.
        bool HasValue() const { return m_Given && !m_Value.empty(); }
    } boxLevels, configFile, dccState, schemaNames, deliveryTargets, schemaDirectory, outputDirectory,
        streamDirectory;
    bool levelGiven = false;
    MessageLevel level = MESSAGE_LEVEL_NONE;
    bool noConfigFile = false;
    bool colorOutput = false;
    bool demux = false;
    bool debug = false;
    bool videoDetailGiven = false;
    uint32_t hrdDelay = HRD_VALUE_NOT_SET;
    uint32_t hrdOffset = HRD_VALUE_NOT_SET;
    bool hrdCbr = false;

    // GNU getopt starts over completely when optind is 0.
    optind = 0;
    int option;
    while ((option = ::getopt(argc, argv, OPTION_STRING)) != -1) {
        const char* argument = optarg ? optarg : "";
        switch (option) {
        case 'a':
            m_ReportFile = argument;
            break;
        case 'b':
            boxLevels.Keep(argument);
            m_Verbose = true;
            break;
        case 'c':
            configFile.Keep(argument);
            break;
        case 'd':
            dccState.Keep(argument);
            break;
        case 'e':
            if (!ProcessHrdParameters(argument, hrdDelay, hrdOffset, hrdCbr)) {
                Console::Err() << "Invalid HRD parameters: \"" << argument << "\"" << std::endl;
                return false;
            }
            break;
        case 'f':
            m_VideoDetailFile = argument;
            // Recorded apart from the value, so that the clash with -j is noticed even when the
            // argument of -f is empty.
            videoDetailGiven = true;
            break;
        case 'h':
            schemaNames.Keep(argument);
            break;
        case 'i':
            deliveryTargets.Keep(argument);
            break;
        case 'j':
            m_AnalyzeMPFile = true;
            break;
        case 'k':
            // May be given several times: each key ID adds an entry to m_DecryptionKeys, and a
            // repeated ID replaces the earlier key.
            if (!ProcessKey(argument))
                return false;
            break;
        case 'l':
            level = StringToMessageLevel(argument);
            if (level == MESSAGE_LEVEL_NONE) {
                Console::Err() << "Invalid message level \"" << argument << "\". Use one of:\n"
                               << "  'error'\n"
                               << "  'warning'\n"
                               << "  'info'" << std::endl;
                return false;
            }
            levelGiven = true;
            break;
        case 'm':
            schemaDirectory.Keep(argument);
            break;
        case 'n':
            noConfigFile = true;
            break;
        case 'o':
            outputDirectory.Keep(argument);
            break;
        case 'p':
            colorOutput = true;
            break;
        case 'q':
            m_AnalyzeMPDFileSet = true;
            break;
        case 's':
            streamDirectory.Keep(argument);
            break;
        case 't':
            m_ValidateDTSBitrates = true;
            break;
        case 'u':
            m_AnalyzeSubtitles = true;
            break;
        case 'v':
            m_Verbose = true;
            break;
        case 'w':
            m_StandaloneSubtitles = true;
            break;
        case 'x':
            demux = true;
            break;
        case 'y':
            m_PrintKeys = true;
            break;
        case 'z':
            debug = true;
            break;
        default:
            // getopt has printed its own diagnostic.
            return false;
        }
    }

    // A report file needs no input file, so the call ends here. The configuration file is not
    // read, and held switches such as -o and -l are not applied.
    if (!m_ReportFile.empty())
        return true;

    if (optind >= argc) {
        Console::Err() << "No input file specified" << std::endl;
        return false;
    }
    // GNU getopt normally moves the non-option arguments to the end of argv, so this is the first
    // of them even when switches follow it on the command line. Further ones are not looked at.
    m_Filename = argv[optind];

    std::string configPath;
    // An explicit -c wins over -n, which only stops the search for the default file.
    if (configFile.m_Given) {
        configPath = configFile.m_Value;
    } else if (!noConfigFile) {
        // A default file that is there but cannot be opened counts as absent;
        // one that is not a regular file is taken, and refused with its reason
        // by the reader, which never opens it (a FIFO would wait for ever).
        struct stat info;
        if (::stat(DEFAULT_CONFIG_FILE_NAME, &info) == 0) {
            if (!S_ISREG(info.st_mode)) {
                configPath = DEFAULT_CONFIG_FILE_NAME;
            } else {
                std::string reason;
                const int probe = OpenRegularFile(DEFAULT_CONFIG_FILE_NAME, reason);
                if (probe >= 0) {
                    ::close(probe);
                    configPath = DEFAULT_CONFIG_FILE_NAME;
                }
            }
        }
    }
    if (configFile.m_Given || !configPath.empty()) {
        m_ConfigFile = configPath;
        Console::Out() << "Reading configuration file\n" << std::endl;
        if (!ReadConfigFile(configPath.c_str())) {
            Console::Err() << "Error in configuration file. Aborting." << std::endl;
            return false;
        }
    } else {
        m_ConfigFile.clear();
    }

    // From here on each held value overwrites what the configuration file may have set, so these
    // steps must stay after ReadConfigFile.
    if (levelGiven)
        m_DefaultMessageLevel = level;
    if (colorOutput)
        m_ColorOutput = true;
    // An empty -o is refused like any other path that names no directory,
    // rather than quietly writing into the working directory.
    if (outputDirectory.m_Given)
        SetOutputDirectory(outputDirectory.m_Value.c_str());
    // An empty -s, like an empty -m below, leaves the value from the file or the default in place.
    if (streamDirectory.HasValue())
        m_StreamDirectory = streamDirectory.m_Value;
    if (schemaDirectory.HasValue())
        m_SchemaDirectory = schemaDirectory.m_Value;
    if (schemaNames.HasValue() && !ProcessSchemaNames(schemaNames.m_Value))
        return false;
    if (deliveryTargets.HasValue() && !ProcessDeliveryTargets(deliveryTargets.m_Value))
        return false;
    if (demux)
        m_Demux = true;
    if (boxLevels.HasValue() && !ProcessBoxMessageLevel(boxLevels.m_Value))
        return false;
    if (dccState.HasValue()) {
        if (!ProcessDCCState(dccState.m_Value)) {
            Console::Err() << "Error in configuration file. Aborting." << std::endl;
            return false;
        }
    } else {
        // Without -d the state ends up empty, whatever was stored before.
        m_DCCState.clear();
    }
    // Can be tested only after the loop, since -j and -f may come in either order.
    if (m_AnalyzeMPFile && videoDetailGiven) {
        Console::Err() << "-f switch not allowed while parsing a media package file. Aborting." << std::endl;
        return false;
    }

    if (debug)
        m_Debug = true;
    // The three HRD values belong together and are copied as a set. The delay alone shows whether
    // -e was given, because ProcessHrdParameters fills in all three or none.
    if (hrdDelay != HRD_VALUE_NOT_SET) {
        m_InitialCpbRemovalDelay = hrdDelay;
        m_InitialCpbRemovalDelayOffset = hrdOffset;
        m_CbrMode = hrdCbr;
    }
    return true;
}

// Takes a list such as "moov=info,trak=error", with or without the configuration key in front.
// Pieces are stored as they are read, so those before a bad one stay in effect although the result
// is false.
bool ConfigOptions::ProcessBoxMessageLevel(const std::string& text)
{
    static const std::string KEY = "box_message_level";
    std::string rest = text;
    // The key has 17 characters, so 18 are dropped: "box_message_level=moov=info" leaves
    // "moov=info".
    if (isOption(text, KEY)) {
        // The key and the character after it; a text too short for both has no pieces.
        const std::string::size_type drop = KEY.size() + 1;
        rest = text.size() > drop ? text.substr(drop) : std::string();
    }

    std::vector<std::string> pieces;
    split(rest, ',', pieces);
    for (const std::string& piece : pieces) {
        std::vector<std::string> parts;
        split(piece, '=', parts);
        bool ok = parts.size() == 2;
        if (ok) {
            std::string name = Trim(parts[0]);
            const std::string levelText = Trim(parts[1]);
            // The length is tested before the resize below, which would otherwise cut "moovx" down
            // to "moov" and set the level of the wrong box.
            if (name.size() > 4) {
                Console::Out() << "Unknown box name " << PrintableText(name) << std::endl;
                ok = false;
            } else {
                // Box types have exactly four characters and short ones are padded with spaces, so
                // "url" becomes "url ". This also makes the four index reads below valid.
                name.resize(4, ' ');
                const uint32_t type = fourCC(name[0], name[1], name[2], name[3]);
                const MessageLevel level = StringToMessageLevel(levelText);
                if (level == MESSAGE_LEVEL_NONE) {
                    Console::Out() << "Unknown box level " << PrintableText(levelText) << std::endl;
                    ok = false;
                } else {
                    m_BoxMessageLevels[type] = level;
                }
            }
        }
        if (!ok) {
            Console::Out() << "Bad box message parameter: " << PrintableText(piece) << std::endl;
            return false;
        }
    }
    // The levels act on the verbose listing, so setting them turns that listing on, also when the
    // text did not come from -b.
    m_Verbose = true;
    return true;
}

// Accepts "KID:key" alone or after a single "name=", where the name itself is not examined. All
// checks come before the store at the end, so refused text leaves m_DecryptionKeys unchanged.
bool ConfigOptions::ProcessKey(const std::string& text)
{
    std::vector<std::string> parts;
    split(text, '=', parts);
    const std::string pair = parts.size() == 2 ? parts[1] : text;

    // Every message goes to standard error, with the usage text or the line
    // error that follows it. None of them shows the value: it is key material.
    std::vector<std::string> halves;
    split(pair, ':', halves);
    if (halves.size() != 2) {
        if (Trim(pair).empty())
            Console::Err() << "Decryption key is empty: expected KID:key" << std::endl;
        else if (pair.find(':') == std::string::npos)
            Console::Err() << "Decryption key has no ':' between the key ID and the key VALUE" << std::endl;
        else if (halves.size() > 2)
            Console::Err() << "Decryption key has more than one ':': expected KID:key" << std::endl;
        else
            Console::Err() << "Decryption key VALUE is missing after the ':'" << std::endl;
        return false;
    }
    // IDs are stored in upper case, so two spellings of one ID share an entry. A lookup in
    // m_DecryptionKeys has to use upper case too.
    std::string keyId = Trim(halves[0]);
    for (char& c : keyId)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    const std::string value = Trim(halves[1]);

    // Must come before the digit loop, which reads value[0] to value[31] without a bounds check.
    if (value.size() != KEY_TEXT_LENGTH) {
        Console::Err() << "Decryption key VALUE must be " << KEY_TEXT_LENGTH << " characters long" << std::endl;
        return false;
    }
    if (keyId.size() != KEY_TEXT_LENGTH) {
        Console::Err() << "Decryption key ID must be " << KEY_TEXT_LENGTH << " characters long" << std::endl;
        return false;
    }

    // A mistyped digit must not turn into a different key that decrypts to garbage.
    DecryptionKey key;
    for (size_t i = 0; i < 16; ++i) {
        const int high = HexDigitValue(value[2 * i]);
        const int low = HexDigitValue(value[2 * i + 1]);
        if (high < 0 || low < 0) {
            Console::Err() << "Decryption key VALUE must be " << KEY_TEXT_LENGTH << " hexadecimal digits" << std::endl;
            return false;
        }
        // Two digits make one byte, the high one first: "3f" gives 3 * 16 + 15 = 63.
        key.m_Bytes[i] = uint8_t(high * 16 + low);
    }
    // The ID is matched as text against the KIDs the file carries, so one that
    // is not hexadecimal could never select a track: the key would go unused.
    for (const char c : keyId) {
        if (HexDigitValue(c) < 0) {
            Console::Err() << "Decryption key ID must be " << KEY_TEXT_LENGTH << " hexadecimal digits" << std::endl;
            return false;
        }
    }
    m_DecryptionKeys[keyId] = key;
    return true;
}

// The text must contain '=', and what follows the first one is the value; the part before it is
// not examined.
bool ConfigOptions::ProcessDeliveryTargets(const std::string& text)
{
    const std::string::size_type equals = text.find('=');
    if (equals != std::string::npos) {
        const std::string targets = Trim(text.substr(equals + 1));
        static const char* const TARGETS[] = {"cfd1", "cfd2", "cfd3", "cfd4"};
        for (const char* target : TARGETS) {
            // Only the first four characters are compared, with case, so "cfd1,cfd2" is accepted
            // on account of "cfd1" and stored whole. Text shorter than four characters matches
            // nothing.
            if (targets.compare(0, 4, target) == 0) {
                m_DeliveryTargets = targets;
                return true;
            }
        }
    }
    Console::Err() << "Error in delivery target(s): " << PrintableText(text) << std::endl;
    return false;
}

// Expects exactly three fields: "45000,0,yes" gives delay 45000, offset 0 and cbr true. The
// outputs are written only once all three fields have proved valid, so a failure leaves the
// caller's values as they were. The mode is not trimmed, so " yes" is refused.
bool ConfigOptions::ProcessHrdParameters(const std::string& text, uint32_t& delay, uint32_t& offset, bool& cbr)
{
    std::vector<std::string> parts;
    split(text, ',', parts);
    if (parts.size() != 3)
        return false;
    uint32_t newDelay = 0;
    uint32_t newOffset = 0;
    if (!ReadUnsigned(parts[0], newDelay) || !ReadUnsigned(parts[1], newOffset))
        return false;
    const std::string mode = ToLowerAscii(parts[2]);
    if (mode == "yes" || mode == "true" || mode == "1")
        cbr = true;
    else if (mode == "no" || mode == "false" || mode == "0")
        cbr = false;
    else
        return false;
    delay = newDelay;
    offset = newOffset;
    return true;
}

// The one-letter forms are expanded first, so m_DCCState holds one of the three full lower-case
// words. Other text returns false and leaves the member alone.
bool ConfigOptions::ProcessDCCState(const std::string& text)
{
    std::string state = ToLowerAscii(text);
    if (state == "o")
        state = "original";
    else if (state == "f")
        state = "fulfillmentready";
    else if (state == "l")
        state = "licensed";
    if (state != "original" && state != "fulfillmentready" && state != "licensed")
        return false;
    m_DCCState = state;
    return true;
}

// Takes a list such as "md=a.xsd,mddece=b.xsd", in either order, with the names in lower case. As
// with the box levels, pieces before a bad one have already been stored when false is returned.
bool ConfigOptions::ProcessSchemaNames(const std::string& text)
{
    std::vector<std::string> pieces;
    split(text, ',', pieces);
    for (const std::string& piece : pieces) {
        std::vector<std::string> parts;
        split(piece, '=', parts);
        bool ok = parts.size() == 2;
        if (ok) {
            const std::string name = Trim(parts[0]);
            const std::string file = Trim(parts[1]);
            if (name == "md") {
                m_SchemaMdName = file;
            } else if (name == "mddece") {
                m_SchemaMddeceName = file;
            } else {
                Console::Out() << "Unknown xml file type of " << PrintableText(name)
                               << " , expecting \"md\" or \"mddece\"" << std::endl;
                ok = false;
            }
        }
        if (!ok) {
            Console::Out() << "Bad xml filename parameter: " << PrintableName(piece) << std::endl;
            return false;
        }
    }
    return true;
}

std::string ConfigOptions::Trim(const std::string& text)
{
    static const char* const WHITE_SPACE = " \t\r\n\v\f";
    const std::string::size_type first = text.find_first_not_of(WHITE_SPACE);
    // Text that is empty or all white space ends here, so the search from the end below is sure to
    // find a character.
    if (first == std::string::npos)
        return std::string();
    const std::string::size_type last = text.find_last_not_of(WHITE_SPACE);
    // Both positions are inclusive, hence the + 1: in "  ab " first is 2 and last is 3, which
    // gives a length of 2.
    return text.substr(first, last - first + 1);
}

// Reading stops at the first character that is not a digit and the rest is ignored, so "12abc"
// gives 12. A sign is refused, and value is left untouched on failure.
bool ConfigOptions::ReadUnsigned(const std::string& text, uint32_t& value)
{
    std::string::size_type i = text.find_first_not_of(" \t\r\n\v\f");
    if (i == std::string::npos || text[i] < '0' || text[i] > '9')
        return false;
    // A value that does not fit is refused rather than wrapped round.
    uint64_t result = 0;
    // The limit is tested after each digit, so result is at most 4294967295 before a step and
    // 42949672959 after it, far within 64 bits however long the text. "4294967296" is refused at
    // its last digit.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        result = result * 10 + uint64_t(text[i] - '0');
        if (result > 0xFFFFFFFFu)
            return false;
    }
    value = uint32_t(result);
    return true;
}
