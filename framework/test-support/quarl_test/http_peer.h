// A python3 http.server on loopback serving a folder: each request's header fields go to a file
// as one JSON object a line, "/to/{url}" answers 302 with {url} as its Location, and "/endless"
// sends zeros without end. Stopped when dropped.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quarl_test {

// The constructor blocks until the child prints its port, which it does after binding, so requests
// can be made as soon as the object exists.
class HttpPeer {
 public:
  HttpPeer(const std::filesystem::path& root, const std::filesystem::path& log) {
    int out[2];
    if (::pipe(out) != 0) std::abort();
    // With -c, sys.argv[1] is the root and sys.argv[2] the log. The chdir comes before any
    // request, so a relative log path is taken from the root. Port 0 lets the kernel pick a free
    // one, and the flush matters because stdout is a pipe. "/to/" is four characters, so "/to/abc"
    // redirects to "abc".
    const std::string script =
        "import http.server, json, os, sys\n"
        "class H(http.server.SimpleHTTPRequestHandler):\n"
        "    def do_GET(self):\n"
        "        with open(sys.argv[2], 'a') as f: f.write(json.dumps(dict(self.headers.items()))"
        " + '\\n')\n"
        "        if self.path.startswith('/to/'):\n"
        "            self.send_response(302)\n"
        "            self.send_header('Location', self.path[4:])\n"
        "            self.send_header('Content-Length', '0')\n"
        "            self.end_headers()\n"
        "            return\n"
        "        if self.path == '/endless':\n"
        "            self.send_response(200)\n"
        "            self.end_headers()\n"
        "            try:\n"
        "                while True: self.wfile.write(bytes(65536))\n"
        "            except OSError: return\n"
        "        super().do_GET()\n"
        "    def log_message(self, *a): pass\n"
        "os.chdir(sys.argv[1])\n"
        "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)\n"
        "print(s.server_port, flush=True)\n"
        "s.serve_forever()\n";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execlp("python3", "python3", "-c", script.c_str(), root.c_str(), log.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // If python3 cannot be started the child exits, the pipe ends with no line read, and port
    // becomes 0. That end is seen only because the parent closed its own write end first.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port = line.empty() ? 0 : std::stoi(line);
  }
  // A copy would signal and reap the same child twice.
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;
  ~HttpPeer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

  // The slash is added here, so pass "to/abc", not "/to/abc".
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + path;
  }

  int port = 0;

 private:
  pid_t pid_ = -1;
};

}  // namespace quarl_test
