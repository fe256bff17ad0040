// The factors between the units an operator reads on a metric, a US and an
// imperial terminal, as the tests of the entries write them (from the units'
// definitions, not from the firmware): base units per shown unit.
#pragma once

namespace unitfactors {

constexpr double kGal = 3.785411784;                     // l per US gallon
constexpr double kUkGal = 4.54609;                       // l per imperial gallon
constexpr double kAcre = 4046.8564224;                   // m2 per acre
constexpr double kLb = 0.45359237;                       // kg per pound
constexpr double kGalPerAcre = kGal / (kAcre / 1e4);     // l/ha per gal/ac
constexpr double kUkGalPerAcre = kUkGal / (kAcre / 1e4); // l/ha per imperial gal/ac
constexpr double kLbPerAcre = kLb * 1000.0 / kAcre;      // g/m2 per lb/ac
constexpr double kLbPerFt3 = kLb / 28.316846592;         // kg/l per lb/ft3
constexpr double kPsi = 0.0689475729;                    // bar per psi
constexpr double kMph = 1.609344;                        // km/h per mph
constexpr double kFoot = 0.3048;                         // m per foot
constexpr double kInch = 2.54;                           // cm per inch
constexpr double kPer100Yd = 1.0 / 0.9144;               // pulses/100 m per pulses/100 yd

// An imperial terminal shows what a US one does, but for its gallons: the
// factor of a US figure `per_us` on an imperial terminal.
constexpr double imperial(double per_us) {
  return per_us == kGal ? kUkGal : per_us == kGalPerAcre ? kUkGalPerAcre : per_us == 1.0 / kGal ? 1.0 / kUkGal : per_us;
}

} // namespace unitfactors
