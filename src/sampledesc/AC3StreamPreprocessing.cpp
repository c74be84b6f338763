#include "sampledesc/AC3StreamPreprocessing.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boxes/Box.h"
#include "boxes/TrackHeaderBox.h"
#include "core/FileProperties.h"
#include "core/OutputFile.h"
#include "core/Utilities.h"
#include "sampledesc/SampleEntryBox.h"

namespace {

const size_t BLOCK_BYTES = 2048;

void SwapWords(uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i + 1 < count; i += 2) {
        const uint8_t first = bytes[i];
        bytes[i] = bytes[i + 1];
        bytes[i + 1] = first;
    }
}

// A read of the blocks that came short: the file was written whole before,
// so only a failed read (or a file cut under the run by someone else) does.
[[noreturn]] void FailRead(OutputFile& file)
{
    const int error = std::ferror(file.File()) ? errno : 0;
    OutputFile::ReportReadBackFailure(file.Path(), error ? std::strerror(error) : OutputFile::SHORTER_THAN_WRITTEN);
    file.FailReported();
}

}  // namespace

void RegisterStreamPreprocessEntry(const Box* configBox)
{
    const Box* mdia = configBox->FirstAncestorOfType(fourCC('m', 'd', 'i', 'a'));
    const TrackHeaderBox* tkhd =
        mdia ? dynamic_cast<const TrackHeaderBox*>(mdia->FirstSiblingOfType(fourCC('t', 'k', 'h', 'd'))) : nullptr;
    if (!tkhd)
        return;
    // Demultiplexing calls the registered entry: a box that is not inside a
    // sample entry has nothing to offer it, and must not hide the entry that
    // another box of the track registered.
    SampleEntryBox* entry = dynamic_cast<SampleEntryBox*>(configBox->Parent());
    if (entry)
        FileProperties::GlobalFileProperties().m_StreamPreprocessEntries[tkhd->m_TrackId] = entry;
}

void ConvertStreamToBigEndian(OutputFile& output)
{
    FILE* file = output.File();
    if (fseeko(file, 0, SEEK_END) != 0)
        output.Fail(errno);
    const off_t size = ftello(file);
    if (size < 3)
        return;

    std::rewind(file);
    uint8_t block[BLOCK_BYTES];
    // The AC-3 sync word 0x0B77 as a little-endian word; a file already in
    // stream order starts 0B 77 and is left alone.
    if (std::fread(block, 1, 2, file) != 2)
        FailRead(output);
    if (block[0] != 0x77 || block[1] != 0x0B)
        return;
    std::rewind(file);

    const uint64_t blocks = uint64_t(size) / BLOCK_BYTES;
    for (uint64_t i = 0; i < blocks; ++i) {
        fpos_t at;
        if (std::fgetpos(file, &at) != 0)
            output.Fail(errno);
        if (std::fread(block, 1, BLOCK_BYTES, file) != BLOCK_BYTES)
            FailRead(output);
        SwapWords(block, BLOCK_BYTES);
        if (std::fsetpos(file, &at) != 0)
            output.Fail(errno);
        if (std::fwrite(block, 1, BLOCK_BYTES, file) != BLOCK_BYTES || std::fflush(file) != 0)
            output.Fail(errno);
    }

    // The complete words after the last block; a final odd byte stays.
    const size_t rest = size_t(uint64_t(size) - blocks * BLOCK_BYTES) & ~size_t(1);
    if (rest == 0)
        return;
    if (std::fread(block, 1, rest, file) != rest)
        FailRead(output);
    SwapWords(block, rest);
    if (fseeko(file, -off_t(rest), SEEK_CUR) != 0)
        output.Fail(errno);
    if (std::fwrite(block, 1, rest, file) != rest || std::fflush(file) != 0)
        output.Fail(errno);
}
