#pragma once

#include <xercesc/framework/LocalFileInputSource.hpp>

#include <cstdint>
#include <string>

// A document read through a descriptor, named as the local file at its path
// would be (so its findings read the same). Either the caller has the file
// open already: the file parsed is the one the caller opened and checked, not
// whatever the path names by the time the parser gets to it; the descriptor
// stays the caller's and must stay open while the source is in use. Or the
// source is given the path's own bytes and opens the regular file there each
// time a stream is made, the stream owning that descriptor: a path handed to
// the XML library is converted to text first, and a name that is not UTF-8
// (a directory named in another code page) would name no file at all. Each
// stream made reads the whole file from its start; one that cannot be made
// (no regular file at the path) is a source that cannot be opened, which the
// parser reports in its own words.
//
// A read that fails is no end of the document: the parser is told the
// document ends there, and the failure is noted for the caller to end the
// run with (BitReader::CheckReadFailures) once the parser has returned.
//
// Or the document's bytes are held in memory by the caller (a sample of a
// mapped input), named as the file at `path` they are extracted to; they
// must stay there while the source is in use.
class DescriptorInputSource : public xercesc::LocalFileInputSource {
public:
    // `name` is the file's name in a message that its read failed.
    DescriptorInputSource(const XMLCh* path, int descriptor, const std::string& name = std::string());
    DescriptorInputSource(const XMLCh* path, const std::string& file);
    DescriptorInputSource(const XMLCh* path, const uint8_t* bytes, uint64_t size);

    // The bytes from `begin` up to `end` are not handed to the parser: the
    // file reads as if they were not in it. The caller knows what they hold.
    void LeaveOut(uint64_t begin, uint64_t end);
    // Says that the file is one the run wrote and reads back (a document
    // extracted, a report signed): a read of it that fails is noted as a
    // failure to read an output, not an input.
    void ReadsOutput() { m_Output = true; }

    xercesc::BinInputStream* makeStream() const override;

private:
    int m_Descriptor = -1;
    std::string m_File;
    bool m_Held = false;
    const uint8_t* m_Bytes = nullptr;
    uint64_t m_Size = 0;
    uint64_t m_LeftOutBegin = 0;
    uint64_t m_LeftOutEnd = 0;
    bool m_Output = false;
};
