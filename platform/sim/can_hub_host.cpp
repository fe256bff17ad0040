// Bus hub server and wire helpers (see can_hub_host.h). Runs as its own
// process (can_hub); images connect over a Unix socket.
#include "can_hub_host.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/can_log_host.h"

namespace hub {

bool write_all(int fd, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n) {
    ssize_t w = ::write(fd, c, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    c += w;
    n -= size_t(w);
  }
  return true;
}

bool read_all(int fd, void* p, size_t n) {
  char* c = static_cast<char*>(p);
  while (n) {
    ssize_t r = ::read(fd, c, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    c += r;
    n -= size_t(r);
  }
  return true;
}

bool send_msg(int fd, const WireHeader& h, const void* body, size_t body_bytes) {
  return write_all(fd, &h, sizeof h) && (!body_bytes || write_all(fd, body, body_bytes));
}

namespace {

struct Image {
  int fd;
  std::string name;
  std::vector<WireFrame> inbox; // frames of the others for the next step
};

struct Tagged {
  WireFrame f;
  size_t image;
  size_t seq;
};

} // namespace

int serve(const Options& o) {
  int ls = socket(AF_UNIX, SOCK_STREAM, 0);
  if (ls < 0) return 1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", o.socket_path.c_str());
  unlink(o.socket_path.c_str());
  if (bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(ls, o.images) != 0) {
    std::fprintf(stderr, "can_hub: cannot listen on %s: %s\n", o.socket_path.c_str(), std::strerror(errno));
    close(ls);
    return 1;
  }
  std::vector<Image> images;
  while (int(images.size()) < o.images) {
    int fd = accept(ls, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR) continue;
      close(ls);
      return 1;
    }
    WireHeader h{};
    if (!read_all(fd, &h, sizeof h) || h.type != MSG_HELLO || h.count > 256) {
      close(fd);
      continue;
    }
    std::string name(h.count, '\0');
    if (!read_all(fd, name.data(), h.count)) {
      close(fd);
      continue;
    }
    images.push_back({fd, name, {}});
  }
  close(ls);
  unlink(o.socket_path.c_str());
  // A fixed order, whatever order the images connected in.
  std::stable_sort(images.begin(), images.end(), [](const Image& a, const Image& b) { return a.name < b.name; });

  canlog::Writer* log = o.log_base.empty() ? nullptr : new canlog::Writer(o.log_base);
  int rc = 0;
  for (uint64_t t = 0; t < o.duration_ns && rc == 0; t += o.quantum_ns) {
    uint64_t until = std::min(t + o.quantum_ns, o.duration_ns);
    for (Image& im : images) {
      WireHeader h{MSG_STEP, uint32_t(im.inbox.size()), until, uint32_t(images.size()), 0};
      if (!send_msg(im.fd, h, im.inbox.data(), im.inbox.size() * sizeof(WireFrame))) rc = 1;
      im.inbox.clear();
    }
    std::vector<Tagged> all;
    for (size_t i = 0; i < images.size(); ++i) {
      WireHeader h{};
      if (!read_all(images[i].fd, &h, sizeof h) || h.type != MSG_DONE) {
        std::fprintf(stderr, "can_hub: image %s left\n", images[i].name.c_str());
        rc = 1;
        break;
      }
      std::vector<WireFrame> frames(h.count);
      if (h.count && !read_all(images[i].fd, frames.data(), h.count * sizeof(WireFrame))) {
        rc = 1;
        break;
      }
      for (size_t k = 0; k < frames.size(); ++k) all.push_back({frames[k], i, k});
    }
    std::stable_sort(all.begin(), all.end(), [](const Tagged& a, const Tagged& b) {
      if (a.f.end != b.f.end) return a.f.end < b.f.end;
      if (a.f.start != b.f.start) return a.f.start < b.f.start;
      if (a.image != b.image) return a.image < b.image;
      return a.seq < b.seq;
    });
    for (const Tagged& x : all) {
      if (log) {
        canbus::Frame f;
        f.id = x.f.id;
        f.ext = x.f.ext;
        f.rtr = x.f.rtr;
        f.dlc = x.f.dlc;
        std::memcpy(f.data, x.f.data, 8);
        log->frame(x.f.bus, f, x.f.end);
      }
      for (size_t i = 0; i < images.size(); ++i)
        if (i != x.image) images[i].inbox.push_back(x.f);
    }
  }
  for (Image& im : images) {
    WireHeader h{MSG_END, 0, o.duration_ns, uint32_t(images.size()), 0};
    send_msg(im.fd, h, nullptr, 0);
    close(im.fd);
  }
  delete log;
  return rc;
}

} // namespace hub
