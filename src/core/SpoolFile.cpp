#include "core/SpoolFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/RegularFile.h"
#include "core/SpoolText.h"

namespace {

// What is written and read in one go: the spools of a long file run to
// gigabytes of short records and lines.
const size_t PIECE = size_t(1) << 20;

}  // namespace

SpoolFile::SpoolFile(const std::string& directory)
{
    m_Descriptor = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_Descriptor < 0)
        return;
    m_Stream = ::fdopen(m_Descriptor, "w+");
    if (!m_Stream) {
        ::close(m_Descriptor);
        m_Descriptor = -1;
        return;
    }
    m_Buffer.reset(new char[PIECE]);
    std::setvbuf(m_Stream, m_Buffer.get(), _IOFBF, PIECE);
}

SpoolFile::~SpoolFile()
{
    // The stream owns the descriptor.
    if (m_Stream)
        std::fclose(m_Stream);
}

uint64_t SpoolFile::End() const
{
    if (!m_Stream)
        return 0;
    const off_t at = ::ftello(m_Stream);
    return at > 0 ? uint64_t(at) : 0;
}

void SpoolFile::AppendRecord(const std::string& record)
{
    if (!m_Stream)
        return;
    std::string length;
    SpoolText::AppendNumber(length, record.size());
    std::fwrite(length.data(), 1, length.size(), m_Stream);
    std::fwrite(record.data(), 1, record.size(), m_Stream);
}

bool SpoolFile::Flush()
{
    return m_Stream && std::fflush(m_Stream) == 0 && !std::ferror(m_Stream);
}

SpoolReader::SpoolReader(SpoolFile& file, uint64_t from, uint64_t to)
    : m_Descriptor(file.Descriptor()), m_Flushed(file.Flush()), m_At(from), m_End(std::max(from, to))
{
}

bool SpoolReader::Fill(size_t size)
{
    if (m_Buffer.size() - m_Used >= size)
        return true;
    if (!m_Flushed || m_Descriptor < 0)
        return false;
    m_Buffer.erase(0, m_Used);
    m_Used = 0;
    while (m_Buffer.size() < size && m_At < m_End) {
        const size_t want = size_t(std::min<uint64_t>(std::max(PIECE, size - m_Buffer.size()), m_End - m_At));
        const size_t had = m_Buffer.size();
        m_Buffer.resize(had + want);
        const size_t got = ReadAt(m_Descriptor, &m_Buffer[had], want, m_At);
        m_Buffer.resize(had + got);
        m_At += got;
        if (got != want)
            break;
    }
    return m_Buffer.size() >= size;
}

bool SpoolReader::Next(void* out, size_t size)
{
    if (!Fill(size))
        return false;
    std::memcpy(out, m_Buffer.data() + m_Used, size);
    m_Used += size;
    return true;
}

bool SpoolReader::NextRecord(std::string& record)
{
    uint64_t length = 0;
    if (!Next(&length, sizeof length))
        return false;
    // A length past the range is not a record of this spool.
    if (length > m_End - m_At + (m_Buffer.size() - m_Used) || !Fill(size_t(length)))
        return false;
    record.assign(m_Buffer, m_Used, size_t(length));
    m_Used += size_t(length);
    return true;
}

bool SpoolReader::CopyTo(FILE* out)
{
    while (Fill(1)) {
        const size_t size = m_Buffer.size() - m_Used;
        if (std::fwrite(m_Buffer.data() + m_Used, 1, size, out) != size)
            return false;
        m_Used += size;
    }
    return m_At == m_End;
}
