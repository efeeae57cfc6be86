// The screens layer: header chrome and first-run guide, Review, Cell detail
// and the "What changed" card of Copy to WRT. Published as one object, V1
// (also reachable as V), whose hooks the frame in app.js calls.
//
// Approval is one cell at a time: every decision here sends exactly one row
// and one column. Engine texts are escaped before they reach the page.
'use strict';

// Review rows, rebuilt from the engine on every redraw, and the row open in
// Cell detail (-1 before any row was opened).
var ROWS = [];
var CUR = -1;
// The sets the rows came from, and what the state snapshot said of the
// approval sets and tables when they were read.
var SETS = [];
var READ_FROM = null;
// What Cell detail hands to the Explanations screen.
var FOCUS = null;

var KIND = {
  fuel: ['f', 'Fuel from logs'],
  smooth: ['s', 'Smoothing'],
  ignition: ['i', 'Ignition outlier'],
  ignition_advance: ['a', 'Ignition timing'],
  etv: ['e', 'ETV check'],
  afr_target: ['t', 'Target AFR'],
};

var SRC = {
  spark_model: ['spark', 'Spark model'],
  logged_knock: ['knock', 'Logged knock sensor'],
  external_knock: ['knock', 'Knock sensor'],
  torque_rollback: ['spark', 'Torque rollback'],
};

function kindOf(source) {
  return KIND[source] || ['x', String(source)];
}

/* ---------- crew chief ---------- */

// The explanation texts of "halvex.copy" (crew-chief list, default crew
// chief, privacy texts); null until they arrive.
var HX = null;

// The crew chiefs with portraits: name to file id, and their lines.
var ART = { Doc: 'doc', Wrench: 'wrench', Nova: 'nova' };
var BIO = {
  Doc: 'The data engineer. Calm, precise, numbers first.',
  Wrench: 'The veteran racer. Gruff, blunt, dry humour.',
  Nova: 'The track-day coach. Upbeat and encouraging.',
};
var LOOKS = ['face', 'headset', 'helmet'];

// The page's only stored keys. A choice made in this run is kept here too,
// so a storage that refuses it still holds for the run.
var CREW_KEY = 'gearloom-crew-chief-v1';
var LOOK_KEY = 'corvantis-crew-chief-look-v1';
var CHOSEN = {};

function storedChoice(key) {
  if (Object.prototype.hasOwnProperty.call(CHOSEN, key)) return CHOSEN[key];
  try {
    return window.localStorage.getItem(key);
  } catch (error) {
    return null;
  }
}

function storeChoice(key, value) {
  CHOSEN[key] = value;
  try {
    window.localStorage.setItem(key, value);
  } catch (error) {
    // kept for this run only
  }
}

function crewList() {
  return HX && Array.isArray(HX.crew_chiefs) ? HX.crew_chiefs : [];
}

// The chosen crew chief: the stored name when the list holds exactly that
// name, else the default; "Doc" before the texts arrive.
function crew() {
  if (!HX) return 'Doc';
  var name = storedChoice(CREW_KEY);
  return crewList().indexOf(name) >= 0 ? name : String(HX.default_crew_chief || 'Doc');
}

function look() {
  var chosen = storedChoice(LOOK_KEY);
  return LOOKS.indexOf(chosen) >= 0 ? chosen : 'face';
}

// The portrait file id of a crew chief with art, else null.
function artOf(name) {
  return Object.prototype.hasOwnProperty.call(ART, name) ? ART[name] : null;
}

// The classes of each display box: [image, initials].
var PORTRAIT_BOX = {
  main: ['portrait', 'initials'],
  sm: ['portrait sm', 'initials sm'],
  chip: ['chip-img', 'chip-av'],
};

// The portrait of `name` at `size` (160 or 480) in the display box `box`
// ("main", "sm" or "chip"): the image in the chosen look for a crew chief
// with art, else the name's first letter.
function portrait(name, size, box) {
  var classes = PORTRAIT_BOX[box] || PORTRAIT_BOX.main;
  var label = name + ' · your crew chief';
  var id = artOf(name);
  if (id) {
    var chosen = look();
    var image = document.createElement('img');
    image.className = classes[0];
    image.src = 'crew-chiefs/' + id + (chosen === 'face' ? '' : '-' + chosen) + '-' + size + '.webp';
    image.alt = label + (chosen === 'face' ? '' : ' (' + chosen + ' look)');
    return image;
  }
  var letter = document.createElement('span');
  letter.className = classes[1];
  letter.setAttribute('role', 'img');
  letter.setAttribute('aria-label', label);
  letter.textContent = String(name).charAt(0);
  return letter;
}

/* ---------- header chrome and first-run guide ---------- */

// The account facts of the snapshot; signed out when the snapshot has none.
function accountFacts() {
  var account = (S && S.account) || {};
  return { signedIn: account.signed_in === true, name: account.name || '' };
}

function drawCrewChip() {
  var name = crew();
  $('#crewText').textContent = 'Crew Chief · ' + name;
  var slot = $('#crewPic');
  slot.textContent = '';
  slot.appendChild(portrait(name, 160, 'chip'));
}

// What the Garage says of other accounts' changes that wait on this PC
// (the snapshot's `garage_waiting`, the Garage list's `waiting`): one
// phrase per account, with its name.
function waitingWords(waiting) {
  return (Array.isArray(waiting) ? waiting : []).map(function (entry) {
    var n = entry.changes || 0;
    var name = entry.name ? String(entry.name) : '';
    return (
      n + (n === 1 ? ' change of ' : ' changes of ') + (name || 'another account') +
      (n === 1 ? ' waits' : ' wait') + ' until ' + (name || 'that account') + ' signs in'
    );
  });
}

// What the header says of the Garage: synced only once it was pulled with
// nothing waiting to be sent and no failed sync on record; otherwise what
// the Bike setup's sync line says of it.
function garageWords() {
  var n = S.garage_unsynced || 0;
  var words = [];
  if (n > 0) words.push(n + (n === 1 ? ' change' : ' changes') + ' not in your Garage yet');
  if (S.garage_sync_failed === true) words.push('last sync failed');
  if (!words.length && S.garage_synced) words.push('Garage synced');
  words = words.concat(waitingWords(S.garage_waiting));
  return words.map(function (word) {
    return ' · ' + word;
  }).join('');
}

function drawAccountChip() {
  var facts = accountFacts();
  var name = facts.signedIn ? facts.name || 'Rider' : '';
  $('#acctAv').textContent = name ? name.charAt(0).toUpperCase() : 'R';
  $('#acctText').textContent = facts.signedIn ? name + garageWords() : 'Signed out · Sign in';
  titleAsText($('#acctText'));
}

// The bike the header names: the picked Garage bike as the Garage list
// has it (a bike without a year has none, whatever bike came before), else
// the state's current bike.
function chipBike() {
  var garage = S.garage || {};
  var picked = S.cg_picked && typeof garageBikeOf === 'function' ? garageBikeOf(S.cg_picked) : null;
  if (!picked || !picked.model) return { model: garage.model, year: garage.year };
  return { model: picked.model, year: picked.year };
}

function drawBikeChip() {
  var chip = $('#bikeChip');
  var garage = chipBike();
  chip.textContent = '';
  if (!garage.model) {
    chip.textContent = 'No bike picked yet';
    chip.title = '';
    return;
  }
  var variantSet = S.variant && S.variant !== 'unknown';
  chip.appendChild(
    document.createTextNode('SC82 · ' + (variantSet ? 'sc82-' + String(S.variant).toLowerCase() : 'ECU not set') + ' ')
  );
  var dim = document.createElement('span');
  dim.className = 'dim';
  dim.textContent = garage.model + (garage.year === null || garage.year === undefined ? '' : ' · ' + garage.year);
  chip.appendChild(dim);
  titleAsText(chip);
}

var STEPS = [
  [
    'Pick your bike',
    'From your Corvantis Garage, or add a new one. Gearloom matches it to a table profile (SC82 first).',
  ],
  [
    'Paste a table from WRT',
    'Copy a table in Woolich Racing Tuned and paste it here. Gearloom checks the axes against the profile.',
  ],
  [
    'Import a ride log',
    'A .wrl or CSV/XML export from WRT. Only channel names, units and sample counts are read into the session.',
  ],
  [
    'Review cell by cell',
    'Approve or reject every change on its own, then copy the table back into WRT on the Values tab.',
  ],
];

function stepsDone() {
  return [
    !!S.cg_picked || (!!S.variant && S.variant !== 'unknown'),
    stateTables().length > 0,
    (S.logs || []).length > 0,
    (S.approvals || []).some(function (set) {
      return (set.accepted || 0) + (set.rejected || 0) > 0;
    }),
  ];
}

// Numbered step cards from [title, text, done] rows (texts as HTML): a done
// step is ticked, the first one not done is current, the rest wait.
function stepCards(steps) {
  var next = -1;
  steps.some(function (step, i) {
    if (!step[2]) next = i;
    return !step[2];
  });
  return steps
    .map(function (step, i) {
      var look = step[2] ? 'done' : i === next ? 'cur' : 'idle';
      return (
        '<div class="step ' + look + '"><span class="num">' + (step[2] ? '✓' : String(i + 1)) + '</span>' +
        '<b class="step-title">' + step[0] + '</b><p class="step-text">' + step[1] + '</p></div>'
      );
    })
    .join('');
}

function drawFirstRun() {
  var done = stepsDone();
  var next = done.indexOf(false);
  var html = [];
  if (!done[1]) {
    html.push(
      '<div class="welcome"><h2>Welcome to Gearloom</h2><p>Four steps to your first reviewed table. Nothing is changed ' +
        'until you approve each cell, and Gearloom never writes to your ECU.</p></div>'
    );
  }
  html.push(
    '<div class="steps">' +
      stepCards(
        STEPS.map(function (step, i) {
          return [step[0], step[1], done[i]];
        })
      ) +
      '</div>'
  );
  if (next >= 0) {
    html.push(
      '<div class="note"><b>Works offline.</b> Tables and logs work without signing in. Garage sync and Halvex AI ' +
        'need your Corvantis account.</div>'
    );
  }
  $('#firstRun').innerHTML = html.join('');
}

function chrome() {
  if (!S) return;
  drawCrewChip();
  drawAccountChip();
  drawBikeChip();
  $('#footRight').textContent = 'Tables and logs work offline' + (S.cg_picked ? ' · Garage bike picked' : '');
  drawFirstRun();
}

/* ---------- Review ---------- */

async function loadRows() {
  // Every set of the snapshot and every table they change, asked for at
  // once: the answers come back in the order asked, each null when it is
  // gone meanwhile.
  var entries = (S && S.approvals) || [];
  var slots = distinct(
    entries.map(function (entry) {
      return entry.slot;
    })
  );
  var orNull = function (promise) {
    return promise.catch(function () {
      return null;
    });
  };
  var answers = await Promise.all(
    entries
      .map(function (entry) {
        return orNull(call('approval.get', { id: entry.id }));
      })
      .concat(
        slots.map(function (slot) {
          return orNull(call('table.get', { slot: slot }));
        })
      )
  );
  READ_FROM = S;
  var read = answers.slice(0, entries.length).filter(function (set) {
    return set !== null;
  });
  var tables = {};
  slots.forEach(function (slot, k) {
    tables[slot] = answers[entries.length + k];
  });
  var sets = newestFirst(read);
  var counts = {};
  var rows = [];
  sets.forEach(function (set) {
    var kind = kindOf(set.source);
    var key = String(set.source);
    var older = !!OLDER[set.id];
    (set.changes || []).forEach(function (change) {
      counts[key] = (counts[key] || 0) + 1;
      rows.push({
        set: set,
        table: tables[set.slot] || null,
        change: change,
        label: kind[0] + counts[key],
        kindLabel: kind[1],
        older: older,
      });
    });
  });
  ROWS = rows;
  SETS = sets;
  return sets;
}

// The ids of the sets that a later set of the same table and source
// supersedes, as drawn last.
var OLDER = {};

// The number an analysis put in a set's id ("fuel-12"); sets are numbered
// in the order they were made, whatever their prefix.
function runNumber(set) {
  var found = /-(\d+)$/.exec(String(set.id));
  return found ? Number(found[1]) : -1;
}

// Whether set a (at place i of the read sets) was made after set b (at j):
// by their numbers, by their places when either has none.
function madeAfter(a, i, b, j) {
  var na = runNumber(a);
  var nb = runNumber(b);
  return na >= 0 && nb >= 0 ? na > nb : i > j;
}

// The sets in their order, except that a set superseded by a later set of
// the same table and source goes after all the others: the superseded
// ones the most recent first. Marks the superseded ones in OLDER. Nothing
// is dropped.
function newestFirst(sets) {
  var newest = {};
  sets.forEach(function (set, i) {
    var key = JSON.stringify([set.slot, set.source]);
    var held = newest[key];
    if (!held || madeAfter(set, i, held.set, held.at)) newest[key] = { set: set, at: i };
  });
  OLDER = {};
  var current = [];
  var older = [];
  sets.forEach(function (set, i) {
    var held = newest[JSON.stringify([set.slot, set.source])];
    if (held.set === set) {
      current.push(set);
    } else {
      OLDER[set.id] = true;
      older.push({ set: set, at: i });
    }
  });
  older.sort(function (a, b) {
    return madeAfter(a.set, a.at, b.set, b.at) ? -1 : madeAfter(b.set, b.at, a.set, a.at) ? 1 : 0;
  });
  return current.concat(
    older.map(function (entry) {
      return entry.set;
    })
  );
}

function axisUnit(table, which) {
  var axis = table && table.def && table.def[which];
  return axis && axis.unit ? axis.unit : '';
}

function cellText(row) {
  var change = row.change;
  var table = row.table;
  var axes = table && table.axes;
  if (!axes || !axes.row || !axes.col) {
    return 'row ' + (change.row + 1) + ' × col ' + (change.col + 1);
  }
  var text =
    axes.row[change.row] + ' ' + axisUnit(table, 'row_axis') + ' × ' + axes.col[change.col] + ' ' +
    axisUnit(table, 'col_axis');
  return text.replace(/\s+/g, ' ');
}

function signOf(difference) {
  return difference > 0 ? '+' : '';
}

// The change as a whole percent of the old value, signed; empty when the old
// value is 0 or missing.
function percentText(change) {
  var difference = change.proposed - change.old;
  if (!isNum(change.old) || change.old === 0 || !isNum(difference)) return '';
  return signOf(difference) + Math.round((difference / Math.abs(change.old)) * 100) + '%';
}

function delta(row) {
  var change = row.change;
  var d = row.set.decimals || 0;
  var difference = change.proposed - change.old;
  if (row.set.kind === 'ignition') {
    return (
      fmt(change.old, d) + '° → ' + fmt(change.proposed, d) + '° (' + signOf(difference) +
      fmt(difference, 1) + '°)'
    );
  }
  var percent = percentText(change);
  return fmt(change.old, d) + ' → ' + fmt(change.proposed, d) + (percent ? ' (' + percent + ')' : '');
}

function limitText(change) {
  var limit = change.meta && change.meta.limit;
  if (!limit) return '—';
  var unit = limit[2];
  var suffix = unit === 'pct' ? '%' : unit === 'deg' ? '°' : ' ' + unit;
  return String(limit[0]).replace(/_/g, ' ') + ' ' + limit[1] + suffix;
}

function srcChip(change) {
  var source = change.meta && change.meta.ign_source;
  var entry = source && Object.prototype.hasOwnProperty.call(SRC, source) ? SRC[source] : null;
  return entry ? '<br><span class="tag ' + entry[0] + '">' + esc(entry[1]) + '</span>' : '';
}

function decisionButton(index, status, cls, text) {
  return (
    '<button class="btn sm ' + cls + '" type="button" data-decide="' + status + '" data-idx="' + index + '">' + text +
    '</button>'
  );
}

function decision(row, index) {
  var status = row.change.status;
  if (status === 'accepted') {
    return '<span class="dec ok">Approved</span> ' + decisionButton(index, 'pending', 'ghost', 'Undo');
  }
  if (status === 'rejected') {
    return '<span class="dec no">Rejected</span> ' + decisionButton(index, 'pending', 'ghost', 'Undo');
  }
  return decisionButton(index, 'accepted', 'ok', 'Approve') + ' ' + decisionButton(index, 'rejected', 'no', 'Reject');
}

function distinct(values) {
  var seen = [];
  values.forEach(function (value) {
    if (seen.indexOf(value) < 0) seen.push(value);
  });
  return seen;
}

// Review lists its rows in blocks of this many, each its own fixed-layout
// table: a block off screen is not laid out (content-visibility), and a
// changed row lays out only its own block. The first blocks are drawn at
// once; the rest follow a few blocks a task, drawn from the rows as they
// then stand, so that a long list shows its top without waiting for all.
var BLOCK = 25;
var FIRST_BLOCKS = 2;
var BLOCKS_PER_TASK = 8;
// Counts the drawings of the list: a newer one stops an older one's blocks.
var listDrawing = 0;

var REVIEW_COLS =
  '<colgroup><col class="rv-id"><col class="rv-table"><col class="rv-cell"><col class="rv-delta"><col class="rv-kind">' +
  '<col class="rv-samples"><col class="rv-limit"><col class="rv-dec"></colgroup>';

var REVIEW_HEAD =
  '<table class="tbl rv">' + REVIEW_COLS + '<thead><tr><th>ID</th><th>Table</th><th>Cell</th>' +
  '<th class="num">Before → after</th><th>Reason · source</th><th class="num">Samples</th><th>Limit</th>' +
  '<th>Decision</th></tr></thead></table>';

function reviewLine(row, index) {
  var samples = row.change.meta && row.change.meta.samples;
  var older = row.older ? '<br><span class="older-run">older run (' + esc(row.set.id) + ')</span>' : '';
  return (
    '<tr class="click' + (row.older ? ' older' : '') + '" tabindex="0" data-row="' + index + '"><td class="mono">' +
    esc(row.label) + '</td><td>' +
    esc(slotKeyLabel(row.set.slot)) + '</td><td>' + esc(cellText(row)) + '</td><td class="num">' +
    esc(delta(row)) + '</td><td>' + esc(row.kindLabel) + srcChip(row.change) + older + '</td><td class="num">' +
    esc(samples === null || samples === undefined ? '—' : samples) + '</td><td>' + esc(limitText(row.change)) +
    '</td><td>' + decision(row, index) + '</td></tr>'
  );
}

// The blocks of the rows at `indexes` of ROWS.
function reviewBlocks(indexes) {
  var blocks = [];
  for (var i = 0; i < indexes.length; i += BLOCK) {
    var lines = indexes.slice(i, i + BLOCK).map(function (index) {
      return reviewLine(ROWS[index], index);
    });
    blocks.push(
      '<div class="rv-block"><table class="tbl rv">' + REVIEW_COLS + '<tbody>' + lines.join('') +
        '</tbody></table></div>'
    );
  }
  return blocks.join('');
}

// Adds the blocks of `indexes` from `from` on, a few in each later task,
// while this is still the latest drawing of the same rows.
function addBlocksLater(drawing, rows, indexes, from) {
  if (from >= indexes.length) return;
  setTimeout(function () {
    if (drawing !== listDrawing || rows !== ROWS) return;
    var upto = from + BLOCKS_PER_TASK * BLOCK;
    $('#rvList').insertAdjacentHTML('beforeend', reviewBlocks(indexes.slice(from, upto)));
    addBlocksLater(drawing, rows, indexes, upto);
  }, 0);
}

// The filter choices asked for by a review button, taken by the next
// refill of the filters.
var WANT_FILTERS = null;

function filterReview(slot, source) {
  WANT_FILTERS = { slot: slot, kind: kindOf(source)[1] };
}

function choose(select, value) {
  var offered = $$('option', select).some(function (option) {
    return option.value === value;
  });
  select.value = offered ? value : '';
}

// Refills the two filters from the rows; a remembered choice that is no
// longer offered falls back to "All". Choices asked for by a review button
// replace the remembered ones.
function fillReviewFilters() {
  var slots = distinct(ROWS.map(function (row) {
    return row.set.slot;
  }));
  var kinds = distinct(ROWS.map(function (row) {
    return row.kindLabel;
  }));
  fillPicker($('#rvTable'), [['', 'All tables']].concat(slots.map(function (slot) {
    return [slot, slotKeyLabel(slot)];
  })));
  fillPicker($('#rvKind'), [['', 'All kinds']].concat(kinds.map(function (label) {
    return [label, label];
  })));
  if (WANT_FILTERS) {
    choose($('#rvTable'), WANT_FILTERS.slot);
    choose($('#rvKind'), WANT_FILTERS.kind);
    WANT_FILTERS = null;
  }
}

// The three counters over all rows; each says how many of its rows come
// from older runs, when any do.
function drawCounters() {
  var tally = { accepted: 0, rejected: 0, pending: 0 };
  var older = { accepted: 0, rejected: 0, pending: 0 };
  ROWS.forEach(function (row) {
    if (!(row.change.status in tally)) return;
    tally[row.change.status] += 1;
    if (row.older) older[row.change.status] += 1;
  });
  var counter = function (label, status) {
    var from = older[status] ? ' <span class="older-run">(' + older[status] + ' of them from older runs)</span>' : '';
    return '<span class="counter">' + label + ' <b>' + tally[status] + '</b>' + from + '</span>';
  };
  $('#rvCounters').innerHTML =
    counter('Approved', 'accepted') + counter('Rejected', 'rejected') + counter('Pending', 'pending');
}

// Whether the row passes the two filters.
function rowShown(row) {
  var wantSlot = $('#rvTable').value;
  var wantKind = $('#rvKind').value;
  return (!wantSlot || row.set.slot === wantSlot) && (!wantKind || row.kindLabel === wantKind);
}

function drawReviewList() {
  var drawing = ++listDrawing;
  var shown = [];
  ROWS.forEach(function (row, index) {
    if (rowShown(row)) shown.push(index);
  });
  if (!shown.length) {
    $('#rvList').innerHTML = '<p class="muted">No suggestions waiting. Run an analysis from Tables first.</p>';
    return;
  }
  var first = FIRST_BLOCKS * BLOCK;
  $('#rvList').innerHTML = REVIEW_HEAD + reviewBlocks(shown.slice(0, first));
  addBlocksLater(drawing, ROWS, shown, first);
}

// How many of the set's approved cells the table has moved away from since
// the set was made, as the last snapshot counts them: Use refuses a set
// with any ("Table changed since the suggestion was made").
function changedSince(set) {
  var entry = ((S && S.approvals) || []).filter(function (each) {
    return each.id === set.id;
  })[0];
  return entry && entry.changed_since > 0 ? entry.changed_since : 0;
}

// The right end of a set's line: its Use button, or, for a set that can no
// longer be used, words that say so (never a button that is refused on
// every press).
function setUse(set, approved) {
  if (changedSince(set) > 0) {
    return '<span class="set-state">Can\'t be used: the table changed since this run. Run the analysis again.</span>';
  }
  return (
    '<button class="btn' + (approved > 0 ? ' primary' : '') + '" type="button" data-use-set="' + esc(set.id) +
    '"' + (approved === 0 ? ' disabled' : '') +
    '>Use ' + plural(approved, 'approved cell') + '</button>'
  );
}

// The set lines are drawn anew with every answer, a busy Use's included:
// the focus a Use had goes on to what is drawn in its place (nextAfterUse).
function drawSetLines() {
  var use = document.activeElement && document.activeElement.closest('#rvSets [data-use-set]');
  var id = use ? use.getAttribute('data-use-set') : null;
  $('#rvSets').innerHTML = SETS.length
    ? SETS
        .map(function (set) {
          var changes = set.changes || [];
          var approved = changes.filter(function (change) {
            return change.status === 'accepted';
          }).length;
          return (
            '<div class="row spaced"><div><b>' + esc(slotKeyLabel(set.slot)) + '</b><br><span class="muted">' +
            esc(kindOf(set.source)[1]) + ' · ' + approved + ' approved of ' + changes.length +
            (OLDER[set.id] ? ' · older run (' + esc(set.id) + ')' : '') + '</span></div>' + setUse(set, approved) +
            '</div>'
          );
        })
        .join('')
    : '<p class="muted">Nothing to use yet.</p>';
  if (id !== null) regainFocus.apply(null, nextAfterUse(id));
}

// Where the focus goes from the Use of the set `id` once its line is drawn
// again: the same Use, or the first Use still on, or, when no set is left
// to use, the way on to Copy to WRT in the answer (or the table filter,
// when the answer offers none).
function nextAfterUse(id) {
  return [useButton(id), $('#rvSets [data-use-set]:not([disabled]):not([aria-disabled="true"])'), $('#rvMsg [data-go]'), $('#rvTable')];
}

function drawReview() {
  fillReviewFilters();
  drawCounters();
  drawReviewList();
  drawSetLines();
}

async function renderReview() {
  await loadRows();
  drawReview();
}

/* ---------- Review: one decision ---------- */

// What a snapshot says of the approval sets (each set's counts, except
// those of the set `skip`), as one text to compare.
function approvalsKey(snapshot, skip) {
  return JSON.stringify(
    ((snapshot && snapshot.approvals) || []).map(function (set) {
      return set.id === skip ? [set.id] : [set.id, set.accepted, set.rejected, set.pending];
    })
  );
}

function tablesKey(snapshot) {
  return JSON.stringify((snapshot && snapshot.tables) || {});
}

// Whether the snapshot S holds the tables and the sets other than `set` as
// they were when the rows were read.
function othersAsRead(set) {
  return tablesKey(S) === tablesKey(READ_FROM) && approvalsKey(S, set.id) === approvalsKey(READ_FROM, set.id);
}

function sameCells(a, b) {
  if (a.length !== b.length) return false;
  for (var i = 0; i < a.length; i++) {
    if (a[i].row !== b[i].row || a[i].col !== b[i].col) return false;
  }
  return true;
}

// Takes the engine's answer to one decision, `set` (the whole set as it now
// stands), into the rows and redraws only the rows whose status changed,
// the counters and the set lines. Answers false, drawing nothing, when the
// snapshot shows that anything else changed since the rows were read: then
// the whole screen must be read again.
function takeDecidedSet(set) {
  var held = -1;
  SETS.forEach(function (entry, index) {
    if (entry.id === set.id) held = index;
  });
  if (held < 0 || !READ_FROM || !othersAsRead(set)) return false;
  if (!sameCells(SETS[held].changes || [], set.changes || [])) return false;
  SETS[held] = set;
  var at = 0;
  ROWS.forEach(function (row, index) {
    if (row.set.id !== set.id) return;
    var change = set.changes[at++];
    var was = row.change.status;
    row.set = set;
    row.change = change;
    if (change.status !== was) redrawDecision(index);
  });
  READ_FROM = S;
  drawCounters();
  drawSetLines();
  return true;
}

// Redraws the decision controls of the row at `index`, where it is listed.
function redrawDecision(index) {
  var line = document.querySelector('#rvList tr[data-row="' + index + '"]');
  if (line) line.lastElementChild.innerHTML = decision(ROWS[index], index);
}

// Moves the focus to the first button of the first undecided row listed at
// or after the row at `index` (then from the top), so that a rider can work
// through the list from the keyboard; with none left, to the row's own.
function focusNextUndecided(index) {
  var shown = [];
  ROWS.forEach(function (row, at) {
    if (rowShown(row)) shown.push(at);
  });
  var from = Math.max(0, shown.indexOf(index));
  for (var step = 0; step < shown.length; step++) {
    var at = shown[(from + step) % shown.length];
    if (ROWS[at].change.status === 'pending') {
      focusDecision(at);
      return;
    }
  }
  focusDecision(index);
}

function focusDecision(index) {
  var button = document.querySelector('#rvList tr[data-row="' + index + '"] [data-decide]');
  if (button) button.focus();
}

function cellShowing() {
  var pane = document.querySelector('section.pane[data-view="cell"]');
  return !!pane && pane.classList.contains('on');
}

// Whether the snapshot S agrees with the rows as drawn after the decided
// set `set` was taken in: the tables and the other sets as they were read,
// and this set's counts those of its changes.
function snapshotAgrees(set) {
  if (!othersAsRead(set)) return false;
  var counts = { accepted: 0, rejected: 0, pending: 0 };
  (set.changes || []).forEach(function (change) {
    counts[change.status] += 1;
  });
  return ((S && S.approvals) || []).some(function (entry) {
    return (
      entry.id === set.id &&
      entry.accepted === counts.accepted &&
      entry.rejected === counts.rejected &&
      entry.pending === counts.pending
    );
  });
}

// Sends one cell's status and redraws from the engine's answers: the
// decided set as the engine now holds it, and the state snapshot. When
// nothing else changed since the rows were read, the decided rows are drawn
// from the set at once and the snapshot that follows confirms them;
// otherwise (or when it does not) Review reads every set again.
async function setStatus(index, status) {
  var row = ROWS[index];
  if (!row) return;
  var set = null;
  try {
    set = await call('approval.set', { id: row.set.id, row: row.change.row, col: row.change.col, status: status });
  } catch (error) {
    toast(errText(error), 'bad');
  }
  if (set && !cellShowing() && takeDecidedSet(set)) {
    focusNextUndecided(index);
    await refresh();
    if (snapshotAgrees(set)) {
      READ_FROM = S;
      // Whether the set can still be used is the snapshot's to say.
      drawSetLines();
    } else {
      await renderReview();
      focusNextUndecided(index);
    }
    return;
  }
  await refresh();
  if (cellShowing()) {
    await loadRows();
    renderCell();
    // The decision drawn in place of the one pressed (Undo after Approve).
    regainFocus($('#cellMain [data-decide]'));
    return;
  }
  if (!set || !takeDecidedSet(set)) await renderReview();
  focusNextUndecided(index);
}

function useButton(id) {
  return document.querySelector('[data-use-set="' + CSS.escape(id) + '"]');
}

// Uses one set, its button busy (whenPressed: a Use drawn again while the
// set is used is busy in its stead) and a wait line until the answer: the
// button keeps the focus meanwhile. When the set lines are drawn again the
// focus goes on as nextAfterUse says.
async function useSet(id) {
  var out = $('#rvMsg');
  dropToast();
  out.textContent = '';
  out.appendChild(waitLine('Using the approved cells…'));
  try {
    await applySet(id, out);
  } finally {
    drawSetLines();
    regainFocus.apply(null, nextAfterUse(id));
  }
}

async function applySet(id, out) {
  var reply;
  try {
    reply = await call('approval.apply', { id: id });
  } catch (error) {
    msg(out, 'err', esc(errText(error)));
    return;
  }
  if (reply.ok) {
    msg(
      out,
      'ok',
      'Used ' + plural(reply.applied, 'approved cell') +
        '. Go to <button class="go-words" type="button" data-go="copy">Copy to WRT</button> to paste the table back.'
    );
    await refresh();
    await renderReview();
    return;
  }
  msg(
    out,
    'err',
    '<b>Refused by the safety checks:</b><br>' +
      (reply.violations || [])
        .map(function (v) {
          return 'Row ' + (v.row + 1) + ', col ' + (v.col + 1) + ': ' + esc(v.message);
        })
        .join('<br>')
  );
}

whenPressed('[data-decide]', function (decide) {
  return setStatus(Number(decide.getAttribute('data-idx')), decide.getAttribute('data-decide'));
});

document.addEventListener('click', function (event) {
  // A decision's own row is not opened by its press.
  if (event.target.closest('[data-decide]')) return;
  var line = event.target.closest('#rvList tr[data-row]');
  if (line) openRow(line);
});

whenPressed('#rvSets [data-use-set]', function (button) {
  return useSet(button.getAttribute('data-use-set'));
});

function openRow(line) {
  CUR = Number(line.getAttribute('data-row'));
  show('cell');
}

// A listed row opens with Enter when it has the focus itself. The key goes
// no further: Cell detail's first control has the focus by then, and the
// same Enter must not press it.
$('#rvList').addEventListener('keydown', function (event) {
  var line = event.target.closest('tr[data-row]');
  if (!line || line !== event.target || event.key !== 'Enter') return;
  event.preventDefault();
  openRow(line);
});

$('#rvTable').addEventListener('change', renderReview);
$('#rvKind').addEventListener('change', renderReview);

/* ---------- Cell detail ---------- */

var STATUS_BADGE = {
  accepted: ['ok', 'Approved'],
  rejected: ['bad', 'Rejected'],
  pending: ['warn', 'Pending'],
};

function evidence(row) {
  var meta = row.change.meta || {};
  var entries = [];
  if (isNum(meta.afr_measured)) entries.push(['AFR measured', meta.afr_measured.toFixed(1)]);
  if (isNum(meta.afr_target)) entries.push(['AFR target', meta.afr_target.toFixed(1)]);
  if (isNum(meta.afr_error_pct)) {
    var lean = meta.afr_error_pct > 0;
    entries.push(['AFR error', (lean ? '+' : '') + meta.afr_error_pct.toFixed(1) + '%' + (lean ? ' (lean)' : ' (rich)')]);
  }
  if (meta.samples !== null && meta.samples !== undefined) entries.push(['Samples', String(meta.samples)]);
  entries.push(['Reason', row.kindLabel]);
  if (meta.ign_source) {
    var known = Object.prototype.hasOwnProperty.call(SRC, meta.ign_source) ? SRC[meta.ign_source][1] : null;
    entries.push(['Source', known || meta.ign_source]);
  }
  return (
    '<dl class="kv">' +
    entries
      .map(function (entry) {
        return '<dt>' + esc(entry[0]) + '</dt><dd>' + esc(entry[1]) + '</dd>';
      })
      .join('') +
    '</dl>'
  );
}

function bigLine(row) {
  var change = row.change;
  var d = row.set.decimals || 0;
  var difference = change.proposed - change.old;
  var percent = percentText(change);
  var sub = signOf(difference) + fmt(difference, d) + (percent ? ' · ' + percent : '');
  return (
    '<div class="bigline">' + esc(fmt(change.old, d) + ' → ' + fmt(change.proposed, d)) +
    ' <span class="sub">' + esc(sub) + '</span></div>'
  );
}

function cellControls(index, status) {
  var buttons =
    status === 'pending'
      ? decisionButton(index, 'accepted', 'ok', 'Approve this cell') + decisionButton(index, 'rejected', 'no', 'Reject this cell')
      : decisionButton(index, 'pending', 'ghost', 'Undo');
  return (
    '<div class="row">' + buttons + '<span class="spacer"></span>' +
    '<button id="cellExplain" class="btn" type="button">Explain with Halvex AI</button></div>'
  );
}

function neighbours(row) {
  var table = row.table;
  if (!table) return '<h2>Neighbors</h2>';
  var grid = table.approved || table.values || [];
  var d = row.set.decimals || 0;
  var axes = table.axes;
  var r0 = row.change.row;
  var c0 = row.change.col;
  var rows = [r0 - 1, r0, r0 + 1].filter(function (r) {
    return r >= 0 && r < grid.length;
  });
  var cols = [c0 - 1, c0, c0 + 1].filter(function (c) {
    return c >= 0 && grid.length > 0 && c < grid[0].length;
  });
  var html = ['<h2>Neighbors</h2><table class="grid static"><thead><tr><th></th>'];
  cols.forEach(function (c) {
    html.push('<th>' + esc(axes && axes.col ? axes.col[c] : c + 1) + '</th>');
  });
  html.push('</tr></thead><tbody>');
  rows.forEach(function (r) {
    html.push('<tr><th class="rh">' + esc(axes && axes.row ? axes.row[r] : r + 1) + '</th>');
    cols.forEach(function (c) {
      var centre = r === r0 && c === c0;
      html.push(
        '<td' + (centre ? ' class="center"' : '') + '>' +
          esc(fmt(centre ? row.change.proposed : grid[r][c], d)) + '</td>'
      );
    });
    html.push('</tr>');
  });
  html.push('</tbody></table>');
  var def = table.def;
  var rowName = def && def.row_axis ? def.row_axis.name : '';
  var colName = def && def.col_axis ? def.col_axis.name : '';
  html.push(
    '<p class="gridnote muted">' + esc(rowName + ' rows · ' + colName + ' columns') +
      ' · after value shown in the orange cell.</p>'
  );
  return html.join('');
}

function explainCard() {
  var card = $('#cellHx');
  var name = crew();
  card.innerHTML = '<h2>Halvex AI</h2><div class="row"></div><p></p>';
  $('.row', card).appendChild(portrait(name, 160, 'sm'));
  $('p', card).textContent = 'Ask ' + name + ' why this cell changed. Halvex AI only explains what Gearloom computed.';
}

function renderCell() {
  var row = ROWS[CUR];
  if (!row) {
    $('#cellMain').innerHTML = '<p class="muted">Pick a row in Review.</p>';
    return;
  }
  var label = row.label + ' · ' + slotKeyLabel(row.set.slot) + ' · ' + cellText(row);
  $('#cellTitle').textContent = label;
  var badge = STATUS_BADGE[row.change.status] || ['warn', String(row.change.status)];
  $('#cellMain').innerHTML =
    '<h2>Proposed change <span class="st ' + badge[0] + '">' + esc(badge[1]) + '</span></h2>' +
    bigLine(row) +
    '<h3>Evidence</h3>' + evidence(row) +
    '<h3>Limit that applied</h3><div class="note warn"><b>' + esc(limitText(row.change)) + '.</b> ' +
    esc(row.change.reason) + '</div>' +
    cellControls(CUR, row.change.status);
  $('#cellNb').innerHTML = neighbours(row);
  explainCard();
  $('#cellExplain').addEventListener('click', function () {
    FOCUS = { slot: row.set.slot, label: label };
    $('#hxQ').value = 'Why did the ' + cellText(row) + ' cell change?';
    show('halvex');
  });
}

$('#cellPrev').addEventListener('click', function () {
  if (CUR > 0 && CUR < ROWS.length) {
    CUR -= 1;
    renderCell();
  }
});
$('#cellNext').addEventListener('click', function () {
  if (CUR >= 0 && CUR < ROWS.length - 1) {
    CUR += 1;
    renderCell();
  }
});

/* ---------- Copy to WRT: what changed ---------- */

function copyDiff() {
  var edited = stateTables().filter(function (slot) {
    return slot.approved;
  });
  $('#copyDiff').innerHTML = edited.length
    ? edited
        .map(function (slot) {
          var count = slot.approved_cells;
          var changed =
            count === null || count === undefined ? 'approved cells changed' : plural(count, 'approved cell') + ' changed';
          return (
            '<p><b>' + esc(slotLabel(slot)) + '</b>: ' + esc(changed) + '; pending and rejected cells are excluded.</p>'
          );
        })
        .join('')
    : '<p class="muted">No approved cells yet. Every table copies back unchanged.</p>';
}

/* ---------- reply memory ---------- */

// The last successful reply of each engine operation.
var REPLIES = {};

// Wraps the bridge's engine function once: successful replies are kept,
// failures pass through untouched. The Knock screen draws itself after its
// own actions, from one "knock.status" answer.
function rememberReplies() {
  var engine = GL.engine;
  GL.engine = function (name, args) {
    return engine.call(GL, name, args).then(function (reply) {
      REPLIES[name] = reply;
      return reply;
    });
  };
}

/* ---------- Knock sensor ---------- */

var ROLE = [
  ['', 'Not used'],
  ['time', 'Time'],
  ['rpm', 'RPM (for alignment)'],
  ['level', 'Knock level'],
  ['retard', 'Knock retard'],
  ['count', 'Knock count'],
  ['cyl', 'Cylinder'],
];

// The chosen knock file; its text is read when it is chosen (for the header)
// and again for each import, and kept nowhere.
var KNOCK_FILE = null;

// The words that make a column name a location, as the engine reads them.
var LOCATION_WORDS = ['gps', 'lat', 'lon', 'lng', 'latitude', 'longitude', 'position', 'location'];

// Whether one word of the name is a location word. Words are split at every
// character that is not an ASCII letter, digit or "_", and lower-cased.
function namesLocation(name) {
  return String(name)
    .split(/[^A-Za-z0-9_]+/)
    .some(function (word) {
      return LOCATION_WORDS.indexOf(word.toLowerCase()) >= 0;
    });
}

// The role a header suggests; 'refused' for a location column.
function guessRole(name) {
  if (namesLocation(name)) return 'refused';
  var h = String(name).toLowerCase();
  if (h.indexOf('time') === 0 || h.indexOf('log time') >= 0) return 'time';
  if (h.indexOf('rpm') >= 0) return 'rpm';
  if (h.indexOf('retard') >= 0) return 'retard';
  if (h.indexOf('count') >= 0) return 'count';
  if (h.indexOf('cyl') >= 0) return 'cyl';
  if (h.indexOf('knock') >= 0 || h.indexOf('level') >= 0) return 'level';
  return '';
}

// The parts of `text` between separators, trimmed, empty ones dropped.
function trimmedParts(text, separator) {
  return text
    .split(separator)
    .map(function (part) {
      return part.trim();
    })
    .filter(function (part) {
      return part !== '';
    });
}

function splitCols(text) {
  return trimmedParts(String(text || ''), ',');
}

// The column names of a delimited header line.
function headerNames(text) {
  var end = text.indexOf('\n');
  var line = (end < 0 ? text : text.slice(0, end)).replace(/\r$/, '');
  var separator = line.indexOf('\t') >= 0 ? '\t' : line.indexOf(';') >= 0 ? ';' : ',';
  return trimmedParts(line, separator);
}

function rolePicker(role) {
  return (
    '<select class="knock-role">' +
    ROLE.map(function (entry) {
      return '<option value="' + entry[0] + '"' + (entry[0] === role ? ' selected' : '') + '>' + entry[1] + '</option>';
    }).join('') +
    '</select>'
  );
}

function columnLine(name) {
  var role = guessRole(name);
  var used = role === 'refused' ? '<span class="tag knock">Refused · location</span>' : rolePicker(role);
  return '<tr data-col="' + esc(name) + '"><td class="mono">' + esc(name) + '</td><td>' + used + '</td></tr>';
}

function drawColumns(text) {
  var box = $('#knockCols');
  if (/^\s*</.test(text)) {
    box.innerHTML = '<p class="muted">XML log: type the column names below.</p>';
    return;
  }
  box.innerHTML =
    '<table class="tbl"><thead><tr><th>Column in file</th><th>Used as</th></tr></thead><tbody>' +
    headerNames(text).map(columnLine).join('') +
    '</tbody></table>';
  applyCols();
}

// Fills the column fields from the role pickers, in table order.
function applyCols() {
  var picked = { time: [], rpm: [], level: [], retard: [], count: [] };
  $$('#knockCols tr[data-col]').forEach(function (line) {
    var select = $('select', line);
    if (select && picked[select.value]) picked[select.value].push(line.getAttribute('data-col'));
  });
  drawText($('#knockTime'), picked.time[0] || '');
  drawText($('#knockRpm'), picked.rpm[0] || '');
  drawText($('#knockLevel'), picked.level.join(', '));
  drawText($('#knockRetard'), picked.retard.join(', '));
  drawText($('#knockCount'), picked.count.join(', '));
}

async function chooseKnockFile(input) {
  var file = input.files && input.files[0];
  if (!file) return;
  KNOCK_FILE = file;
  $('#knockFileLine').textContent = file.name + ' · ' + Math.round(file.size / 1024) + ' KB';
  // The columns come from the header line: the first 768 KiB of the file
  // are enough, and the whole text is read only when it is imported.
  var head = await file.slice(0, 768 * 1024).arrayBuffer();
  drawColumns(new TextDecoder().decode(head, { stream: true }));
}

// The mapping as the engine takes it. An empty level threshold means none;
// an emptied retard threshold, or an unreadable number, is refused.
function knockMapping() {
  return {
    time: $('#knockTime').value.trim() || null,
    time_scale: Number($('#knockUnit').value),
    rpm: $('#knockRpm').value.trim() || null,
    level: splitCols($('#knockLevel').value),
    retard: splitCols($('#knockRetard').value),
    count: splitCols($('#knockCount').value),
    level_threshold: optionalNumberIn('#knockLevelThr', RANGES.knockLevel),
    retard_threshold: numberIn('#knockRetardThr', RANGES.degrees),
  };
}

// The alignment settings, all four always sent; the manual offset is read
// (and an emptied one refused) only for a manual alignment.
function knockAlign() {
  var manual = $('#knockAlignMode').value === 'manual';
  return {
    manual_offset_s: manual ? numberIn('#knockOffset', RANGES.offsetS) : null,
    search_s: 120,
    min_correlation: 0.8,
    tolerance_s: 0.05,
  };
}

// The picked WRT log's index, a whole number (0 with no log to pick).
function knockLogIndex() {
  var index = parseInt($('#knockLog').value, 10);
  return index >= 0 ? index : 0;
}

function knockLogName() {
  var select = $('#knockLog');
  var option = select.options[select.selectedIndex];
  return option ? option.textContent : 'the WRT log';
}

function knockArgs() {
  return { mapping: knockMapping(), align: knockAlign(), log_index: knockLogIndex() };
}

function signed(value) {
  return (value >= 0 ? '+' : '') + fmt(value, 2);
}

function hasCorrelation(alignment) {
  return alignment.correlation !== null && alignment.correlation !== undefined;
}

function importedText(k) {
  var al = k.alignment || {};
  return (
    esc(k.name) + ': ' + esc(grouped(k.samples)) + ' samples, ' + esc(k.cylinders) + ' cylinder column(s), ' +
    esc(k.knock_samples) + ' knock sample(s). Aligned ' + (al.method === 'manual' ? 'manually' : 'on RPM') + ' at ' +
    signed(al.offset_s) + ' s' + (hasCorrelation(al) ? ' (correlation ' + esc(al.correlation) + ')' : '') +
    '. Covers ' + esc(grouped(k.covered_rows)) + ' of ' + esc(grouped(k.wrt_rows)) + ' WRT rows; ' +
    esc(k.knock_rows) + ' with knock. Ignition timing now uses this sensor where it has data.'
  );
}

// The message area, brought toward the view as far as `button`, the one
// that asked, stays in it: the buttons sit far above the message area, and
// the rider goes on from the button (a second nudge, say).
function knockMessage(kind, html, button) {
  var out = $('#knockMsg');
  msg(out, kind, html);
  showAnswerOf(button, out);
}

// Takes the refusals of the knock actions away, their fields' included.
function clearKnockRefusals() {
  clearRefusals('#knockErr');
  clearRefusals('#knockAlignErr');
}

// Imports the chosen file with the form's settings. A refused field takes
// the focus with the sentence beside it, any other refusal stands in
// `spot`, beside `button`, the one that asked; every other answer in the
// message area. Each answer replaces the one before it, wherever that stood.
// While the import runs every knock button is off, the one that asked busy
// with the focus (whenPressed).
async function importKnock(spot, button) {
  clearKnockRefusals();
  $('#knockMsg').textContent = '';
  if (!KNOCK_FILE) {
    knockMessage('warn', 'Choose the knock sensor log file first.', button);
    return;
  }
  var built = prepare(spot, knockArgs);
  if (!built) return;
  var file = KNOCK_FILE;
  knockMessage('info', 'Lining up ' + esc(file.name) + ' with ' + esc(knockLogName()) + '…', button);
  var reply = null;
  var failure = null;
  try {
    reply = await call('knock.import', {
      name: file.name,
      text: await textOf(file),
      mapping: built.mapping,
      align: built.align,
      log_index: built.log_index,
    });
  } catch (error) {
    failure = error;
  }
  if (failure !== null) {
    knockMessage('bad', esc(errText(failure)), button);
    return;
  }
  await renderKnock();
  knockMessage('ok', importedText(reply), button);
}

// The knock basis of the WRT log once the knock logs are gone, from the
// same status the screen was drawn from.
function basisAgain(status) {
  var entry = knockBasis(status).entry;
  if (entry && entry.active === 'logged_knock') {
    return 'the logged knock channel in ' + esc(entry.log) + ' is the knock basis again.';
  }
  return 'the Spark model is the knock basis again.';
}

// Removes the knock logs, with the knock buttons off meanwhile, Remove busy
// with the focus (whenPressed).
async function clearKnock() {
  var button = $('#knockClear');
  clearKnockRefusals();
  var failure = null;
  try {
    await call('knock.clear', {});
  } catch (error) {
    failure = error;
  }
  var status = await renderKnock();
  if (failure !== null) {
    knockMessage('bad', esc(errText(failure)), button);
    return;
  }
  knockMessage('ok', 'Knock sensor logs removed; ' + basisAgain(status), button);
}

// Imports again at the remembered offset moved by `step` seconds; `button`
// is the nudge pressed.
async function nudge(step, button) {
  var k = REPLIES['knock.import'];
  if (!k) return;
  $('#knockAlignMode').value = 'manual';
  $('#knockOffset').value = (k.alignment.offset_s + step).toFixed(2);
  await importKnock('#knockAlignErr', button);
}

async function realign() {
  $('#knockAlignMode').value = 'auto';
  await importKnock('#knockAlignErr', $('#knockAuto'));
}

// Which WRT log the screen speaks of, from one "knock.status" answer: the
// log of the remembered import while that import is attached (k, with the
// status's entry of that log), else the picked WRT log (k null).
function knockBasis(status) {
  var logs = (status && status.logs) || [];
  var k = REPLIES['knock.import'] || null;
  var attached = k && logs[k.log_index];
  if (attached && attached.external !== null && attached.external !== undefined) return { k: k, entry: attached };
  return { k: null, entry: logs[knockLogIndex()] || logs[0] || null };
}

// The facts of the attached import: its counts from the import's answer,
// its alignment and rows as the status has them now.
function attachedFacts(basis) {
  if (!basis.k) return null;
  var external = basis.entry.external;
  return {
    name: external.name,
    samples: basis.k.samples,
    cylinders: basis.k.cylinders,
    alignment: external.alignment || {},
    covered_rows: external.covered_rows,
    wrt_rows: basis.k.wrt_rows,
    knock_rows: external.knock_rows,
  };
}

function knockSteps(k, al) {
  var rows = [
    ['Import', k ? esc(k.name) + ' · ' + esc(grouped(k.samples)) + ' samples' : 'Add-on knock log, CSV or XML', !!k],
    ['Pick columns', k ? esc(k.cylinders) + ' knock column(s)' : 'Time, RPM, knock level/retard', !!k],
    [
      'Align time',
      al
        ? signed(al.offset_s) + ' s offset' + (hasCorrelation(al) ? ' · match ' + esc(al.correlation) : ' · manual')
        : 'Matched on RPM traces',
      !!al,
    ],
    ['Overrides Spark', k ? esc(k.knock_rows) + ' knock row(s) in the WRT log' : 'Logged knock beats the estimate', !!k],
  ];
  return stepCards(rows);
}

function alignmentPills(k, al) {
  if (!al) return '<p class="muted">Import a knock log to see the alignment.</p>';
  return (
    '<div class="stats"><span class="pill">Offset ' + signed(al.offset_s) + ' s</span><span class="pill">' +
    (hasCorrelation(al) ? 'Match ' + esc(al.correlation) : 'Aligned by hand') + '</span><span class="pill">' +
    esc(grouped(k.covered_rows)) + ' of ' + esc(grouped(k.wrt_rows)) + ' WRT rows covered</span></div>'
  );
}

var CLEAN_NOTE = '<b>Aligned, no knock found.</b> The Spark estimate stays in charge; the caps still apply.';
var LOGGED_NOTE = '<b>Logged knock channel in the WRT log.</b> It overrides the Spark estimate where it has data.';

// The state card: a state, drawn as a warning, never as a refusal.
function stateCard(k, entry) {
  if (k && k.knock_rows > 0) {
    return (
      '<div class="card knock-over"><span class="tag">Knock sensor overrides Spark estimate</span><p>Knock was ' +
      'logged in ' + esc(k.knock_rows) + ' WRT row(s). Those cells and their 8 neighbors get no advance and can ' +
      'only be retarded.</p><button class="btn" type="button" data-go-analyze>See in ignition advisory</button></div>'
    );
  }
  if (k) return '<div class="note ok">' + CLEAN_NOTE + '</div>';
  if (entry && entry.active === 'logged_knock') return '<div class="note info">' + LOGGED_NOTE + '</div>';
  return '';
}

var KNOCK_STATES = [
  ['none', '', "<b>No knock log.</b> Ignition suggestions use the Spark model's knock estimate."],
  ['logged', 'info', LOGGED_NOTE],
  ['cols', 'info', '<b>Imported, needs columns.</b> Pick Time, RPM and knock columns to continue.'],
  ['weak', 'warn', '<b>Not aligned.</b> Align before the knock log is used.'],
  ['clean', 'ok', CLEAN_NOTE],
  ['over', 'warn', '<b>Knock sensor overrides Spark estimate.</b>'],
];

function stateNotes(now) {
  return KNOCK_STATES.map(function (state) {
    var current = state[0] === now;
    return (
      '<div class="note' + (state[1] ? ' ' + state[1] : '') + (current ? ' now' : '') + '" data-state="' + state[0] + '">' +
      state[2] +
      (current ? '<span class="now-badge">Now</span>' : '') + '</div>'
    );
  }).join('');
}

function knockState(k, entry) {
  if (k) return k.knock_rows > 0 ? 'over' : 'clean';
  return entry && entry.active === 'logged_knock' ? 'logged' : 'none';
}

// Draws every knock-basis text of the screen from one status answer (null
// when the status could not be read: drawn as if nothing were attached).
function drawKnock(status) {
  var basis = knockBasis(status);
  var k = attachedFacts(basis);
  var al = k ? k.alignment : null;
  $('#knockSteps').innerHTML = knockSteps(k, al);
  $('#knockAlign').innerHTML = alignmentPills(k, al);
  ['#knockMinus', '#knockPlus', '#knockAuto'].forEach(function (id) {
    setCommandOff($(id), !al);
  });
  $('#knockWeak').hidden = !(al && hasCorrelation(al) && al.correlation < 0.8);
  $('#knockState').innerHTML = stateCard(k, basis.entry);
  $('#knockStates').innerHTML = stateNotes(knockState(k, basis.entry));
}

// Asks for the knock status, draws the screen from it and answers it.
async function renderKnock() {
  var status = null;
  try {
    status = await call('knock.status', {});
  } catch (error) {
    status = null;
  }
  drawKnock(status);
  return status;
}

$('#knockFile').addEventListener('change', function (event) {
  chooseKnockFile(event.target);
});
$('#knockCols').addEventListener('change', function (event) {
  if (event.target.closest('select')) applyCols();
});
$('#knockLog').addEventListener('change', function () {
  renderKnock();
});
whenPressed('#knockImport', function (button) {
  return importKnock('#knockErr', button);
}, { group: 'knock' });
whenPressed('#knockClear', clearKnock, { group: 'knock' });
whenPressed('#knockMinus', function (button) {
  return nudge(-0.05, button);
}, { group: 'knock' });
whenPressed('#knockPlus', function (button) {
  return nudge(0.05, button);
}, { group: 'knock' });
whenPressed('#knockAuto', realign, { group: 'knock' });
$('#knockState').addEventListener('click', function (event) {
  if (!event.target.closest('[data-go-analyze]')) return;
  chooseTab('m4ign');
  show('analyze');
});

rememberReplies();

/* ---------- Account ---------- */

// Drawn from the account facts of the snapshot; the page keeps nothing.
var KEYRING_LINE = 'Your sign-in is kept in your system keyring and never shown.';

function accountCard(facts) {
  if (facts.signedIn) {
    return (
      '<h2>Signed in <span class="st ok">Corvantis account</span></h2>' +
      '<dl class="kv"><dt>Name</dt><dd>' + esc(facts.name || 'Rider') + '</dd></dl>' +
      '<p class="muted">' + KEYRING_LINE + '</p>' +
      '<div class="row"><button id="acctSignOut" class="btn" type="button">Sign out</button></div>'
    );
  }
  return (
    '<h2>Signed out</h2>' +
    '<p>Sign in with your Corvantis account (the same one as Trellan, Sendaro and Ravolt) for Garage sync, ' +
    'suggestions and Halvex AI.</p>' +
    '<p class="muted">' + KEYRING_LINE + '</p>' +
    '<div class="row"><button id="acctSignIn" class="btn primary" type="button">Sign in</button></div>'
  );
}

var OFFLINE_ROWS = [
  ['Paste tables, import logs, see analysis', 'Yes', 'Yes'],
  ['Corvantis Garage sync', 'No', 'Yes'],
];

function offlineCard() {
  return (
    '<h2>What works offline</h2><table class="tbl"><thead><tr><th>Feature</th><th>Signed out</th>' +
    '<th>Signed in</th></tr></thead><tbody>' +
    OFFLINE_ROWS.map(function (row) {
      return '<tr><td>' + row[0] + '</td><td>' + row[1] + '</td><td>' + row[2] + '</td></tr>';
    }).join('') +
    '</tbody></table>'
  );
}

function renderAccount() {
  $('#accountBody').innerHTML =
    '<div class="two"><div id="acctCard" class="card">' + accountCard(accountFacts()) + '</div>' +
    '<div class="card">' + offlineCard() + '</div></div>';
}

async function signOutHere() {
  try {
    await GL.signOut();
  } catch (error) {
    // sign_out does not fail; the card is redrawn from the state either way
  }
  await refresh();
  renderAccount();
}

whenPressed('#acctSignOut', signOutHere);
$('#accountBody').addEventListener('click', function (event) {
  if (event.target.closest('#acctSignIn')) openSignIn();
});

/* ---------- Explanations ---------- */

// The status states: label, note look, text (null: the reply's message).
// A refusal the service explains shows its words in place of the text.
var STATE_TEXT = {
  signed_out: ['Signed out', 'info', 'Sign in again to use Halvex AI.'],
  sign_in_refused: ['Sign-in refused', 'warn', "Halvex AI didn't accept your sign-in. Sign in again to use it."],
  ready: ['Ready', 'ok', 'Ask about the selected change, or leave the question blank.'],
  could_not: ["Couldn't explain", 'warn', "Halvex AI couldn't explain this one."],
  too_large: ['Too large', 'warn', 'Send fewer cells or focus on one table.'],
  rate_limit: ['Too many requests', 'warn', 'Wait a minute and try again.'],
  unavailable: ['Unavailable', 'bad', null],
  refused: ['Refused', 'warn', 'Halvex AI turned this request down. The answer says why.'],
  turned_down: ['Refused', 'warn', 'Halvex AI turned this request down without saying why.'],
  not_sent: ['Not sent', 'warn', 'Nothing was sent to Halvex AI. The answer says why.'],
  no_answer: ['No explanation', 'warn', 'Halvex AI answered without an explanation. Try again later.'],
  asking: ['Asking', 'info', 'Waiting for Halvex AI to answer.'],
};

// Outcomes that clear and hide the answer, with the state they paint. The
// tuning service refusing the sign-in ("sign_in") leaves the rider signed
// in (the header and the Account screen still name them): the status says
// Halvex AI refused it, never that the rider is signed out.
var QUIET_OUTCOME = {
  sign_in: 'sign_in_refused',
  could_not_explain: 'could_not',
  too_large: 'too_large',
  rate_limited: 'rate_limit',
};

var LOCAL_REFUSAL = 'HALVEX_LOCAL: ';
var QUESTION_MAX = 400;
// The code of a reply the command did not expect, when the tuning service
// sent no code of its own: its status.
var BUG_STATUS = /^http_(\d{3})$/;
// The statuses of an unexpected reply that mean Gearloom's request was
// wrong (malformed, or sent where or how the service takes nothing).
var BAD_REQUEST = [400, 404, 405, 406, 409, 410, 411, 414, 415, 422];

// True while an explanation is on its way: Explain stays off.
var ASKING = false;

// `message`, when given, is said in place of the state's own text: the
// service's words on a refusal, or the sentence of a failure. A state in
// the warning or failure look takes down the toast of an earlier success.
function paintStatus(state, message) {
  var entry = STATE_TEXT[state];
  var text = message || entry[2] || 'Halvex AI is unavailable. Try again.';
  if (entry[1] === 'warn' || entry[1] === 'bad') dropToast(true);
  $('#hxStatus').innerHTML =
    '<div class="statusbox"><span class="statusbox-label">' + esc(entry[0]) + '</span>' +
    '<div class="note ' + entry[1] + '"><b>' + esc(text) + '</b></div></div>';
}

async function loadExplainTexts() {
  if (HX) return true;
  try {
    HX = await call('halvex.copy', {});
  } catch (error) {
    return false;
  }
  return true;
}

function fillCrewPicker() {
  var picker = $('#hxCrew');
  if (!picker.options.length) {
    picker.innerHTML = crewList()
      .map(function (name) {
        return '<option value="' + esc(name) + '">' + esc(name) + '</option>';
      })
      .join('');
  }
  picker.value = crew();
  $('#hxLook').value = look();
}

function personaLine(name) {
  if (!artOf(name)) return 'Crew chief: ' + name + '. Only Doc, Wrench and Nova have art; other crew chiefs show initials.';
  return 'Crew chief: ' + name + (name === HX.default_crew_chief ? ' (default)' : '') + '. ' + BIO[name];
}

// The question's length as the engine counts it: Unicode characters (an
// emoji is one), every one of them, as the question goes out as typed.
function questionLength() {
  return Array.from($('#hxQ').value).length;
}

// The counter under the question: its true length, however long, and the
// limit; marked once the question is longer than Halvex AI takes.
function drawQuestionCount() {
  var length = questionLength();
  var count = $('#hxCount');
  count.textContent = length + ' / ' + QUESTION_MAX;
  count.classList.toggle('over', length > QUESTION_MAX);
}

// The question to send, whole. One longer than the engine takes is refused
// beside the box, never cut: the rider sees how long it is and shortens it.
function questionToSend() {
  var input = $('#hxQ');
  var refusal = lengthWords(shortLabel(input), questionLength(), QUESTION_MAX);
  if (refusal !== null) throw new Refusal(refusal, input);
  return input.value;
}

async function renderHalvex() {
  if (!(await loadExplainTexts())) return;
  fillCrewPicker();
  var name = crew();
  $('#hxName').textContent = name + ' · Halvex AI';
  var slot = $('#hxPortrait');
  slot.textContent = '';
  slot.appendChild(portrait(name, 480, 'main'));
  $('#hxBio').textContent = personaLine(name);
  $('#hxFocus').textContent = 'Focus: ' + (FOCUS ? FOCUS.label : 'whole session');
  $('#hxClearFocus').hidden = !FOCUS;
  $('#hxPrivacyTitle').textContent = HX.privacy_title || '';
  $('#hxPrivacyText').textContent = HX.privacy_text || '';
  drawQuestionCount();
  var signedIn = accountFacts().signedIn;
  // While a question is out Explain stays busy, with the focus.
  $('#hxExplain').disabled = !signedIn && !ASKING;
  if (signedIn) $('#hxLine').textContent = '';
  else offerSignIn();
  paintStatus(ASKING ? 'asking' : signedIn ? 'ready' : 'signed_out');
  // A card whose note a sign-in took away has nothing left to show.
  if (!$('#hxAnswer').childNodes.length) $('#hxAnswerCard').hidden = true;
}

// The line beside Explain when Halvex AI needs a sign-in, with the way to it.
function offerSignIn() {
  $('#hxLine').innerHTML = offeringSignIn('Sign in to use Halvex AI.');
}

// The line when Halvex AI refused the rider's sign-in: a new sign-in (the
// dialog replaces the session) is the way back.
function offerSignInAgain() {
  $('#hxLine').innerHTML = offeringSignIn('Sign in again to use Halvex AI.');
}

function hideAnswer() {
  $('#hxAnswer').textContent = '';
  $('#hxChecked').hidden = true;
  $('#hxAnswerCard').hidden = true;
}

// An error in the answer card: never under the words that vouch for an
// answer's numbers.
function answerError(text) {
  answerErrorHtml(esc(text));
}

function answerErrorHtml(html) {
  msg($('#hxAnswer'), 'err', html);
  $('#hxChecked').hidden = true;
  $('#hxAnswerCard').hidden = false;
}

// The service's own words of an outcome (bounded and cleaned by the shell),
// or ''.
function serviceSaid(outcome) {
  return typeof outcome.said === 'string' ? outcome.said.trim() : '';
}

// The status of a "bug" outcome: the one it carries, else its code's when
// that is one ("http_500"), else 0.
function bugStatus(outcome) {
  if (typeof outcome.status === 'number') return outcome.status;
  var status = BUG_STATUS.exec(String(outcome.error));
  return status ? Number(status[1]) : 0;
}

// A "bug" outcome. The service's own words, when it sent some, are shown as
// text as they came (the shell has bounded and cleaned them). A status that
// says our request was wrong is Gearloom's bad request; a server fault is
// the service's trouble; any other refusal is the service's, told by its
// status when it gave no words. A code of our own ("http_400") is never
// shown as words: the status is.
function showBug(outcome) {
  var error = String(outcome.error);
  var code = bugStatus(outcome);
  var said = serviceSaid(outcome);
  var sentence;
  if (BAD_REQUEST.indexOf(code) >= 0) {
    answerError(
      said
        ? 'Something in Gearloom sent a bad request. Halvex AI says: ' + said
        : 'Something in Gearloom sent a bad request (' + bugCode(error, code) + ').'
    );
    paintStatus('refused');
  } else if (code >= 500) {
    sentence = said || 'The Halvex AI service is having trouble (HTTP ' + code + '). Try again later.';
    answerError(sentence);
    paintStatus('unavailable', sentence);
  } else if (said) {
    answerError(said);
    paintStatus('refused');
  } else if (code >= 400) {
    answerError('Halvex AI turned this request down (' + bugCode(error, code) + ').');
    paintStatus('turned_down');
  } else {
    sentence = 'Halvex AI gave an answer Gearloom does not know (' + bugCode(error, code) + '). Try again later.';
    answerError(sentence);
    paintStatus('unavailable', sentence);
  }
}

// The code and status of a "bug" outcome as the rider reads them.
function bugCode(error, code) {
  var status = code ? 'HTTP ' + code : '';
  return BUG_STATUS.test(error) || !error ? status : status ? error + ', ' + status : error;
}

// An answer that holds no text (an empty or blank "text", a body of other
// words, a captive portal's page) is no explanation: the card says so, with
// what the service said when it said something, and never vouches for it.
function showNoAnswer(outcome) {
  var said = serviceSaid(outcome);
  answerError('Halvex AI sent no explanation.' + (said ? ' It says: ' + said : ''));
  paintStatus('no_answer', said);
}

// An explanation, under the words that vouch for its numbers.
function showAnswer(text) {
  var answer = document.createElement('div');
  answer.className = 'answer';
  answer.textContent = text;
  var area = $('#hxAnswer');
  area.textContent = '';
  area.appendChild(answer);
  $('#hxChecked').hidden = false;
  paintStatus('ready');
}

// One outcome of "halvex_explain" onto the answer card and the status.
function showOutcome(outcome) {
  var action = outcome.action;
  if (action === 'show') {
    var text = typeof outcome.text === 'string' ? outcome.text : '';
    if (text.trim() === '') showNoAnswer(outcome);
    else showAnswer(text);
  } else if (action === 'bad_crew_chief') {
    answerError(outcome.message);
    paintStatus('refused');
  } else if (action === 'bug') {
    showBug(outcome);
  } else if (action === 'sign_in' && !accountFacts().signedIn) {
    // Signed out meanwhile: nothing is left to refuse.
    hideAnswer();
    paintStatus('signed_out');
    offerSignIn();
  } else if (Object.prototype.hasOwnProperty.call(QUIET_OUTCOME, action)) {
    hideAnswer();
    paintStatus(QUIET_OUTCOME[action], serviceSaid(outcome));
    if (action === 'sign_in') offerSignInAgain();
  } else {
    hideAnswer();
    paintStatus('unavailable', serviceSaid(outcome) || outcome.message);
  }
}

/* ---------- Explanations: a refusal before sending ---------- */

// The engine checks an explanation before anything is sent. Refusing, it
// answers LOCAL_REFUSAL and its refusal object as JSON: {"error": kind,
// "local": true}, with the broken rules of the tune session under "errors"
// for the kind "bad_session", each as {"path", "problem"}. The rider reads
// it as sentences, one per problem, each naming the field, what it must be
// and where to change it, or that Gearloom sets it itself; no path, code or
// JSON is shown.

// Where the rider changes what the session takes from the page.
var AT_BIKE = 'Garage › Bike and ECU';
var ONE_TABLE = 'asking about one table at a time sends less (Review › a cell › Explain with Halvex AI)';
var ID_TEXT = '1 to 48 letters, digits, dots, colons, dashes and underscores';
var IN_FORMAT = 'must not be sent in this session format; Gearloom sets it itself.';

// The sentence of each rule of the tune session check, by its path (each
// index as []) and problem. {1} and {2} stand for the indexes, counted from
// 1; {year} for the bike's year.
var SESSION_WORDS = {
  '$.schema const': 'The session format must be one Halvex AI reads; Gearloom sets it itself.',
  '$.inputs.limits.ignitionMaxStepDeg additional': 'The advance limit per pass ' + IN_FORMAT,
  '$.inputs.limits.ignitionMaxTotalDeg additional': 'The total advance limit ' + IN_FORMAT,
  '$.summary.changesOmitted additional': 'The count of changes left out ' + IN_FORMAT,
  '$.changes[].base additional': 'The base timing of change {1} ' + IN_FORMAT,
  '$.changes[].source additional': 'The source of change {1} ' + IN_FORMAT,
  '$.inputs.limits.ignitionMaxStepDeg range': 'The advance limit per pass must be above 0° and at most 0.5°; Gearloom sets it itself.',
  '$.inputs.limits.ignitionMaxTotalDeg range':
    'The total advance limit must be above 0°, at most 2° and no less than the limit per pass; Gearloom sets it itself.',
  '$.summary.changesOmitted range': 'The count of changes left out must not be below 0; Gearloom counts them itself.',
  '$.sessionId pattern': 'The session name must be ' + ID_TEXT + '; Gearloom sets it itself.',
  '$.createdAt format': 'The session time must be a date and time of at most 40 characters; Gearloom sets it itself.',
  '$.app.name const': 'The program name must be gearloom; Gearloom sets it itself.',
  '$.app.version length': 'The program version must be 1 to 32 characters; Gearloom sets it itself.',
  '$.app.engine length': 'The engine name must be 1 to 48 characters; Gearloom sets it itself.',
  '$.bike.platform const': 'The bike platform must be SC82; Gearloom sets it itself.',
  '$.bike.model length': 'The bike model must be 1 to 40 characters (' + AT_BIKE + ' › Bike).',
  '$.bike.year range': "Halvex AI explains tunes of 2020–2022 bikes; this bike's year is {year} (" + AT_BIKE + ' › Bike).',
  '$.bike.ecuPartNumber pattern':
    'The ECU part number must be 3 to 24 capital letters, digits and dashes, with no spaces, as in 38770-MKR-A81 (' +
    AT_BIKE + ' › ECU part number).',
  '$.bike.profile.id pattern': 'The ECU profile name must be ' + ID_TEXT + '; Gearloom sets it itself.',
  '$.bike.profile.version length': 'The ECU profile version must be 1 to 16 characters; Gearloom sets it itself.',
  '$.bike.wrtVersion length': 'The WRT version must be 1 to 24 characters (' + AT_BIKE + ' › WRT version).',
  '$.bike.logBox length': 'The Log Box name must be 1 to 40 characters (' + AT_BIKE + ' › Log Box).',
  '$.sensor const': 'The wideband sensor must be the one ZT-3 on all cylinders; Gearloom sets it itself.',
  '$.tables count': 'An explanation must hold 1 to 24 tables; ' + ONE_TABLE + '.',
  '$.changes count': 'An explanation must hold at most 400 changes; Gearloom keeps the largest itself.',
  '$.flags count': 'An explanation must hold at most 200 flagged cells; ' + ONE_TABLE + '.',
  '$.tables[].id pattern': 'The name of table {1} of this explanation must be ' + ID_TEXT + '; Gearloom sets it itself.',
  '$.tables[].id duplicate':
    "The name of table {1} of this explanation must differ from every other table's; Gearloom sets it itself.",
  '$.tables[].kind enum':
    'The kind of table {1} of this explanation must be fuel, ignition, ETV, target AFR or other; Gearloom sets it itself.',
  '$.tables[].label length': 'The title of table {1} of this explanation must be 1 to 80 characters; Gearloom sets it itself.',
  '$.tables[].gear range': 'The gear of table {1} of this explanation must be 1 to 6; Gearloom sets it itself.',
  '$.tables[].mode length': 'The mode of table {1} of this explanation must be 1 to 24 characters; Gearloom sets it itself.',
  '$.tables[].rows.name length':
    'The row axis name of table {1} of this explanation must be 1 to 24 characters; Gearloom sets it itself.',
  '$.tables[].cols.name length':
    'The column axis name of table {1} of this explanation must be 1 to 24 characters; Gearloom sets it itself.',
  '$.tables[].rows.breakpoints count':
    'The row axis of table {1} of this explanation must have 1 to 64 breakpoints (Tables › Row axis, or the table pasted).',
  '$.tables[].cols.breakpoints count':
    'The column axis of table {1} of this explanation must have 1 to 64 breakpoints (Tables › Column axis, or the table pasted).',
  '$.tables[].rows.breakpoints range':
    'The row axis of table {1} of this explanation must hold numbers within ±1,000,000 (Tables › Row axis).',
  '$.tables[].cols.breakpoints range':
    'The column axis of table {1} of this explanation must hold numbers within ±1,000,000 (Tables › Column axis).',
  '$.tables[].rows.breakpoints strictly_increasing':
    'The row axis of table {1} of this explanation must rise from each breakpoint to the next (Tables › Row axis).',
  '$.tables[].cols.breakpoints strictly_increasing':
    'The column axis of table {1} of this explanation must rise from each breakpoint to the next (Tables › Column axis).',
  '$.changes[].id pattern': 'The name of change {1} must be ' + ID_TEXT + '; Gearloom sets it itself.',
  '$.changes[].id duplicate': "The name of change {1} must differ from every other change's; Gearloom sets it itself.",
  '$.changes[].reason enum': 'The reason of change {1} must be one Halvex AI knows; Gearloom sets it itself.',
  '$.changes[].before range': "The cell's value before change {1} must be within ±1,000,000 (Tables › the table pasted).",
  '$.changes[].after range': "The cell's value after change {1} must be within ±1,000,000 (Tables › the table pasted).",
  '$.changes[].delta range': 'The step of change {1} must be within ±1,000,000 (Tables › the table pasted).',
  '$.changes[].delta after_minus_before':
    "The step of change {1} must be the cell's value after it less its value before; Gearloom works it out itself.",
  '$.changes[].deltaPct range': 'The step of change {1} in percent must be from −100% to 1,000%; Gearloom works it out itself.',
  '$.changes[].deltaPct inconsistent':
    "The step of change {1} in percent must match the cell's values before and after; Gearloom works it out itself.",
  '$.changes[].deltaPct over_fuel_limit':
    "The fuel step of change {1} must be at most the fuel analysis's limit per pass; Gearloom sets both itself.",
  '$.changes[].deltaPct missing': 'The fuel step of change {1} must be given in percent; Gearloom works it out itself.',
  '$.changes[].samples range': 'The samples of change {1} must be at most 10,000,000; Gearloom counts them itself.',
  '$.changes[].afrMeasured range':
    'The measured AFR of change {1} must be 5 to 25; it is the mean of the samples the AFR filters keep (Logs › AFR min, AFR max).',
  '$.changes[].afrTarget range': 'The target AFR of change {1} must be 5 to 25 (Analyze › Fuel from logs › Target).',
  '$.changes[].afrErrorPct range':
    'The AFR error of change {1} must be within ±100%; it follows the measured and the target AFR ' +
    '(Logs › AFR min, AFR max; Analyze › Fuel from logs › Target).',
  '$.changes[].limit.kind enum': 'The limit that held change {1} must be one Halvex AI knows; Gearloom sets it itself.',
  '$.changes[].source enum': 'The source of change {1} must be one Halvex AI knows; Gearloom sets it itself.',
  '$.changes[].base range': 'The base timing of change {1} must be within ±1,000,000; Gearloom keeps it itself.',
  '$.changes[].unit advance_needs_deg':
    'The table of change {1} must hold degrees, as the change advances the timing; Gearloom sets it itself.',
  '$.changes[].delta over_step_advance': 'The advance of change {1} must be at most the limit per pass; Gearloom works it out itself.',
  '$.changes[].base missing':
    'The base timing of change {1} must be given, as the change advances the timing; Gearloom keeps it itself.',
  '$.changes[].after over_total_advance':
    'The timing after change {1} must be at most the total advance limit over its base; Gearloom works it out itself.',
  '$.changes[].reason advance_needs_reason':
    'The reason of change {1} must be an advance, as the change advances the timing; Gearloom sets it itself.',
  '$.changes[].source advance_needs_source':
    'The source of change {1} must be the Spark model or a knock log, as the change advances the timing; Gearloom sets it itself.',
  '$.changes[].tableId unknown_table': 'The table of change {1} must be one of the tables explained; Gearloom sets it itself.',
  '$.changes[].row out_of_table': 'The row of change {1} must lie inside its table; Gearloom sets it itself.',
  '$.changes[].col out_of_table': 'The column of change {1} must lie inside its table; Gearloom sets it itself.',
  '$.changes[].reason ignition_advance_must_advance':
    'Change {1} must raise the ignition timing, as its reason says; Gearloom works it out itself.',
  '$.changes[].delta ignition_never_advances':
    'Change {1} must not raise the ignition timing, as this session allows no advance (Review › Reject, while it is not yet used).',
  '$.flags[].id pattern': 'The name of flagged cell {1} must be ' + ID_TEXT + '; Gearloom sets it itself.',
  '$.flags[].id duplicate':
    "The name of flagged cell {1} must differ from every other flagged cell's; Gearloom sets it itself.",
  '$.flags[].kind enum': 'The kind of flagged cell {1} must be one Halvex AI knows; Gearloom sets it itself.',
  '$.flags[].advisory const': 'Flagged cell {1} must be marked as advice only; Gearloom sets it itself.',
  '$.flags[].suggestedDelta suggested_minus_value':
    'The suggested step of flagged cell {1} must be its suggested value less its value; Gearloom works it out itself.',
  '$.flags[].tableId unknown_table': 'The table of flagged cell {1} must be one of the tables explained; Gearloom sets it itself.',
  '$.flags[].row out_of_table': 'The row of flagged cell {1} must lie inside its table; Gearloom sets it itself.',
  '$.flags[].col out_of_table': 'The column of flagged cell {1} must lie inside its table; Gearloom sets it itself.',
  '$.flags[].suggested ignition_never_advances':
    'The suggestion for flagged cell {1} must not raise the ignition timing more than this session allows; ' +
    'Gearloom works it out itself.',
  '$.inputs.logs count': 'An explanation must hold at most 12 logs; Gearloom sends the first 12 itself.',
  '$.inputs.logs[].id pattern': 'The name of log {1} must be ' + ID_TEXT + '; Gearloom sets it itself.',
  '$.inputs.logs[].source enum': 'Log {1} must be a WRT CSV, TSV or Log Box file; Gearloom sets its kind itself.',
  '$.inputs.logs[].durationS range': 'Log {1} on the Logs screen must last at most 24 hours.',
  '$.inputs.logs[].sampleHz range': 'Log {1} on the Logs screen must hold at most 1,000 samples a second.',
  '$.inputs.logs[].channels count':
    "Log {1} on the Logs screen must have 1 to 64 of its columns picked for a channel (Logs › the log's card).",
  '$.inputs.logs[].channels[].name length':
    "A column picked for a channel of log {1} on the Logs screen must have a name of 1 to 32 characters (Logs › the log's card).",
  '$.inputs.logs[].channels[].name location':
    'A column picked for a channel of log {1} on the Logs screen must not name a place, such as GPS, latitude or ' +
    "longitude (Logs › the log's card).",
  '$.inputs.filters.coolantMinC range': 'Warm coolant must be 0 to 130 °C (Logs › Warm coolant).',
  '$.inputs.filters.afrMin range': 'AFR min must be 5 to 25 (Logs › AFR min).',
  '$.inputs.filters.afrMax range': 'AFR max must be 5 to 25 (Logs › AFR max).',
  '$.inputs.filters.transportDelayMs range': 'The sensor delay must be 0 to 2,000 ms; Gearloom works it out itself.',
  '$.inputs.limits.maxFuelPctPerPass range': 'The fuel limit per pass must be 0 to 8%; Gearloom sets it itself.',
  '$.inputs.limits.minSamplesPerCell range': 'The fewest samples a cell needs must be 1 to 1,000,000; Gearloom sets it itself.',
  '$.inputs.limits.noLeanAboveKpa range':
    'No leaning above load must be 0 to 400 kPa (Analyze › Fuel from logs › No leaning above load).',
  '$.inputs.limits.maxSmoothDelta range':
    'Max change / cell of the last smoothing must be 0 to 1,000; smooth again with a smaller one ' +
    '(Analyze › Smoothing › Max change / cell).',
  '$.inputs.limits.ignitionNeverAdvance const':
    'The session must say the ignition timing never advances in this format; Gearloom sets it itself.',
  '$.summary.cellsChanged count_mismatch': 'The count of changed cells must match the changes sent; Gearloom counts them itself.',
  '$.summary.cellsFlagged count_mismatch':
    'The count of flagged cells must match the flagged cells sent; Gearloom counts them itself.',
  '$.summary.tablesTouched range': 'The count of tables touched must be 0 to 24; Gearloom counts them itself.',
};

// The sentence of each other kind of refusal.
var REFUSAL_WORDS = {
  bad_question: 'Your question must be at most 400 characters (Halvex AI › Your question).',
  bad_focus: 'The cell asked about must be one this explanation holds (Review › a cell › Explain with Halvex AI).',
  bad_crew_chief: 'The crew chief must be one of the names in the list (Halvex AI › Crew chief).',
  bad_tz: "Your computer's time zone must have a name such as America/Chicago (your system's date and time settings).",
  bad_field: 'The request must hold only what Halvex AI reads; Gearloom sets it itself.',
  too_large: 'The explanation must be at most 96 KiB, even with its 10 largest changes alone; ' + ONE_TABLE + '.',
};

// A rule, or a refusal, the page has no words for.
var UNWORDED_REFUSAL = 'Gearloom could not build an explanation Halvex AI takes.';

// The refusal object of a refusal's text, or null when it cannot be read.
function refusalOf(text) {
  try {
    var refusal = JSON.parse(text);
    return refusal && typeof refusal === 'object' ? refusal : null;
  } catch (error) {
    return null;
  }
}

// One broken rule as its sentence: its path's indexes fill the sentence's
// {1} and {2}, counted from 1, and `year` its {year}.
function problemSentence(problem, year) {
  var indexes = [];
  var path = String(problem && problem.path).replace(/\[(\d+)\]/g, function (whole, index) {
    indexes.push(Number(index) + 1);
    return '[]';
  });
  var words = SESSION_WORDS[path + ' ' + String(problem && problem.problem)];
  if (!words) return UNWORDED_REFUSAL;
  return words.replace(/\{(1|2|year)\}/g, function (whole, name) {
    return name === 'year' ? bikeYearWords(year) : grouped(indexes[Number(name) - 1]);
  });
}

// A bike picked from the Garage without a readable year has none.
function bikeYearWords(year) {
  return typeof year === 'number' ? String(year) : 'not set';
}

// The year of the bike the session was made for, asked of the engine once
// the refusal is in: the last snapshot may be older than a bike picked just
// before the press ("garage.set" without members answers the bike).
async function bikeYearNow() {
  try {
    var bike = await call('garage.set', {});
    return bike ? bike.year : null;
  } catch (error) {
    return S && S.garage ? S.garage.year : null;
  }
}

// The sentences of a refusal before sending, one per problem, each once;
// `year` is the year of the bike the session was made for.
function refusalSentences(text, year) {
  var refusal = refusalOf(text);
  var kind = refusal ? refusal.error : null;
  var sentences = [];
  if (kind === 'bad_session' && Array.isArray(refusal.errors)) {
    sentences = refusal.errors.map(function (problem) {
      return problemSentence(problem, year);
    });
  } else if (Object.prototype.hasOwnProperty.call(REFUSAL_WORDS, kind)) sentences = [REFUSAL_WORDS[kind]];
  sentences = sentences.filter(function (sentence, i) {
    return sentences.indexOf(sentence) === i;
  });
  return sentences.length ? sentences : [UNWORDED_REFUSAL];
}

// A failed command: the engine's refusal (nothing was sent), no signed-in
// rider, or a failed call to the accounts server for the service's token.
async function showFailure(error) {
  var text = errText(error);
  if (text.indexOf(LOCAL_REFUSAL) === 0) {
    var year = await bikeYearNow();
    answerErrorHtml(refusalSentences(text.slice(LOCAL_REFUSAL.length), year).map(esc).join('<br>'));
    paintStatus('not_sent');
    return;
  }
  var sentence = errSentence(text);
  answerErrorHtml(failureHtml(text));
  if (text === 'signed_out') signedOutHere();
  else if (sentence !== text) paintStatus('unavailable', sentence);
  else paintStatus('not_sent');
}

// Nobody is signed in for Halvex AI (the shell ended a session the server
// refused): the page redraws from the state, so the header and the Account
// screen say so too, and this screen offers to sign in again.
function signedOutHere() {
  paintStatus('signed_out');
  offerSignIn();
  refresh().then(function () {
    if (!accountFacts().signedIn) renderHalvex();
  });
}

// A new question takes away every word of the answer before it, the line
// beside Explain included: the outcome says what holds now. Explain is busy
// until the answer, with the focus.
function askingShown() {
  ASKING = true;
  $('#hxLine').textContent = '';
  var card = $('#hxAnswerCard');
  card.hidden = false;
  $('#hxChecked').hidden = true;
  $('#hxAnswer').textContent = 'Asking Halvex AI…';
  paintStatus('asking');
  showAnswerOf($('#hxExplain'), card, $('#hxAnswer'));
}

// Explain comes back on with the focus, or the question box has it when the
// rider is signed out meanwhile.
function askingDone() {
  ASKING = false;
  $('#hxExplain').disabled = !accountFacts().signedIn;
  regainFocus($('#hxExplain'), $('#hxQ'));
}

// A refused question sends nothing: the words stand beside the box, which
// has the focus.
async function explainNow() {
  if (ASKING) return;
  var question = prepare('#hxErr', questionToSend);
  if (question === null) return;
  askingShown();
  var reply;
  try {
    reply = await GL.halvexExplain(question, null, crew(), FOCUS ? FOCUS.slot : null);
  } catch (error) {
    await showFailure(error);
    return;
  } finally {
    askingDone();
  }
  showOutcome((reply && reply.outcome) || {});
}

function chooseCrew(key, value) {
  storeChoice(key, value);
  renderHalvex();
  chrome();
}

$('#hxCrew').addEventListener('change', function (event) {
  chooseCrew(CREW_KEY, event.target.value);
});
$('#hxLook').addEventListener('change', function (event) {
  chooseCrew(LOOK_KEY, event.target.value);
});
$('#hxClearFocus').addEventListener('click', function () {
  FOCUS = null;
  renderHalvex();
});
$('#hxQ').addEventListener('input', drawQuestionCount);
whenPressed('#hxExplain', explainNow);

/* ---------- hooks ---------- */

async function onShow(view) {
  if (view === 'review') await renderReview();
  else if (view === 'cell') {
    await loadRows();
    renderCell();
  } else if (view === 'copy') copyDiff();
  else if (view === 'knock') await renderKnock();
  else if (view === 'account') renderAccount();
  else if (view === 'halvex') await renderHalvex();
}

var V1 = {
  chrome: chrome,
  onShow: onShow,
  copyDiff: copyDiff,
  renderReview: renderReview,
  renderCell: renderCell,
  renderKnock: renderKnock,
  renderAccount: renderAccount,
  renderHalvex: renderHalvex,
  filterReview: filterReview,
  replies: REPLIES,
};
var V = V1;

// The first chrome may have been skipped while this script loaded.
chrome();

// The explanation texts are asked once at start; the header then shows the
// stored crew chief. A failure here is left for the screen to ask again.
loadExplainTexts().then(function (loaded) {
  if (loaded) chrome();
});
