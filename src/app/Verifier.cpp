#include "app/Verifier.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "analysis/CFFAnalyzer.h"
#include "analysis/XMLSignature.h"
#include "app/XmlLibraries.h"
#include "core/ConfigOptions.h"
#include "core/Console.h"
#include "core/DiskRoom.h"
#include "core/FileProperties.h"
#include "core/InputMappings.h"
#include "core/OutputDirectory.h"
#include "core/OutputFile.h"
#include "core/RunFailure.h"
#include "core/Utilities.h"
#include "core/Version.h"
#include "package/MPAnalyzer.h"
#include "package/MPDAnalyzer.h"
#include "subtitles/SubtitleAnalyzer.h"

namespace {

int VerifyReportSignature(ConfigOptions& options)
{
    return XMLSignature::Verify(options.m_ReportFile.c_str());
}

int AnalyzeStandaloneSubtitles(ConfigOptions& options)
{
    SubtitleAnalyzer analyzer(options);
    return analyzer.Analyze();
}

int AnalyzeMediaPackage(ConfigOptions& options)
{
    MPAnalyzer analyzer(options);
    return analyzer.Analyze();
}

int AnalyzeMpd(ConfigOptions& options)
{
    MPDAnalyzer analyzer(options);
    return analyzer.Analyze();
}

int AnalyzeContainer(ConfigOptions& options)
{
    CFFAnalyzer analyzer(options);
    int status = analyzer.Analyze();
    // The box counts go to the output directory itself, not the data directory.
    // A file that cannot be written fails the run without ending it early;
    // one cut short is not left.
    if (ConfigOptions::GlobalConfigOptions().m_Debug) {
        const std::string path = options.OutputDirectory() + "/box_counts.txt";
        OutputFile counts(path);
        if (counts.IsOpen()) {
            FileProperties::GlobalFileProperties().PrintBoxCounts(counts.File());
            if (counts.TryClose()) {
                counts.Commit();
            } else {
                OutputFile::ReportWriteFailure(path, counts.WriteError());
                counts.Discard();
                status = -1;
            }
        } else {
            OutputFile::ReportCreateFailure(path, counts.OpenError());
            status = -1;
        }
    }
    return status;
}

void WarnAboutUnsetFonts(const ConfigOptions& options)
{
    const struct {
        const char* key;
        const std::string& value;
    } fonts[] = {
        {"sansregfont", options.m_SansRegFont},         {"sansboldfont", options.m_SansBoldFont},
        {"sansitalfont", options.m_SansItalFont},       {"sansbolditalfont", options.m_SansBoldItalFont},
        {"monoregfont", options.m_MonoRegFont},         {"monoboldfont", options.m_MonoBoldFont},
        {"monoitalfont", options.m_MonoItalFont},       {"monobolditalfont", options.m_MonoBoldItalFont},
    };
    for (const auto& font : fonts) {
        if (font.value.empty())
            Console::Print("Warning: Config file option %s is not set.\n", font.key);
    }
}

// The header every analyzer of an input file gets: what is analyzed and with
// which settings.
void AnnounceAnalysis(ConfigOptions& options, const char* what)
{
    Console::Print("%s\"%s\"\n\n", what, PrintableName(options.m_Filename).c_str());
    Console::Flush();
    options.Print(Console::Out());
    Console::Out() << "\n\n";
    Console::Out().flush();
}

// The run of RunVerifier; a RunFailure thrown on the way is its end.
int Run(int argc, char** argv)
{
    // The version query wins wherever it stands, even as another option's value.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-r") == 0) {
            Console::Print("version " VERIFIER_VERSION " , build " VERIFIER_BUILD "\n");
            return 0;
        }
    }
    if (argc < 2) {
        ConfigOptions::PrintUsage(Console::Err(), argv[0]);
        return -1;
    }

    // What the run's outputs take on disk is counted from here on.
    DiskRoom::Run().Reset();

    Console::Print("Verifier version: " VERIFIER_VERSION "\n");
    Console::Print("Verifier build:   " VERIFIER_BUILD "\n\n");
    Console::Flush();

    ConfigOptions& options = ConfigOptions::GlobalConfigOptions();
    if (!options.ProcessCommandLine(argc, argv)) {
        ConfigOptions::PrintUsage(Console::Err(), argv[0]);
        return -1;
    }
    WarnAboutUnsetFonts(options);

    // Every mode reads or writes XML: the libraries are started here, once
    // for the run, and stopped when it ends.
    XmlLibraries libraries;
    if (!libraries.Started()) {
        Console::PrintError("Error initiaizing Xerces or XSEC: %s\n", libraries.Failure().c_str());
        return -1;
    }

    if (!options.m_ReportFile.empty())
        return VerifyReportSignature(options);
    if (options.m_StandaloneSubtitles)
        return AnalyzeStandaloneSubtitles(options);

    if (!options.CreateActiveBitReader(false)) {
        // The name shown is the last one tried; the next lines give the name
        // as it was typed and why neither would open.
        Console::PrintError("Failed to open \"%s\"\n%s\n", PrintableName(options.m_Filename).c_str(),
                            options.OpenFailure().c_str());
        return -1;
    }
    if (options.m_AnalyzeMPFile) {
        AnnounceAnalysis(options, "Analyzing a MP file ");
        return AnalyzeMediaPackage(options);
    }
    if (options.m_AnalyzeMPDFileSet) {
        AnnounceAnalysis(options, "Analyzing an MPD file ");
        return AnalyzeMpd(options);
    }
    AnnounceAnalysis(options, "Analyzing stream ");
    return AnalyzeContainer(options);
}

}  // namespace

int RunVerifier(int argc, char** argv)
{
    // A signal that ends the run takes the files being written with it; an
    // input cut short under the analysis is found, not a crash.
    OutputFile::RemoveUnfinishedOnSignals();
    InputMappings::GuardReads();
    // Unwinding to here removes what was not finished and joins every thread.
    const int status = StatusOfRun([&] { return Run(argc, argv); });
    // A run that fails removes the outputs it does not keep, those too whose
    // directories could not be had again when they were let go (no
    // descriptor was left): the directories it made for them, left empty,
    // go with them.
    if (status != 0)
        OutputFile::RemoveUnfinished();
    return status;
}
