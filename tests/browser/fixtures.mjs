// What a rider brings to the page in the browser tests: tables as WRT copies
// them, a delimited-text ride log and a Log Box .wrl file built byte by byte.

// A labelled IAP fuel table: rpm rows, kPa columns, every cell 1000.
export const FUEL_TABLE =
  'RPM\t20\t60\t100\r\n2000\t1000\t1000\t1000\r\n4000\t1000\t1000\t1000\r\n6000\t1000\t1000\t1000\r\n';

// A labelled target AFR table of the same grid.
export const TARGET_TABLE =
  'RPM\t20\t60\t100\r\n2000\t13.0\t13.0\t13.0\r\n4000\t13.0\t13.0\t13.0\r\n6000\t13.0\t13.0\t13.0\r\n';

// 100 rows at 4000 rpm / 60 kPa running AFR 14, an idle spacer, then 100
// rows at 6000 rpm / 20 kPa running AFR 12; 50 rows a second.
export function rideCsv() {
  const lines = ['Time,RPM,IAP,AFR'];
  let row = 0;
  const add = (count, rpm, iap, afr) => {
    for (let i = 0; i < count; i += 1, row += 1) lines.push(`${(row * 0.02).toFixed(2)},${rpm},${iap},${afr}`);
  };
  add(100, '4000', '60', '14.0');
  add(30, '1000', '60', '14.0');
  add(100, '6000', '20', '12.0');
  return lines.join('\n') + '\n';
}

function item(cls, type, data) {
  return [cls, type, data.length, ...data];
}

// A Log Box file: a 512-byte header block, then one type-6 record per row
// (rpm, IAP, coolant and AFR items; the first also carries the ECU id), then
// zero padding to whole 512-byte blocks. `rows` lists [rpm, iap, afr].
export function wrlFile(ecuId, rows) {
  const bytes = new Array(512).fill(0);
  bytes[0] = 0x28;
  bytes[1] = 0x02;
  rows.forEach(([rpm, iap, afr], index) => {
    const raw = rpm * 4;
    let items = [
      ...item(1, 12, [raw >> 8, raw & 0xff]),
      ...item(1, 11, [iap]),
      ...item(1, 5, [90 + 40]),
      ...item(32, 1, [Math.round(afr * 10)]),
    ];
    if (index === 0) items = items.concat(item(9, 4, [0, ...Buffer.from(ecuId, 'latin1')]));
    const ms = (index * 20) % 1000;
    const seconds = Math.floor((index * 20) / 1000);
    bytes.push(0, 1, 2, items.length + 7, 6, 0, 0, seconds, ms >> 8, ms & 0xff, ...items, 0);
  });
  while (bytes.length % 512 !== 0) bytes.push(0);
  return Buffer.from(bytes);
}

export function rideWrl(ecuId) {
  const rows = [];
  for (let i = 0; i < 100; i += 1) rows.push([4000, 60, 14.0]);
  for (let i = 0; i < 100; i += 1) rows.push([6000, 20, 12.0]);
  return wrlFile(ecuId, rows);
}

// A bare 35 x 30 ignition table at 30.0 degrees with one cell at 40.0
// (row 10, column 10): the outlier the ignition check finds.
export const IGNITION_TABLE = Array.from({ length: 35 }, (_, r) =>
  Array.from({ length: 30 }, (_, c) => (r === 10 && c === 10 ? '40.0' : '30.0')).join('\t'),
).join('\r\n') + '\r\n';

// A bare 18 x 29 ETV table whose opening rises with each column and row,
// except one cell (row 5, column 20) that drops to 10.0.
export const ETV_TABLE = Array.from({ length: 18 }, (_, r) =>
  Array.from({ length: 29 }, (_, c) => (r === 5 && c === 20 ? '10.0' : Math.min(100, c * 3.5 + r * 0.5).toFixed(1))).join(
    '\t',
  ),
).join('\r\n') + '\r\n';

// The breakpoints of a 35 x 30 labelled fuel table: rpm rows from 2000 in
// steps of 250, kPa columns from 10 in steps of 10.
export const WIDE_RPM = Array.from({ length: 35 }, (_, i) => 2000 + 250 * i);
export const WIDE_KPA = Array.from({ length: 30 }, (_, i) => 10 + 10 * i);

// A labelled 35 x 30 IAP fuel table on WIDE_RPM and WIDE_KPA, every cell 1000.
export function wideFuelTable() {
  const lines = [['RPM', ...WIDE_KPA].join('\t')];
  for (const rpm of WIDE_RPM) lines.push([rpm, ...WIDE_KPA.map(() => '1000')].join('\t'));
  return lines.join('\r\n') + '\r\n';
}

// A ride that holds the first `cells` cells of the wide table (row by row)
// for `perCell` rows each at AFR 13.8, 14.0 and 14.2 in turn (a flat AFR
// channel reads as no wideband; 50 rows a second). Every row sits on a
// breakpoint, so each reached cell and no other gets samples; against a
// target of 13.0 each of them is lean by more than the dead band.
const AFR_TURNS = ['13.8', '14.0', '14.2'];

export function wideRideCsv(cells = WIDE_RPM.length * WIDE_KPA.length, perCell = 50) {
  const lines = ['Time,RPM,IAP,AFR'];
  let row = 0;
  for (let cell = 0; cell < cells; cell += 1) {
    const rpm = WIDE_RPM[Math.floor(cell / WIDE_KPA.length)];
    const kpa = WIDE_KPA[cell % WIDE_KPA.length];
    for (let i = 0; i < perCell; i += 1, row += 1) {
      lines.push(`${(row * 0.02).toFixed(2)},${rpm},${kpa},${AFR_TURNS[row % 3]}`);
    }
  }
  return lines.join('\n') + '\n';
}

// A long ride of `rows` rows at 50 rows a second (about 35 bytes a row):
// rpm, IAP and TPS sweep, AFR wanders round 13.5, coolant warm, gear 3.
// The ends of the lines repeat every 5,500 rows and are made once.
export function longRideCsv(rows) {
  const ends = Array.from({ length: 5500 }, (_, i) => {
    const phase = i % 500;
    const afr = (13.0 + (i % 11) / 10).toFixed(1);
    return `,${3000 + phase * 16},${30 + (phase % 70)},${phase % 100},${afr},88,3,${80 + (phase % 60)}`;
  });
  const lines = ['Time,RPM,IAP,TPS,AFR,Coolant,Gear,Speed'];
  for (let i = 0; i < rows; i += 1) {
    const hundredths = (i % 50) * 2;
    lines.push(`${Math.floor(i / 50)}.${hundredths < 10 ? '0' : ''}${hundredths}${ends[i % 5500]}`);
  }
  return lines.join('\n') + '\n';
}

// The offset of the knock logs' clocks from their rides', in seconds.
export const KNOCK_SHIFT_S = 1.0;

// An add-on knock sensor log of the ride of rideCsv(): the same RPM trace on
// a clock KNOCK_SHIFT_S seconds later, with a knock level of 5 in ten rows
// of the 6000 rpm stretch and 0 elsewhere.
export function knockCsv() {
  const lines = ['Time,Engine RPM,Knock Level'];
  const rpm = (row) => (row < 100 ? 4000 : row < 130 ? 1000 : 6000);
  for (let row = 0; row < 230; row += 1) {
    const level = row >= 170 && row < 180 ? 5 : 0;
    lines.push(`${(row * 0.02 + KNOCK_SHIFT_S).toFixed(2)},${rpm(row)},${level}`);
  }
  return lines.join('\n') + '\n';
}

// A 12-second ride with a throttle channel, 50 rows a second: an idle, three
// pulls of different lengths and a 1.2 s cruise at 5000 rpm / 20 % whose
// logged knock (one row) the ignition analysis holds back. [rpm, tps] rows.
function throttleTrace() {
  const rows = [];
  const hold = (count, rpm, tps) => {
    for (let i = 0; i < count; i += 1) rows.push([rpm, tps]);
  };
  const pull = (count, from, to, tps) => {
    for (let i = 0; i < count; i += 1) rows.push([Math.round(from + ((to - from) * i) / count), tps]);
  };
  hold(50, 1200, 2);
  pull(150, 3000, 8000, 100);
  hold(60, 5000, 20);
  pull(100, 4000, 7000, 60);
  hold(40, 1500, 5);
  pull(200, 3500, 9000, 100);
  return rows;
}

// The row of throttleRideCsv() with logged knock.
const THROTTLE_KNOCK_ROW = 230;

export function throttleRideCsv() {
  const lines = ['Time,RPM,TPS,IAP,AFR,Knock'];
  throttleTrace().forEach(([rpm, tps], row) => {
    const knock = row === THROTTLE_KNOCK_ROW ? 1 : 0;
    lines.push(`${(row * 0.02).toFixed(2)},${rpm},${tps},${Math.max(20, tps)},13.0,${knock}`);
  });
  return lines.join('\n') + '\n';
}

// The add-on knock sensor log of throttleRideCsv(): its RPM trace on a clock
// KNOCK_SHIFT_S seconds later, long enough to line up on RPM by itself, with a
// knock level of 5 in ten rows of the last pull and 0 elsewhere.
export function throttleKnockCsv() {
  const lines = ['Time,Engine RPM,Knock Level'];
  throttleTrace().forEach(([rpm], row) => {
    const level = row >= 400 && row < 410 ? 5 : 0;
    lines.push(`${(row * 0.02 + KNOCK_SHIFT_S).toFixed(2)},${rpm},${level}`);
  });
  return lines.join('\n') + '\n';
}

// The accounts server's paths, as the fake servers answer them.
export const ACCOUNTS_API = '/wp-json/corvantis/v1';
export const LOGIN_PATH = `${ACCOUNTS_API}/auth/login`;
export const ME_PATH = `${ACCOUNTS_API}/me`;
export const GARAGE_PATH = `${ACCOUNTS_API}/garage`;

// The token pair a login answers, good until 2100.
export function tokenPair(access = 'A1', refresh = 'R1') {
  return { access_token: access, access_expires_at: 4102444800, refresh_token: refresh, refresh_expires_at: 4102444800 };
}

// A bike of the server's Garage with its gearing: a 2022 Honda
// CBR1000RR-R SP named "Track SP" at 93 octane, with `changes` over it.
export function trackBike(changes = {}) {
  const bike = {
    id: 'srv-a',
    make: 'Honda',
    model: 'CBR1000RR-R SP',
    name: 'Track SP',
    year: 2022,
    primary: 1.63,
    gears: [2.615, 2.058, 1.7, 1.478, 1.333, 1.214],
    front: 16,
    rear: 40,
    tire: [200, 55, 17],
    updatedAt: 5000,
    ext: { loom: { octane: 93 } },
    ...changes,
  };
  if (bike.ext === undefined) delete bike.ext;
  return bike;
}
