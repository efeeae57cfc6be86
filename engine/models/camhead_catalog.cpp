// Reading the cam/head catalogue, and its once-only load.
#include "engine/models/camhead_catalog.h"

#include <initializer_list>
#include <limits>
#include <stdexcept>

#include "engine/core/fmt.h"
#include "engine/core/json.h"
#include "engine/core/json_read.h"

namespace gearloom {

// The document's bytes, compiled in from data/cam-head-catalog.json.
extern const unsigned char cam_head_catalog_data[];
// Turns the embedded catalogue text into CatBike records and serves lookups on them. Control runs
// from load_camhead_catalog through parse_embedded_catalog to parse_camhead_catalog_text, which
// parses the JSON and then reads it top down, one small reader per record type. Errors travel up
// as Result values, and the first one ends the parse; only the built-in document turns a failure
// into an exception. The parsed list is shared by all callers, and the find functions return
// pointers into records and not copies.
extern const std::size_t cam_head_catalog_size;

namespace {

// The document is read with repeated keys marked: a record member given
// twice is an error, a member the record skips may repeat.
std::optional<Error> find_repeated(const Json& object, std::initializer_list<const char*> keys) {
  // A value that is not an object has no members to check, so it passes here and goes on to
  // read_record.
  if (!object.is_object()) return std::nullopt;
  for (const char* key : keys) {
    const auto it = object.find(key);
    // The parser leaves a discarded value under a key that came more than once. For example, {"v":
    // 1, "v": 2} read as a Fig gives "duplicate field `v`". With several repeated keys, the one
    // listed first in `keys` is reported, not the first in the document.
    if (it != object.end() && it->is_discarded()) {
      return make_error("duplicate field `" + std::string(key) + "`");
    }
  }
  return std::nullopt;
}

// Shared wrapper of the record readers below. `keys` has to name the same members that
// `read_fields` reads: a member added to the lambda but not to the list would miss the duplicate
// check.
template <class T, class ReadFields>
Result<T> read_catalog_record(const Json& value, std::string_view name,
                              std::initializer_list<const char*> keys, ReadFields read_fields) {
  // Checked before any field is read, so a repeated member is reported ahead of a missing or
  // mistyped one in the same record.
  if (auto repeated = find_repeated(value, keys)) return std::move(*repeated);
  return read_record<T>(value, name, read_fields);
}

// A whole number written without fraction or exponent, within 64 signed bits.
Result<std::int64_t> read_i64(const Json& value) {
  // The unsigned case has to come first, because is_number_integer is also true for unsigned
  // numbers. Without the range test, 9223372036854775808 (one past the signed maximum) would turn
  // into a negative number instead of an error.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return make_error(invalid_value_text(value, "i64"));
    }
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return type_error(value, "i64");
}

// Expects exactly two whole numbers: [2008, 2020] becomes the pair (2008, 2020), while [2008] is
// an invalid length and [2008.0, 2020] fails in read_i64 on its first element.
Result<std::pair<std::int64_t, std::int64_t>> read_year_pair(const Json& value) {
  if (!value.is_array()) return type_error(value, "a tuple of size 2");
  if (value.size() != 2) {
    return make_error("invalid length " + fmt_uint(value.size()) + ", expected a tuple of size 2");
  }
  auto first = read_i64(value[0]);
  if (!first) return std::move(first).take_error();
  auto last = read_i64(value[1]);
  if (!last) return std::move(last).take_error();
  return std::pair{first.value(), last.value()};
}

// Only the number is required, so a Fig that exists has a value; where it was measured and the
// derived marker may be missing.
Result<Fig> read_fig(const Json& value) {
  return read_catalog_record<Fig>(value, "struct Fig", {"v", "at", "d"},
                                  [](FieldReader& fields, Fig& fig) {
                                    fields.required("v", fig.v, read_f64);
                                    fields.optional("at", fig.at, read_text);
                                    fields.optional("d", fig.d, read_i64);
                                  });
}

// Duration and lift are independent: a side may give one without the other, so users of a CamSide
// must test each before reading it.
Result<CamSide> read_cam_side(const Json& value) {
  return read_catalog_record<CamSide>(value, "struct CamSide", {"dur", "lift"},
                                      [](FieldReader& fields, CamSide& side) {
                                        fields.optional("dur", side.dur, read_fig);
                                        fields.optional("lift", side.lift, read_fig);
                                      });
}

Result<Stock> read_stock(const Json& value) {
  return read_catalog_record<Stock>(value, "struct Stock", {"in", "ex"},
                                    [](FieldReader& fields, Stock& stock) {
                                      fields.optional("in", stock.in, read_cam_side);
                                      fields.optional("ex", stock.ex, read_cam_side);
                                    });
}

Result<Grind> read_grind(const Json& value) {
  // The quoted names are the document's and differ from the C++ members in places: "fitY" fills
  // fit_y and "fitNote" fills fit_note. Renaming a C++ member is free, but changing a quoted name
  // changes what the document must contain.
  return read_catalog_record<Grind>(
      value, "struct Grind", {"id", "vendor", "name", "pn", "fit", "fitY", "fitNote", "inn", "ex"},
      [](FieldReader& fields, Grind& grind) {
        fields.required("id", grind.id, read_text);
        fields.required("vendor", grind.vendor, read_text);
        fields.optional("name", grind.name, read_text);
        fields.optional("pn", grind.pn, read_text);
        fields.optional("fit", grind.fit, read_text);
        fields.optional("fitY", grind.fit_y, read_year_pair);
        fields.optional("fitNote", grind.fit_note, read_text);
        fields.optional("inn", grind.inn, read_cam_side);
        fields.optional("ex", grind.ex, read_cam_side);
      });
}

Result<CrRow> read_cr_row(const Json& value) {
  return read_catalog_record<CrRow>(value, "struct CrRow", {"k", "label", "cr", "d"},
                                    [](FieldReader& fields, CrRow& row) {
                                      fields.required("k", row.k, read_text);
                                      fields.required("label", row.label, read_text);
                                      fields.required("cr", row.cr, read_f64);
                                      fields.optional("d", row.d, read_i64);
                                    });
}

Result<HeadCr> read_head_cr(const Json& value) {
  // The stock figure and the rows are separate: a head may list cuts without a stock compression,
  // so `cr` inside HeadCr is itself optional.
  return read_catalog_record<HeadCr>(
      value, "struct HeadCr", {"cr", "rows"}, [](FieldReader& fields, HeadCr& head) {
        fields.optional("cr", head.cr, read_f64);
        fields.defaulted("rows", head.rows,
                         [](const Json& list) { return read_list<CrRow>(list, read_cr_row); });
      });
}

Result<Porting> read_porting(const Json& value) {
  return read_catalog_record<Porting>(value, "struct Porting",
                                      {"id", "vendor", "item", "before", "after", "gain", "unit"},
                                      [](FieldReader& fields, Porting& port) {
                                        fields.required("id", port.id, read_text);
                                        fields.required("vendor", port.vendor, read_text);
                                        fields.required("item", port.item, read_text);
                                        fields.optional("before", port.before, read_f64);
                                        fields.optional("after", port.after, read_f64);
                                        fields.optional("gain", port.gain, read_f64);
                                        fields.optional("unit", port.unit, read_text);
                                      });
}

Result<Head> read_head(const Json& value) {
  return read_catalog_record<Head>(
      value, "struct Head", {"cr", "porting"}, [](FieldReader& fields, Head& head) {
        fields.optional("cr", head.cr, read_head_cr);
        fields.defaulted("porting", head.porting,
                         [](const Json& list) { return read_list<Porting>(list, read_porting); });
      });
}

// The top record of the document. Identity, years and match keys are required because matching and
// display use them without a presence test, while stock, grinds and head are read as defaulted
// fields.
Result<CatBike> read_cat_bike(const Json& value) {
  return read_catalog_record<CatBike>(
      value, "struct CatBike",
      {"id", "make", "model", "years", "y", "keys", "stock", "grinds", "head"},
      [](FieldReader& fields, CatBike& bike) {
        fields.required("id", bike.id, read_text);
        fields.required("make", bike.make, read_text);
        fields.required("model", bike.model, read_text);
        fields.required("years", bike.years, read_text);
        fields.required("y", bike.y, read_year_pair);
        fields.required("keys", bike.keys, read_text_list);
        fields.defaulted("stock", bike.stock, read_stock);
        fields.defaulted("grinds", bike.grinds,
                         [](const Json& list) { return read_list<Grind>(list, read_grind); });
        fields.defaulted("head", bike.head, read_head);
      });
}

struct CatalogDocument {
  std::vector<CatBike> bikes;
};

std::vector<CatBike> parse_embedded_catalog() {
  auto bikes = parse_camhead_catalog_text(embedded_camhead_catalog_text());
  // The text is part of the program, so a failure here is a defect in the built-in data and not
  // bad user input; hence an exception instead of a Result.
  if (!bikes) throw std::logic_error("cam-head-catalog.json: " + bikes.error());
  return std::move(bikes).value();
}

}  // namespace

std::string_view embedded_camhead_catalog_text() {
  // The size is passed along because the bytes are raw data and need no terminating zero. The view
  // stays valid for the whole run, as it points at a static array.
  return {reinterpret_cast<const char*>(cam_head_catalog_data), cam_head_catalog_size};
}

Result<std::vector<CatBike>> parse_camhead_catalog_text(std::string_view text) {
  // Parsing has to mark duplicates: find_repeated relies on those marks, and an ordinary parse
  // would keep one value per key and hide the repeat.
  auto document = parse_json_marking_duplicates(text, 1);
  if (!document) return std::move(document).take_error();
  auto catalog = read_catalog_record<CatalogDocument>(
      document.value(), "struct Catalog", {"bikes"}, [](FieldReader& fields, CatalogDocument& doc) {
        fields.required("bikes", doc.bikes,
                        [](const Json& list) { return read_list<CatBike>(list, read_cat_bike); });
      });
  if (!catalog) return std::move(catalog).take_error();
  return std::move(catalog).value().bikes;
}

// The language lets only one thread initialise the local static while other first callers wait.
// The list is const afterwards, so pointers and references into it stay good until the process
// shuts down.
const std::vector<CatBike>& load_camhead_catalog() {
  // A throwing initialisation leaves the static unset; the next call retries.
  static const std::vector<CatBike> bikes = parse_embedded_catalog();
  return bikes;
}

const CatBike* find_catalog_bike_by_id(std::string_view id) {
  for (const CatBike& bike : load_camhead_catalog()) {
    if (bike.id == id) return &bike;
  }
  return nullptr;
}

// The result points into `bike`, so it lives only as long as that record does. This matters when
// the bike is a copy and not an entry of the shared list; the same goes for find_cut and
// find_porting.
const Grind* find_grind(const CatBike& bike, std::string_view id) {
  for (const Grind& grind : bike.grinds) {
    if (grind.id == id) return &grind;
  }
  return nullptr;
}

const CrRow* find_cut(const CatBike& bike, std::string_view k) {
  // No compression block at all and a block without a matching row both end in nullptr, so a
  // caller cannot tell them apart.
  if (!bike.head.cr) return nullptr;
  for (const CrRow& row : bike.head.cr->rows) {
    if (row.k == k) return &row;
  }
  return nullptr;
}

const Porting* find_porting(const CatBike& bike, std::string_view id) {
  for (const Porting& port : bike.head.porting) {
    // The first match in catalogue order wins, should an id occur twice.
    if (port.id == id) return &port;
  }
  return nullptr;
}

}  // namespace gearloom
