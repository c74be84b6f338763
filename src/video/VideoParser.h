#pragma once

#include <cstdint>
#include <string>

class BitReader;
class Error;
class Parsable;
class TrackFragmentBox;

// Base of the video stream parsers, which the demultiplexing drives sample by
// sample over a video track file. The caller owns a parser and deletes it
// through this base.
class VideoParser {
public:
    virtual ~VideoParser() = default;

    // The parser for the file's video sample entry type, over `reader` (the
    // track file, at position 0), reporting its findings to `findings` and
    // writing its traces into `dataDirectory`; null when no parser fits, and
    // nothing is raised for that. The stream's bytes add to the rooms of the
    // run's HRD models (HrdRoom).
    static VideoParser* SelectVideoParser(BitReader* reader, Parsable* findings, std::string dataDirectory);

    // Called before each movie fragment; `startAfresh`: the fragment may start
    // decoding anew, so the position of the last IDR picture is forgotten.
    virtual void Reset(bool startAfresh) = 0;
    // Parses the NAL units of one sample of `sampleSize` bytes from the
    // reader's byte position; the caller moves the reader to the sample's end.
    virtual bool ParseFragmentData(uint32_t sampleSize, TrackFragmentBox* traf, uint32_t sampleIndex) = 0;
    // Called once the stream has been parsed, as far as it could be: the
    // parser's outputs are made whole, and a write of them that fails ends
    // the run as every output's does. Those of a parser deleted without it
    // are removed.
    virtual void Finish() {}

protected:
    // Whether a finding of the kind of `kind` is to be made, text and all:
    // not where the report lists no more of its kind, and `sink` has counted
    // it. One that the HRD model raises (`inHrdModel`) costs about as much as
    // a step of the model, and its tests can raise dozens for each access
    // unit and SchedSelIdx: each takes a step of the run's models (HrdRoom).
    static bool FindingToMake(Parsable* sink, const Error& kind, bool inHrdModel);
};
