#pragma once
// A TCP relay on 127.0.0.1 between a client and a server of the test's own,
// for network faults that a server cannot make by itself: it forwards each
// connection it accepts to 127.0.0.1:TARGET until told to blackhole (from
// then on every open and new connection stays open and nothing reaches the
// other side, as over a cut cable) or to cut new connections (closed as soon
// as they are accepted, as a connection lost while it was being made). It
// never reads what it forwards, so TLS passes through it unchanged.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class TcpRelay {
  public:
    explicit TcpRelay(int target_port) : target_port_(target_port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::pipe2(wake_, O_CLOEXEC) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TcpRelay() {
        stop_ = true;
        wake();
        if (thread_.joinable())
            thread_.join();
        for (auto& l : links_)
            close_link(l);
        for (int fd : {listener_, wake_[0], wake_[1]})
            if (fd >= 0)
                ::close(fd);
    }
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    // The relay's own port; 0 when it could not listen.
    int port() const { return port_; }

    // Open and later connections forward nothing more, in either direction.
    // With CUT_OPEN the open ones are closed instead: their clients find the
    // connection lost, and connect again into the blackhole.
    void blackhole(bool cut_open = false) {
        std::lock_guard lock(mutex_);
        blackhole_ = true;
        for (auto& l : links_) {
            l.blackholed = true;
            l.cut = cut_open;
        }
        wake();
    }
    // The next FORWARDED connections accepted are forwarded, those after
    // them closed at once.
    void cut_new_after(int forwarded) {
        std::lock_guard lock(mutex_);
        cut_after_ = forwarded;
    }
    // Open connections carry on; new ones are accepted and forward nothing.
    void swallow_new() {
        std::lock_guard lock(mutex_);
        swallow_new_ = true;
    }
    // New connections are forwarded again (those blackholed stay so).
    void forward() {
        std::lock_guard lock(mutex_);
        blackhole_ = swallow_new_ = false;
        cut_after_ = -1;
    }

    // Connections accepted so far, those open now, and bytes the blackhole
    // swallowed.
    int accepted() const { return accepted_.load(); }
    int open() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(links_.size());
    }
    long swallowed() const { return swallowed_.load(); }

  private:
    struct Link {
        int client = -1, server = -1;
        bool blackholed = false;
        bool cut = false; // to be closed by the relay's thread
    };

    static sockaddr_in loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        return a;
    }
    void wake() {
        char c = 1;
        if (wake_[1] >= 0)
            (void)!::write(wake_[1], &c, 1);
    }
    static void close_link(Link& l) {
        for (int* fd : {&l.client, &l.server})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }
    static bool send_all(int fd, const char* data, ssize_t n) {
        while (n > 0) {
            ssize_t w = ::send(fd, data, static_cast<std::size_t>(n), MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            data += w;
            n -= w;
        }
        return true;
    }

    void accept_one() {
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        ++accepted_;
        std::lock_guard lock(mutex_);
        if (cut_after_ == 0) {
            ::close(client);
            return;
        }
        if (cut_after_ > 0)
            --cut_after_;
        Link l;
        l.client = client;
        l.blackholed = blackhole_ || swallow_new_;
        if (!l.blackholed) {
            l.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in target = loopback(target_port_);
            if (l.server < 0 ||
                ::connect(l.server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
                close_link(l);
                return;
            }
        }
        links_.push_back(l);
    }

    // What came on FD of link L: forwarded, swallowed, or the link's end.
    void carry(Link& l, int from) {
        char buffer[16384];
        ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            return;
        if (n <= 0) {
            close_link(l);
            return;
        }
        if (l.blackholed) {
            swallowed_ += n;
            return;
        }
        if (!send_all(from == l.client ? l.server : l.client, buffer, n))
            close_link(l);
    }

    void serve() {
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            std::vector<std::pair<std::size_t, int>> owners; // link index, fd
            {
                std::lock_guard lock(mutex_);
                for (auto& l : links_)
                    if (l.cut)
                        close_link(l);
                std::erase_if(links_, [](const Link& l) { return l.client < 0; });
                for (std::size_t i = 0; i < links_.size(); ++i)
                    for (int fd : {links_[i].client, links_[i].server})
                        if (fd >= 0) {
                            fds.push_back({fd, POLLIN, 0});
                            owners.emplace_back(i, fd);
                        }
            }
            if (::poll(fds.data(), fds.size(), 1000) <= 0)
                continue;
            if (fds[1].revents) {
                char drain[64];
                (void)!::read(wake_[0], drain, sizeof drain);
            }
            if (fds[0].revents & POLLIN)
                accept_one();
            std::lock_guard lock(mutex_);
            for (std::size_t k = 0; k < owners.size(); ++k) {
                auto& l = links_[owners[k].first];
                int fd = owners[k].second;
                if (fds[k + 2].revents && (fd == l.client || fd == l.server))
                    carry(l, fd);
            }
            std::erase_if(links_, [](const Link& l) { return l.client < 0; });
        }
    }

    const int target_port_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::mutex mutex_;
    std::vector<Link> links_;
    bool blackhole_ = false;
    bool swallow_new_ = false;
    int cut_after_ = -1; // -1: never cut
    std::atomic<int> accepted_{0};
    std::atomic<long> swallowed_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace test_support
