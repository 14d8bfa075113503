// A printer on a TCP port for the CUPS test: listens on 127.0.0.1 at a port the system picks,
// writes the port number to PORTFILE, and writes the bytes of the n-th connection to OUT-n,
// the file appearing under that name only once the connection is closed. Runs until killed.
//
//   listen PORTFILE OUT
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

bool writeall(int fd, const char *p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Writes text to path through a temporary name, so a reader never sees half of it.
bool publish(const std::string &path, const std::string &text) {
    const std::string part = path + ".part";
    FILE *f = std::fopen(part.c_str(), "w");
    if (!f)
        return false;
    const bool ok = std::fputs(text.c_str(), f) >= 0;
    return std::fclose(f) == 0 && ok && std::rename(part.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: listen PORTFILE OUT\n");
        return 2;
    }
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        std::perror("listen");
        return 1;
    }
    if (!publish(argv[1], std::to_string(ntohs(a.sin_port)) + "\n")) {
        std::perror(argv[1]);
        return 1;
    }
    for (int n = 1;; ++n) {
        const int c = accept(s, nullptr, nullptr);
        if (c < 0) {
            std::perror("accept");
            return 1;
        }
        const std::string out = std::string(argv[2]) + "-" + std::to_string(n);
        FILE *f = std::fopen((out + ".part").c_str(), "wb");
        if (!f) {
            std::perror(out.c_str());
            return 1;
        }
        char buf[65536];
        ssize_t r;
        while ((r = read(c, buf, sizeof buf)) > 0)
            if (!writeall(fileno(f), buf, static_cast<size_t>(r)))
                return 1;
        close(c);
        if (std::fclose(f) != 0 || std::rename((out + ".part").c_str(), out.c_str()) != 0) {
            std::perror(out.c_str());
            return 1;
        }
    }
}
