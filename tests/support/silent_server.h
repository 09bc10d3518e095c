// A server that accepts a connection and never answers: a listening TCP
// socket on the loopback address that nobody serves (the system completes
// the handshake by itself). For the connect timeouts.
#pragma once

namespace dralun {

class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  // 0 when the socket could not be set up (a test failure).
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
};

}  // namespace dralun
