// Logs of a one-hour ride for the benchmarks, made in memory: 180,000 rows at
// 50 samples a second, 40 channels, as delimited text, Data Viewer XML and a
// Log Box .wrl file, and a rider's 30-channel CSV export. The values move
// smoothly like a real ride's; a few fields are blank.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gearloom::bench {

constexpr std::size_t kRideRows = 180'000;
constexpr std::size_t kRideChannels = 40;

inline const char* ride_channel_name(std::size_t c) {
  static const char* const kNames[] = {"Time", "RPM",          "TPS",  "IAP",
                                       "AFR",  "Coolant Temp", "Gear", "Clutch"};
  return c < 8 ? kNames[c] : nullptr;
}

inline std::string ride_channel(std::size_t c) {
  if (const char* name = ride_channel_name(c)) return name;
  return "Channel " + std::to_string(c);
}

inline void append_fixed(std::string& out, double value, int decimals) {
  char text[32];
  auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
  out.append(text, end);
}

// The text of one value: time with two decimals, RPM whole, others 1 to 3
// decimals; every 97th value of the channels past the eighth is blank.
inline void append_ride_value(std::string& out, std::size_t row, std::size_t c) {
  const double t = static_cast<double>(row) * 0.02;
  switch (c) {
    case 0:
      append_fixed(out, t, 2);
      return;
    case 1:
      append_fixed(out, 3000.0 + 9000.0 * ((row * 7919) % 1000) / 1000.0, 0);
      return;
    case 2:
      append_fixed(out, ((row * 31) % 1000) / 10.0, 1);
      return;
    case 3:
      append_fixed(out, 20.0 + ((row * 17) % 800) / 10.0, 1);
      return;
    case 4:
      append_fixed(out, 11.5 + ((row * 13) % 400) / 100.0, 2);
      return;
    case 5:
      append_fixed(out, 60.0 + (row % 300) / 10.0, 1);
      return;
    case 6:
      append_fixed(out, static_cast<double>(1 + row / 30000), 0);
      return;
    case 7:
      append_fixed(out, static_cast<double>((row / 500) % 2), 0);
      return;
    default:
      if ((row + c) % 97 == 0) return;
      append_fixed(out, (row % 1000) * 0.137 + static_cast<double>(c), 1 + static_cast<int>(c % 3));
  }
}

inline std::string ride_csv(std::size_t rows = kRideRows) {
  std::string out;
  out.reserve(rows * 320);
  for (std::size_t c = 0; c < kRideChannels; ++c) {
    if (c > 0) out.push_back(',');
    out += ride_channel(c);
  }
  out.push_back('\n');
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < kRideChannels; ++c) {
      if (c > 0) out.push_back(',');
      append_ride_value(out, r, c);
    }
    out.push_back('\n');
  }
  return out;
}

// A one-hour ride as a rider exports it to CSV: 30 channels, about 48 MB.
// The first eight are those of ride_csv; the other 22 carry five or six
// decimals, and half of them swing around zero, so values such as
// "-0.261415" stand in the text as they do in a real export.
constexpr std::size_t kExportChannels = 30;

inline void append_export_value(std::string& out, std::size_t row, std::size_t c) {
  if (c < 8) return append_ride_value(out, row, c);
  const double wave = static_cast<double>((row * (c + 3)) % 2000) / 1000.0 - 1.0;  // -1 .. 1
  const double value = c % 2 == 0 ? wave * 0.75 : 1000.0 * static_cast<double>(c) + 370.0 * wave;
  append_fixed(out, value, c % 4 == 0 ? 6 : 5);
}

inline std::string export_ride_csv(std::size_t rows = kRideRows) {
  std::string out;
  out.reserve(rows * 280);
  for (std::size_t c = 0; c < kExportChannels; ++c) {
    if (c > 0) out.push_back(',');
    out += ride_channel(c);
  }
  out.push_back('\n');
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < kExportChannels; ++c) {
      if (c > 0) out.push_back(',');
      append_export_value(out, r, c);
    }
    out.push_back('\n');
  }
  return out;
}

// Rows as self-closing elements with one attribute per channel.
inline std::string ride_xml(std::size_t rows = kRideRows) {
  std::string names[kRideChannels];
  for (std::size_t c = 0; c < kRideChannels; ++c) {
    for (char ch : ride_channel(c))
      names[c] += ch == ' ' ? std::string("_x0020_") : std::string(1, ch);
  }
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DataViewerExport>\n";
  out.reserve(rows * 900);
  for (std::size_t r = 0; r < rows; ++r) {
    out += "  <Row";
    for (std::size_t c = 0; c < kRideChannels; ++c) {
      out.push_back(' ');
      out += names[c];
      out += "=\"";
      append_ride_value(out, r, c);
      out.push_back('"');
    }
    out += " />\n";
  }
  out += "</DataViewerExport>\n";
  return out;
}

// A Log Box file: one type-6 record per row carrying eight decoded items.
inline std::string ride_wrl(std::size_t rows = kRideRows) {
  std::string out(512, '\0');
  out[0] = 0x28;
  out[1] = 0x02;
  auto item = [](std::string& rec, int cls, int type, std::uint32_t v, int n) {
    rec.push_back(static_cast<char>(cls));
    rec.push_back(static_cast<char>(type));
    rec.push_back(static_cast<char>(n));
    for (int i = n - 1; i >= 0; --i) rec.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string rec;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint32_t ms_total = static_cast<std::uint32_t>(r * 20);
    rec.assign({0, 1, 2, 0, 6});
    rec.push_back(static_cast<char>(ms_total / 3'600'000));
    rec.push_back(static_cast<char>(ms_total / 60'000 % 60));
    rec.push_back(static_cast<char>(ms_total / 1000 % 60));
    rec.push_back(static_cast<char>((ms_total % 1000) >> 8));
    rec.push_back(static_cast<char>((ms_total % 1000) & 0xFF));
    item(rec, 1, 12, static_cast<std::uint32_t>(12000 + (r * 7919) % 36000), 2);
    item(rec, 1, 17, static_cast<std::uint32_t>(30 + r % 170), 1);
    item(rec, 1, 11, static_cast<std::uint32_t>(20 + r % 80), 1);
    item(rec, 32, 1, static_cast<std::uint32_t>(115 + r % 40), 1);
    item(rec, 1, 5, static_cast<std::uint32_t>(100 + r % 30), 1);
    item(rec, 1, 15, static_cast<std::uint32_t>(60 + r % 20), 1);
    item(rec, 1, 14, static_cast<std::uint32_t>(128 + r % 60), 1);
    item(rec, 1, 13, static_cast<std::uint32_t>(r % 250), 1);
    rec.push_back(0);  // checksum
    rec[3] = static_cast<char>(rec.size() - 4);
    out += rec;
  }
  out.resize((out.size() + 511) / 512 * 512, '\0');
  return out;
}

// A one-hour ride in six gears with a speed channel: 50 samples a second in
// ten-second cycles, each a four-second full-throttle pull from 5,000 to
// 11,000 rpm in one gear (the gears in turn) and six seconds of part
// throttle at 6,000 rpm. Speed follows the gear's ratio (rpm per km/h) with a
// little noise (its pattern set by `seed`). Channels: Time, RPM, TPS,
// Vehicle Speed, AFR, Coolant Temp.
inline constexpr double kRideGearRatios[] = {110.0, 85.0, 70.0, 60.0, 53.0, 48.0};

inline std::string geared_ride_csv(std::size_t rows = kRideRows, std::size_t seed = 0) {
  std::string out = "Time,RPM,TPS,Vehicle Speed,AFR,Coolant Temp\n";
  out.reserve(rows * 40);
  constexpr std::size_t kCycle = 500;
  constexpr std::size_t kPull = 200;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t cycle = r / kCycle;
    const std::size_t at = r % kCycle;
    const bool pulling = at < kPull;
    const double ratio = kRideGearRatios[cycle % 6];
    const double noise = static_cast<double>((r * 7919 + seed * 104729) % 11) - 5.0;
    const double share = static_cast<double>(at) / kPull;
    const double rpm = pulling ? 5000.0 + 6000.0 * share * (1.6 - 0.6 * share) : 6000.0;
    append_fixed(out, static_cast<double>(r) * 0.02, 2);
    out.push_back(',');
    append_fixed(out, rpm + noise, 0);
    out.push_back(',');
    append_fixed(out, pulling ? 99.0 : 30.0, 1);
    out.push_back(',');
    append_fixed(out, rpm / ratio * (1.0 + noise / 2000.0), 2);
    out.push_back(',');
    append_fixed(out, pulling ? 12.8 : 14.2, 2);
    out += ",90.0\n";
  }
  return out;
}

// The reference: every field of a delimited text read with std::from_chars.
inline double scan_numbers(std::string_view text, char delimiter) {
  double sum = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* field_end = p;
    while (field_end < end && *field_end != delimiter && *field_end != '\n') ++field_end;
    double value = 0;
    if (std::from_chars(p, field_end, value).ec == std::errc()) sum += value;
    p = field_end + 1;
  }
  return sum;
}

}  // namespace gearloom::bench
