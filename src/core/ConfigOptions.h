#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "core/DecryptionKey.h"

class BitReader;
class Parsable;

// Level of the verbose finding listing. 0 is what a failed conversion yields
// and is never stored.
enum MessageLevel : int {
    MESSAGE_LEVEL_NONE = 0,
    MESSAGE_LEVEL_ERROR = 1,
    MESSAGE_LEVEL_WARNING = 2,
    MESSAGE_LEVEL_INFO = 3,
};

// Looked for in the working directory when no -c is given and -n is absent.
static const char* const DEFAULT_CONFIG_FILE_NAME = "nivora.config";

// Value that marks the HRD fallback delays as not set.
constexpr uint32_t HRD_VALUE_NOT_SET = 0xFFFFFFFFu;

// The process-wide settings: built-in defaults, then the configuration file,
// then the command line. Every subsystem reads the members directly.
class ConfigOptions {
public:
    // The one instance, constructed on first use. Tests may construct their own.
    static ConfigOptions& GlobalConfigOptions();

    ConfigOptions();
    virtual ~ConfigOptions();
    ConfigOptions(const ConfigOptions&) = delete;
    ConfigOptions& operator=(const ConfigOptions&) = delete;

    MessageLevel DefaultMessageLevel() const { return m_DefaultMessageLevel; }
    void SetDefaultMessageLevel(MessageLevel level) { m_DefaultMessageLevel = level; }
    bool ColorOutput() const { return m_ColorOutput; }
    void SetColorOutput(bool on) { m_ColorOutput = on; }
    const char* ColorForLevel(MessageLevel level) const;
    const char* ColorNormal() const;

    std::string Filename() const { return m_Filename; }
    void SetFilename(const char* name) { m_Filename = name; }
    std::string PathToInputFile() const;

    // These read an empty member as "." (and store it so from then on).
    std::string& SchemaDirectory();
    std::string& SchemaMdName();
    std::string& SchemaMddeceName();
    std::string& StreamDirectory();
    void SetSchemaDirectory(const char* dir) { m_SchemaDirectory = dir; }
    void SetSchemaMdName(const char* name) { m_SchemaMdName = name; }
    void SetSchemaMddeceName(const char* name) { m_SchemaMddeceName = name; }
    void SetStreamDirectory(const char* dir) { m_StreamDirectory = dir; }

    // An empty member is first filled with the working directory.
    std::string& OutputDirectory();
    // Stores the path and requires an existing directory; otherwise ends the run.
    void SetOutputDirectory(const char* dir);
    // Stores the path of a directory that the run made for its outputs (the
    // data directory of a package or an MPD, a folder below it), which it
    // holds: its path may lead elsewhere by now, or nowhere. One that the
    // run can no longer have ends it.
    void EnterOutputDirectory(const std::string& dir);

    MessageLevel MessageLevelForBox(uint32_t boxType) const;
    // Level of the verbose listing for one parsed item: a box's own level,
    // error for anything that is not a box.
    MessageLevel MessageLevelForParsable(Parsable* parsable) const;
    void SetMessageLevelForBox(uint32_t boxType, MessageLevel level) { m_BoxMessageLevels[boxType] = level; }
    void ClearMessageLevelForBox(uint32_t boxType) { m_BoxMessageLevels.erase(boxType); }
    static std::string MessageLevelToString(MessageLevel level);
    static MessageLevel StringToMessageLevel(const std::string& text);

    bool CreateActiveBitReader(bool noRemap);
    // A file the running mode has opened, and checked, itself: a reader of
    // `name` maps that open file rather than opening the name again, which
    // may lead elsewhere by then. The descriptor stays the caller's, who
    // calls this with -1 to forget it before closing it. Where `name` is
    // not the file's own path (a media file's name under its track type's
    // extension, which leads to no file), `path` is: the reader does not
    // look the name up, and a failure to read the file names the path.
    void ReadOpenFile(const std::string& name, int descriptor, const std::string& path = std::string());
    // As ReadOpenFile, for a name that stands for the bytes [offset, offset +
    // length) of the open file: a reader of `name` reads those bytes in place
    // (a package member, analysed without a copy of its own).
    void ReadOpenFileRange(const std::string& name, int descriptor, uint64_t offset, uint64_t length);
    // After CreateActiveBitReader failed: why, one line per name tried (the
    // name as given first, the retry only when its reason differs and says
    // more than that nothing is there).
    const std::string& OpenFailure() const { return m_OpenFailure; }
    // The reason alone: that of the name as given, or of the retry where
    // nothing is there by the name as given.
    const std::string& OpenFailureReason() const { return m_OpenFailureReason; }
    void DeleteActiveBitReader();

    bool ProcessCommandLine(int argc, char** argv);
    bool ReadConfigFile(const char* path);
    bool ProcessLine(std::string& line);

    void Print(std::ostream& out);
    static void PrintUsage(std::ostream& out, const char* programPath);

    // Shared value parsers of the command line and the configuration file.
    bool ProcessBoxMessageLevel(const std::string& text);
    bool ProcessKey(const std::string& text);
    bool ProcessDeliveryTargets(const std::string& text);
    bool ProcessHrdParameters(const std::string& text, uint32_t& delay, uint32_t& offset, bool& cbr);
    bool ProcessDCCState(const std::string& text);
    bool ProcessSchemaNames(const std::string& text);

    MessageLevel m_DefaultMessageLevel;
    std::string m_ConfigFile;
    std::string m_Filename;
    std::string m_StreamDirectory;
    std::string m_OutputDirectory;
    std::string m_SchemaDirectory;
    std::string m_SchemaMdName;
    std::string m_SchemaMddeceName;
    std::string m_LogfileHeader;
    std::string m_DCCState;
    std::string m_ReportFile;
    std::string m_VideoDetailFile;
    std::string m_SystemUUID;
    std::string m_UriPrefix;
    std::string m_DeliveryTargets;
    std::string m_SansRegFont;
    std::string m_SansBoldFont;
    std::string m_SansItalFont;
    std::string m_SansBoldItalFont;
    std::string m_MonoRegFont;
    std::string m_MonoBoldFont;
    std::string m_MonoItalFont;
    std::string m_MonoBoldItalFont;
    bool m_StandaloneSubtitles;
    bool m_AnalyzeMPFile;
    bool m_AnalyzeMPDFileSet;
    bool m_ComputeMPCrc;
    bool m_SkipSubdirectory;
    bool m_Verbose;
    std::map<uint32_t, MessageLevel> m_BoxMessageLevels;
    std::map<std::string, DecryptionKey> m_DecryptionKeys;
    BitReader* m_ActiveBitReader;
    // The files of ReadOpenFile and ReadOpenFileRange, by name.
    struct OpenFile {
        int m_Descriptor = -1;
        // The whole file unless m_Range.
        bool m_Range = false;
        uint64_t m_Offset = 0;
        uint64_t m_Length = 0;
        // The file's own path where the name is not (empty: the name).
        std::string m_Path;
    };
    std::map<std::string, OpenFile> m_OpenFiles;
    bool m_ColorOutput;
    bool m_Debug;
    bool m_Demux;
    bool m_AnalyzeSubtitles;
    bool m_ValidateDTSBitrates;
    bool m_PrintKeys;
    uint32_t m_InitialCpbRemovalDelay;
    uint32_t m_InitialCpbRemovalDelayOffset;
    bool m_CbrMode;

private:
    void Reset();

    std::string m_OpenFailure;
    std::string m_OpenFailureReason;

    // Per-kind parsers of configuration lines; each takes the whole (trimmed)
    // line and, where one parser serves several keys, the member to set.
    bool ProcessMessageLevel(const std::string& line);
    bool ProcessDirectory(const std::string& line, std::string& member);
    bool ProcessSchemaName(const std::string& line, std::string& member);
    bool ProcessLogfileHeader(const std::string& line);
    bool ProcessBool(const std::string& line, bool& member);
    bool ProcessUint(const std::string& line, uint32_t& member);
    bool ProcessSystemUUID(const std::string& line);
    bool ProcessUriPrefix(const std::string& line);

    // The value of a "key=value" line when it has exactly one '=', trimmed.
    static bool SingleValue(const std::string& line, std::string& value);
    // White space removed at both ends.
    static std::string Trim(const std::string& text);
    // Decimal digits after optional leading white space, up to the first
    // other character; false when there are none or the value exceeds 32 bits.
    static bool ReadUnsigned(const std::string& text, uint32_t& value);
};
