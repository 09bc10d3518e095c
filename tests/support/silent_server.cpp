/*
 * Binds and listens on a loopback TCP socket but never accepts, so a client's connect succeeds and
 * its first read waits.
 */
#include "support/silent_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dralun {

SilentServer::SilentServer() {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left 0, so the system picks a free one; getsockname then reads it back into
  // `address`.
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 4) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "cannot set up a listening socket";
    return;
  }
  port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
  if (listener_ >= 0) close(listener_);
}

}  // namespace dralun
