// The benchmark's delay line: a TCP proxy on 127.0.0.1 that forwards each
// direction's bytes a fixed time after they arrived, in order, so that a
// round trip costs what it would over a network while traffic sent ahead
// (a pipeline) stays ahead. No stop-and-wait: every chunk read is queued at
// once with its due time, and the next read does not wait for the write.
//
//   dralun-delay-proxy ONE_WAY_MS UPSTREAM
//
// UPSTREAM is a Unix socket path (starting with '/') or HOST:PORT. The
// proxy listens on a free port of 127.0.0.1, writes it on a line of its
// standard output, and serves any number of connections until its standard
// input ends (the benchmark holds it open, so the proxy ends with it).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A direction stops reading while this much waits in its line, so that a
// slow reader holds back its writer as a socket buffer would.
constexpr std::size_t kMaxQueued = 8 << 20;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "dralun-delay-proxy: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void setNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) fail("fcntl");
}

void setNoDelay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int listenOnLoopback() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("bind");
  if (listen(fd, 64) != 0) fail("listen");
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) fail("getsockname");
  std::printf("%u\n", static_cast<unsigned>(ntohs(address.sin_port)));
  std::fflush(stdout);
  setNonBlocking(fd);
  return fd;
}

// A blocking connect: the upstream is a local server, and the client whose
// connection this is waits for it anyway.
int connectUpstream(const std::string& upstream) {
  if (!upstream.empty() && upstream[0] == '/') {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || upstream.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, upstream.c_str(), upstream.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  const std::size_t colon = upstream.rfind(':');
  if (colon == std::string::npos) return -1;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(upstream.substr(0, colon).c_str(), upstream.substr(colon + 1).c_str(), &hints,
                  &found) != 0) {
    return -1;
  }
  int fd = -1;
  for (addrinfo* entry = found; entry != nullptr && fd < 0; entry = entry->ai_next) {
    fd = socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (fd >= 0 && connect(fd, entry->ai_addr, entry->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd >= 0) setNoDelay(fd);
  return fd;
}

struct Chunk {
  Clock::time_point due;
  std::string bytes;
  std::size_t written = 0;
};

// One direction of a connection: bytes read from `from`, written to `to`.
struct Line {
  int from = -1, to = -1;
  std::deque<Chunk> chunks;
  std::size_t queued = 0;
  bool ended = false;   // `from` has ended (or failed)
  bool closed = false;  // and all of it has been written, `to` shut for writing
  bool wantsRead() const { return !ended && queued < kMaxQueued; }
};

struct Link {
  Line up, down;  // client to server, server to client
  bool broken = false;
  bool done() const { return broken || (up.closed && down.closed); }
};

void readInto(Line& line, Clock::duration delay) {
  char buffer[65536];
  const ssize_t got = read(line.from, buffer, sizeof buffer);
  if (got > 0) {
    line.chunks.push_back({Clock::now() + delay, std::string(buffer, static_cast<size_t>(got))});
    line.queued += static_cast<size_t>(got);
  } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
    line.ended = true;
  }
}

// Writes what is due; false when the peer is gone.
bool writeDue(Line& line, Clock::time_point now) {
  while (!line.chunks.empty() && line.chunks.front().due <= now) {
    Chunk& chunk = line.chunks.front();
    const ssize_t put = send(line.to, chunk.bytes.data() + chunk.written,
                             chunk.bytes.size() - chunk.written, MSG_NOSIGNAL);
    if (put < 0) return errno == EAGAIN || errno == EINTR;
    chunk.written += static_cast<size_t>(put);
    if (chunk.written < chunk.bytes.size()) return true;
    line.queued -= chunk.bytes.size();
    line.chunks.pop_front();
  }
  if (line.ended && line.chunks.empty() && !line.closed) {
    shutdown(line.to, SHUT_WR);
    line.closed = true;
  }
  return true;
}

bool blockedOnWrite(const Line& line, Clock::time_point now) {
  return !line.chunks.empty() && line.chunks.front().due <= now;
}

// The poll set: standard input, the listener, then per link the two
// sockets (client, server), in this order.
std::vector<pollfd> pollSet(int listener, const std::list<Link>& links, Clock::time_point now) {
  std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}, {listener, POLLIN, 0}};
  for (const Link& link : links) {
    const short client = static_cast<short>((link.up.wantsRead() ? POLLIN : 0) |
                                            (blockedOnWrite(link.down, now) ? POLLOUT : 0));
    const short server = static_cast<short>((link.down.wantsRead() ? POLLIN : 0) |
                                            (blockedOnWrite(link.up, now) ? POLLOUT : 0));
    // A socket with nothing wanted stays out: a peer's hang-up would wake
    // the poll again and again until the line's next chunk is due.
    fds.push_back({client != 0 ? link.up.from : -1, client, 0});
    fds.push_back({server != 0 ? link.down.from : -1, server, 0});
  }
  return fds;
}

// Until the earliest chunk not yet due; none: wait for input only.
bool nextDue(const std::list<Link>& links, Clock::time_point now, timespec& wait) {
  bool any = false;
  Clock::time_point earliest{};
  for (const Link& link : links) {
    for (const Line* line : {&link.up, &link.down}) {
      if (line->chunks.empty() || line->chunks.front().due <= now) continue;
      if (!any || line->chunks.front().due < earliest) earliest = line->chunks.front().due;
      any = true;
    }
  }
  if (!any) return false;
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(earliest - now);
  wait.tv_sec = static_cast<time_t>(nanoseconds.count() / 1000000000);
  wait.tv_nsec = static_cast<long>(nanoseconds.count() % 1000000000);
  return true;
}

void acceptClient(int listener, const std::string& upstream, std::list<Link>& links) {
  const int client = accept(listener, nullptr, nullptr);
  if (client < 0) return;
  const int server = connectUpstream(upstream);
  if (server < 0) {
    std::fprintf(stderr, "dralun-delay-proxy: cannot reach %s\n", upstream.c_str());
    close(client);
    return;
  }
  setNoDelay(client);
  setNonBlocking(client);
  setNonBlocking(server);
  Link link;
  link.up.from = link.down.to = client;
  link.down.from = link.up.to = server;
  links.push_back(std::move(link));
}

void serve(int listener, const std::string& upstream, Clock::duration delay) {
  std::list<Link> links;
  for (;;) {
    // One moment for both: a chunk falling due between them would be
    // neither written on POLLOUT nor waited for.
    const Clock::time_point before = Clock::now();
    std::vector<pollfd> fds = pollSet(listener, links, before);
    timespec wait{};
    const bool timed = nextDue(links, before, wait);
    if (ppoll(fds.data(), fds.size(), timed ? &wait : nullptr, nullptr) < 0 && errno != EINTR) {
      fail("poll");
    }
    if (fds[0].revents != 0) {
      char ignored[256];
      if (read(STDIN_FILENO, ignored, sizeof ignored) <= 0) return;
    }
    if ((fds[1].revents & POLLIN) != 0) acceptClient(listener, upstream, links);
    std::size_t index = 2;
    for (Link& link : links) {
      if (index + 1 >= fds.size()) break;  // accepted in this round
      const short error = POLLIN | POLLHUP | POLLERR;
      if ((fds[index].revents & error) != 0 && link.up.wantsRead()) readInto(link.up, delay);
      if ((fds[index + 1].revents & error) != 0 && link.down.wantsRead()) {
        readInto(link.down, delay);
      }
      index += 2;
    }
    const Clock::time_point now = Clock::now();
    for (auto link = links.begin(); link != links.end();) {
      if (!writeDue(link->up, now) || !writeDue(link->down, now)) link->broken = true;
      if (!link->done()) {
        ++link;
        continue;
      }
      close(link->up.from);
      close(link->down.from);
      link = links.erase(link);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dralun-delay-proxy ONE_WAY_MS UPSTREAM\n");
    return 2;
  }
  char* end = nullptr;
  const double milliseconds = std::strtod(argv[1], &end);
  if (end == argv[1] || *end != '\0' || !(milliseconds >= 0 && milliseconds <= 10000)) {
    std::fprintf(stderr, "dralun-delay-proxy: a delay of 0 to 10000 ms, not %s\n", argv[1]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  // Wake when a chunk is due, not up to the default 50 µs later.
  prctl(PR_SET_TIMERSLACK, 1000UL);
  const int listener = listenOnLoopback();
  const auto delay = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::milli>(milliseconds));
  serve(listener, argv[2], delay);
  return 0;
}
