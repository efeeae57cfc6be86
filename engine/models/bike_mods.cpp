// The steps that turn a bike's Garage fields into its modifications.
#include "engine/models/bike_mods.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "engine/core/fmt.h"
#include "engine/core/round.h"
#include "engine/models/camhead_options.h"
#include "engine/models/fuel_table.h"
#include "engine/models/garage_field.h"
#include "engine/models/spark.h"

namespace gearloom {
namespace {

// Reads the engine fields of one Garage bike, together with a saved catalogue pick, into a
// BikeMods, then writes that result into an EngineModel. build_engine_model runs the helpers in a
// fixed order, and each of them adds its findings, notes and warnings to the same BikeMods. The
// order matters: the catalogue pick decides whether the Garage cam numbers count, the airflow
// gains must be complete before they are multiplied together, and the boost step needs the redline
// and the fuel found before it. apply_model_overrides is the second stage: it changes the plain
// engine values first and attaches a SparkMods only when something would alter the result.
constexpr double kPsiPerKpa = 6.894757;
constexpr double kLiterbikeDuration = 285.0;

// Empty when the side or its lift is missing, so a caller can tell an unknown lift from a lift of
// zero.
std::optional<double> lift_of(const std::optional<CamSide>& side) {
  if (side && side->lift) return side->lift->v;
  return std::nullopt;
}

std::optional<double> duration_of(const std::optional<CamSide>& side) {
  if (side && side->dur) return side->dur->v;
  return std::nullopt;
}

// What a catalogue pick adds before it is merged into the mods.
struct PickResult {
  double cam_gain = 0.0;
  double port_gain = 0.0;
  // Degrees of timing held back. An accepted grind sets it even when its airflow gain is zero, so
  // add_catalog_pick also uses it as the mark that a grind was used.
  double cam_margin = 0.0;
  std::optional<std::pair<double, double>> compression;  // (stock, after the cut)
  std::vector<std::string> notes;
  std::vector<std::string> warnings;
};

void read_pick_grind(PickResult& pick, const CatBike& cat, const Grind& grind,
                     std::optional<std::int64_t> year) {
  const std::string pn = grind.pn.value_or("");
  // Both ends of the year range are included. When the bike's year or the grind's range is
  // unknown, the check is skipped and the grind is accepted.
  if (year && grind.fit_y && (*year < grind.fit_y->first || *year > grind.fit_y->second)) {
    pick.warnings.push_back(grind.vendor + " " + pn +
                            " is listed for other years only, so it is ignored.");
  } else {
    const std::optional<double> grind_in = lift_of(grind.inn);
    const std::optional<double> stock_in = lift_of(cat.stock.in);
    const std::optional<double> grind_ex = lift_of(grind.ex);
    const std::optional<double> stock_ex = lift_of(cat.stock.ex);
    std::optional<double> in_diff;
    std::optional<double> ex_diff;
    if (grind_in && stock_in) in_diff = *grind_in - *stock_in;
    if (grind_ex && stock_ex) ex_diff = *grind_ex - *stock_ex;
    // Each mm of intake lift over stock counts 2% and each mm of exhaust lift 1%; an unknown
    // difference counts as zero. With +1.0 mm intake and +0.5 mm exhaust the gain is 0.02 + 0.005
    // = 0.025, or 2.5%.
    const double gain = 0.02 * in_diff.value_or(0.0) + 0.01 * ex_diff.value_or(0.0);
    // A grind with less lift than stock gives 0 and not a loss; +3 mm of intake lift alone would
    // give 6% and is held to 5%.
    pick.cam_gain = std::clamp(gain, 0.0, 0.05);
    pick.cam_margin = 1.0;
    const std::string in_text = in_diff ? fmt_signed_fixed(*in_diff, 2) + " mm in" : "in n/a";
    const std::string ex_text = ex_diff ? fmt_signed_fixed(*ex_diff, 2) + " mm ex" : "ex n/a";
    pick.notes.push_back("Catalog cams " + grind.vendor + " " + pn + ": lift " + in_text + " / " +
                         ex_text + " vs stock \u2192 +" + fmt_fixed(pick.cam_gain * 100, 1) +
                         "% VE (capped at 5%), plus a 1\u00b0 cam margin.");
  }
  // Stands outside the year test, so a doubtful fitment is reported even for a grind that was just
  // ignored for its year.
  if (grind.fit && *grind.fit != "ok") {
    pick.warnings.push_back(grind.vendor + " " + pn + ": fitment " + *grind.fit +
                            (grind.fit_note ? " \u2014 " + *grind.fit_note : std::string()));
  }
}

PickResult read_pick(const Json& value, const CatBike& cat, std::optional<std::int64_t> year) {
  PickResult pick;
  const auto bike = value.is_object() ? value.find("bike") : value.end();
  const bool names_bike = value.is_object() && bike != value.end() && bike->is_string();
  // A pick holds only for the catalogue bike it was saved for. One without a bike id, or with
  // another bike's, is dropped whole, so its grind, cut and porting cannot reach the wrong engine.
  if (!value.is_object() || value.empty() || !names_bike || *bike != cat.id) {
    pick.warnings.push_back("Saved cam/head pick was for " +
                            (names_bike ? bike->get<std::string>() : std::string()) +
                            ", not this bike (" + cat.id + "), so it is ignored.");
    return pick;
  }
  // A member that is missing or not a string reads as not picked, so one malformed part of a pick
  // does not stop the others from being read.
  const auto text_member = [&value](const char* name) -> std::optional<std::string> {
    const auto it = value.find(name);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  if (const auto grind_id = text_member("grind")) {
    // An id the catalogue does not know for this bike is passed over without a warning.
    if (const Grind* grind = find_grind(cat, *grind_id)) read_pick_grind(pick, cat, *grind, year);
  }
  if (const auto cut = text_member("cut")) {
    const CrRow* row = find_cut(cat, *cut);
    if (row != nullptr && cat.head.cr->cr) {
      const double stock = *cat.head.cr->cr;
      // Both ratios are kept, not just the new one, because add_compression needs their difference
      // when the rider entered a ratio too.
      pick.compression = std::pair{stock, row->cr};
      pick.notes.push_back("Head/gasket " + row->label + ": CR " + fmt_num(stock) + " \u2192 " +
                           fmt_num(row->cr) +
                           " \u2192 more knock risk, timing can only come down.");
    }
  }
  if (const auto port_id = text_member("port")) {
    if (const Porting* port = find_porting(cat, *port_id)) {
      // The claim becomes a fraction of the figure before the work, so that figure must be above
      // zero to divide by. A gain of 6 on 120 gives 0.05, or 5%; a negative claim gives 0.
      if (port->gain && port->before && *port->before > 0) {
        const double share = *port->gain / *port->before;
        pick.port_gain = share > 0 ? share : 0.0;
      }
      pick.notes.push_back("Porting " + port->vendor + " " + port->item +
                           ": vendor claim \u2192 +" + fmt_fixed(pick.port_gain * 100, 1) +
                           "% VE for timing and fuel only.");
    }
  }
  return pick;
}

// Takes its source by value and moves each text out, so a caller that is done with its list should
// pass it with std::move to avoid a copy.
void append(std::vector<std::string>& to, std::vector<std::string> from) {
  for (std::string& text : from) to.push_back(std::move(text));
}

// Step 2: the catalogue pick. Answers whether a grind was used.
bool add_catalog_pick(BikeMods& mods, const Json& bike, const CatBike* cat,
                      std::optional<std::int64_t> year,
                      std::optional<std::pair<double, double>>& compression) {
  // The loom pick comes first and the trellan one is read only when there is none. A loom pick
  // that read_pick then rejects does not fall back to trellan.
  const Json* value = garage_field(bike, "loom", "camHead");
  std::string source = "Gearloom";
  if (value == nullptr) {
    value = garage_field(bike, "trellan", "camHead");
    source = "Trellan";
  }
  if (cat == nullptr || value == nullptr) return false;
  PickResult pick = read_pick(*value, *cat, year);
  // PickResult holds fractions while ve_parts holds percentages, hence the factor of 100.
  if (pick.cam_gain > 0)
    mods.ve_parts.push_back({"catalog cams (" + source + " pick)", pick.cam_gain * 100});
  if (pick.port_gain > 0) {
    mods.ve_parts.push_back({"catalog porting (" + source + " pick)", pick.port_gain * 100});
  }
  // The larger margin is kept and not the sum, so separate reasons for holding timing back do not
  // stack.
  mods.cam_retard = std::max(mods.cam_retard, pick.cam_margin);
  // Only handed out here; it takes effect later in add_compression, which weighs it against the
  // rider's own ratio.
  compression = pick.compression;
  append(mods.notes, std::move(pick.notes));
  append(mods.warnings, std::move(pick.warnings));
  return pick.cam_margin > 0 || pick.cam_gain > 0;
}

// Step 3: the cams the rider entered in the Garage.
void add_garage_cams(BikeMods& mods, const Json& bike, const CatBike* cat, bool grind_used) {
  const std::optional<std::string> cam_type = garage_text(bike, "ravolt", "engine.camType");
  // Counting the durations as well would credit the same cams twice. The return also skips the
  // aftermarket margin below, which the grind has already brought.
  if (grind_used) {
    mods.notes.push_back(
        "Catalog grind picked: its valve lift is used, so the Garage cam numbers are not counted "
        "for airflow.");
    return;
  }
  // Stock cams win over any duration figures still stored with the bike.
  if (cam_type == "stock") {
    mods.notes.push_back("Garage: stock cams (no airflow change).");
    return;
  }
  const std::optional<double> intake =
      garage_positive(bike, "ravolt", "engine.cams.intake.durationDeg");
  const std::optional<double> exhaust =
      garage_positive(bike, "ravolt", "engine.cams.exhaust.durationDeg");
  const std::optional<double> at_mm = garage_number(bike, "ravolt", "engine.cams.durationAtMm");
  if (intake || exhaust) {
    double baseline = kLiterbikeDuration;
    std::string label = "a 285\u00b0 literbike baseline";
    if (cat != nullptr) {
      const std::optional<double> stock_in = duration_of(cat->stock.in);
      const std::optional<double> stock_ex = duration_of(cat->stock.ex);
      // The stock average needs both sides; with only one known, the general baseline of 285
      // stays.
      if (stock_in && stock_ex) {
        baseline = (*stock_in + *stock_ex) / 2;
        label = "stock";
      }
    }
    // A side the rider left out counts as the baseline, so one longer cam has half the effect.
    // Intake 300 alone against 285 averages 292.5, an excess of 7.5 degrees.
    const double average = (intake.value_or(baseline) + exhaust.value_or(baseline)) * 0.5;
    // Duration taken at 0.5 mm of lift or more is much shorter than seat-to-seat duration, so
    // comparing it with the baseline would mislead. A missing lift is treated as seat-to-seat.
    const bool lift_measured = at_mm && *at_mm >= 0.5;
    const double excess = lift_measured ? 0.0 : average - baseline;
    // Cams shorter than the baseline change nothing and leave no note.
    if (excess > 0) {
      // An excess of 7.5 degrees adds 0.009 dilution and 1.125% airflow. Both caps, 0.04 and 5%,
      // are reached at about 33 degrees of excess.
      mods.dil_add += std::min(excess * 0.0012, 0.04);
      const double pct = std::min(excess * 0.0015, 0.05) * 100;
      mods.ve_parts.push_back({"cam duration", pct});
      mods.notes.push_back("Cams " + fmt_fixed(average, 0) + "\u00b0 average vs " + label + " " +
                           fmt_fixed(baseline, 0) + "\u00b0: more top-end airflow (+" +
                           fmt_fixed(pct, 1) + "% VE) and more low-rpm overlap dilution.");
    } else if (lift_measured) {
      mods.notes.push_back("Cam durations listed @" + fmt_num(*at_mm) +
                           " mm: not comparable to seat-to-seat stock figures, so no airflow "
                           "change is assumed.");
    }
  }
  // Independent of the durations: cams marked aftermarket get the margin even when no numbers were
  // entered or the figures could not be compared.
  if (cam_type == "aftermarket") {
    mods.cam_retard = std::max(mods.cam_retard, 1.0);
    mods.notes.push_back(
        "Garage: aftermarket cams \u2192 1\u00b0 cam margin (timing only comes down).");
  }
}

// Steps 4 to 7: stacks, air filter, exhaust and head work.
void add_intake_and_exhaust(BikeMods& mods, const Json& bike) {
  const std::optional<std::string> stack_class =
      garage_text(bike, "ravolt", "engine.stacks.lengthClass");
  const std::optional<double> stack_mm = garage_positive(bike, "ravolt", "engine.stacks.lengthMm");
  if (stack_class || stack_mm) {
    // Either sign is enough, so a 40 mm stack counts as short whatever its class says; exactly 45
    // mm does not.
    const bool short_stacks = stack_class == "short" || (stack_mm && *stack_mm < 45);
    if (short_stacks) mods.ve_parts.push_back({"short velocity stacks", 1});
    mods.notes.push_back("Velocity stacks " +
                         (stack_mm ? fmt_num(*stack_mm) + " mm" : *stack_class) + ": " +
                         (short_stacks ? "short stacks favor top end (+1% VE assumed)"
                                       : "no airflow change assumed") +
                         ".");
  }
  const std::optional<std::string> filter = garage_text(bike, "ravolt", "engine.intake.filterType");
  // The values are matched exactly, and a missing or different filter type adds no gain.
  if (filter == "race") mods.ve_parts.push_back({"race air filter (modeled)", 2});
  if (filter == "performance") mods.ve_parts.push_back({"performance air filter (modeled)", 1});
  const std::optional<std::string> exhaust = garage_text(bike, "ravolt", "engine.exhaust.type");
  if (exhaust == "slip-on") mods.ve_parts.push_back({"slip-on exhaust", 1});
  if (exhaust == "full-system") mods.ve_parts.push_back({"full exhaust system", 3});
  if (exhaust == "race-open") {
    mods.ve_parts.push_back({"race / open exhaust (counted as a full system)", 3});
  }
  const std::optional<std::string> head_work = garage_text(bike, "ravolt", "engine.head.work");
  if (head_work && *head_work != "stock") {
    mods.notes.push_back("Head work '" + *head_work +
                         "' noted: no airflow is assumed from it without a catalog porting pick "
                         "or a dyno.");
  }
}

// Steps 9 and 10: geometry, and the bore of a big-bore kit.
void add_geometry(BikeMods& mods, const Json& bike, const EngineModel* base) {
  mods.bore = garage_positive(bike, "ravolt", "engine.boreMm");
  mods.stroke = garage_positive(bike, "ravolt", "engine.strokeMm");
  mods.cyl = garage_positive(bike, "loom", "cylinders");
  const std::optional<double> displacement =
      garage_positive(bike, "ravolt", "engine.displacementCc");
  // A bore the rider entered always wins over one worked out from displacement, and without a base
  // engine there is no stock size to compare with.
  if (base == nullptr || mods.bore || !displacement) return;
  const double quarter_pi = std::numbers::pi / 4;
  // Bore and stroke in mm give cubic mm, and dividing by 1000 gives cc: 76 x 55 mm with 4
  // cylinders is about 998 cc.
  const double stock = base->bore * quarter_pi * base->bore * base->stroke * base->cyl / 1000;
  // Displacement must exceed stock by more than 3%, so a rounded figure is not taken for a
  // big-bore kit. For 998 cc the limit is about 1028. The negated test also returns when the stock
  // size is not a number.
  if (!(stock * 1.03 < *displacement)) return;
  const double stroke = mods.stroke.value_or(base->stroke);
  const double cyl = mods.cyl.value_or(base->cyl);
  // Solves the displacement formula for the bore, with the rider's stroke and cylinder count where
  // given. 1050 cc on a 55 mm stroke with 4 cylinders gives about 77.95 mm.
  const double bore = std::sqrt(*displacement * 1000 / (stroke * quarter_pi * cyl));
  mods.bore = round_to(bore, 10);
  mods.notes.push_back("Displacement " + fmt_num(*displacement) + " cc (stock " +
                       fmt_fixed(stock, 0) + "): bore taken as " + fmt_fixed(bore, 1) +
                       " mm on the stroke (big-bore assumption).");
}

// Step 11: compression, with a catalogue head cut when one was picked.
void add_compression(BikeMods& mods, const Json& bike,
                     const std::optional<std::pair<double, double>>& cut) {
  std::optional<double> value = garage_positive(bike, "ravolt", "engine.head.compressionRatio");
  if (!value) value = garage_positive(bike, "ravolt", "engine.compression");
  // With no ratio from the rider, the catalogue's stock ratio is the reference and the ratio after
  // the cut is the new value.
  if (cut && !value) {
    mods.cr_reference = cut->first;
    mods.cr = cut->second;
    return;
  }
  // With a Garage ratio alone, reference and value are equal, so it describes the engine without
  // counting as a change of compression.
  mods.cr_reference = value;
  mods.cr = value;
  if (!value) return;
  // The rider's ratio is taken as the one before the cut, and only the catalogue's step is added.
  // Garage 12.5 with a cut from 12.8 to 13.3 gives 13.0 against a reference of 12.5.
  if (cut) mods.cr = *value + (cut->second - cut->first);
  mods.notes.push_back("Compression " + fmt_num(*value) + ":1 from the Garage.");
}

// Steps 14 to 17: fuel, wideband scale and the fuel flow ratio.
void add_fuel(BikeMods& mods, const Json& bike) {
  mods.fuel = choose_fuel(bike);
  // Gasoline scale is the default; only the exact text "fuel" turns it off.
  mods.wideband_gasoline_scale = garage_text(bike, "loom", "widebandScale") != "fuel";
  if (mods.fuel) {
    mods.notes.push_back("Fuel " + mods.fuel->label + " (" + mods.fuel->source +
                         ") \u2192 Spark fuel model " + mods.fuel->key + ", octane " +
                         fmt_fixed(mods.fuel->octane, 1) + ", stoich " +
                         fmt_fixed(mods.fuel->stoich, 2) + ":1.");
  }
  const double base_eth = garage_number(bike, "loom", "baseFuel.ethPct").value_or(10.0);
  // A stored flow ratio is used as it is, even when no fuel was chosen, and skips the estimate
  // below.
  if (const auto flow = garage_number(bike, "loom", "fuelMix.result.flowVsBase")) {
    mods.fuel_flow_ratio = flow;
    return;
  }
  if (!mods.fuel) return;
  // Weighs 9 for ethanol against 14.7 for gasoline by percentage: 10% ethanol gives 14.13 and 85%
  // gives 9.855.
  const auto blend_stoich = [](double eth) { return eth * 9 / 100 + (1 - eth / 100) * 14.7; };
  const double base_stoich = blend_stoich(base_eth);
  const double fuel_stoich =
      mods.fuel->eth_pct ? blend_stoich(*mods.fuel->eth_pct) : mods.fuel->stoich;
  // Small differences are ignored: going from 10% to 15% ethanol moves stoich by 0.285 and sets no
  // ratio. Going from 10% to 85% gives 14.13 / 9.855, about 1.43 times the flow.
  if (std::fabs(fuel_stoich - base_stoich) > 0.3) mods.fuel_flow_ratio = base_stoich / fuel_stoich;
}

// A plain supercharger is treated as centrifugal. An unknown type gives nothing, and add_boost
// then leaves out boost altogether.
std::optional<std::string> boost_kind(const Json& bike) {
  const std::optional<std::string> type =
      garage_text(bike, "ravolt", "engine.forcedInduction.type");
  if (!type) return std::nullopt;
  if (*type == "supercharger") return "supercharger-centrifugal";
  if (*type == "turbo" || *type == "twin-turbo" || *type == "supercharger-roots" ||
      *type == "supercharger-centrifugal") {
    return type;
  }
  return std::nullopt;
}

// The highest boost on 250 rpm steps from 1000 rpm up to the redline (and
// never past kBoostScanMaxRpm, so a wild redline cannot stall the engine).
double scan_peak_boost(const BoostSettings& fi) {
  const double last = std::min(fi.redline + 1, kBoostScanMaxRpm);
  // Starts at zero, so the answer is never negative; a redline below 999 rpm skips the loop and
  // leaves it at zero.
  double peak = 0.0;
  for (double rpm = 1000; rpm <= last; rpm += 250) {
    const double psi = boost_psi_at(fi, rpm);
    if (psi > peak) peak = psi;
  }
  return peak;
}

// Steps 18 and 19: forced induction.
void add_boost(BikeMods& mods, const Json& bike, const EngineModel* base) {
  const std::optional<std::string> kind = boost_kind(bike);
  if (!kind) return;
  // The first figure found wins: peak psi, then plain psi, then kPa. Without any of them no boost
  // is modelled, even if the type is known.
  std::optional<double> peak = forced_induction_number(bike, "peakBoostPsi");
  if (!peak) peak = forced_induction_number(bike, "boostPsi");
  if (!peak) {
    // Dividing turns kPa into psi: 100 kPa is about 14.5 psi.
    if (const auto kpa = forced_induction_number(bike, "boostKpa")) peak = *kpa / kPsiPerKpa;
  }
  if (!peak) return;
  BoostSettings fi;
  fi.kind = *kind;
  const std::string controller =
      garage_text(bike, "ravolt", "engine.forcedInduction.controller.type").value_or("none");
  fi.target_psi = *peak;
  // The controller's target and its rpm points count only when a controller is named; otherwise
  // the peak is the target and stored points are not read.
  if (controller != "none") {
    fi.target_psi = forced_induction_number(bike, "controller.targetPsi").value_or(*peak);
    if (const Json* points =
            garage_field(bike, "ravolt", "engine.forcedInduction.controller.boostByRpm")) {
      fi.by_rpm = read_boost_points(*points);
    }
  }
  fi.spool_rpm = forced_induction_number(bike, "spoolRpm");
  fi.full_boost_rpm = forced_induction_number(bike, "fullBoostRpm");
  fi.spring_psi = forced_induction_number(bike, "wastegateSpringPsi");
  // Uses the redline already stored in mods, so build_engine_model must set that first; then the
  // base engine's, then 12000.
  fi.redline = mods.redline ? *mods.redline : (base != nullptr ? base->redline : 12000.0);
  // Every setting of the curve must be filled in before this scan, since the result depends on
  // them.
  const double peak_on_curve = scan_peak_boost(fi);
  // Used here only for the note. 91 octane or less gives 1.0, 100 octane gives about 0.70, and the
  // floor of 0.3 is met near 112. With no fuel chosen the value is that of 93 octane.
  const double octane_factor =
      std::clamp(mods.fuel ? 1 - 0.0333 * (mods.fuel->octane - 91) : 0.9334, 0.3, 1.0);
  mods.peak_boost_psi = peak_on_curve;
  mods.notes.push_back(fi.kind + " boost from the Garage: peak " + fmt_fixed(peak_on_curve, 1) +
                       " psi on the rpm curve; timing pulled " + fmt_fixed(octane_factor, 2) +
                       "\u00b0/psi at this octane.");
  mods.warnings.push_back(
      "Boost: the SC82 table profile has no cells above atmospheric pressure, so Gearloom makes no "
      "suggestions under boost.");
  // Comes last because the move empties fi, whose kind the note above still reads.
  mods.fi = std::move(fi);
}

// Step 20: nitrous.
void add_nitrous(BikeMods& mods, const Json& bike) {
  const Json* enabled = garage_field(bike, "ravolt", "engine.nitrous.enabled");
  const std::optional<double> shot = garage_positive(bike, "ravolt", "engine.nitrous.shotHp");
  // Needs both the switch set to the JSON value true and a positive shot; a stored shot that is
  // switched off has no effect.
  if (enabled == nullptr || *enabled != true || !shot) return;
  NitrousSettings nitrous;
  nitrous.shot_hp = *shot;
  const auto start = garage_number(bike, "ravolt", "engine.nitrous.progressive.startPct");
  const auto end = garage_number(bike, "ravolt", "engine.nitrous.progressive.endPct");
  const auto ramp = garage_positive(bike, "ravolt", "engine.nitrous.progressive.rampSec");
  // All three progressive fields are needed, otherwise the default fraction stays. The larger end
  // is used, so a ramp from 30% to 80%, or from 80% to 30%, gives 0.8.
  if (start && end && ramp) nitrous.max_frac = std::clamp(std::max(*start, *end), 0.0, 100.0) / 100;
  nitrous.activation_rpm = garage_positive(bike, "ravolt", "engine.nitrous.activationRpm");
  mods.notes.push_back("Nitrous " + fmt_num(*shot) + " hp" +
                       (nitrous.activation_rpm
                            ? " above " + fmt_num(*nitrous.activation_rpm) + " rpm"
                            : std::string()) +
                       ": timing \u22121\u00b0 per 25 hp while it is on (Nitrous Express).");
  mods.nitrous = nitrous;
}

}  // namespace

// The base engine may be null: no bore is then worked out from displacement, and boost falls back
// to a fixed redline if the bike has none.
BikeMods build_engine_model(const Json& bike, const EngineModel* base) {
  BikeMods mods;
  const std::optional<std::int64_t> year = read_bike_year(bike);
  // Gives empty text when the bike is not an object or the member is missing or not a string, so
  // the catalogue lookup can still run.
  const auto text_of = [&bike](const char* name) {
    const auto it = bike.is_object() ? bike.find(name) : bike.end();
    return bike.is_object() && it != bike.end() && it->is_string() ? it->get<std::string>()
                                                                   : std::string();
  };
  const CatBike* cat = find_catalog_bike(text_of("make"), text_of("model"), year);

  std::optional<std::pair<double, double>> cut;
  const bool grind_used = add_catalog_pick(mods, bike, cat, year, cut);
  add_garage_cams(mods, bike, cat, grind_used);
  add_intake_and_exhaust(mods, bike);
  // Gains compound instead of adding up: 2% and 3% multiply to 1.0506. This must follow the last
  // step that adds to ve_parts, or that gain would be listed but not applied.
  for (const ModEffect& effect : mods.ve_parts) mods.ve_mul *= 1 + effect.pct / 100;
  add_geometry(mods, bike, base);
  add_compression(mods, bike, cut);
  // The rider's rev limit takes precedence over the bike's general redline.
  mods.redline = garage_positive(bike, "ravolt", "engine.revLimitRpm");
  if (!mods.redline) mods.redline = garage_number(bike, "bike", "redline");
  mods.chamber = garage_text(bike, "loom", "chamber");
  add_fuel(mods, bike);
  add_boost(mods, bike, base);
  add_nitrous(mods, bike);
  // The fuel trim follows the airflow gain: a multiplier of 1.0506 is 5.06% before rounding. It
  // does not go below zero.
  mods.fuel_trim_pct = round_to(std::max(0.0, (mods.ve_mul - 1) * 100), 10);
  return mods;
}

// Changes the model in place and leaves values alone where mods has none. With keep_model_fuel
// set, the model's own fuel, octane and stoich stay.
void apply_model_overrides(EngineModel& model, const BikeMods& mods, bool keep_model_fuel) {
  if (mods.bore) model.bore = *mods.bore;
  if (mods.stroke) model.stroke = *mods.stroke;
  if (mods.cyl) model.cyl = *mods.cyl;
  // A redline under 6000 is not taken over, and the model keeps its own.
  if (mods.redline && *mods.redline >= 6000) model.redline = *mods.redline;
  if (mods.chamber) model.chamber = *mods.chamber;
  if (!keep_model_fuel && mods.fuel) {
    // The fuel model is loaded by key first; octane and stoich follow so that the chosen fuel's
    // own figures stand.
    model = with_fuel(std::move(model), mods.fuel->key);
    model.octane = mods.fuel->octane;
    model.stoich = mods.fuel->stoich;
  }
  // Must be read before the next line overwrites model.cr, because the model's own ratio is the
  // fallback reference. Both ratios are held to at least 8.
  const double reference = std::max(mods.cr_reference.value_or(model.cr), 8.0);
  if (mods.cr) model.cr = std::max(*mods.cr, 8.0);
  const bool no_change =
      mods.ve_mul <= 1 && mods.dil_add <= 0 && mods.cam_retard <= 0 && !mods.fi && !mods.nitrous;
  // Fuel and compression are checked after their overrides, since either can alter the result with
  // no other modification. If nothing differs, the model's mods are left as they were, though the
  // plain values above have already been changed.
  if (no_change && std::fabs(model.stoich - 14.7) <= 0.05 &&
      std::fabs(model.cr - reference) <= 1e-9) {
    return;
  }
  SparkMods spark;
  spark.ve_mul = mods.ve_mul;
  spark.dil_add = mods.dil_add;
  spark.cam_retard = mods.cam_retard;
  // Scales by the fuel's stoich when the wideband reads on the gasoline scale: a stoich of 14.13
  // gives about 0.961. Readings already on the fuel's own scale need no change.
  spark.afr_scale = mods.wideband_gasoline_scale ? model.stoich / 14.7 : 1.0;
  spark.aki = mods.fuel ? mods.fuel->octane : model.octane;
  spark.cr_reference = reference;
  spark.fi = mods.fi;
  spark.nitrous = mods.nitrous;
  model.mods = std::move(spark);
}

}  // namespace gearloom
