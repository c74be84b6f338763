#pragma once

#include <cstdint>

// The room on disk of one kind of the run's copies of its inputs' bytes (the
// subtitle samples, the metadata images, the track files of -x): a fixed
// room, and as many bytes as the files whose bytes are copied, which each
// analysis adds before it copies from its file. The files of a presentation
// or of a package share it, so that many files, each copying less than its
// own size, do not add up past it; a real file stores what is copied of it
// once, and its copies fit. A run is one process, with one room of each
// kind. The HRD models count their traces and their steps in rooms of this
// kind too (HrdRoom), which their video streams add to.
class CopyRoom {
public:
    // The blocks a file is counted in where its copies are files of their
    // own: one at least, so that files of nothing are bounded too.
    static constexpr uint64_t BLOCK = 4096;
    static uint64_t InBlocks(uint64_t bytes) { return (bytes == 0 ? 1 : (bytes - 1) / BLOCK + 1) * BLOCK; }

    explicit CopyRoom(uint64_t fixed = 0) : m_Allowed(fixed) {}

    // A file of `bytes` bytes is copied from.
    void AddInput(uint64_t bytes) { m_Allowed += bytes; }
    uint64_t Allowed() const { return m_Allowed; }
    uint64_t Taken() const { return m_Taken; }
    uint64_t Left() const { return m_Taken < m_Allowed ? m_Allowed - m_Taken : 0; }
    void Take(uint64_t bytes) { m_Taken += bytes; }

private:
    uint64_t m_Allowed;
    uint64_t m_Taken = 0;
};
