// A simulated serial data logger: see serial_logger.h.
#include "peers/serial_logger.h"

#include <cstdio>

namespace test {

namespace {
uint16_t le16(const uint8_t* d) { return uint16_t(d[0] | d[1] << 8); }
uint32_t le32(const uint8_t* d) {
  return uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
}
} // namespace

IsoName SerialLogger::name_for(const SerialLoggerSetup& s) {
  IsoName::Fields f;
  f.self_configurable = true;
  f.industry_group = 0;
  f.device_class = 0;
  f.function = 56;
  f.manufacturer = s.manufacturer;
  f.identity = s.identity;
  return IsoName::make(f);
}

SerialLogger::SerialLogger(int bus, const SerialLoggerSetup& setup)
    : IsobusPeer(bus, name_for(setup), setup.address), setup_(setup), config_id_(setup.held_config_id) {}

uint16_t SerialLogger::crc16(const uint8_t* data, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1u) ? uint16_t((crc >> 1) ^ 0x8408u) : uint16_t(crc >> 1);
  }
  return crc;
}

bool SerialLogger::parse_format(const std::vector<uint8_t>& file, Format* out, std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = what;
    return false;
  };
  if (file.size() < 14) return fail("shorter than its fixed part");
  if (size_t(le16(&file[2])) + 4 != file.size()) return fail("length field does not match");
  if (crc16(&file[4], file.size() - 4) != le16(&file[0])) return fail("CRC mismatch");
  Format f;
  f.file_type = file[4];
  f.file_format = file[5];
  f.baud = le32(&file[6]);
  f.bits = file[10];
  f.parity = file[11];
  f.stop_bits = file[12];
  size_t p = 14;
  auto need = [&](size_t n) { return p + n <= file.size(); };
  for (uint8_t i = 0; i < file[13]; ++i) {
    Frame fr;
    if (!need(5)) return fail("frame header cut");
    fr.id = file[p];
    fr.rate_ms = le16(&file[p + 1]);
    fr.lead = char(file[p + 3]);
    const uint8_t n = file[p + 4];
    p += 5;
    if (!need(size_t(n) + 4)) return fail("leading string cut");
    fr.lead_string.assign(reinterpret_cast<const char*>(&file[p]), n);
    p += n;
    fr.separator = char(file[p]);
    fr.field_lead = char(file[p + 1]);
    fr.decimal_point = char(file[p + 2]);
    const uint8_t m = file[p + 3];
    p += 4;
    if (!need(size_t(m) * 4 + 2)) return fail("fields cut");
    for (uint8_t k = 0; k < m; ++k, p += 4) fr.fields.push_back({le16(&file[p]), file[p + 2], file[p + 3]});
    fr.closing = char(file[p]);
    fr.crc_type = file[p + 1];
    p += 2;
    f.frames.push_back(fr);
  }
  if (p != file.size()) return fail("bytes after the last frame");
  *out = f;
  return true;
}

void SerialLogger::start() {
  claim();
  after(kClaimWait, [this] {
    if (!claimed()) return;
    running_ = true;
    maintenance();
    after(1500 * sim::kMilli, [this] { report_config(); });
  });
}

void SerialLogger::maintenance() {
  if (running_ && !silent_ && claimed())
    send_frame(0xE700, kGlobal, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7);
  after(1000 * sim::kMilli, [this] { maintenance(); });
}

void SerialLogger::report_config() {
  if (!running_ || silent_ || !claimed()) return;
  // Until the sprayer answers with a configuration identifier of its own,
  // the report goes again every 2 s (a sprayer still starting hears none).
  if (!answered_) after(2000 * sim::kMilli, [this] { report_config(); });
  if (sprayer_ == kNull) // the sprayer: the control function of function 128 (an implement's master)
    for (const auto& o : others())
      if (o.second.function() == setup_.sprayer_function) sprayer_ = o.first;
  if (sprayer_ == kNull) return;
  const uint32_t v = config_id_;
  send_frame(kPgn, sprayer_,
             {kDataMessage, uint8_t(kConfigId), uint8_t(kConfigId >> 8), 6, uint8_t(v), uint8_t(v >> 8),
              uint8_t(v >> 16), uint8_t(v >> 24)},
             7);
}

int64_t SerialLogger::last(uint16_t id) const {
  const auto it = values_.find(id);
  return it == values_.end() ? -1 : int64_t(it->second);
}

void SerialLogger::message(const IsoMessage& m) {
  if (m.pgn != kPgn || m.destination != address()) return;
  if (m.data.size() > 8 || m.via != IsoMessage::Via::Single) { // the format file
    files_.push_back(m.data);
    Format f;
    if (parse_format(m.data, &f, nullptr)) {
      format_ = f;
      has_format_ = true;
      file_since_zero_ = true;
      ++generation_;
      for (const Frame& fr : format_.frames)
        if (fr.rate_ms) schedule(fr);
    }
    return;
  }
  if (m.data.size() < 8 || m.data[0] != kDataMessage) return;
  sprayer_ = m.source;
  const uint16_t word = le16(&m.data[1]);
  const DataMessage d{uint16_t(word & 0x7FFFu), (word & 0x8000u) != 0, m.data[3], le32(&m.data[4]), m.at};
  data_.push_back(d);
  values_[d.id] = d.value;
  if (d.id == kConfigId) {
    answered_ = true;
    if (d.value == 0) {
      file_since_zero_ = false;
    } else if (file_since_zero_ && d.value != config_id_) {
      config_id_ = d.value;
      report_config();
    }
  } else if (d.id == kFrameComplete) {
    for (const Frame& fr : format_.frames)
      if (fr.id == d.value) print(fr);
  }
}

void SerialLogger::schedule(const Frame& f) {
  const uint32_t gen = generation_;
  const uint8_t id = f.id;
  after(sim::Nanos(f.rate_ms) * sim::kMilli, [this, gen, id] {
    if (gen != generation_) return;
    for (const Frame& fr : format_.frames)
      if (fr.id == id) {
        print(fr);
        schedule(fr);
      }
  });
}

void SerialLogger::print(const Frame& f) {
  std::string body = f.lead_string;
  for (size_t i = 0; i < f.fields.size(); ++i) {
    const Field& fd = f.fields[i];
    std::string text;
    const auto it = values_.find(fd.id);
    if (fd.id != 0xFFFF && it != values_.end()) {
      uint32_t div = 1;
      for (uint8_t k = 0; k < fd.decimals; ++k) div *= 10;
      text = std::to_string(it->second / div);
      if (fd.decimals) {
        std::string frac = std::to_string(it->second % div);
        frac.insert(0, fd.decimals - frac.size(), '0');
        text += f.decimal_point + frac;
      }
    }
    if (text.size() < fd.chars) text.insert(0, fd.chars - text.size(), f.field_lead);
    body += f.separator + text;
  }
  std::string line = std::string(1, f.lead) + body + f.closing;
  if (f.crc_type == 1) {
    uint8_t x = 0;
    for (char c : body) x ^= uint8_t(c);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", x);
    line += hex;
  }
  lines_.push_back(line);
}

} // namespace test
