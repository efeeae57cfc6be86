// The fuel-blend calculator: pure functions over CORVANTIS_FUELMIX_DATA,
// published as the global CorvantisFuelMix. No page access.
//
// Model: volumes add; mass = volume x density at the fuel temperature;
// stoich AFR, LHV, oxygen and heat of vaporisation mix by mass. Octane pools
// the hydrocarbon parts by volume and brings ethanol and methanol in by mole
// fraction, with an ethanol interaction term on RON. A published fuel with a
// known alcohol content is split back into its hydrocarbon part first, so a
// fuel blended alone returns its own published octane.
//
// Bad input never throws: it falls back to defaults, unknown ids give null,
// and every estimate or gap becomes a flag text that travels with the fuel.
(function (global) {
  'use strict';

  var D = global.CORVANTIS_FUELMIX_DATA;
  var C = D.C;
  var K = D.K;
  var HC = C.hc;
  var ETH = C.eth;
  var MEOH = C.meoh;
  var NITRO = C.nitro;

  var NITRO_FLAGS = [
    'SAFETY: nitromethane is shock- and heat-sensitive (explosive decomposition from about 315 C, can detonate under confinement or contamination). The engine must be built and set up for nitro (fuel system, compression, ignition, burst panels). Not for a stock street engine.',
    'No octane is shown: nitromethane cannot be rated on the ASTM RON/MON engines, so an octane number for a nitro blend would be made up. Judge knock by energy, AFR and the engine builder\'s advice.',
    'nitromethane thermal expansion is not in the sources: gasoline\'s coefficient is used for it'
  ];

  function clamp(x, a, b) {
    return Math.max(a, Math.min(b, x));
  }

  // x as a number (null and '' give 0); d when that is not finite.
  function num(x, d) {
    var n = x === null || x === '' ? 0 : Number(x);
    return isFinite(n) ? n : d;
  }

  function isMissing(x) {
    return x === null || x === undefined;
  }

  function orZero(x) {
    return isMissing(x) ? 0 : x;
  }

  /* ---------- octane ---------- */

  function sensFor(aki) {
    var s87 = D.SENS.aki87;
    var s93 = D.SENS.aki93;
    return s87 + clamp((aki - 87) / 6, 0, 1) * (s93 - s87);
  }

  function forwardOctane(xe, xm, hcR, hcM) {
    var xh = 1 - xe - xm;
    var z = 15.0 - 1.76 * clamp(hcR - hcM, 3, 16) + 11.3 * xe;
    return {
      ron: xh * hcR + xe * ETH.ron + xm * MEOH.ron + z * xe * (1 - xe),
      mon: xh * hcM + xe * ETH.mon + xm * MEOH.mon
    };
  }

  // The hydrocarbon octane that gives a fuel's published octane at these
  // alcohol mole fractions, or null when it cannot be split.
  function invertOctane(ronF, monF, xe, xm) {
    var xh = 1 - xe - xm;
    if (xh < 0.03 || xe > 0.5) return null;
    var hcM = (monF - ETH.mon * xe - MEOH.mon * xm) / xh;
    function f(g) {
      return forwardOctane(xe, xm, g, hcM).ron - ronF;
    }
    var lo = 20;
    var hi = 160;
    if (f(lo) > 0 || f(hi) < 0) return null;
    for (var i = 0; i < 100; i += 1) {
      var mid = (lo + hi) / 2;
      if (f(mid) > 0) hi = mid;
      else lo = mid;
    }
    return { ron: (lo + hi) / 2, mon: hcM };
  }

  function molesFrom(volL, eth, meoh, hcRho) {
    var hcVol = volL * Math.max(0, 1 - eth - meoh);
    return {
      eth: (volL * eth * ETH.rho * 1000) / ETH.mw,
      meoh: (volL * meoh * MEOH.rho * 1000) / MEOH.mw,
      hc: (hcVol * hcRho * 1000) / HC.mw
    };
  }

  function moleFractions(n) {
    var sum = n.eth + n.meoh + n.hc;
    if (!(sum > 0)) return { xe: 0, xm: 0, xh: 1 };
    return { xe: n.eth / sum, xm: n.meoh / sum, xh: n.hc / sum };
  }

  function bobOfPump(aki, eth) {
    var s = sensFor(aki);
    var ron = aki + s / 2;
    var mon = aki - s / 2;
    var x = moleFractions(molesFrom(1, eth, 0, HC.rho));
    return invertOctane(ron, mon, x.xe, x.xm) || { ron: ron, mon: mon };
  }

  var regularBase = null;

  function regular() {
    if (regularBase === null) regularBase = bobOfPump(87, 0.1);
    return regularBase;
  }

  /* ---------- built fuels ---------- */

  function fromComposition(e, m, nt, hcR, hcM) {
    var h = Math.max(0, 1 - e - m - nt);
    var parts = [
      { c: HC, v: h, beta: HC.beta },
      { c: ETH, v: e, beta: ETH.beta },
      { c: MEOH, v: m, beta: MEOH.beta },
      { c: NITRO, v: nt, beta: HC.beta }
    ];
    var rho = 0;
    var beta = 0;
    parts.forEach(function (p) {
      rho += p.v * p.c.rho;
      beta += p.v * p.beta;
    });
    var afr = 0;
    var lhv = 0;
    var hov = 0;
    var o2 = 0;
    parts.forEach(function (p) {
      var w = (p.v * p.c.rho) / rho;
      afr += w * p.c.afr;
      lhv += w * p.c.lhv;
      hov += w * p.c.hov;
      o2 += w * p.c.o2;
    });
    var fuel = {
      rho: rho,
      afr: afr,
      o2: 100 * o2,
      lhv: lhv,
      lhvEst: false,
      hov: hov,
      ron: null,
      mon: null,
      eth: e,
      meoh: m,
      nitro: nt,
      hcR: hcR,
      hcM: hcM,
      hcRho: HC.rho,
      beta: beta,
      composed: true,
      flags: []
    };
    if (nt > 0) {
      fuel.octaneNA = true;
      fuel.flags = NITRO_FLAGS.slice();
    } else {
      var x = moleFractions(molesFrom(1, e, m, HC.rho));
      var oct = forwardOctane(x.xe, x.xm, hcR, hcM);
      fuel.ron = oct.ron;
      fuel.mon = oct.mon;
    }
    return fuel;
  }

  function named(fuel, id, name, group) {
    fuel.id = id;
    fuel.name = name;
    fuel.group = group;
    return fuel;
  }

  function makePump(aki, eth) {
    var a = num(aki, 93);
    var e = clamp(num(eth, 0.1), 0, 0.15);
    var base = bobOfPump(a, e);
    var fuel = named(
      fromComposition(e, 0, 0, base.ron, base.mon),
      'pump',
      'Pump gas ' + String(a) + ' AKI (E' + Math.round(e * 100) + ')',
      'Pump'
    );
    fuel.akiLabel = a;
    return fuel;
  }

  function makeE85(eth) {
    var e = clamp(num(eth, 0.67), 0.5, 0.9);
    var base = regular();
    var fuel = named(
      fromComposition(e, 0, 0, base.ron, base.mon),
      'e85',
      'Pump E85 (' + Math.round(e * 100) + '% ethanol)',
      'Ethanol'
    );
    fuel.flags.push('E85 hydrocarbon part assumed to be regular-grade gasoline blendstock (not published per station)');
    return fuel;
  }

  function makeEthanol(eth) {
    var e = clamp(num(eth, 0.98), 0.5, 1);
    var base = regular();
    var name =
      e >= 0.9999
        ? 'Ethanol (neat, E100)'
        : 'Ethanol ' + String(Math.round(e * 1000) / 10) + '% (balance gasoline denaturant)';
    return named(fromComposition(e, 0, 0, base.ron, base.mon), 'ethanol', name, 'Ethanol');
  }

  function makeMethanol() {
    var base = regular();
    var fuel = named(fromComposition(0, 1, 0, base.ron, base.mon), 'methanol', 'Methanol (neat)', 'Alcohol');
    fuel.flags.push('methanol octane: RON 109 / MON about 89, low confidence');
    return fuel;
  }

  function makeNitro(pct) {
    var p = clamp(num(pct, 0.5), 0, 1);
    var fuel = fromComposition(0, 1 - p, p, 0, 0);
    var id = p >= 0.9999 ? 'nitroneat' : p === 0.5 ? 'nitro5050' : 'nitromix';
    var name;
    if (p >= 0.9999) name = 'Nitromethane (neat)';
    else if (p <= 0.0001) name = 'Methanol (neat)';
    else if (p === 0.5) name = 'Nitro 50/50 (model: 50% nitromethane / 50% methanol)';
    else {
      var n = Math.round(p * 1000) / 10;
      name = 'Nitro ' + String(n) + '% / methanol ' + String(Math.round((100 - n) * 10) / 10) + '% (model)';
    }
    if (p > 0.0001 && p < 0.9999) {
      fuel.flags.push(
        "volumes are assumed to add; real nitromethane + methanol shrinks slightly (VP's published Nitro 50-50 is SG 0.975, the model gives " +
          fuel.rho.toFixed(3) +
          ' at 50/50)'
      );
    }
    return named(fuel, id, name, 'Nitro');
  }

  /* ---------- published fuels ---------- */

  // Splits the octane, fills in a missing AFR, LHV and heat of vaporisation,
  // and flags every estimate.
  function finishPublished(f) {
    var e = orZero(f.eth);
    var m = orZero(f.meoh);
    var nt = orZero(f.nitro);
    var who = f.name;

    if (isMissing(f.ron) || isMissing(f.mon) || nt > 0) {
      f.octaneNA = true;
      f.hcR = null;
      f.hcM = null;
      f.hcRho = f.rho;
      if (nt > 0) {
        NITRO_FLAGS.forEach(function (text) {
          f.flags.push(text);
        });
      } else {
        var how = isMissing(f.ron) && isMissing(f.mon) ? 'not published' : 'only partly published';
        f.flags.push(who + ': RON/MON ' + how + ', so no octane is shown for a mix containing it');
      }
    } else if (!isMissing(f.eth) && (e > 0 || m > 0)) {
      var hcRho = (f.rho - e * ETH.rho - m * MEOH.rho) / Math.max(1e-9, 1 - e - m);
      f.hcRho = hcRho > 0.5 && hcRho < 1 ? hcRho : HC.rho;
      var x = moleFractions(molesFrom(1, e, m, hcRho));
      var inv = invertOctane(f.ron, f.mon, x.xe, x.xm);
      if (inv && inv.ron > 60 && inv.ron < 125 && inv.mon > 60 && inv.mon < 125) {
        f.hcR = inv.ron;
        f.hcM = inv.mon;
      } else {
        f.hcR = f.ron;
        f.hcM = f.mon;
        f.hcRho = f.rho;
        f.opaqueOctane = true;
        f.flags.push(
          who +
            ': octane taken as published (not split into ethanol + hydrocarbon); mixes with other fuels blend by volume for this fuel'
        );
      }
    } else {
      f.hcR = f.ron;
      f.hcM = f.mon;
      f.hcRho = f.rho;
    }

    var airK = f.o2 === 0 || isMissing(f.o2) ? K.AIR_MJ_PER_KG_HC : K.AIR_MJ_PER_KG;

    if (isMissing(f.afr)) {
      if (!isMissing(f.lhv)) {
        f.afr = f.lhv / airK;
        f.flags.push(
          who + ': stoich A/F not published, estimated from its LHV / ' + airK.toFixed(2) + ' MJ per kg air (about +/-4%)'
        );
      } else {
        var wm = clamp(orZero(f.o2) / (100 * MEOH.o2), 0, 1);
        f.afr = wm * MEOH.afr + (1 - wm) * HC.afr;
        f.flags.push(
          who +
            ': stoich A/F not published, estimated from its oxygen content as methanol + gasoline (about +/-5%; the same method gives VP M5 6.75 vs its published 6.48)'
        );
      }
      f.afrEst = true;
    }

    if (isMissing(f.lhv) && f.lhvFromParts && (m > 0 || nt > 0)) {
      var mM = m * MEOH.rho;
      var mN = nt * NITRO.rho;
      var mH = Math.max(0, 1 - m - nt) * HC.rho;
      var mass = mM + mN + mH;
      f.lhv = (mM * MEOH.lhv + mN * NITRO.lhv + mH * HC.lhv) / mass;
      f.hov = (mM * MEOH.hov + mN * NITRO.hov + mH * HC.hov) / mass;
      f.lhvDerived = true;
      f.flags.push(
        who +
          ': LHV not published, built from the ' +
          (nt > 0 ? 'nitromethane and methanol' : 'neat methanol') +
          ' values at the published composition'
      );
    }

    if (isMissing(f.lhv)) {
      f.lhv = f.afr * airK;
      f.lhvEst = true;
      f.flags.push(
        who + ': LHV not published, estimated from stoich AFR x ' + airK.toFixed(2) + ' MJ/kg air (about +/-4%)'
      );
    }

    if (isMissing(f.hov) && !isMissing(f.eth) && !f.lhvDerived) {
      var hcMass = Math.max(0, 1 - e - m) * f.hcRho;
      f.hov = (hcMass * HC.hov + e * ETH.rho * ETH.hov + m * MEOH.rho * MEOH.hov) / f.rho;
      f.hovGeneric = true;
    }
    return f;
  }

  function rowById(id) {
    for (var i = 0; i < D.FUELS.length; i += 1) {
      if (D.FUELS[i].id === id) return D.FUELS[i];
    }
    return null;
  }

  function makeRace(id) {
    var row = rowById(id);
    if (row === null) return null;
    var f = {
      id: row.id,
      name: row.name,
      group: row.group,
      rho: row.rho,
      afr: row.afr,
      o2: row.o2,
      lhv: row.lhv,
      hov: isMissing(row.hov) ? null : row.hov,
      ron: row.ron,
      mon: row.mon,
      rb: !!row.rb,
      mb: !!row.mb,
      eth: isMissing(row.eth) ? null : row.eth,
      meoh: orZero(row.meoh),
      nitro: orZero(row.nitro),
      lhvFromParts: !!row.lhvFromParts,
      beta: HC.beta,
      lhvEst: false,
      flags: []
    };
    if (row.afrCalc) f.afrCalc = true;
    if (f.rb) f.flags.push(f.name + ': RON is published as a bound (>120), used as 120');
    if (f.mb) f.flags.push(f.name + ': MON is published as a bound (>120), used as 120');
    if (f.eth === null && f.group !== 'Methanol') {
      f.flags.push(f.name + ': ethanol % not published, molar ethanol model not applied to it');
    }
    if (isMissing(row.meoh) && f.group === 'Methanol') {
      f.flags.push(f.name + ': methanol % not published (not pure methanol)');
    }
    if (f.afrCalc) {
      f.flags.push(f.name + ': stoich A/F computed from the chemical formula (maker publishes none)');
    }
    return finishPublished(f);
  }

  function optionalNum(x) {
    return isMissing(x) || x === '' ? null : num(x, null);
  }

  function makeCustom(o) {
    var opts = o || {};
    var f = {
      id: 'custom',
      name: opts.name || 'Custom fuel',
      group: 'Custom',
      rho: num(opts.rho, 0.74),
      afr: num(opts.afr, 14.7),
      o2: num(opts.o2, 0),
      lhv: optionalNum(opts.lhv),
      hov: optionalNum(opts.hov),
      ron: num(opts.ron, 98),
      mon: num(opts.mon, 88),
      eth: isMissing(opts.eth) || opts.eth === '' ? null : clamp(num(opts.eth, 0), 0, 1),
      meoh: clamp(num(opts.meoh, 0), 0, 1),
      nitro: 0,
      beta: HC.beta,
      lhvEst: false,
      flags: []
    };
    return finishPublished(f);
  }

  function library(opts) {
    var o = opts || {};
    var list = [
      makePump(o.pumpAki, o.pumpEth),
      makeE85(o.e85Eth),
      makeEthanol(o.e98Eth),
      makeMethanol(),
      makeNitro(1),
      makeNitro(0.5)
    ];
    D.FUELS.forEach(function (row) {
      list.push(makeRace(row.id));
    });
    return list;
  }

  /* ---------- blending ---------- */

  function rhoAt(f, t) {
    var beta = f.beta || HC.beta;
    return f.rho / (1 + beta * (t - 20));
  }

  function boostaneDelta(oz) {
    var chart = D.BOOSTANE;
    var x = Math.max(0, num(oz, 0));
    var last = chart[chart.length - 1];
    if (x >= last[0]) return last[1];
    for (var i = 0; i < chart.length; i += 1) {
      if (chart[i][0] >= x) {
        if (i === 0) return chart[0][1];
        var a = chart[i - 1];
        var b = chart[i];
        return a[1] + ((x - a[0]) / (b[0] - a[0])) * (b[1] - a[1]);
      }
    }
    return last[1];
  }

  function boostaneOz(points) {
    var chart = D.BOOSTANE;
    var p = Math.max(0, num(points, 0));
    var last = chart[chart.length - 1];
    if (p >= last[1]) return last[0];
    for (var i = 0; i < chart.length; i += 1) {
      if (chart[i][1] >= p) {
        if (i === 0) return chart[0][0];
        var a = chart[i - 1];
        var b = chart[i];
        return Math.min(last[0], a[0] + ((p - a[1]) / (b[1] - a[1])) * (b[0] - a[0]));
      }
    }
    return last[0];
  }

  function lambdaTable(afr, lams) {
    var list = lams || [1.0, 0.95, 0.9, 0.85, 0.8, 0.75];
    return list.map(function (lambda) {
      return { lambda: lambda, afr: afr * lambda, wideband147: 14.7 * lambda };
    });
  }

  function addOnce(list, seen, text) {
    if (seen[text]) return;
    seen[text] = true;
    list.push(text);
  }

  function blend(rows, opts) {
    var o = opts || {};
    var tempC = num(o.tempC, 20);
    var dose = num(o.boostaneOzPerGal, 0);
    var used = (rows || []).filter(function (r) {
      return r && r.fuel && r.vol > 0;
    });

    var V = 0;
    var M = 0;
    var lhvSum = 0;
    var afrSum = 0;
    var o2Sum = 0;
    var hovSum = 0;
    var hovKnown = true;
    var lhvEst = false;
    var ethVol = 0;
    var meohVol = 0;
    var nitroVol = 0;
    var ethEquiv = 0;
    var meohEquiv = 0;
    var betaSum = 0;
    var ethMass = 0;
    var nitroMass = 0;
    var octaneOk = true;
    var hcVolPool = 0;
    var moles = { eth: 0, meoh: 0, hc: 0 };
    var ronW = 0;
    var monW = 0;
    var ronBound = false;
    var flags = [];
    var seen = {};
    var unknownEth = {};

    used.forEach(function (r) {
      var f = r.fuel;
      var vol = r.vol;
      var e = orZero(f.eth);
      var m = orZero(f.meoh);
      var nt = orZero(f.nitro);
      var mass = vol * rhoAt(f, tempC);
      V += vol;
      M += mass;
      lhvSum += mass * orZero(f.lhv);
      afrSum += mass * orZero(f.afr);
      o2Sum += mass * orZero(f.o2);
      if (isMissing(f.hov)) hovKnown = false;
      else hovSum += mass * f.hov;
      if (f.lhvEst) lhvEst = true;
      if (f.rb || f.mb) ronBound = true;

      ethVol += vol * e;
      meohVol += vol * m;
      nitroVol += vol * nt;
      betaSum += vol * (f.beta || HC.beta);
      ethMass += vol * e * rhoAt(ETH, tempC);
      nitroMass += (mass * nt * NITRO.rho) / (f.rho || 1);
      var eq = e;
      if (f.eth === null && f.group === 'Ethanol race' && f.o2 > 20) eq = clamp(f.o2 / 34.73, 0, 1);
      ethEquiv += vol * eq;
      var mq = m;
      if (m === 0 && f.group === 'Methanol' && f.o2 > 35) mq = clamp(f.o2 / 49.93, 0, 1);
      meohEquiv += vol * mq;

      if (f.octaneNA || nt > 0) {
        octaneOk = false;
      } else {
        var pe = f.opaqueOctane ? 0 : e;
        var pm = f.opaqueOctane ? 0 : m;
        var h = f.opaqueOctane ? 1 : Math.max(0, 1 - e - m - nt);
        var n = molesFrom(vol, pe, pm, f.hcRho);
        hcVolPool += vol * h;
        moles.eth += n.eth;
        moles.meoh += n.meoh;
        moles.hc += n.hc;
        ronW += vol * h * f.hcR;
        monW += vol * h * f.hcM;
      }

      (f.flags || []).forEach(function (text) {
        addOnce(flags, seen, text);
      });
      if (f.eth === null && f.group !== 'Methanol' && f.o2 > 0 && !unknownEth[f.name]) {
        unknownEth[f.name] = true;
        addOnce(flags, seen, 'ethanol content of ' + f.name + ' is unknown, so ethanol % shown is a minimum');
      }
    });

    if (!(V > 0)) return null;

    var x = moleFractions(moles);
    var hcR = hcVolPool > 0 ? ronW / hcVolPool : 0;
    var hcM = hcVolPool > 0 ? monW / hcVolPool : 0;
    var ron = null;
    var mon = null;
    if (octaneOk) {
      var oct = forwardOctane(x.xe, x.xm, hcR, hcM);
      ron = oct.ron;
      mon = oct.mon;
    }

    var add = null;
    if (dose > 0 && !octaneOk) {
      addOnce(flags, seen, 'the octane booster is ignored: this mix has no octane number to add to');
    } else if (dose > 0) {
      var d = boostaneDelta(dose);
      ron += d;
      mon += d;
      add = { oz: dose, points: d };
      var base = (ron + mon) / 2 - d;
      if (Math.abs(base - D.boostaneBase) > 3) {
        addOnce(
          flags,
          seen,
          "BOOSTane's chart is published for a 93 base; the base here is " + base.toFixed(1) + ' AKI, so the points are indicative'
        );
      }
      if (dose > 5) {
        addOnce(
          flags,
          seen,
          'additive dose above 5 oz/gal is more than 4% of the volume; its own density, energy and AFR are not published, so those results ignore it'
        );
      }
    }

    var lhv = lhvSum / M;
    var afr = afrSum / M;
    var rho = M / V;
    var hov = hovKnown ? hovSum / M : null;
    return {
      volL: V,
      volGal: V / K.LGAL,
      massKg: M,
      rho: rho,
      ethVolPct: (100 * ethVol) / V,
      ethEquivVolPct: (100 * ethEquiv) / V,
      meohVolPct: (100 * meohVol) / V,
      meohEquivVolPct: (100 * meohEquiv) / V,
      hcVolPct: (100 * (V - ethVol - meohVol - nitroVol)) / V,
      ethMassPct: (100 * ethMass) / M,
      nitroVolPct: (100 * nitroVol) / V,
      nitroMassPct: (100 * nitroMass) / M,
      octaneNA: !octaneOk,
      xe: x.xe,
      xm: x.xm,
      ron: ron,
      mon: mon,
      aki: octaneOk ? (ron + mon) / 2 : null,
      sens: octaneOk ? ron - mon : null,
      ronBound: ronBound,
      add: add,
      afr: afr,
      o2Pct: o2Sum / M,
      lhvMJkg: lhv,
      lhvBtuLb: lhv / K.BTULB_MJKG,
      mjL: lhv * rho,
      btuGal: (lhv * rho) / K.BTUGAL_MJL,
      lhvEst: lhvEst,
      hovMJkg: hov,
      mjPerKgAirStoich: lhv / afr,
      hcRON: hcR,
      hcMON: hcM,
      coolKJperKgAir: hov === null ? null : (1000 * hov) / afr,
      beta: betaSum / V,
      flags: flags,
      rows: used.length
    };
  }

  function compare(b, ref, lamB, lamRef) {
    var lb = num(lamB, 1);
    var lr = num(lamRef, 1);
    return {
      flowVol: (lr * ref.afr * ref.rho) / (lb * b.afr * b.rho),
      flowMass: (lr * ref.afr) / (lb * b.afr),
      energyVol: b.mjL / ref.mjL,
      energyMass: b.lhvMJkg / ref.lhvMJkg,
      airPerFuelRatio: b.afr / ref.afr
    };
  }

  var PROP_KEYS = { eth: 'ethVolPct', aki: 'aki', ron: 'ron', mon: 'mon', afr: 'afr', mjl: 'mjL' };

  function prop(b, key) {
    if (!b || !PROP_KEYS.hasOwnProperty(key)) return null;
    var v = b[PROP_KEYS[key]];
    return isMissing(v) ? null : v;
  }

  /* ---------- target solver and blend table ---------- */

  function solve(spec) {
    var s = spec || {};
    var capL = num(s.capL, 0);
    var v0L = num(s.v0L, 0);
    var free = capL - v0L;
    if (!(free > 1e-9)) return { ok: false, msg: 'The tank is already full.' };

    function mixAt(t) {
      var rows = [];
      if (v0L > 0 && s.fuel0) rows.push({ fuel: s.fuel0, vol: v0L });
      var va = t * free;
      var vb = s.b ? (1 - t) * free : 0;
      if (s.a && va > 0) rows.push({ fuel: s.a, vol: va });
      if (s.b && vb > 0) rows.push({ fuel: s.b, vol: vb });
      return blend(rows, s.opts);
    }
    function g(t) {
      return prop(mixAt(t), s.key);
    }

    var values = [];
    for (var k = 0; k <= 400; k += 1) values.push(g(k / 400));
    var known = values.filter(function (v) {
      return v !== null;
    });
    var octaneKey = s.key === 'aki' || s.key === 'ron' || s.key === 'mon';
    if ((octaneKey && known.length < values.length) || known.length === 0) {
      return {
        ok: false,
        msg: 'This target is not available: a fuel in the mix has no octane number (nitromethane, or not published).'
      };
    }
    var lo = Math.min.apply(null, known);
    var hi = Math.max.apply(null, known);
    var target = num(s.target, NaN);
    if (!(target >= lo - 1e-9 && target <= hi + 1e-9)) {
      var dec = s.key === 'afr' ? 2 : 1;
      return {
        ok: false,
        msg: 'Not reachable with these fuels. The reachable range is ' + lo.toFixed(dec) + ' to ' + hi.toFixed(dec) + '.',
        lo: lo,
        hi: hi
      };
    }

    var t = null;
    for (k = 0; k < 400 && t === null; k += 1) {
      var a = values[k];
      var b = values[k + 1];
      if (a === null || b === null) continue;
      if (target < Math.min(a, b) - 1e-9 || target > Math.max(a, b) + 1e-9) continue;
      var left = k / 400;
      var right = (k + 1) / 400;
      var gl = a;
      for (var i = 0; i < 80; i += 1) {
        var mid = (left + right) / 2;
        var gm = g(mid);
        if ((gl - target) * (gm - target) <= 0) {
          right = mid;
        } else {
          left = mid;
          gl = gm;
        }
      }
      t = (left + right) / 2;
    }
    if (t === null) {
      var best = Infinity;
      values.forEach(function (v, j) {
        if (v !== null && Math.abs(v - target) < best) {
          best = Math.abs(v - target);
          t = j / 400;
        }
      });
    }
    var vaL = t * free;
    var vbL = s.b ? (1 - t) * free : 0;
    var result = mixAt(t);
    return {
      ok: true,
      vaL: vaL,
      vbL: vbL,
      result: result,
      achieved: prop(result, s.key),
      lo: lo,
      hi: hi,
      finalL: v0L + vaL + vbL
    };
  }

  function table(a, b, steps, opts) {
    var n = steps > 0 ? steps : 10;
    var out = [];
    for (var i = 0; i <= n; i += 1) {
      var t = i / n;
      var rows = [];
      if (t < 1) rows.push({ fuel: a, vol: 1 - t });
      if (t > 0) rows.push({ fuel: b, vol: t });
      out.push({ pctB: 100 * t, b: blend(rows, opts) });
    }
    return out;
  }

  global.CorvantisFuelMix = {
    C: C,
    K: K,
    D: D,
    sensFor: sensFor,
    forwardOctane: forwardOctane,
    invertOctane: invertOctane,
    bobOfPump: bobOfPump,
    makePump: makePump,
    makeE85: makeE85,
    makeEthanol: makeEthanol,
    makeMethanol: makeMethanol,
    makeNitro: makeNitro,
    makeRace: makeRace,
    makeCustom: makeCustom,
    library: library,
    blend: blend,
    compare: compare,
    solve: solve,
    table: table,
    prop: prop,
    boostaneDelta: boostaneDelta,
    boostaneOz: boostaneOz,
    lambdaTable: lambdaTable,
    moleFractions: moleFractions,
    molesFrom: molesFrom
  };
})(this);
