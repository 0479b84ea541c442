// A second copy of a fuzz target, run as a child process with other settings of the library's
// load-time environment (its instruction sets, its thread count), that answers requests over a
// socket: the target asks it for the bytes the same call gives under those settings. Natively
// only; on Windows and in cross builds Available() is false and the target checks without it.
//
// The child is the target's own program, started again with Z32_FUZZ_REFERENCE naming its end
// of the socket; LLVMFuzzerInitialize calls Serve(), which never returns in the child. It ends
// when the socket closes, and with its parent (natively it is also killed when the parent dies).
#ifndef Z32_FUZZ_REFERENCE_PROCESS_H_
#define Z32_FUZZ_REFERENCE_PROCESS_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"

#ifndef _WIN32
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace z32fuzz {

// One request's or reply's bytes; what they mean is the target's.
using Message = std::vector<uint8_t>;
using ServeFn = Message (*)(const Message& request);

constexpr char kReferenceVariable[] = "Z32_FUZZ_REFERENCE";

#ifndef _WIN32
namespace reference_detail {

inline bool SendAll(int fd, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t sent = send(fd, p, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    p += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

inline bool ReceiveAll(int fd, void* data, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    const ssize_t got = recv(fd, p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// A message is its length (8 bytes, this machine's order) and its bytes.
inline bool SendMessage(int fd, const Message& m) {
  const uint64_t n = m.size();
  return SendAll(fd, &n, sizeof n) && (n == 0 || SendAll(fd, m.data(), m.size()));
}

inline bool ReceiveMessage(int fd, Message* m) {
  uint64_t n = 0;
  if (!ReceiveAll(fd, &n, sizeof n) || n > (uint64_t{1} << 32)) return false;
  m->resize(static_cast<size_t>(n));
  return n == 0 || ReceiveAll(fd, m->data(), m->size());
}

}  // namespace reference_detail
#endif

// In the child: answers every request with serve until the socket closes, then exits. In any
// other process it returns at once.
inline void ServeReferenceRequests(ServeFn serve) {
#ifndef _WIN32
  const char* fd_text = getenv(kReferenceVariable);
  if (!fd_text) return;
  const int fd = atoi(fd_text);
  Message request;
  while (reference_detail::ReceiveMessage(fd, &request)) {
    if (!reference_detail::SendMessage(fd, serve(request))) break;
  }
  _exit(0);
#else
  (void)serve;
#endif
}

class ReferenceProcess {
 public:
  // settings: NAME=VALUE entries put into the child's environment in place of the parent's;
  // "NAME" alone removes the variable.
  explicit ReferenceProcess(std::vector<std::string> settings) : settings_(std::move(settings)) {}
  ReferenceProcess(const ReferenceProcess&) = delete;
  ReferenceProcess& operator=(const ReferenceProcess&) = delete;
  ~ReferenceProcess() {
#ifndef _WIN32
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
#endif
  }

  // Not on Windows, nor in a cross build, whose program runs under an emulator that starting it
  // again would not go through (Z32_FUZZ_NO_REFERENCE).
  static constexpr bool Available() {
#if defined(_WIN32) || defined(Z32_FUZZ_NO_REFERENCE)
    return false;
#else
    return true;
#endif
  }

  // Sends request to the child, starting it first if need be; the reply is for Receive, and
  // the caller works meanwhile. A child that cannot be started or that ends (a finding of its
  // own, reported on the shared error stream) is a failed check.
  void Send(const Message& request) {
#ifndef _WIN32
    if (fd_ < 0) Start();
    if (!reference_detail::SendMessage(fd_, request)) Lost();
#else
    (void)request;
    Fail("no reference process on this system");
#endif
  }

  // The reply to the request sent last.
  Message Receive() {
    Message reply;
#ifndef _WIN32
    if (fd_ < 0 || !reference_detail::ReceiveMessage(fd_, &reply)) Lost();
#endif
    return reply;
  }

 private:
#ifndef _WIN32
  [[noreturn]] void Lost() {
    int status = 0;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_ && WIFSIGNALED(status)) {
      fprintf(stderr, "the reference process ended by signal %d\n", WTERMSIG(status));
    }
    pid_ = -1;
    Fail("the reference process answers every request");
  }

  void Start() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
      Fail("a socket for the reference process");
    }
    // Everything the child needs is made before the fork: after it, only async-signal-safe
    // calls.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      bool replaced = name == kReferenceVariable;
      for (const std::string& s : settings_)
        replaced = replaced || s.substr(0, s.find('=')) == name;
      if (!replaced) env.push_back(entry);
    }
    for (const std::string& s : settings_) {
      if (s.find('=') != std::string::npos) env.push_back(s);
    }
    env.push_back(std::string(kReferenceVariable) + "=" + std::to_string(fds[1]));
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) Fail("the reference process starts");
    if (pid == 0) {
      // Dies with the parent, should the socket stay open in another child.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      const int flags = fcntl(fds[1], F_GETFD);
      fcntl(fds[1], F_SETFD, flags & ~FD_CLOEXEC);
      close(fds[0]);
      execve(self, argv, envp.data());
      _exit(127);
    }
    close(fds[1]);
    fd_ = fds[0];
    pid_ = pid;
  }

  int fd_ = -1;
  pid_t pid_ = -1;
#endif
  std::vector<std::string> settings_;
};

}  // namespace z32fuzz

#endif  // Z32_FUZZ_REFERENCE_PROCESS_H_
