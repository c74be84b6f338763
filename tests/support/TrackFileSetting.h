#pragma once

// The files beside a subtitle track file that a run verifying its documents
// (-u) reads: the timed-text schemas of the tests and the shipped schema of
// the video details, and the video details.

#include <sys/stat.h>

#include <string>

#include "support/TempDir.h"
#include "support/TimedTextSchemas.h"

namespace test {

// What a run of a subtitle track file (-u -f details.xml -m schemas)
// verifies its documents and its timing with, in `directory`: the
// timed-text schemas and the shipped one of the video details in "schemas",
// and the details of a text track of 24000 ticks a second beside video of
// 24000 ticks a frame of 1001 in "details.xml".
inline void WriteTrackFileSetting(const std::string& directory)
{
    const std::string schemas = directory + "/schemas";
    ::mkdir(schemas.c_str(), 0777);
    WriteTimedTextSchemas(schemas);
    WriteTextFile(schemas + "/video-details-schema.xsd",
                  TempDir::Read(NIVORA_SOURCE_DIR "/schemas/video-details-schema.xsd"));
    WriteTextFile(directory + "/details.xml",
                  "<MetadataSubtitleAnalyzer><TrackMetadata><Track><Format>Text</Format><TickRate>24000</TickRate>"
                  "<VideoTimescale>24000</VideoTimescale><VideoNumUnitsInTick>1001</VideoNumUnitsInTick>"
                  "</Track></TrackMetadata></MetadataSubtitleAnalyzer>");
}

}  // namespace test
