// The cam/head catalogue: the built-in document "cam-head-catalog.json" of
// sport bikes with their stock cam figures, the aftermarket grinds vendors
// list for them, compression after a head or gasket cut, and vendor porting
// claims. Parsed once, on first use, into a read-only list kept for the life
// of the process; lookups are linear scans in catalogue order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace gearloom {

struct Fig {
  double v = 0.0;
  std::optional<std::string> at;  // where it is measured ("@0.050in")
  std::optional<std::int64_t> d;  // derived-figure marker
};

struct CamSide {
  std::optional<Fig> dur;   // degrees
  std::optional<Fig> lift;  // millimetres
};

struct Stock {
  std::optional<CamSide> in;
  std::optional<CamSide> ex;
};

struct Grind {
  std::string id;  // unique within its bike
  std::string vendor;
  std::optional<std::string> name;
  std::optional<std::string> pn;
  std::optional<std::string> fit;  // "ok", "partial", "uncertain"; absent counts as "ok"
  std::optional<std::pair<std::int64_t, std::int64_t>> fit_y;
  std::optional<std::string> fit_note;
  std::optional<CamSide> inn;  // the document's intake member is "inn"
  std::optional<CamSide> ex;
};

struct CrRow {
  std::string k;  // unique within its bike
  std::string label;
  double cr = 0.0;
  std::optional<std::int64_t> d;
};

struct HeadCr {
  std::optional<double> cr;  // stock compression
  std::vector<CrRow> rows;
};

struct Porting {
  std::string id;
  std::string vendor;
  std::string item;
  std::optional<double> before;
  std::optional<double> after;
  std::optional<double> gain;
  std::optional<std::string> unit;
};

struct Head {
  std::optional<HeadCr> cr;
  std::vector<Porting> porting;
};

struct CatBike {
  std::string id;
  std::string make;
  std::string model;
  std::string years;                        // as shown: "2008-2020", "2022+"
  std::pair<std::int64_t, std::int64_t> y;  // first and last model year, inclusive
  std::vector<std::string> keys;            // lower-case ASCII letters and digits
  Stock stock;
  std::vector<Grind> grinds;
  Head head;
};

// The text of the built-in document (embedded at build time).
std::string_view embedded_camhead_catalog_text();

// Reads a catalogue document: only "bikes" is read (a second "bikes" is a
// "duplicate field"), other top-level members are skipped whole. Errors: the
// JSON reader's message, "missing field `{}`", "duplicate field `{}`",
// "invalid type: ...", "invalid length ...".
Result<std::vector<CatBike>> parse_camhead_catalog_text(std::string_view text);

// The built-in catalogue, parsed on the first call. A failure throws
// std::logic_error("cam-head-catalog.json: {}"); the next call parses again.
const std::vector<CatBike>& load_camhead_catalog();

// Lookups by id, exact and case-sensitive; nullptr when there is none.
const CatBike* find_catalog_bike_by_id(std::string_view id);
const Grind* find_grind(const CatBike& bike, std::string_view id);
const CrRow* find_cut(const CatBike& bike, std::string_view k);
const Porting* find_porting(const CatBike& bike, std::string_view id);

}  // namespace gearloom
