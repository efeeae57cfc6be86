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
