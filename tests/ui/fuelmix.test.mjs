// The fuel-blend data (ui/vendor/fuelmix-data.js) and calculator
// (ui/vendor/fuelmix.js), loaded the way the page loads them: both scripts
// in one bare script context, data first.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = (name) => readFileSync(new URL(`../../ui/vendor/${name}`, import.meta.url), 'utf8');
const DATA_JS = source('fuelmix-data.js');
const CALC_JS = source('fuelmix.js');

function load() {
  const context = vm.createContext({});
  vm.runInContext(DATA_JS, context, { filename: 'fuelmix-data.js' });
  vm.runInContext(CALC_JS, context, { filename: 'fuelmix.js' });
  return { D: context.CORVANTIS_FUELMIX_DATA, FM: context.CorvantisFuelMix };
}

const { D, FM } = load();

function near(actual, expected, tolerance, what) {
  assert.ok(
    Math.abs(actual - expected) <= tolerance,
    `${what}: ${actual} is not within ${tolerance} of ${expected}`,
  );
}

function alone(fuel, opts) {
  return FM.blend([{ fuel, vol: 1 }], opts);
}

function hasFlag(flags, part) {
  return flags.some((text) => text.includes(part));
}

describe('fuel data', () => {
  test('formula fuels get their stoich AFR at load and no fuel keeps a formula text', () => {
    for (const [id, afr] of [
      ['tol', 13.51],
      ['xyl', 13.68],
    ]) {
      const row = D.FUELS.find((f) => f.id === id);
      assert.equal(row.afr, afr, id);
      assert.equal(row.afrCalc, true, id);
    }
    for (const row of D.FUELS) assert.notEqual(typeof row.afr, 'string', row.id);
    assert.equal(D.FUELS.length, 41);
  });

  test('an unpublished ethanol share stays null, apart from a published 0', () => {
    const eth = (id) => D.FUELS.find((f) => f.id === id).eth;
    for (const id of ['vp-q16', 'vp-c85', 'vp-ms109', 'vp-x98']) assert.equal(eth(id), null, id);
    for (const id of ['vp-c9', 'vp-m1', 'sun-optima', 'tol']) assert.equal(eth(id), 0, id);
    assert.equal(FM.makeRace('vp-q16').eth, null);
    assert.equal(FM.makeRace('vp-c9').eth, 0);
    // Only the unpublished share gets the minimum flag in a blend.
    assert.ok(hasFlag(alone(FM.makeRace('vp-q16')).flags, 'ethanol content of VP Q16'));
    assert.ok(!hasFlag(alone(FM.makeRace('vp-c9')).flags, 'ethanol content of'));
  });

  test('derived component figures', () => {
    near(D.C.hc.rho, 0.7447, 1e-4, 'hydrocarbon density');
    near(D.C.eth.rho, 0.7893, 1e-4, 'ethanol density');
    near(D.C.meoh.rho, 0.7941, 1e-4, 'methanol density');
    assert.equal(D.BOOSTANE.length, 24);
    assert.deepEqual([...D.BOOSTANE.at(-1)], [32, 23]);
  });
});

describe('octane booster', () => {
  const cases = [
    { oz: 0, points: 0 },
    { oz: 0.03, points: 1 },
    { oz: 0.2, points: 3 + (0.2 - 0.17) / (0.26 - 0.17) },
    { oz: 32, points: 23 },
    { oz: 40, points: 23 },
    { oz: -2, points: 0 },
    { oz: 'junk', points: 0 },
  ];
  for (const { oz, points } of cases) {
    test(`${oz} oz/gal adds ${points.toFixed(2)} points`, () => {
      near(FM.boostaneDelta(oz), points, 1e-9, 'points');
    });
  }

  test('the dose is read back from the points, capped at the last dose', () => {
    near(FM.boostaneOz(1), 0.03, 1e-12, 'dose for 1 point');
    near(FM.boostaneOz(FM.boostaneDelta(0.2)), 0.2, 1e-9, 'round trip');
    assert.equal(FM.boostaneOz(99), 32);
  });

  test('a dose on a 93 pump blend lifts RON and MON by the chart points', () => {
    const plain = alone(FM.makePump(93, 0.1));
    const dosed = alone(FM.makePump(93, 0.1), { boostaneOzPerGal: 0.2 });
    near(dosed.ron - plain.ron, 3 + 1 / 3, 1e-9, 'RON points');
    near(dosed.mon - plain.mon, 3 + 1 / 3, 1e-9, 'MON points');
    assert.deepEqual(JSON.parse(JSON.stringify(dosed.add)), { oz: 0.2, points: dosed.add.points });
    assert.equal(dosed.flags.length, 0);
    const heavy = alone(FM.makePump(93, 0.1), { boostaneOzPerGal: 6 });
    assert.ok(hasFlag(heavy.flags, 'additive dose above 5 oz/gal'));
    const lowBase = alone(FM.makePump(87, 0.1), { boostaneOzPerGal: 1 });
    assert.ok(hasFlag(lowBase.flags, 'the base here is 87.0 AKI'));
    const nitro = alone(FM.makeNitro(0.5), { boostaneOzPerGal: 1 });
    assert.ok(hasFlag(nitro.flags, 'the octane booster is ignored'));
    assert.equal(nitro.add, null);
  });
});

describe('built fuels', () => {
  test('93 pump gas with E10 blended alone at 20 C gives RON 98, MON 88, AKI 93', () => {
    const pump = FM.makePump(93, 0.1);
    assert.equal(pump.name, 'Pump gas 93 AKI (E10)');
    assert.equal(pump.akiLabel, 93);
    const b = alone(pump, { tempC: 20 });
    near(b.ron, 98, 1e-9, 'RON');
    near(b.mon, 88, 1e-9, 'MON');
    near(b.aki, 93, 1e-9, 'AKI');
    near(b.ethVolPct, 10, 1e-9, 'ethanol');
  });

  test('names and clamps', () => {
    const cases = [
      [FM.makePump(93, 0.3), 'Pump gas 93 AKI (E15)', 0.15],
      [FM.makePump(91.5, 0.1), 'Pump gas 91.5 AKI (E10)', 0.1],
      [FM.makePump(97.5, 0), 'Pump gas 97.5 AKI (E0)', 0],
      [FM.makePump('x', 'y'), 'Pump gas 93 AKI (E10)', 0.1],
      [FM.makeE85(0.2), 'Pump E85 (50% ethanol)', 0.5],
      [FM.makeE85(), 'Pump E85 (67% ethanol)', 0.67],
      [FM.makeEthanol(1), 'Ethanol (neat, E100)', 1],
      [FM.makeEthanol(0.985), 'Ethanol 98.5% (balance gasoline denaturant)', 0.985],
    ];
    for (const [fuel, name, eth] of cases) {
      assert.equal(fuel.name, name);
      near(fuel.eth, eth, 1e-12, name);
    }
    const nitros = [
      [1, 'nitroneat', 'Nitromethane (neat)'],
      [0.5, 'nitro5050', 'Nitro 50/50 (model: 50% nitromethane / 50% methanol)'],
      [0.25, 'nitromix', 'Nitro 25% / methanol 75% (model)'],
      [0, 'nitromix', 'Methanol (neat)'],
    ];
    for (const [pct, id, name] of nitros) {
      const fuel = FM.makeNitro(pct);
      assert.equal(fuel.id, id, String(pct));
      assert.equal(fuel.name, name, String(pct));
    }
  });

  test('the 50/50 nitro model flags its safety, octane and volume, and blends without octane', () => {
    const fuel = FM.makeNitro(0.5);
    assert.equal(fuel.flags.length, 4);
    assert.match(fuel.flags[0], /^SAFETY: nitromethane/);
    assert.match(fuel.flags[1], /^No octane is shown/);
    assert.match(fuel.flags[2], /^nitromethane thermal expansion/);
    assert.match(fuel.flags[3], /the model gives 0\.966 at 50\/50\)$/);
    for (const rows of [
      [{ fuel, vol: 1 }],
      [
        { fuel, vol: 0.1 },
        { fuel: FM.makePump(93, 0.1), vol: 3 },
      ],
    ]) {
      const b = FM.blend(rows);
      assert.equal(b.octaneNA, true);
      assert.equal(b.aki, null);
      assert.equal(b.ron, null);
      assert.equal(b.mon, null);
      assert.ok(b.nitroVolPct > 0);
    }
  });
});

describe('published fuels', () => {
  test('a split fuel blended alone returns its published octane', () => {
    for (const id of ['sun-260gt', 'sun-260gtp', 'sun-ss100']) {
      const fuel = FM.makeRace(id);
      assert.ok(!fuel.opaqueOctane, `${id} is split`);
      const b = alone(fuel);
      near(b.ron, fuel.ron, 1e-6, `${id} RON`);
      near(b.mon, fuel.mon, 1e-6, `${id} MON`);
    }
    // Above half ethanol by moles a fuel cannot be split and is kept whole.
    for (const id of ['vp-x85', 'sun-e85r']) assert.equal(FM.makeRace(id).opaqueOctane, true, id);
    const gt = alone(FM.makeRace('sun-260gt'));
    near(gt.ron, 105, 1e-6, '260 GT RON');
    near(gt.mon, 95, 1e-6, '260 GT MON');
  });

  test('VP M1 cannot be split: its octane is kept whole', () => {
    const fuel = FM.makeRace('vp-m1');
    assert.equal(fuel.opaqueOctane, true);
    assert.ok(hasFlag(fuel.flags, 'VP M1 (methanol, 99.95% min): octane taken as published'));
    assert.ok(hasFlag(fuel.flags, 'MON is published as a bound'));
    assert.ok(hasFlag(fuel.flags, 'LHV not published, built from the neat methanol values'));
    const b = alone(fuel);
    near(b.ron, 102, 1e-9, 'RON');
    near(b.mon, 120, 1e-9, 'MON');
    assert.equal(b.ronBound, true);
  });

  test('gaps are estimated and flagged', () => {
    const cases = [
      {
        id: 'avgas-100ll',
        afr: 43.5 / 2.92,
        lhv: 43.5,
        flag: '100LL avgas (ASTM D910): stoich A/F not published, estimated from its LHV / 2.92 MJ per kg air',
      },
      {
        id: 'vp-m3',
        afr: 6.98,
        lhv: 20.87,
        flag: 'VP M3 (methanol + additives): LHV not published, estimated from stoich AFR x 2.99 MJ/kg air',
      },
      {
        id: 'vp-c9',
        afr: 14.73,
        lhv: 14.73 * 2.92,
        flag: 'VP C9 (unleaded, non-oxygenated): LHV not published, estimated from stoich AFR x 2.92',
      },
    ];
    for (const c of cases) {
      const fuel = FM.makeRace(c.id);
      near(fuel.afr, c.afr, 0.005, `${c.id} AFR`);
      near(fuel.lhv, c.lhv, 0.005, `${c.id} LHV`);
      assert.ok(hasFlag(fuel.flags, c.flag), `${c.id}: ${fuel.flags.join(' | ')}`);
    }
    near(FM.makeRace('avgas-100ll').afr, 14.9, 0.005, '100LL AFR');
    const m3 = FM.makeRace('vp-m3');
    assert.equal(m3.afrEst, true);
    assert.equal(m3.lhvEst, true);
    assert.equal(m3.octaneNA, true);
    assert.ok(hasFlag(m3.flags, 'stoich A/F not published, estimated from its oxygen content'));
    assert.ok(hasFlag(m3.flags, 'methanol % not published'));
    assert.ok(hasFlag(FM.makeRace('avgas-100ll').flags, 'RON/MON only partly published'));
    assert.ok(hasFlag(FM.makeRace('xyl').flags, 'RON/MON not published'));
    assert.ok(hasFlag(FM.makeRace('tol').flags, 'stoich A/F computed from the chemical formula'));
    assert.equal(FM.makeRace('no-such-fuel'), null);
  });

  test('VP Nitro 50-50 builds its LHV from nitromethane and methanol and has no octane', () => {
    const fuel = FM.makeRace('vp-nitro5050');
    assert.equal(fuel.octaneNA, true);
    assert.equal(fuel.lhvDerived, true);
    assert.ok(hasFlag(fuel.flags, 'built from the nitromethane and methanol values'));
    const mM = 0.5 * D.C.meoh.rho;
    const mN = 0.5 * D.C.nitro.rho;
    near(fuel.lhv, (mM * 20.094 + mN * 11.3) / (mM + mN), 1e-12, 'LHV');
  });
});

describe('library', () => {
  const lib = FM.library({ pumpAki: 91.5, pumpEth: 0.1 });

  test('holds 47 fuels with the pump fuel named in the shortest number form', () => {
    assert.equal(lib.length, 47);
    assert.equal(lib[0].name, 'Pump gas 91.5 AKI (E10)');
    assert.deepEqual(
      [...lib.slice(0, 6).map((f) => f.id)],
      ['pump', 'e85', 'ethanol', 'methanol', 'nitroneat', 'nitro5050'],
    );
    assert.deepEqual(
      [...lib.slice(6).map((f) => f.id)],
      [...D.FUELS.map((f) => f.id)],
    );
  });

  test('groups first occur in the picker order', () => {
    const order = [];
    for (const fuel of lib) if (!order.includes(fuel.group)) order.push(fuel.group);
    assert.deepEqual(order, ['Pump', 'Ethanol', 'Alcohol', 'Nitro', 'Gasoline race', 'Ethanol race', 'Methanol', 'Additives']);
  });
});

describe('blend', () => {
  test('4 gal pump and 1 gal E85: volumes add and ethanol mixes by volume', () => {
    const gal = D.K.LGAL;
    const b = FM.blend([
      { fuel: FM.makePump(93, 0.1), vol: 4 * gal },
      { fuel: FM.makeE85(0.67), vol: gal },
    ]);
    near(b.volGal, 5, 1e-12, 'gallons');
    near(b.ethVolPct, (4 * 10 + 67) / 5, 1e-9, 'ethanol %');
    assert.equal(b.rows, 2);
    assert.ok(b.aki > 93 && b.afr < 14.7, `${b.aki} ${b.afr}`);
  });

  test('rows without a fuel or a volume are dropped; no volume gives no result', () => {
    assert.equal(FM.blend([]), null);
    assert.equal(FM.blend([{ fuel: FM.makePump(), vol: 0 }, { fuel: null, vol: 3 }]), null);
  });

  test('a cold fuel is denser', () => {
    const pump = FM.makePump(93, 0.1);
    assert.ok(alone(pump, { tempC: 0 }).rho > alone(pump).rho);
    assert.equal(alone(pump, { tempC: 'x' }).rho, alone(pump).rho);
  });

  test('compare and lambda table', () => {
    const pump = alone(FM.makePump(93, 0.1));
    const e85 = alone(FM.makeE85(0.67));
    const c = FM.compare(e85, pump, 0.85, 0.85);
    near(c.flowVol, (pump.afr * pump.rho) / (e85.afr * e85.rho), 1e-12, 'flowVol');
    near(FM.compare(pump, pump, 'x', undefined).flowVol, 1, 1e-12, 'lambdas that are not numbers read as 1');
    near(FM.compare(pump, pump).flowVol, 1, 1e-12, 'same fuel');
    const rows = FM.lambdaTable(14.7);
    assert.deepEqual(
      [...rows.map((r) => r.lambda)],
      [1.0, 0.95, 0.9, 0.85, 0.8, 0.75],
    );
    near(rows[3].afr, 12.495, 1e-9, 'AFR at 0.85');
  });
});

describe('solve', () => {
  const pump = FM.makePump(93, 0.1);
  const e85 = FM.makeE85(0.67);

  test('answers its refusals', () => {
    const cases = [
      [{ capL: 10, v0L: 10, a: pump, key: 'eth', target: 20 }, 'The tank is already full.'],
      [{ capL: 10, v0L: 12, a: pump, key: 'eth', target: 20 }, 'The tank is already full.'],
      [
        { capL: 10, v0L: 0, a: FM.makeNitro(0.5), b: pump, key: 'aki', target: 95 },
        'This target is not available: a fuel in the mix has no octane number (nitromethane, or not published).',
      ],
      [
        { capL: 10, v0L: 0, a: e85, b: pump, key: 'eth', target: 80 },
        'Not reachable with these fuels. The reachable range is 10.0 to 67.0.',
      ],
    ];
    for (const [spec, text] of cases) assert.equal(FM.solve(spec).msg, text);
  });

  test('finds the split that reaches a target', () => {
    const r = FM.solve({ capL: 20, v0L: 0, a: e85, b: pump, key: 'eth', target: 30 });
    assert.equal(r.ok, true);
    near(r.achieved, 30, 1e-6, 'ethanol reached');
    near(r.vaL + r.vbL, 20, 1e-9, 'tank filled');
    near(r.vaL, (20 * 20) / 57, 1e-6, 'E85 litres');
  });
});
