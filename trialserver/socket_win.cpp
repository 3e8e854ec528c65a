/*
 * Winsock versions of the socket_calls functions for IPv4 TCP. Handles travel as std::intptr_t and
 * are turned back into SOCKET values on each call, and Winsock is started once, on the first
 * open_tcp. A server binds and listens, then accepts; a client opens and connects; both then send,
 * receive, wait and shut down through the same handle. Failures come back as kNoSocket, a port of
 * 0, -1 or false rather than as error codes.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

#include "trialserver/socket_calls.h"

namespace wardenix::trial::socket_calls {
namespace {

SOCKET socket_of(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

// The function-local static runs WSAStartup once, even with threads racing, and every later call
// returns the remembered result, so a failed start is never retried.
bool start_winsock() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Takes the host and port in host byte order and turns both to network order here.
sockaddr_in address(std::uint32_t host, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(host);
  a.sin_port = htons(port);
  return a;
}

// recv and send take an int length, so a larger span moves at most INT_MAX bytes per call and the
// caller sees the shorter count.
int clamp_size(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

std::intptr_t open_tcp() {
  if (!start_winsock()) return kNoSocket;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return s == INVALID_SOCKET ? kNoSocket : static_cast<std::intptr_t>(s);
}

void close(std::intptr_t handle) { ::closesocket(socket_of(handle)); }

// Returns the port actually bound, read back with getsockname, so a request for port 0 yields the
// port the system chose; 0 means some step failed.
std::uint16_t bind_and_listen(std::intptr_t handle, std::uint16_t port, Reach reach, int backlog) {
  const SOCKET s = socket_of(handle);
  // Exclusive use, so that a second server on the same port fails as it
  // would on any system.
  const BOOL on = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in a = address(reach.ipv4, port);
  // getsockname writes the bound address back into `a`, so its size goes in as an in-out value.
  int size = sizeof a;
  if (backlog == Listener::kLongestQueue) backlog = SOMAXCONN;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    return 0;
  }
  return ntohs(a.sin_port);
}

std::intptr_t accept(std::intptr_t listener) {
  const SOCKET s = ::accept(socket_of(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? kNoSocket : static_cast<std::intptr_t>(s);
}

bool connect(std::intptr_t handle, Reach to, std::uint16_t port) {
  const sockaddr_in a = address(to.ipv4, port);
  return ::connect(socket_of(handle), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

void send_without_delay(std::intptr_t handle) {
  const BOOL on = TRUE;
  ::setsockopt(socket_of(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
               sizeof on);
}

std::ptrdiff_t receive(std::intptr_t handle, std::span<std::byte> buffer) {
  const int n = ::recv(socket_of(handle), reinterpret_cast<char*>(buffer.data()),
                       clamp_size(buffer.size()), 0);
  return n < 0 ? -1 : n;
}

std::ptrdiff_t send(std::intptr_t handle, std::span<const std::byte> bytes) {
  const int n = ::send(socket_of(handle), reinterpret_cast<const char*>(bytes.data()),
                       clamp_size(bytes.size()), 0);
  return n < 0 ? -1 : n;
}

bool wait_readable(std::intptr_t handle, Millis timeout) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket_of(handle), &readable);
  const auto ms = timeout.count() > INT_MAX ? INT_MAX : timeout.count();
  // The timeout is capped at INT_MAX milliseconds and split into seconds and microseconds: 2500 ms
  // gives 2 s and 500000 µs. Winsock ignores select's first argument, and a timeout or an error
  // both give false.
  timeval wait{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000 * 1000)};
  return ::select(0, &readable, nullptr, nullptr, &wait) > 0;
}

void shut_down(std::intptr_t handle) { ::shutdown(socket_of(handle), SD_BOTH); }
// A half-close: the peer reads end of stream while this side can still receive.
void end_sending(std::intptr_t handle) { ::shutdown(socket_of(handle), SD_SEND); }

}  // namespace wardenix::trial::socket_calls
