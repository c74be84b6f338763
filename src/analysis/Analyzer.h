#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "core/ConfigOptions.h"
#include "core/Error.h"
#include "core/Parsable.h"

class BitReader;

// Base of every analyzer and root of one analysis: the items it parses are its
// children, and the findings of the whole tree are gathered from it. It owns
// what all modes share: the settings, the time-stamped data directory, the
// console listing and summaries of the findings, the report's message list,
// the digest of the source file and the file-name helpers.
class Analyzer : public Parsable {
public:
    Analyzer(ConfigOptions& settings, const std::string& name, BitReader* reader);
    ~Analyzer() override;

    // Runs the whole analysis; the result is the mode's exit status.
    virtual int Analyze();

    // Verbose listing of one item's findings and, with recurse, of its subtree.
    void PrintErrors(Parsable* parsable, std::ostream& output, bool recurse);
    // Counts the findings of the item and its subtree (pre-order) into the maps.
    void MapParsableErrors(Parsable* parsable, ErrorCountMap& errorMap, ErrorCountMap& warningMap);
    // Fills both maps from the whole tree and prints the verbose listing or the
    // per-kind summaries on standard output.
    void OutputErrors(ErrorCountMap& warningMap, ErrorCountMap& errorMap);
    // Fills both maps as OutputErrors does, and prints nothing: for findings
    // that were shown where they were raised.
    void SummarizeErrors(ErrorCountMap& warningMap, ErrorCountMap& errorMap);
    // Report elements of every finding of the item, then of its subtree.
    void PrintErrorXml(Parsable* parsable, std::ostream& report, int depth);
    // The canonical form of what PrintErrorXml writes, handed to `sink` a
    // piece at a time: what signing takes in place of reading it back.
    using TextSink = std::function<void(const char* bytes, size_t length)>;
    void CanonicalErrorXml(Parsable* parsable, const TextSink& sink, int depth);

    // Creates the data directory and sets both directory members; false with a
    // finding on the analyzer when it cannot.
    bool CreateDataDirectory(const std::string& extension);
    // Names the data directory as CreateDataDirectory would, creates nothing,
    // and returns its path. With wholeName the name keeps the whole base name
    // even where that is longer than the file system takes for one name: the
    // length that a limit on output paths is reckoned with.
    std::string CreateOutDirectoryName(const std::string& extension, bool wholeName = false);
    // Appends the SHA-1 of the whole input as 40 upper-case hex digits: the
    // digest that the input's reader took ahead of every read of the
    // analysis (StartSourceSHA1). An input that the file no longer gives
    // whole (it was cut short under the analysis) ends the run with the
    // message that it changed.
    void CalcSourceSHA1(std::string& digest);
    // Begins the SHA-1 of the input (the settings' active reader), before
    // the analysis reads any of it: the reader lets the analysis read only
    // what the digest has read (BitReader::AttachDigest). Nothing for a
    // reader of memory, or one whose digest is under way.
    void StartSourceSHA1();
    // The end check of the input: ends the run when the bytes the digest
    // took are no longer the file's (InputDigest::CheckUnchanged).
    void CheckSourceUnchanged();

    // True when the input file name, in lower case, ends with "." and ext.
    bool VerifyFileExtension(const std::string& ext) const;
    // True when the name, in lower case, ends with "." and ext.
    static bool CheckFileExtension(const std::string& fileName, const std::string& ext);
    // The name without the extension of its last path component.
    static std::string RemoveExtension(const std::string& fileName);
    // Last path component of the input file name, cut before the last "." + ext.
    std::string GetBaseFilenameWithNoExtension(const std::string& ext) const;
    // A name ending in "." + ext with n more characters removed before that ending.
    static std::string TruncateFileWithExtension(const std::string& fileName, const std::string& ext,
                                                 size_t n);
    // `prefix`, `name` and `ending` joined as the name of an entry of
    // `directory`. Where the whole is longer than the file system there takes
    // for one name, `name` is cut (never inside a UTF-8 character) and
    // followed by "~" and the CRC-32 of the whole name as 8 hex digits: every
    // name a file system allows for an input gives output names that can be
    // created, and names that share a long beginning stay apart.
    static std::string FittedFileName(const std::string& directory, const std::string& prefix,
                                      const std::string& name, const std::string& ending);
    // Path of the output file `prefix` + `name` + `ending` in the data
    // directory. A path longer than `longestPath` without its ending loses
    // characters of the name, never of the directory; the file's own name is
    // fitted as FittedFileName fits it.
    std::string DataDirectoryFilePath(const std::string& prefix, std::string name, const std::string& ending,
                                      size_t longestPath = std::string::npos) const;

    ConfigOptions* m_Options;
    std::string m_DataDirectoryName;
    std::string m_DataDirectoryPath;

private:
    // The data directory name for this input: `stamp`, "-", the input's base
    // name and `suffix`, fitted to the output directory's file system.
    std::string DataDirectoryName(const std::string& stamp, const std::string& extension,
                                  const std::string& suffix) const;
    MessageLevel ListingLevel(Parsable* parsable) const;
    // The findings' report elements, or their canonical form, to `sink`.
    static void WriteErrorXml(Parsable* parsable, int depth, bool canonical, const TextSink& sink);
};
