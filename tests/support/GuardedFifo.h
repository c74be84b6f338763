#pragma once

// A FIFO for tests of code that must never open one. Opening a FIFO to read
// waits until a writer comes, so a regression would hang the suite: a thread
// opens the writing end whenever a reader waits, which releases that reader at
// once (it then reads an empty stream) and records that one was seen.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace test {

class GuardedFifo {
public:
    explicit GuardedFifo(std::string path) : m_Path(std::move(path))
    {
        if (::mkfifo(m_Path.c_str(), 0600) != 0)
            throw std::runtime_error("cannot create the FIFO " + m_Path);
        m_Watch = std::thread([this] {
            while (!m_Stop) {
                // Without a reader this fails at once (ENXIO) and waits for nothing.
                const int writer = ::open(m_Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0) {
                    m_ReaderSeen = true;
                    ::close(writer);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~GuardedFifo()
    {
        m_Stop = true;
        m_Watch.join();
    }
    GuardedFifo(const GuardedFifo&) = delete;
    GuardedFifo& operator=(const GuardedFifo&) = delete;

    const std::string& Path() const { return m_Path; }
    // Whether anything opened the FIFO to read.
    bool ReaderSeen() const { return m_ReaderSeen; }

private:
    std::string m_Path;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_ReaderSeen{false};
    std::thread m_Watch;
};

}  // namespace test
