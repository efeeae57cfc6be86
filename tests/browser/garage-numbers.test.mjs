// The numbers the Garage screen reads, in headless Chromium against the test
// host, the real engine and the loopback accounts server: the gearing box and
// the new-bike box of the Garage card check every number against its Bike
// setup field before anything is sent (the fake records what was), tire
// sizes with a speed rating read, and "Add bike" takes only a whole year.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { GARAGE_PATH as GARAGE, LOGIN_PATH, ME_PATH, tokenPair, trackBike } from './fixtures.mjs';
import { FakeServer } from './fake-server.mjs';
import { openReadyPage } from './page.mjs';


const SERVER_BIKE = trackBike();

const UNCLEAR_COMMA =
  'the comma could part values or mark decimals; write decimals with a point, or put a blank after each comma that parts values';

function serverGarage(bikes = [SERVER_BIKE]) {
  return { schema: 'corvantis-garage-v1', active: bikes[0]?.id ?? null, bikes };
}

// The server's Garage after a write: what it held, with the written bikes
// in place.
const keepWritten = (held) => (request) => {
  const written = request.json.bikes || [request.json];
  const ids = new Set(written.map((b) => b.id));
  return { body: serverGarage([...held.filter((b) => !ids.has(b.id)), ...written]) };
};

// Notes the page's calls of the GL commands and engine operations named in
// `names` from now on, in window.__sent as { name, args }.
async function noteSent(page, names) {
  await page.evaluate((list) => {
    window.__sent = [];
    for (const name of list) {
      const owner = name in window.GL ? window.GL : window;
      const key = name in window.GL ? name : 'call';
      if (owner[key].__noted) continue;
      const real = owner[key];
      const noted = (...args) => {
        if (key !== 'call' || list.includes(args[0])) {
          window.__sent.push({ name: key === 'call' ? args[0] : key, args: JSON.parse(JSON.stringify(args)) });
        }
        return real(...args);
      };
      noted.__noted = true;
      owner[key] = noted;
    }
  }, names);
}

const sentCalls = (page) => page.evaluate(() => window.__sent);

// Fills the inputs named in `values` (id to text).
async function fill(page, values) {
  for (const [id, text] of Object.entries(values)) await page.locator(`#${id}`).fill(text);
}

// Clicks `button` and waits until the note beside `field` has text or a
// call was noted; answers the note's text.
async function refusalOf(page, button, field) {
  await page.locator(`#${button}`).click();
  await page.waitForFunction(
    (id) => (document.getElementById(`${id}Err`)?.textContent ?? '') !== '' || window.__sent.length > 0,
    field,
  );
  return page.evaluate((id) => document.getElementById(`${id}Err`)?.textContent ?? '', field);
}

async function openBox(page, id) {
  if (!(await page.locator(`#${id}`).evaluate((box) => box.open))) await page.locator(`#${id} summary`).click();
}

describe('the gearing box and "Create in my Garage", signed in', () => {
  let fake;
  let session;
  let page;
  let seen = 0;

  // Requests to the Garage since the last `fresh`, which also scripts the
  // server to take any write.
  const fresh = () => {
    fake.reset();
    fake.script('GET', GARAGE, { body: serverGarage() });
    fake.script('PUT', GARAGE, keepWritten([SERVER_BIKE]));
    seen = fake.requests.length;
  };
  const since = () => fake.requests.slice(seen).filter((r) => r.path === GARAGE);

  const GOOD_EDITS = {
    cgPrimary: '1.63',
    cgGears: '2.615, 2.058, 1.700, 1.478, 1.333, 1.214',
    cgFront: '16',
    cgRear: '40',
    cgTire: '200/55-17',
    cgCirc: '',
    cgOct: '93',
  };
  const GOOD_BIKE = {
    cnName: 'Spare SP',
    cnYear: '2022',
    cnPrimary: '1.630',
    cnGears: '2.615, 2.058, 1.700, 1.478, 1.333, 1.214',
    cnFront: '16',
    cnRear: '40',
    cnTire: '200/55-17',
    cnRedline: '15500',
    cnOct: '93',
  };

  before(async () => {
    fake = await FakeServer.start();
    fake.script('POST', LOGIN_PATH, { body: tokenPair('A', 'R') });
    fake.script('GET', ME_PATH, { body: { display_name: 'Dana', id: 7 } });
    session = await openReadyPage({
      host: { accountsBase: fake.base, caFile: fake.caFile },
      prepare: async (host) => {
        const signedIn = await host.invoke('sign_in', { email: 'dana@example.com', password: 'pw' });
        assert.ok('ok' in signedIn, JSON.stringify(signedIn));
      },
    });
    ({ page } = session);
    fresh();
    await page.locator('#cgPull').click();
    await page.waitForFunction(() => document.getElementById('cgSel').options.length === 1);
    await page.locator('#cgPick').click();
    await page.locator('#cgOut table').waitFor();
    await openBox(page, 'cgEditBox');
    await openBox(page, 'cgNewBox');
  });

  after(async () => {
    await session?.close();
    await fake?.close();
  });

  test('a gearing number outside its Bike setup field is refused beside the field and nothing is sent', async () => {
    const cases = [
      // A comma that could mark decimals or part ratios is refused, never split.
      [{ cgGears: '2,615, 2,058, 1,700' }, 'cgGears', `Gear ratios: “2,615”: ${UNCLEAR_COMMA}`],
      [{ cgGears: '2.615 7 1.7' }, 'cgGears', 'Gear ratios: “7” is out of range (0.3 to 6)'],
      [{ cgGears: '1,5' }, 'cgGears', `Gear ratios: “1,5”: ${UNCLEAR_COMMA}`],
      [{ cgGears: '2.6, 1,5' }, 'cgGears', `Gear ratios: “1,5”: ${UNCLEAR_COMMA}`],
      [{ cgGears: '3 2.8 2.6 2.4 2.2 2 1.8 1.6 1.4 1.2 1.1 1 0.9' }, 'cgGears', 'Gear ratios: at most 12 values'],
      // The comma was read as a point: no advice about points.
      [{ cgPrimary: '0,4' }, 'cgPrimary', 'Primary ratio: “0,4” is out of range (0.5 to 5)'],
      [{ cgPrimary: 'one' }, 'cgPrimary', 'Primary ratio: “one” is not a number (0.5 to 5)'],
      [{ cgFront: '7' }, 'cgFront', 'Front sprocket: “7” is out of range (8 to 30)'],
      [{ cgFront: '16,5' }, 'cgFront', 'Front sprocket: “16,5” is not a whole number (8 to 30)'],
      [{ cgRear: '81' }, 'cgRear', 'Rear sprocket: “81” is out of range (20 to 80)'],
      [{ cgTire: '500/55-17' }, 'cgTire', 'Rear tire: “500” is out of range (10 to 400)'],
      [{ cgTire: 'slick' }, 'cgTire', 'Rear tire: “slick”: write the size as width/aspect-rim, like 200/55-17'],
      [{ cgCirc: '1,985.5' }, 'cgCirc',
        'Measured tire circumference mm: “1,985.5”: a number takes no thousands separator (1000 to 2600)'],
      [{ cgOct: '150' }, 'cgOct', 'Fuel octane: “150” is out of range (70 to 130)'],
    ];
    for (const [typed, field, sentence] of cases) {
      fresh();
      await fill(page, { ...GOOD_EDITS, ...typed });
      await noteSent(page, ['garageEdit']);
      const note = await refusalOf(page, 'cgSave', field);
      assert.deepEqual(await sentCalls(page), [], JSON.stringify(typed));
      assert.equal(note, sentence, JSON.stringify(typed));
      assert.equal(await page.locator(`#${field}Err`).isVisible(), true);
      assert.deepEqual(since(), []);
    }
  });

  test('a corrected box saves what the rider sees, decimal commas as points and a ZR tire read, and clears the note', async () => {
    fresh();
    await fill(page, { ...GOOD_EDITS, cgRear: '81' });
    await noteSent(page, ['garageEdit']);
    assert.equal(await refusalOf(page, 'cgSave', 'cgRear'), 'Rear sprocket: “81” is out of range (20 to 80)');

    fresh();
    await fill(page, {
      cgPrimary: '1,65',
      cgGears: '2,615 2,058; 1,700 1,478 1,333 1,214',
      cgFront: '15',
      cgRear: ' 42 ',
      cgTire: '190/55ZR17',
      cgCirc: '1985,5',
      cgOct: '95',
    });
    await page.locator('#cgSave').click();
    await page.locator('#toast:has-text("Saved to your Garage")').waitFor();
    assert.equal(await page.locator('#cgRearErr').textContent(), '');
    const puts = since().filter((r) => r.method === 'PUT');
    assert.equal(puts.length, 1);
    const [bike] = puts[0].json.bikes;
    assert.deepEqual(
      [bike.primary, bike.gears, bike.front, bike.rear, bike.tire, bike.ext.loom.tireCircMm, bike.ext.loom.octane],
      [1.65, [2.615, 2.058, 1.7, 1.478, 1.333, 1.214], 15, 42, [190, 55, 17], 1985.5, 95],
    );
    await page.waitForFunction(() => document.getElementById('cgTire').value === '190/55-17');
  });

  test('a box with every field empty sends every member empty, the tire as the others', async () => {
    fresh();
    await fill(page, { cgPrimary: '', cgGears: '', cgFront: '', cgRear: '', cgTire: '', cgCirc: '', cgOct: '' });
    await noteSent(page, ['garageEdit']);
    await page.locator('#cgSave').click();
    await page.waitForFunction(() => window.__sent.length > 0);
    assert.deepEqual(await sentCalls(page), [
      {
        name: 'garageEdit',
        args: ['srv-a', { primary: null, front: null, rear: null, tire: null, tire_circ_mm: null, octane: null }],
      },
    ]);
    // The answer draws the bike again: every field shows its value, the tire as the others.
    await page.waitForFunction(() => document.getElementById('cgPrimary').value !== '');
    assert.deepEqual(
      await Promise.all(['cgPrimary', 'cgFront', 'cgRear', 'cgTire', 'cgOct'].map((id) => page.locator(`#${id}`).inputValue())),
      ['1.63', '16', '40', '200/55-17', '93'],
    );
    assert.equal(since().filter((r) => r.method === 'PUT').length, 1);
  });

  test('"Create in my Garage" refuses a number outside its Bike setup field beside the field and sends nothing', async () => {
    const cases = [
      [{ cnYear: '2,022' }, 'cnYear', 'Year: “2,022”: a whole number takes no thousands separator; type 2022 (1950 to 2100)'],
      [{ cnYear: '2022.5' }, 'cnYear', 'Year: “2022.5” is not a whole number (1950 to 2100)'],
      [{ cnGears: '2,615, 2,058, 1,700' }, 'cnGears', `Gear ratios: “2,615”: ${UNCLEAR_COMMA}`],
      [{ cnGears: '2,6' }, 'cnGears', `Gear ratios: “2,6”: ${UNCLEAR_COMMA}`],
      [{ cnPrimary: '9' }, 'cnPrimary', 'Primary ratio: “9” is out of range (0.5 to 5)'],
      [{ cnRear: '19' }, 'cnRear', 'Rear sprocket: “19” is out of range (20 to 80)'],
      [{ cnTire: '200-55-17' }, 'cnTire', 'Rear tire: “200-55-17”: write the size as width/aspect-rim, like 200/55-17'],
      [{ cnRedline: '15,500' }, 'cnRedline', 'Redline rpm: “15,500”: a whole number takes no thousands separator; type 15500 (3000 to 25000)'],
      [{ cnOct: '65' }, 'cnOct', 'Fuel octane: “65” is out of range (70 to 130)'],
    ];
    for (const [typed, field, sentence] of cases) {
      fresh();
      await fill(page, { ...GOOD_BIKE, ...typed });
      await noteSent(page, ['garageCreate']);
      const note = await refusalOf(page, 'cnGo', field);
      assert.deepEqual(await sentCalls(page), [], JSON.stringify(typed));
      assert.equal(note, sentence, JSON.stringify(typed));
      assert.deepEqual(since(), []);
    }
  });

  test('a corrected new bike is created with its numbers as read and the note cleared', async () => {
    fresh();
    await fill(page, { ...GOOD_BIKE, cnTire: '190/50 VR 17', cnPrimary: '1,630', cnGears: '2,615 2,058 1,700 1,478 1,333 1,214' });
    await page.locator('#cnGo').click();
    await page.locator('#toast:has-text("Bike created in your Garage")').waitFor();
    assert.equal(await page.locator('#cnOctErr').textContent(), '');
    const puts = since().filter((r) => r.method === 'PUT');
    assert.equal(puts.length, 1);
    const [bike] = puts[0].json.bikes;
    assert.deepEqual(
      [bike.year, bike.primary, bike.gears, bike.tire, bike.redline],
      [2022, 1.63, [2.615, 2.058, 1.7, 1.478, 1.333, 1.214], [190, 50, 17], 15500],
    );
    assert.deepEqual(session.errors, []);
  });
});

describe('the new-bike box, "Tune this bike" and tire sizes, on this PC', () => {
  let session;
  let page;

  before(async () => {
    session = await openReadyPage();
    ({ page } = session);
    await page.waitForFunction(() => document.getElementById('bsSyncState').textContent !== '');
  });

  after(async () => {
    await session?.close();
  });

  test('tireOf reads a speed-rating letter before the R as the R form', async () => {
    const cases = [
      ['200/55ZR17', [200, 55, 17]],
      ['rear 180/55zr17', null],
      ['190/50 VR 17', [190, 50, 17]],
      ['120/70-WR17', [120, 70, 17]],
      ['200/55R17', [200, 55, 17]],
      ['200/55XR17', null],
      ['200/55Z17', null],
      ['190/5-17', null],
    ];
    for (const [text, expected] of cases) {
      assert.deepEqual(await page.evaluate((t) => window.tireOf(t), text), expected, text);
    }
  });

  test('"Tune this bike" is off while the Garage picker is empty', async () => {
    assert.equal(await page.locator('#cgSel option').count(), 0);
    assert.equal(await page.locator('#cgPick').isDisabled(), true);
  });

  test('"Add bike" refuses a year that is not a whole year from 1950 to 2100 beside the field and adds nothing', async () => {
    await page.locator('#bsNewToggle').click();
    await fill(page, { bnName: 'Winter', bnMake: 'Honda', bnModel: 'CBR600RR' });
    for (const [year, why] of [
      ['two thousand', '“two thousand” is not a number'],
      ['2,019', '“2,019”: a whole number takes no thousands separator; type 2019'],
      ['2019.5', '“2019.5” is not a whole number'],
      ['1949', '“1949” is out of range'],
      ['2101', '“2101” is out of range'],
      ['20x1', '“20x1” is not a number'],
    ]) {
      await page.locator('#bnYear').fill(year);
      await noteSent(page, ['garage.local_new']);
      assert.equal(await refusalOf(page, 'bnGo', 'bnYear'), `Model year: ${why} (1950 to 2100)`, year);
      assert.deepEqual(await sentCalls(page), [], year);
      assert.equal(await page.locator('#bnYearErr').isVisible(), true);
    }
    assert.equal(await page.locator('#bsSel').inputValue(), '');
  });

  test('a whole year with blanks is taken, the note cleared, and the bike can be tuned', async () => {
    await page.locator('#bnYear').fill(' 2009 ');
    await page.locator('#bnGo').click();
    await page.locator('#bsMsg .note').waitFor();
    assert.equal(
      await page.locator('#bsMsg').innerText(),
      'Bike added on this PC. It goes to your Corvantis Garage on the next sync.',
    );
    assert.equal(await page.locator('#bnYearErr').textContent(), '');
    assert.match(await page.locator('#bsSel option:checked').innerText(), /^2009 Honda Winter \(CBR600RR\)/);
    await page.waitForFunction(() => document.getElementById('cgSel').options.length === 1);
    assert.equal(await page.locator('#cgPick').isDisabled(), false);
    assert.deepEqual(session.errors, []);
  });
});
