// Memory images in files, written block by block where they differ (image_file.h).
#include "image_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace image_file {

namespace {

constexpr size_t kBlock = 64 * 1024;

// Reads up to n bytes at `at`; the count read, or -1 on an error.
ssize_t read_at(int fd, uint8_t* to, size_t n, off_t at) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = pread(fd, to + done, n - done, at + off_t(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += size_t(r);
  }
  return ssize_t(done);
}

bool write_at(int fd, const uint8_t* from, size_t n, off_t at) {
  size_t done = 0;
  while (done < n) {
    const ssize_t w = pwrite(fd, from + done, n - done, at + off_t(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += size_t(w);
  }
  return true;
}

} // namespace

bool read_image_file(const std::string& path, size_t size, uint8_t fill, std::vector<uint8_t>& out) {
  out.assign(size, fill);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  const ssize_t r = read_at(fd, out.data(), size, 0);
  close(fd);
  if (r < 0) return false;
  std::fill(out.begin() + r, out.end(), fill); // a short file: the rest as erased
  return true;
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>& out) {
  out.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  if (ok) {
    out.resize(size_t(st.st_size));
    const ssize_t r = read_at(fd, out.data(), out.size(), 0);
    ok = r >= 0;
    if (ok) out.resize(size_t(r));
  }
  close(fd);
  return ok;
}

bool write_image_file(const std::string& path, const uint8_t* bytes, size_t size) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  const size_t held = ok ? size_t(st.st_size) : 0;
  std::vector<uint8_t> old(std::min(kBlock, size));
  for (size_t at = 0; ok && at < size; at += kBlock) {
    const size_t n = std::min(kBlock, size - at);
    bool same = false;
    if (at < held) {
      const ssize_t r = read_at(fd, old.data(), n, off_t(at));
      ok = r >= 0;
      same = ok && size_t(r) == n && std::memcmp(old.data(), bytes + at, n) == 0;
    }
    if (ok && !same) ok = write_at(fd, bytes + at, n, off_t(at));
  }
  if (ok && held > size) ok = ftruncate(fd, off_t(size)) == 0;
  if (ok) ok = futimens(fd, nullptr) == 0;
  return close(fd) == 0 && ok;
}

bool MappedImage::open(const std::string& path, size_t size, uint8_t fill) {
  close();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  const size_t held = ok ? size_t(st.st_size) : 0;
  if (ok && held > size) ok = ftruncate(fd, off_t(size)) == 0;
  if (ok && held < size) { // grown by writing, so that the pages hold the fill
    static uint8_t block[kBlock];
    std::memset(block, fill, sizeof block);
    for (size_t at = held; ok && at < size; at += kBlock)
      ok = write_at(fd, block, std::min(kBlock, size - at), off_t(at));
  }
  void* p = MAP_FAILED;
  if (ok && size > 0) p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (!ok || (size > 0 && p == MAP_FAILED)) {
    ::close(fd);
    return false;
  }
  data_ = size > 0 ? static_cast<uint8_t*>(p) : nullptr;
  size_ = size;
  fd_ = fd;
  return true;
}

bool MappedImage::close() {
  if (fd_ < 0) return true;
  bool ok = data_ == nullptr || munmap(data_, size_) == 0;
  ok = futimens(fd_, nullptr) == 0 && ok;
  ok = ::close(fd_) == 0 && ok;
  data_ = nullptr;
  size_ = 0;
  fd_ = -1;
  return ok;
}

} // namespace image_file
