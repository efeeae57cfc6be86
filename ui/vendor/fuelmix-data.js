// Published fuel data for the fuel-blend calculator (vendor/fuelmix.js).
//
// Publishes one global, CORVANTIS_FUELMIX_DATA: unit constants (K), the four
// reference components (C), pump-gas sensitivity (SENS), 41 race and
// reference fuels as their makers publish them (FUELS), the octane booster's
// dose chart (BOOSTANE), picker groups and defaults. Every figure is as
// published; a published gap is null, and the calculator flags it.
//
// Not carried here: the fuels' vapour pressure, leaded marker, source and
// second source, note, alias and molar mass; the components' source objects;
// and the table of source references. Nothing in the program shows them.
//
// The only code is calcAfr, applied once below to every fuel whose stoich
// AFR is given as a chemical formula ("calc:C:H:O").
(function (global) {
  'use strict';

  var LGAL = 3.785411784;
  var BTULB = 0.002326; // MJ/kg per Btu/lb

  var K = {
    LGAL: LGAL,
    FLOZ_L: 0.0295735295625,
    BTULB_MJKG: BTULB,
    BTUGAL_MJL: 0.001055056 / LGAL,
    AIR_MJ_PER_KG: 2.989,
    AIR_MJ_PER_KG_HC: 2.92
  };

  var C = {
    hc: {
      name: 'Gasoline hydrocarbon (E0)',
      rho: 2819 / 3785.411784, lhv: 43.448, afr: 14.7, hov: 142 * BTULB,
      mw: 102.7, beta: 0.00095, o2: 0, ron: null, mon: null
    },
    eth: {
      name: 'Ethanol (neat)',
      rho: 2988 / 3785.411784, lhv: 26.952, afr: 9.0, hov: 396 * BTULB,
      mw: 46.07, beta: 0.00109, o2: 15.999 / 46.068, ron: 109, mon: 90
    },
    meoh: {
      name: 'Methanol (neat)',
      rho: 3006 / 3785.411784, lhv: 20.094, afr: 6.45, hov: 503 * BTULB,
      mw: 32.04, beta: 0.00149, o2: 15.999 / 32.042, ron: 109, mon: 89
    },
    nitro: {
      name: 'Nitromethane (neat)',
      rho: 1.1371, lhv: 11.3, afr: 1.70, hov: 0.56,
      mw: 61.04, beta: null, o2: (2 * 15.999) / 61.04, ron: null, mon: null
    }
  };

  var SENS = { aki87: 8.3, aki93: 10 };

  var GR = 'Gasoline race';
  var ER = 'Ethanol race';
  var ME = 'Methanol';

  // One row per fuel, in picker order. Members a row does not have are left
  // out; a published gap is null.
  var FUELS = [
    { id: 'vp-c9', name: 'VP C9 (unleaded, non-oxygenated)', group: GR, rho: 0.7225, afr: 14.73, o2: 0, ron: 98.5, mon: 95, eth: 0, lhv: null },
    { id: 'vp-c10', name: 'VP C10 (unleaded, non-oxygenated)', group: GR, rho: 0.765, afr: 14.38, o2: 0, ron: 104, mon: 96, eth: 0, lhv: null },
    { id: 'vp-c12', name: 'VP C12 (leaded, non-oxygenated)', group: GR, rho: 0.7175, afr: 14.79, o2: 0, ron: 116, mon: 108, eth: 0, lhv: null },
    { id: 'vp-c14', name: 'VP C14 (leaded, non-oxygenated)', group: GR, rho: 0.693, afr: 15.07, o2: 0, ron: 118, mon: 114, eth: 0, lhv: null },
    { id: 'vp-c15', name: 'VP C15 (leaded, non-oxygenated)', group: GR, rho: 0.713, afr: 14.88, o2: 0, ron: 119, mon: 115, eth: 0, lhv: null },
    { id: 'vp-c16', name: 'VP C16 (leaded, non-oxygenated)', group: GR, rho: 0.735, afr: 14.7, o2: 0, ron: 120, mon: 116, eth: 0, lhv: null, rb: true },
    { id: 'vp-q16', name: 'VP Q16 (leaded, oxygenated)', group: GR, rho: 0.72, afr: 13.33, o2: 9.41, ron: 120, mon: 116, eth: null, lhv: null, rb: true },
    { id: 'vp-ms109', name: 'VP MS109 (unleaded, oxygenated)', group: GR, rho: 0.725, afr: 13.34, o2: 9.32, ron: 109, mon: 99, eth: null, lhv: null },
    { id: 'vp-mr12', name: 'VP MR12 (4-stroke motorcycle)', group: GR, rho: 0.734, afr: 12.87, o2: 8.73, ron: 101, mon: 85, eth: null, lhv: null },
    { id: 'vp-c85', name: 'VP C85 (race E85, fixed spec)', group: ER, rho: 0.794, afr: 9.2, o2: 31.97, ron: 106, mon: 86.5, eth: null, lhv: null },
    { id: 'vp-x85', name: 'VP X85 (race E85, 85% ethanol)', group: ER, rho: 0.78, afr: 9.81, o2: 30.03, ron: 108, mon: 95.2, eth: 0.85, lhv: null },
    { id: 'sun-260gt', name: 'Sunoco 260 GT (100, unleaded)', group: GR, rho: 0.734, afr: 14.1, o2: 3.7, ron: 105, mon: 95, eth: 0.098, lhv: 17900 * BTULB },
    { id: 'sun-260gtp', name: 'Sunoco 260 GT Plus (104, unleaded)', group: GR, rho: 0.761, afr: 13.7, o2: 4.7, ron: 110, mon: 98, eth: 0.13, lhv: 17400 * BTULB },
    { id: 'sun-std110', name: 'Sunoco Standard 110 (leaded)', group: GR, rho: 0.729, afr: 14.9, o2: 0, ron: 114, mon: 106, eth: 0, lhv: 18700 * BTULB },
    { id: 'vp-m1', name: 'VP M1 (methanol, 99.95% min)', group: ME, rho: 0.795, afr: 6.45, o2: 49.93, ron: 102, mon: 120, eth: 0, meoh: 0.9995, lhv: null, mb: true, lhvFromParts: true },
    { id: 'vp-m3', name: 'VP M3 (methanol + additives)', group: ME, rho: 0.784, afr: null, o2: 46.71, ron: null, mon: null, eth: null, meoh: null, lhv: null },
    { id: 'vp-m5', name: 'VP M5 (methanol + combustion additives)', group: ME, rho: 0.807, afr: 6.48, o2: 48.13, ron: 102, mon: 120, eth: null, meoh: null, lhv: null, mb: true },
    { id: 'vp-nitro5050', name: 'VP Nitro 50-50 (as published)', group: 'Nitro', rho: 0.975, afr: 3.65, o2: 51.4, ron: null, mon: null, eth: 0, meoh: 0.5, nitro: 0.5, lhv: null, lhvFromParts: true },
    { id: 'vp-x98', name: 'VP X98 (race ethanol)', group: ER, rho: 0.794, afr: 8.98, o2: 34.73, ron: 103, mon: 120, eth: null, lhv: null, mb: true },
    { id: 'sun-e85r', name: 'Sunoco E85-R (85% ethanol)', group: ER, rho: 0.79, afr: 9.8, o2: 30, ron: 104, mon: 94, eth: 0.85, lhv: 12500 * BTULB },
    { id: 'sun-epx', name: 'Sunoco EPX (85% ethanol, extreme boost)', group: ER, rho: 0.794, afr: 9.4, o2: 34, ron: null, mon: null, eth: 0.85, lhv: 12200 * BTULB },
    { id: 'sun-e98', name: 'Sunoco E98 (98% ethanol)', group: ER, rho: 0.794, afr: 9.1, o2: 33.8, ron: null, mon: null, eth: 0.98, lhv: 11360 * BTULB },
    { id: 'vp-110', name: 'VP 110 (leaded, non-oxygenated)', group: GR, rho: 0.712, afr: 14.9, o2: 0, ron: 113, mon: 108, eth: 0, lhv: null },
    { id: 'vp-113reg', name: 'VP 113 REG (leaded, oxygenated)', group: GR, rho: 0.7209, afr: 14.07, o2: 4.66, ron: 117, mon: 109, eth: null, lhv: null },
    { id: 'vp-import', name: 'VP Import REG (leaded, oxygenated)', group: GR, rho: 0.744, afr: 14.11, o2: 3.62, ron: 120, mon: 118, eth: null, lhv: null, rb: true },
    { id: 'vp-u44', name: 'VP U4.4 REG (leaded, oxygenated)', group: GR, rho: 0.7626, afr: 13.12, o2: 7.5, ron: 114, mon: 98, eth: null, lhv: null },
    { id: 'vp-mrx02', name: 'VP MRX02 REG (leaded, oxygenated)', group: GR, rho: 0.735, afr: 13.3, o2: 6.99, ron: 108, mon: 95, eth: null, lhv: null },
    { id: 'vp-ms103', name: 'VP MS103 (unleaded, oxygenated)', group: GR, rho: 0.7422, afr: 14.19, o2: 2.59, ron: 107.5, mon: 98.5, eth: null, lhv: null },
    { id: 'vp-ms109reg', name: 'VP MS109 REG (unleaded, oxygenated)', group: GR, rho: 0.72, afr: 13.36, o2: 9.32, ron: 111, mon: 100, eth: null, lhv: null },
    { id: 'vp-ms100', name: 'VP MS100 (unleaded, oxygenated, IMSA)', group: GR, rho: 0.765, afr: 13.82, o2: 3.61, ron: 106, mon: 94.5, eth: null, lhv: null },
    { id: 'vp-hp100', name: 'VP HP100 (unleaded, oxygenated)', group: GR, rho: 0.7165, afr: 14.25, o2: 3.77, ron: 104, mon: 96, eth: null, lhv: null },
    { id: 'vp-hp101', name: 'VP HP101 (unleaded, oxygenated)', group: GR, rho: 0.7165, afr: 14.25, o2: 3.77, ron: 106, mon: 96.6, eth: null, lhv: null },
    { id: 'vp-pureg', name: 'VP Performance Unleaded REG', group: GR, rho: 0.7865, afr: 13.74, o2: 2.56, ron: 107, mon: 93.2, eth: null, lhv: null },
    { id: 'sun-maximal', name: 'Sunoco Maximal (leaded)', group: GR, rho: 0.713, afr: 15, o2: 0, ron: 118, mon: 114, eth: 0, lhv: 18900 * BTULB },
    { id: 'sun-ss100', name: 'Sunoco SS 100 (unleaded, E9.5)', group: GR, rho: 0.715, afr: 14.2, o2: 3.5, ron: 104, mon: 96, eth: 0.095, lhv: null },
    { id: 'sun-supreme', name: 'Sunoco Supreme (leaded)', group: GR, rho: 0.715, afr: 15, o2: 0, ron: 115, mon: 109, eth: 0, lhv: 18800 * BTULB },
    { id: 'sun-optima', name: 'Sunoco Optima (unleaded, ethanol-free)', group: GR, rho: 0.72, afr: 14.9, o2: 0, ron: 98, mon: 92, eth: 0, lhv: 18600 * BTULB },
    { id: 'sun-260gtx', name: 'Sunoco 260 GTX (unleaded, ethanol-free)', group: GR, rho: 0.762, afr: 14.6, o2: 0, ron: 103, mon: 93, eth: 0, lhv: 18240 * BTULB },
    { id: 'avgas-100ll', name: '100LL avgas (ASTM D910)', group: GR, rho: 0.72, afr: null, o2: 0, ron: null, mon: 99.6, eth: 0, lhv: 43.5 },
    { id: 'tol', name: 'Toluene (additive, neat)', group: 'Additives', rho: 0.867, afr: 'calc:7:8:0', o2: 0, ron: 120, mon: 109, eth: 0, lhv: 40.6, hov: 0.412 },
    { id: 'xyl', name: 'Xylene (mixed, additive, neat)', group: 'Additives', rho: 0.864, afr: 'calc:8:10:0', o2: 0, ron: null, mon: null, eth: 0, lhv: null, hov: null }
  ];

  var PICK_GROUPS = ['Pump', 'Ethanol race', 'Methanol', 'Nitro', 'Gasoline race', 'Additives', 'Custom'];

  // [ounces per US gallon, octane points on a 93 AKI base]
  var BOOSTANE = [
    [0, 0], [0.03, 1], [0.13, 2], [0.17, 3], [0.26, 4], [0.32, 5], [0.43, 6], [0.92, 7],
    [1.28, 8], [1.83, 9], [2.72, 10], [6.55, 11], [8.53, 12], [9.14, 13], [9.85, 14], [10.67, 15],
    [11.64, 16], [12.46, 17], [14.22, 18], [16, 19], [18.29, 20], [21.33, 21], [25.6, 22], [32, 23]
  ];

  // Stoich air per kg of fuel from a formula CcHhOo (air is 23.14 % oxygen
  // by mass), rounded to 2 decimals.
  function calcAfr(c, h, o) {
    var mw = 12.011 * c + 1.008 * h + 15.999 * o;
    var o2PerKg = ((c + h / 4 - o / 2) * 31.998) / mw;
    return Math.round((o2PerKg / 0.2314) * 100) / 100;
  }

  FUELS.forEach(function (fuel) {
    if (typeof fuel.afr !== 'string' || fuel.afr.indexOf('calc:') !== 0) return;
    var atoms = fuel.afr.slice(5).split(':').map(Number);
    fuel.afr = calcAfr(atoms[0], atoms[1], atoms[2]);
    fuel.afrCalc = true;
  });

  global.CORVANTIS_FUELMIX_DATA = {
    K: K,
    C: C,
    SENS: SENS,
    FUELS: FUELS,
    PICK_GROUPS: PICK_GROUPS,
    BOOSTANE: BOOSTANE,
    boostaneBase: 93,
    defaults: { pumpAki: 93, pumpEth: 0.10, e85Eth: 0.67, e98Eth: 0.98 },
    astm: { e85Min: 0.51, e85Max: 0.83 }
  };
})(this);
