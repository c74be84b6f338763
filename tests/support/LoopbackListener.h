#pragma once

// A listener on the loopback interface that accepts and counts the
// connections made to it until it is destroyed: web addresses that point at
// it show a fetch that a document made as a count, not only as its failure,
// and no test touches the network.
//
//   test::LoopbackListener listener;
//   ... a document naming listener.Url("x.dtd") ...
//   EXPECT_EQ(listener.Connections(), 0);

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace test {

class LoopbackListener {
public:
    LoopbackListener()
    {
        m_Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_Socket < 0 || ::bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_Socket, 8) != 0 || ::getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_Port = ntohs(address.sin_port);
        // Accepting keeps the queue free, so that a client never waits.
        m_Thread = std::thread([this] {
            while (!m_Stop) {
                pollfd ready = {m_Socket, POLLIN, 0};
                if (::poll(&ready, 1, 50) > 0)
                    AcceptWaiting();
            }
        });
    }
    ~LoopbackListener()
    {
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Socket >= 0)
            ::close(m_Socket);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool Listening() const { return m_Port != 0; }
    std::string Url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(m_Port) + "/" + name; }
    // Every connection made so far: a client's connect returns once the
    // connection is queued, so those the thread has not taken yet are taken
    // here, whatever the load of the machine.
    int Connections()
    {
        AcceptWaiting();
        return m_Connections;
    }

private:
    void AcceptWaiting()
    {
        for (;;) {
            const int connection = ::accept(m_Socket, nullptr, nullptr);
            if (connection < 0)
                return;
            ++m_Connections;
            ::close(connection);
        }
    }

    int m_Socket = -1;
    int m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Connections{0};
    std::thread m_Thread;
};

}  // namespace test
