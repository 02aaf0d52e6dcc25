// silent_server: an HTTP server that accepts every connection and never answers. Listens on a
// free loopback port and writes it to <port file>; writes to <refused port file> a second
// loopback port, held bound but not listening, where every connection is refused. Prints the
// first line of what each connection sends, then reads and drops the rest until the peer goes.
// Usage: silent_server <port file> <refused port file>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int boundLoopback(int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return -1;
    *port = ntohs(addr.sin_port);
    return fd;
}

bool writePort(const char* file, int port) {
    FILE* f = std::fopen(file, "w");
    return f && std::fprintf(f, "%d\n", port) > 0 && std::fclose(f) == 0;
}

struct Client {
    int fd;
    std::string firstLine;
    bool printed = false;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: silent_server <port file> <refused port file>\n");
        return 2;
    }
    int port = 0, refusedPort = 0;
    const int listener = boundLoopback(&port);
    const int refused = boundLoopback(&refusedPort); // bound, never listening
    if (listener < 0 || refused < 0 || listen(listener, 16) != 0) {
        std::perror("silent_server");
        return 1;
    }
    // The refused port first: once the port file shows, both are ready.
    if (!writePort(argv[2], refusedPort) || !writePort(argv[1], port)) {
        std::perror("silent_server: port file");
        return 1;
    }
    std::vector<Client> clients;
    for (;;) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        for (const Client& c : clients)
            fds.push_back({c.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        for (std::size_t i = fds.size(); i-- > 1;) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Client& c = clients[i - 1];
            char buf[4096];
            const ssize_t n = read(c.fd, buf, sizeof buf);
            if (n <= 0) {
                close(c.fd);
                clients.erase(clients.begin() + std::ptrdiff_t(i - 1));
                continue;
            }
            for (ssize_t k = 0; k < n && !c.printed; ++k) {
                if (buf[k] == '\r' || buf[k] == '\n') {
                    std::printf("%s\n", c.firstLine.c_str());
                    std::fflush(stdout);
                    c.printed = true;
                } else if (c.firstLine.size() < 2048) {
                    c.firstLine += buf[k];
                }
            }
        }
        if (fds[0].revents & POLLIN) {
            const int fd = accept(listener, nullptr, nullptr);
            if (fd >= 0)
                clients.push_back({fd, {}, false});
        }
    }
}
