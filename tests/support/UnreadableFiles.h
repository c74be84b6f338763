#pragma once

// Names in a scratch directory that no input may be read from, each with the
// reason the verifier gives for it: a FIFO (guarded, so that a regression
// that opens it does not hang the suite), a directory, and a name that is
// not there.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/GuardedFifo.h"
#include "support/TempDir.h"

namespace test {

struct UnreadableFile {
    std::string m_Name;    // in the directory
    std::string m_Reason;  // what follows "<path>: "
};

class UnreadableFiles {
public:
    // The names end with `extension` (".xml", ".ttf"...), so that nothing
    // refuses them by their name alone.
    UnreadableFiles(const TempDir& dir, const std::string& extension)
        : m_Fifo(dir.File("fifo" + extension)),
          m_Files{{"fifo" + extension, "Not a regular file (a FIFO)"},
                  {"folder" + extension, "Is a directory"},
                  {"missing" + extension, "No such file or directory"}}
    {
        ::mkdir(dir.File("folder" + extension).c_str(), 0777);
    }

    const std::vector<UnreadableFile>& Files() const { return m_Files; }
    // Whether anything opened the FIFO to read.
    bool FifoOpened() const { return m_Fifo.ReaderSeen(); }

private:
    GuardedFifo m_Fifo;
    std::vector<UnreadableFile> m_Files;
};

}  // namespace test
