// The page frame and the screens of the main road: helpers, navigation, the
// redraw around the engine's "state" snapshot, the profile card, the Bike and
// ECU card, Tables, Logs, Analyze and Copy to WRT.
//
// The page computes nothing of its own: every number comes from an engine
// operation. Every text that comes from the engine, a file or the rider is
// escaped with esc() before it goes into HTML, or set with textContent.
'use strict';

// The last "state" snapshot; null until the first redraw.
var S = null;
// The ECU profile from "profile.get"; null until start-up has loaded it.
var PROFILE = null;
// The slot on view on the Tables screen.
var currentSlot = null;

/* ---------- helpers ---------- */

function $(selector, root) {
  return (root || document).querySelector(selector);
}

function $$(selector, root) {
  return Array.prototype.slice.call((root || document).querySelectorAll(selector));
}

function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

var toastTimer = null;

function toast(text, kind) {
  var box = $('#toast');
  box.setAttribute('data-kind', kind === 'bad' ? 'bad' : 'ok');
  box.textContent = text;
  box.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(function () {
    box.hidden = true;
  }, 3200);
}

// Takes the toast down at once: the next command's answer replaces the
// words of the one before it, so no earlier success stays beside it. With
// `successOnly`, a toast that tells a failure stays: a later failure does
// not hide an earlier one.
function dropToast(successOnly) {
  var box = $('#toast');
  if (successOnly && box.getAttribute('data-kind') === 'bad') return;
  clearTimeout(toastTimer);
  box.hidden = true;
  box.textContent = '';
}

// Whatever draws a failure or a refusal, on any screen, takes down the toast
// of an earlier success: a note in the failure look, words in a refusal spot
// (every one is an alert, or a field's error slot), or a field marked
// refused. The page is watched rather than each drawer trusted to say so.
var FAILURE_SIGNS = '.note.bad, [role="alert"], .bs-err';

function holdsFailure(element) {
  if (element.closest('#toast')) return false;
  var sign = element.closest(FAILURE_SIGNS);
  if (sign && /\S/.test(sign.textContent)) return true;
  return $$(FAILURE_SIGNS, element).some(function (inner) {
    return /\S/.test(inner.textContent);
  });
}

function failureDrawn(record) {
  if (record.type === 'attributes') return record.target.getAttribute('aria-invalid') === 'true';
  var target = record.target.nodeType === Node.ELEMENT_NODE ? record.target : record.target.parentElement;
  if (!target) return false;
  if (record.type === 'characterData') return holdsFailure(target);
  if (target.closest('#toast')) return false;
  var sign = target.closest(FAILURE_SIGNS);
  if (sign && /\S/.test(sign.textContent)) return true;
  return Array.prototype.some.call(record.addedNodes, function (node) {
    return node.nodeType === Node.ELEMENT_NODE && holdsFailure(node);
  });
}

new MutationObserver(function (records) {
  if (records.some(failureDrawn)) dropToast(true);
}).observe(document.body, {
  subtree: true,
  childList: true,
  characterData: true,
  attributes: true,
  attributeFilter: ['aria-invalid'],
});

// One note block of the kind's class holding `html` ("err" is drawn "bad").
// A failure or a warning takes down the toast of an earlier success.
function msg(element, kind, html) {
  var cls = kind === 'err' ? 'bad' : kind;
  if (cls === 'bad' || cls === 'warn') dropToast(true);
  element.innerHTML = '<div class="note ' + cls + '">' + html + '</div>';
}

/* ---------- focus ---------- */

// The safety footer's height as drawn, for the page's scroll padding: a
// focused control never stops under the footer, whatever its height.
new ResizeObserver(function () {
  document.documentElement.style.setProperty('--foot-h', $('.foot').offsetHeight + 'px');
}).observe($('.foot'));

// Whether the focus has fallen to the page: a control that goes off, is
// hidden or is drawn again drops it to the body, and Tab then starts over at
// the header.
function focusLost() {
  var now = document.activeElement;
  return !now || now === document.body || now === document.documentElement || !canFocus(now);
}

// Whether an element can take the focus now: in the page, on and shown.
function canFocus(element) {
  return !!element && element.isConnected && !element.disabled && element.getClientRects().length > 0;
}

// Gives the focus to the first of the elements that can take it, once it
// has fallen to the page; where the rider put it meanwhile, it stays.
function regainFocus() {
  if (!focusLost()) return;
  for (var i = 0; i < arguments.length; i += 1) {
    if (canFocus(arguments[i])) {
      arguments[i].focus();
      return;
    }
  }
}

// The focused control, or null when the focus is on the page itself.
function focusedControl() {
  var now = document.activeElement;
  return now && now !== document.body && now !== document.documentElement ? now : null;
}

// The part of the window inside the page's scroll padding, as the top and
// bottom of its rows: below the top margin and clear of the safety footer.
function clearRows() {
  var padding = getComputedStyle(document.documentElement);
  return {
    top: parseFloat(padding.scrollPaddingTop) || 0,
    bottom: window.innerHeight - (parseFloat(padding.scrollPaddingBottom) || 0),
  };
}

// Whether `element` lies whole in the window, inside the page's scroll
// padding.
function wholeInWindow(element) {
  var rows = clearRows();
  var box = element.getBoundingClientRect();
  return box.top >= rows.top && box.bottom <= rows.bottom;
}

// A focused control is always whole in the window, however the focus got
// there and whatever the page draws meanwhile: when lines grow or go above
// it (an import's result lines, a list drawn again) or the window changes
// size, it is brought back inside the page's scroll padding. A scroll that
// leaves the control where it stands in the page (the rider's own, or the
// page showing an answer further down) says whether it is to be kept so:
// one the rider or the page scrolled away from is left there.
var FOCUS_SEEN = { control: null, top: 0, whole: false };

// Where `control` stands in the page, in whole pixels from its top.
function pageTop(control) {
  return Math.round(control.getBoundingClientRect().top + window.scrollY);
}

function seeFocus() {
  var control = focusedControl();
  FOCUS_SEEN = { control: control, top: control ? pageTop(control) : 0, whole: !!control && wholeInWindow(control) };
}

// A scroll of the window alone: the control is where it was in the page.
// A control the page's lines moved is left to keepFocusShown, which runs
// once they are drawn.
function seeScroll() {
  var control = focusedControl();
  if (control && control === FOCUS_SEEN.control && pageTop(control) === FOCUS_SEEN.top) seeFocus();
}

function keepFocusShown() {
  var control = focusedControl();
  var keep = control && control === FOCUS_SEEN.control && FOCUS_SEEN.whole;
  if (keep && control.getClientRects().length > 0 && !wholeInWindow(control)) {
    control.scrollIntoView({ block: 'nearest' });
  }
  seeFocus();
}

document.addEventListener('focusin', seeFocus);
window.addEventListener('scroll', seeScroll);
(function watchLayout() {
  var watch = new ResizeObserver(keepFocusShown);
  watch.observe($('.main'));
  $$('section.pane').forEach(function (pane) {
    watch.observe(pane);
  });
})();

/* ---------- presses that start work ---------- */

// The control that started a piece of work keeps the focus while the work
// runs: it looks off and says it is busy (aria-disabled, aria-busy), and a
// press on it does nothing until the work ends. It is never disabled, which
// would drop its focus to the page, and no other control takes the focus
// meanwhile, which would take the next press meant for it. The other
// controls that go off for the work are disabled, so Tab passes them by.
function markBusy(control) {
  control.setAttribute('aria-disabled', 'true');
  control.setAttribute('aria-busy', 'true');
  // A text field takes no typing while its work runs.
  if (control.tagName === 'INPUT' && control.type !== 'file') control.readOnly = true;
}

// Marks `control` busy for `work` (a WORKING entry), which releases it
// when it ends, wherever the control stands then: put back after a refusal
// or drawn anew, it is never left busy for work that is done.
function markBusyFor(work, control) {
  markBusy(control);
  if (work.marked.indexOf(control) < 0) work.marked.push(control);
}

// Releases every control `work` marked busy, but one that other work still
// under way holds busy.
function releaseMarked(work) {
  work.marked.forEach(function (control) {
    var held = WORKING.some(function (other) {
      return other.marked.indexOf(control) >= 0;
    });
    if (!held) clearBusy(control);
  });
  work.marked = [];
}

// Ends what markBusy began, once the control's work is done.
function clearBusy(control) {
  if (!isBusy(control)) return;
  control.removeAttribute('aria-disabled');
  control.setAttribute('aria-busy', 'false');
  if (control.tagName === 'INPUT') control.readOnly = false;
}

function isBusy(control) {
  return !!control && control.getAttribute('aria-disabled') === 'true';
}

// Whether `event` is a press on a control that is off for its work.
function pressOnBusy(event) {
  var target = event.target;
  return !!(target && target.closest && target.closest('[aria-disabled="true"]'));
}

// A press on a busy control does nothing: neither its own handler nor the
// browser's (a file chooser opening, a button's click) runs. Enter and
// Space are stopped where they begin, so a click can never follow them once
// the work has ended; Tab and Escape still go where they go.
window.addEventListener(
  'click',
  function (event) {
    if (!pressOnBusy(event)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
  },
  true
);
window.addEventListener(
  'keydown',
  function (event) {
    if ((event.key !== 'Enter' && event.key !== ' ') || !pressOnBusy(event)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
  },
  true
);

// The controls that go off together while one of them works, by group: the
// Garage commands (the fuel mix's among them) change one Garage and answer
// in the same places, the knock buttons one knock log, the sign-in's
// controls one sign-in. A control of no group goes off alone.
var WORK_GROUPS = {
  garage: [
    '#cgPull', '#cgPick', '#cgSave', '#cnGo', '#bsSave', '#bsSync', '#bsRemove', '#bsRemoveYes', '#bnGo',
    '#bsBody [data-act]', '#fmTab [data-fm="save"]', '#fmTab [data-fm="unsave"]',
  ],
  knock: ['#knockImport', '#knockClear', '#knockMinus', '#knockPlus', '#knockAuto'],
  signin: ['#signin [data-provider]', '#siEmail', '#siPassword', '#siSubmit', '#siCreate', '#siTermsBox'],
};

// The page's list of the controls that start work, as the selectors they
// were wired with (whenPressed), in the order wired; its tests press each.
var WORK_CONTROLS = [];

// The work under way, one entry a press: the group, the control shown busy,
// every control marked busy for it (the one shown busy now, the ones it
// handed over from, the ones drawn in its place), and the controls turned
// off for it with their own state to go back to.
var WORKING = [];

// The work under way in `group`, or null.
function workOf(group) {
  for (var i = 0; i < WORKING.length; i += 1) if (WORKING[i].group === group) return WORKING[i];
  return null;
}

// The controls of `group` drawn now.
function groupControls(group) {
  return (WORK_GROUPS[group] || []).reduce(function (all, selector) {
    return all.concat($$(selector));
  }, []);
}

// Whether `element` is a control of `group`.
function inGroup(element, group) {
  return (WORK_GROUPS[group] || []).some(function (selector) {
    return element.matches(selector);
  });
}

// Where a control stands among the page's controls, as a selector: its id,
// else its tag with its name and data attributes (the same field of the same
// row of a list drawn again). Null for a control with nothing to tell it by.
function placeOf(control) {
  if (!control || !control.tagName) return null;
  if (control.id) return '#' + CSS.escape(control.id);
  var marks = Array.prototype.filter.call(control.attributes, function (attribute) {
    return attribute.name === 'name' || attribute.name.indexOf('data-') === 0;
  });
  if (!marks.length) return null;
  return (
    control.tagName.toLowerCase() +
    marks
      .map(function (attribute) {
        return '[' + attribute.name + '="' + CSS.escape(attribute.value) + '"]';
      })
      .join('')
  );
}

// Turns a control on or off by its own rule. While its group works the rule
// waits, and applies once the work is done; the control stays off till then.
function setCommandOff(control, off) {
  for (var i = 0; i < WORKING.length; i += 1) {
    if (WORKING[i].own.has(control)) {
      WORKING[i].own.set(control, off);
      return;
    }
    if (WORKING[i].busy === control) return;
  }
  control.disabled = off;
}

// Turns `control` off for `work` (a WORKING entry): disabled, its own state
// kept to go back to.
function turnOff(work, control) {
  if (work.own.has(control) || control === work.busy) return;
  work.own.set(control, control.disabled);
  control.disabled = true;
}

// Where the pressed control stands in the window, and whether the rider
// scrolled since (a wheel, a scroll key, or the scroll bar dragged).
function pressedSpot(control) {
  return { top: control.getBoundingClientRect().top, scrolled: false };
}
var RIDER_SCROLLS = ['PageUp', 'PageDown', 'Home', 'End', 'ArrowUp', 'ArrowDown'];
function riderScrolled() {
  WORKING.forEach(function (work) {
    work.spot.scrolled = true;
  });
}
window.addEventListener('wheel', riderScrolled, { passive: true });
window.addEventListener('keydown', function (event) {
  if (RIDER_SCROLLS.indexOf(event.key) >= 0 && !/^(INPUT|SELECT|TEXTAREA)$/.test(event.target.tagName)) riderScrolled();
});
window.addEventListener('pointerdown', function (event) {
  if (event.target === document.documentElement) riderScrolled();
});

// The pressed control stays where it was in the window while its work
// draws: lines drawn or taken away above it move the page back, unless the
// rider scrolled meanwhile. So a second click of the pointer lands where the
// first did.
function keepSpot(work) {
  var control = work.busy;
  if (work.spot.scrolled || !control.isConnected || !control.getClientRects().length) return;
  var moved = control.getBoundingClientRect().top - work.spot.top;
  if (Math.abs(moved) >= 1) window.scrollBy(0, moved);
}

// Runs `work` for a press of `control`, which goes busy at once, before
// anything the work awaits (the field rules, a file's text, a server), and
// keeps the focus; the other controls of `options.group` go off with it,
// and `options.shows` names the control shown busy in its place when that is
// another (the Remove that asked, for the question's answer);
// `options.pointer` says the press came from the pointer. A press on a
// control that is off, or of a group already working, does nothing. When
// the work is done, whatever its outcome, each control comes back as its
// own rule says, and the focus is on it (or on what drew itself in its
// place) unless the rider moved it; its answer is shown by showAnswerOf.
// Every control that starts work goes through here (whenPressed).
async function startWork(control, work, options) {
  options = options || {};
  var group = options.group || null;
  var shown = options.shows ? $(options.shows) : control;
  if (!control || control.disabled || isBusy(control) || (group && workOf(group))) return undefined;
  if (!shown || shown.disabled) shown = control;
  var entry = {
    group: group,
    busy: shown,
    marked: [],
    own: new Map(),
    spot: pressedSpot(shown),
    pointer: !!options.pointer,
  };
  markBusyFor(entry, shown);
  if (group) {
    groupControls(group).forEach(function (other) {
      if (other !== control) turnOff(entry, other);
    });
  }
  WORKING.push(entry);
  clearSaidBeside();
  try {
    return await work();
  } finally {
    WORKING.splice(WORKING.indexOf(entry), 1);
    releaseMarked(entry);
    entry.own.forEach(function (own, other) {
      other.disabled = own;
    });
    if (entry.then) focusRefusedOnceDone(entry);
    regainFocus(entry.busy, document.querySelector(placeOf(entry.busy) || ':not(*)'));
    settleRiderTexts();
  }
}

// The work `control` is busy for goes on shown on `next`, which is busy in
// its stead (on again, where the work had turned it off) and takes the
// focus `control` had: a control about to go with its own work (a line's
// Remove) hands its place over to its neighbour, so no second press reaches
// the neighbour meanwhile. `control` stays busy until the work ends, and is
// on again then should the work put it back (a Remove refused).
function passBusy(control, next) {
  WORKING.forEach(function (work) {
    if (work.busy !== control || !next) return;
    if (work.own.has(next)) {
      next.disabled = work.own.get(next);
      work.own.delete(next);
    }
    markBusyFor(work, next);
    work.busy = next;
  });
  if (next && document.activeElement === control) next.focus();
}

/* ---------- where a refusal leaves the focus ---------- */

// The work a refusal of `field` answers: the one under way on the field's
// screen (or in its dialog), else the last begun; null when none runs.
function workRefusing(field) {
  var pane = field.closest('section.pane, .dialog');
  for (var i = WORKING.length - 1; i >= 0; i -= 1) {
    if (WORKING[i].busy.closest('section.pane, .dialog') === pane) return WORKING[i];
  }
  return WORKING.length ? WORKING[WORKING.length - 1] : null;
}

// Whether the rider is still where the press of `work` left the focus: on
// the control pressed (or the one drawn in its place), or on nothing.
function stillAtPress(work) {
  return focusLost() || document.activeElement === work.busy;
}

// Gives the focus to a refused field, its screen shown first when it is
// another than the one shown.
function focusField(field) {
  var pane = field.closest('section.pane');
  if (pane && !pane.classList.contains('on')) show(pane.getAttribute('data-view'));
  field.focus();
}

// Leaves the focus after a refusal of `field`, whose words are in `words`
// (the field's note by default). The field takes the focus only when the
// rider is still where the press left it; a field the work holds off takes
// it once the work is done, if the rider is still there then. A rider who
// moved on keeps the focus: the refusal stands beside its field, and its
// words are said beside the control pressed. Every refusal beside a field
// leaves the focus through here.
function focusRefused(field, words) {
  var work = workRefusing(field);
  words = words || document.getElementById(field.id + 'Err');
  if (work && !stillAtPress(work)) {
    if (words) sayBeside(work.busy, words);
    return;
  }
  if (work && (work.own.has(field) || work.busy === field)) work.then = { field: field, words: words };
  else focusField(field);
}

// The refused field a finished work held off takes the focus, now that it
// is on again, if the rider is still where the press left it; else its
// words are said beside the control pressed.
function focusRefusedOnceDone(work) {
  var refused = work.then;
  if (stillAtPress(work) && refused.field.isConnected && !refused.field.disabled) focusField(refused.field);
  else if (refused.words && refused.words.textContent.trim()) sayBeside(work.busy, refused.words);
}

// Wires `selector` (a control, or every control drawn later that matches
// it) to start `work` on a press, through startWork; `work` gets the
// control pressed and the event. The second click of a double click starts
// nothing: one press, one piece of work. `options.on` names another event
// that starts it (a file chooser's "change"); `options.key`, a key that
// presses a field (Enter in the password).
function whenPressed(selector, work, options) {
  options = options || {};
  WORK_CONTROLS.push(selector);
  var type = options.key ? 'keydown' : options.on || 'click';
  document.addEventListener(type, function (event) {
    var control = event.target && event.target.closest ? event.target.closest(selector) : null;
    if (!control) return;
    if (type === 'click' && event.detail > 1) return;
    if (options.key) {
      if (event.key !== options.key) return;
      event.preventDefault();
    }
    var pointer = event.type === 'click' && event.detail === 1;
    startWork(control, function () {
      return work(control, event);
    }, Object.assign({}, options, { pointer: pointer }));
  });
}

// A control drawn while its group works is off as well, and the control
// drawn in the busy one's place is busy in its stead. The focus never falls
// to the page when the control holding it is drawn anew: it goes to the
// control drawn in its place (the same field of the same row), else to the
// control whose work is under way. A text field drawn in the place of one
// holding the rider's text takes that text (keepRiderTexts).
var FOCUS_HELD = { control: null, place: null };
document.addEventListener('focusin', function (event) {
  FOCUS_HELD = { control: event.target, place: placeOf(event.target) };
});

function followDrawing(added) {
  var kept = keepRiderTexts();
  WORKING.forEach(function (work) {
    if (!work.busy.isConnected) {
      var place = placeOf(work.busy);
      var again = place ? document.querySelector(place) : null;
      if (again) {
        markBusyFor(work, again);
        work.busy = again;
      }
    }
    if (!work.group) return;
    added.forEach(function (node) {
      if (node.nodeType !== 1) return;
      [node].concat($$('*', node)).forEach(function (element) {
        if (inGroup(element, work.group)) turnOff(work, element);
      });
    });
  });
  var held = FOCUS_HELD.control;
  if (held && !held.isConnected && focusLost()) {
    var same = FOCUS_HELD.place ? document.querySelector(FOCUS_HELD.place) : null;
    regainFocus(same, WORKING.length ? WORKING[WORKING.length - 1].busy : null);
  }
  kept.forEach(function (pair) {
    if (document.activeElement === pair[0]) keepCaret(pair[0], pair[1]);
  });
}

/* ---------- what the rider typed, across a redraw ---------- */

// The text fields the rider typed into from the press of a piece of work
// until its redraw is on screen: no drawing of the page takes the rider's
// text from them. A value drawn into one is left out (drawText), and a
// field drawn in the place of one takes the rider's text, caret and
// selection (keepRiderTexts), so the work's new value goes only into the
// fields the rider did not touch. Each field stays on the list until the
// work and its redraw are done, wherever the focus went meanwhile
// (settleRiderTexts), and until its change is handled (the field left, or
// Enter) after that. Each field maps to { drawn }: the value last drawn
// under the rider's text since its change was told, or null when nothing
// was.
var RIDER_TEXTS = new Map();

// The text fields a redraw sets, by their selectors: the one list of them.
// A redraw sets one only through drawText, which leaves the rider's text
// in it; Bike setup's fields are drawn anew with their bike, and the one
// drawn in the place of a field holding the rider's text takes it
// (keepRiderTexts).
var DRAWN_TEXTS = [
  // The Bike and ECU card, from the engine's bike.
  '#ecuPn',
  '#wrtVer',
  '#logBox',
  // The Garage card's gearing box, from the bike its picker shows.
  '#cgPrimary',
  '#cgGears',
  '#cgFront',
  '#cgRear',
  '#cgTire',
  '#cgCirc',
  '#cgOct',
  // The axes of the table viewed.
  '#rowAxis',
  '#colAxis',
  // The Logs filters, shown as the numbers a run read (showPlain).
  '#fWarm',
  '#fIdle',
  '#fAfrMin',
  '#fAfrMax',
  // The knock log's columns, from the roles picked for its headers.
  '#knockTime',
  '#knockRpm',
  '#knockLevel',
  '#knockRetard',
  '#knockCount',
  // Bike setup's fields, drawn anew with their bike.
  '#bsBody input[type="text"]',
];

// Whether `field` is on the list of the text fields a redraw sets.
function isDrawnText(field) {
  return DRAWN_TEXTS.some(function (selector) {
    return field.matches(selector);
  });
}

// The redraws still on their way (whileRedrawing): the rider's text is
// kept from the press until the work's redraw is on screen, though the
// work itself may be done before it.
var REDRAWS_DUE = 0;

// Whether a piece of work runs, or its redraw is still to come.
function keepingTexts() {
  return WORKING.length > 0 || REDRAWS_DUE > 0;
}

// Answers what the redraw `drawn` (a promise) answers; until it is on
// screen, what the rider types is kept as while a piece of work runs.
async function whileRedrawing(drawn) {
  REDRAWS_DUE += 1;
  try {
    return await drawn;
  } finally {
    REDRAWS_DUE -= 1;
    settleRiderTexts();
  }
}

// Once no piece of work runs and no redraw is on its way, each text the
// rider typed meanwhile is settled: a field a redraw drew a value under
// tells the rider's text as its change (the value drawn is not what the
// rider sees), so the text a work brought never stands in the engine
// against the one on screen; any other leaves the list. A field the rider
// is still in waits until they leave it.
function settleRiderTexts() {
  if (keepingTexts()) return;
  RIDER_TEXTS.forEach(function (entry, field) {
    if (!field.isConnected) {
      RIDER_TEXTS.delete(field);
      return;
    }
    if (document.activeElement === field) return;
    if (entry.drawn !== null && field.value !== entry.drawn) tellChange(field);
    else RIDER_TEXTS.delete(field);
  });
}

// The bike a text field was drawn for: its list's bike (the closest
// data-bike, with its name in data-bike-name), as { holder, bike, name },
// or null for a field of no bike.
function bikeOf(field) {
  var holder = field && field.closest ? field.closest('[data-bike]') : null;
  if (!holder) return null;
  return { holder: holder, bike: holder.getAttribute('data-bike'), name: holder.getAttribute('data-bike-name') || '' };
}

// The bike each field holding the rider's text was typed for.
var TYPED_FOR = new WeakMap();

var TEXT_TYPES = /^(text|search|email|url|tel)$/;

function isTextField(element) {
  return !!element && (element.tagName === 'TEXTAREA' || (element.tagName === 'INPUT' && TEXT_TYPES.test(element.type)));
}

document.addEventListener(
  'input',
  function (event) {
    var field = event.target;
    if (!keepingTexts() || !isTextField(field) || RIDER_TEXTS.has(field)) return;
    RIDER_TEXTS.set(field, { drawn: null });
    TYPED_FOR.set(field, bikeOf(field));
  },
  true
);
// A field a redraw takes away tells its change in some browsers as it
// goes: the change waits until the field is known to stay, and the field
// drawn in its place tells it in its stead, once, when the rider leaves it.
document.addEventListener(
  'change',
  function (event) {
    var field = event.target;
    if (!RIDER_TEXTS.has(field) || TELLING === field) return;
    event.stopImmediatePropagation();
    queueMicrotask(function () {
      if (field.isConnected) tellChange(field);
    });
  },
  true
);
// The rider leaves a field holding their text: a field drawn anew tells
// its change then, as the browser tells none for a text it did not see
// typed. Once no work runs, the rider's text no longer stands in the way
// of a drawing; while one runs, it stands until the work's redraw is done
// (settleRiderTexts).
document.addEventListener(
  'focusout',
  function (event) {
    var field = event.target;
    if (!RIDER_TEXTS.has(field)) return;
    queueMicrotask(function () {
      if (!field.isConnected || !RIDER_TEXTS.has(field)) return;
      var drawn = RIDER_TEXTS.get(field).drawn;
      if (drawn !== null && field.value !== drawn) tellChange(field);
      else if (!keepingTexts()) RIDER_TEXTS.delete(field);
    });
  },
  true
);

// The field whose change tellChange is telling: its change goes on to the
// field's handlers.
var TELLING = null;

// The rider's text of `field` goes through the field's change handling,
// as any edit does. While work runs the field keeps the rider's text
// against the work's redraw, its change told.
function tellChange(field) {
  var entry = RIDER_TEXTS.get(field);
  if (entry && keepingTexts()) entry.drawn = null;
  else RIDER_TEXTS.delete(field);
  TELLING = field;
  try {
    field.dispatchEvent(new Event('change', { bubbles: true }));
  } finally {
    TELLING = null;
  }
}

// Draws `value`, which a piece of work brought, into the text field
// `field`, unless the field holds the rider's text. The field is one of
// DRAWN_TEXTS.
function drawText(field, value) {
  if (!isDrawnText(field)) throw new Error((placeOf(field) || field.tagName) + ' is drawn but not on DRAWN_TEXTS');
  var entry = RIDER_TEXTS.get(field);
  if (entry) entry.drawn = value;
  else field.value = value;
}

// Each field holding the rider's text that a redraw took away gives its
// text, caret and selection to the text field drawn in its place for the
// same bike, which then tells the text to its own handlers: its input
// handling at once (a length count), its change handling when the rider
// leaves it, or at once when the rider is elsewhere. A text typed for a
// bike the redraw did not draw again goes into no other bike's field: the
// list it stood in is told (textLeft). Answers the pairs of field drawn
// and field gone.
function keepRiderTexts() {
  var kept = [];
  RIDER_TEXTS.forEach(function (drawn, field) {
    if (field.isConnected) return;
    RIDER_TEXTS.delete(field);
    var place = placeOf(field);
    var again = place ? document.querySelector(place) : null;
    var typedFor = TYPED_FOR.get(field) || null;
    if (typedFor && typedFor.holder.getAttribute('data-bike') !== typedFor.bike) {
      textLeft(typedFor, place, field.value);
      return;
    }
    if (!isTextField(again) || RIDER_TEXTS.has(again)) return;
    takeRiderText(again, field);
    kept.push([again, field]);
  });
  return kept;
}

// Tells the list that drew a field for the bike `typedFor` that the text
// `text` the rider typed in it for that bike was not kept, the list now
// showing another ("ridertextleft": the bike, its name, the field's place
// and the text).
function textLeft(typedFor, place, text) {
  if (!typedFor.holder.isConnected) return;
  typedFor.holder.dispatchEvent(
    new CustomEvent('ridertextleft', { detail: { bike: typedFor.bike, name: typedFor.name, place: place, text: text } })
  );
}

function takeRiderText(again, field) {
  var drawn = again.value;
  RIDER_TEXTS.set(again, { drawn: drawn });
  TYPED_FOR.set(again, TYPED_FOR.get(field) || null);
  if (field.value !== drawn) {
    again.value = field.value;
    again.dispatchEvent(new Event('input', { bubbles: true }));
  }
  keepCaret(again, field);
  if (FOCUS_HELD.control !== field && field.value !== drawn) tellChange(again);
}

// `again` has the caret and selection `field` had.
function keepCaret(again, field) {
  if (field.selectionStart === null) return;
  again.setSelectionRange(field.selectionStart, field.selectionEnd, field.selectionDirection || 'none');
}

new MutationObserver(function (records) {
  var added = [];
  records.forEach(function (record) {
    for (var i = 0; i < record.addedNodes.length; i += 1) added.push(record.addedNodes[i]);
  });
  if (added.length || (FOCUS_HELD.control && !FOCUS_HELD.control.isConnected)) followDrawing(added);
}).observe(document.body, { childList: true, subtree: true });

// The answer of a pressed control beside it, when the answer's own place is
// out of the window: the page never scrolls the pressed control away to
// show it. A line just under the control that floats over the page (so
// nothing moves, and it takes no click), the words of `words` (the
// answer's own, by default) as it holds them, following it until it is
// empty; it goes at the next press, a scroll of the rider's, or another
// screen.
function sayBeside(control, words) {
  var said = saidOf(control);
  if (!said) {
    said = document.createElement('p');
    said.setAttribute('role', 'status');
    said.setAttribute('data-said-for', placeOf(control) || '');
    said.control = control;
    document.body.appendChild(said);
  }
  if (said.follows) said.follows.disconnect();
  var copy = function () {
    var text = words.textContent.trim();
    if (!text || !words.isConnected || !control.isConnected) {
      dropSaid(said);
      return;
    }
    var kind = words.querySelector('.note');
    said.className = 'said ' + (kind ? kind.className.replace(/\bnote\b/, '').trim() : '');
    said.textContent = text;
    placeSaid(said, control);
  };
  said.follows = new MutationObserver(copy);
  said.follows.observe(words, { childList: true, subtree: true, characterData: true });
  copy();
}

// Puts the line just under `control`, or just over it when the window has
// no room under it (above the safety footer), inside the window's width.
function placeSaid(said, control) {
  var box = control.getBoundingClientRect();
  var top = box.bottom + 6;
  if (top + said.offsetHeight > clearRows().bottom) top = box.top - 6 - said.offsetHeight;
  said.style.top = Math.round(top + window.scrollY) + 'px';
  var left = Math.min(box.left, window.innerWidth - said.offsetWidth - 8);
  said.style.left = Math.round(Math.max(8, left) + window.scrollX) + 'px';
}

// The words said beside `control`, or null.
function saidOf(control) {
  return (
    $$('.said').filter(function (said) {
      return said.control === control;
    })[0] || null
  );
}

function dropSaid(said) {
  if (said.follows) said.follows.disconnect();
  said.remove();
}

function clearSaidBeside() {
  $$('.said').forEach(dropSaid);
}
window.addEventListener('wheel', clearSaidBeside, { passive: true });
window.addEventListener('resize', clearSaidBeside);

// Scrolls the page toward `note`, the answer of `control`, only as far as
// `control` stays whole in the window (inside the page's scroll padding,
// clear of the footer): a rider who pressed it from the keyboard finds it
// where the focus is, and presses it again.
function scrollTowardAnswer(control, note) {
  var rows = clearRows();
  var top = rows.top;
  var bottom = rows.bottom;
  var shown = note.getBoundingClientRect();
  var by = 0;
  if (shown.bottom > bottom) by = Math.min(shown.bottom - bottom, shown.top - top);
  else if (shown.top < top) by = shown.top - top;
  var kept = control.getBoundingClientRect();
  if (by > 0) by = Math.min(by, Math.max(0, kept.top - top));
  if (by < 0) by = Math.max(by, Math.min(0, kept.bottom - bottom));
  if (by !== 0) window.scrollBy(0, by);
}

// Shows `note`, the answer of `control`. A control pressed with the pointer
// keeps its spot in the window, under the pointer, so the page never
// scrolls it away: a note out of the window is said beside it (the words
// of `words`, a part of the note, when given). One pressed from the
// keyboard brings the note toward the view as far as the control stays
// whole in the window. Without a control shown, the note comes just into
// view.
function showAnswerOf(control, note, words) {
  var shownControl = control && control.isConnected && control.getClientRects().length > 0;
  if (!shownControl) {
    note.scrollIntoView({ block: 'nearest' });
    return;
  }
  var pressed = null;
  WORKING.forEach(function (work) {
    if (work.busy === control) pressed = work;
  });
  if (!pressed || !pressed.pointer) {
    scrollTowardAnswer(control, note);
    return;
  }
  keepSpot(pressed);
  if (wholeInWindow(note) || !note.textContent.trim()) {
    var said = saidOf(control);
    if (said) dropSaid(said);
    return;
  }
  sayBeside(control, words || note);
}

var TAB_STOPS = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';

// The controls of `box` that Tab stops at, in order.
function tabStops(box) {
  return $$(TAB_STOPS, box).filter(canFocus);
}

// Keeps Tab inside `box` for a keydown `event`: from its last control to
// its first, with Shift from its first to its last, and from outside it in.
function keepTabIn(box, event) {
  if (event.key !== 'Tab') return;
  var stops = tabStops(box);
  if (!stops.length) return;
  var at = document.activeElement;
  var inside = box.contains(at) && stops.indexOf(at) >= 0;
  var edge = event.shiftKey ? stops[0] : stops[stops.length - 1];
  if (inside && at !== edge) return;
  event.preventDefault();
  (event.shiftKey ? stops[stops.length - 1] : stops[0]).focus();
}

// The shell rejects with one plain string; anything else is shown as text.
function errText(error) {
  var text;
  if (typeof error === 'string') text = error;
  else if (error && typeof error.message === 'string') text = error.message;
  else text = String(error);
  return ARGUMENT_TYPE.test(text) ? ARGUMENT_TYPE_WORDS : text;
}

// The engine's sentence on an argument of the wrong type speaks of the
// page's own request, in its keys; the rider gets what happened instead.
var ARGUMENT_TYPE = /^bad '[^']*': /;
var ARGUMENT_TYPE_WORDS = 'Gearloom sent a setting the engine could not read, so nothing was changed. Check the fields and try again.';

// The short words and call statuses of the commands that reach the
// Corvantis servers, as sentences for the rider; any other text is already
// one and stands as it is.
var SERVER_WORDS = {
  network: "Couldn't reach the Corvantis servers. Check your connection and try again.",
  timeout: 'The Corvantis servers took too long to answer. Try again in a moment.',
  signed_out: 'Sign in with your Corvantis account first.',
  cancelled: 'Sign-in was cancelled.',
};
var CALL_STATUS = /^(garage|me|providers|community token|login|refresh) http (\d{3})(?:: ([\s\S]*))?$/;

function serverSentence(text) {
  if (Object.prototype.hasOwnProperty.call(SERVER_WORDS, text)) return SERVER_WORDS[text];
  var status = CALL_STATUS.exec(text);
  if (!status) return text;
  var code = Number(status[2]);
  // A renewal's status is never a refusal of the rider's session (that is
  // signed_out): whatever it is, the servers are in trouble.
  if (code >= 500 || status[1] === 'refresh') return 'The Corvantis servers are having trouble (HTTP ' + code + '). Try again later.';
  if (status[3]) return 'The Corvantis servers refused this: ' + status[3] + ' (HTTP ' + code + ').';
  return 'The Corvantis servers refused this request (HTTP ' + code + ').';
}

// A Garage command whose garage file could not be written says so on a
// line after its own failure: the failure's text, and that sentence or ''.
function splitFileFailure(text) {
  var at = text.indexOf('\n');
  return at < 0 ? { text: text, file: '' } : { text: text.slice(0, at), file: text.slice(at + 1) };
}

// The text as a sentence that ends in a full stop (or its own mark).
function asSentence(text) {
  var trimmed = String(text).trim();
  return /[.!?…]$/.test(trimmed) ? trimmed : trimmed + '.';
}

// How the sentence of a garage file that could not be written begins. The
// server commands' answers carry it before the save's own sentence; the
// shell's save of the file alone answers that sentence bare ("The file …
// could not be written: …").
var FILE_NOT_WRITTEN = "This PC's Garage file could not be written: ";

// What a Garage command says when this PC's garage file could not be
// written (its "file_error", the line after its failure, or the failure of
// the shell's save), its lead said once; '' for none.
function fileFailureSentence(file) {
  if (!file) return '';
  var why = String(file).trim();
  if (why.indexOf(FILE_NOT_WRITTEN) !== 0) why = FILE_NOT_WRITTEN + why;
  return asSentence(why) + ' Gearloom tries again with the next save.';
}

// errText of a server command's failure, as a sentence for the rider,
// followed by what it says of a garage file it could not write.
function errSentence(error) {
  var parts = splitFileFailure(errText(error));
  var file = fileFailureSentence(parts.file);
  return serverSentence(parts.text) + (file ? ' ' + file : '');
}

// The failure's own text, without a line on the garage file.
function failureText(error) {
  return splitFileFailure(errText(error)).text;
}

// Where a command found nobody signed in (the shell then holds no session,
// also after a refused renewal), the sentence that says so offers to sign
// in again: its leading words "Sign in" are a button that opens the sign-in
// dialog, and a sign-in takes the note away.
var SIGN_IN_OFFER = '<button class="sign-in-words" type="button" data-sign-in>Sign in</button>';

// A sentence as HTML, its leading "Sign in" as the offer.
function offeringSignIn(sentence) {
  return sentence.indexOf('Sign in') === 0 ? SIGN_IN_OFFER + esc(sentence.slice(7)) : esc(sentence);
}

// A server command's failure as a note's HTML: its sentence, offering to
// sign in again when it says nobody is signed in.
function failureHtml(error) {
  var sentence = errSentence(error);
  return failureText(error) === 'signed_out' ? offeringSignIn(sentence) : esc(sentence);
}

document.addEventListener('click', function (event) {
  if (event.target.closest('[data-sign-in]')) openSignIn();
});

/* ---------- a garage file that could not be written ---------- */

// Every command that writes this PC's garage file says that the write
// failed in one way, beside the control pressed: first what the command
// did, then the file's sentence (fileFailureSentence). The sentence is a
// part of its note of its own, and goes as soon as a later save writes the
// file (fileWritten), wherever it stands.

// `doneHtml`, what a command did, followed by the sentence of the garage
// file it could not write (`file`, why), as a note's HTML.
function withFileFailure(doneHtml, file) {
  var sentence = fileFailureSentence(file);
  if (!sentence) return doneHtml;
  return (doneHtml ? doneHtml + ' ' : '') + '<span class="file-sentence">' + esc(sentence) + '</span>';
}

// Draws in `note` what a command did (`doneHtml`) and that this PC's
// garage file could not be written (`file`), and shows it beside `control`.
// `look` is the note's look once the file is written: 'ok' or 'warn' for
// a command whose answer is a note, 'bad' for a failure (which keeps its
// look meanwhile); none for a command whose success is a toast, whose note
// then goes whole. Until then the note is a warning. `elsewhere` says the
// note stands away from the control (a field's edit, answered in its
// card's note), so it is said beside the control as well.
function sayFileFailure(control, note, doneHtml, file, look, elsewhere) {
  $$('.said.file-failure').forEach(dropSaid);
  msg(note, look === 'bad' ? 'bad' : 'warn', withFileFailure(doneHtml, file));
  var drawn = note.lastElementChild;
  drawn.classList.add('file-failure');
  drawn.setAttribute('data-written-look', look || '');
  showFileFailure(control, note, elsewhere);
}

// Shows `note` beside `control` as showAnswerOf shows a pressed control's
// answer, and says it beside the control while the note stays out of the
// window, or stands `elsewhere`. A control taken away brings the note
// into view.
function showFileFailure(control, note, elsewhere) {
  if (!control || !control.isConnected || !control.getClientRects().length) {
    note.scrollIntoView({ block: 'nearest' });
    return;
  }
  if (!elsewhere) showAnswerOf(control, note);
  if (elsewhere || !wholeInWindow(note)) sayBeside(control, note);
}

// This PC's garage file was just written: every word on the page that it
// could not be goes. A note keeps what its command did, in its look
// without the failure, or goes whole where the command's success is a
// toast; the words said beside a control go.
function fileWritten() {
  $$('.said.file-failure').forEach(dropSaid);
  $$('.note.file-failure').forEach(function (note) {
    var look = note.getAttribute('data-written-look');
    $$('.file-sentence', note).forEach(function (part) {
      part.remove();
    });
    if (!look || !/\S/.test(note.textContent)) {
      note.remove();
      return;
    }
    if (note.lastChild && note.lastChild.nodeType === Node.TEXT_NODE) {
      note.lastChild.textContent = note.lastChild.textContent.replace(/\s+$/, '');
    }
    note.className = 'note ' + look;
    note.removeAttribute('data-written-look');
  });
}

// Writes this PC's garage file with the Garage as it stands: { where }, its
// path, once it is written (and every word that it could not be goes),
// else { failure }, why not.
async function writeGarageFile() {
  var where;
  try {
    where = await GL.garageLocalSave();
  } catch (error) {
    return { failure: errText(error) };
  }
  fileWritten();
  return { where: where };
}

// After a sign-in the notes that asked for one no longer hold.
function dropSignInOffers() {
  $$('.note [data-sign-in]').forEach(function (button) {
    button.closest('.note').remove();
  });
}

// A request the page refuses before sending anything: `text` says why, and
// `input`, when given, is the field refused.
function Refusal(text, input) {
  this.text = text;
  this.input = input || null;
}

// The fields an earlier refusal of each spot marked, to unmark on the next
// try.
var REFUSED_FIELDS = {};

// Marks `input` as refused with `text` beside it, or unmarks it for the
// empty text.
function markRefused(input, text) {
  if (text === '') input.removeAttribute('aria-invalid');
  else input.setAttribute('aria-invalid', 'true');
  fieldNote(input, text);
}

// A refused field has the sentence beside it, and the focus as focusRefused
// gives it. A field on another screen than the button's spot (the Logs
// filters of the fuel analysis) keeps the sentence in the spot too, and its
// screen is shown when the field takes the focus.
function refuseField(input, text, spot) {
  markRefused(input, text);
  if (input.closest('section.pane') !== spot.closest('section.pane')) spot.textContent = text;
  focusRefused(input);
}

// Empties the spot `spot` and unmarks the fields its last refusal marked;
// answers the spot.
function clearRefusals(spot) {
  var note = $(spot);
  note.textContent = '';
  (REFUSED_FIELDS[spot] || []).forEach(function (input) {
    markRefused(input, '');
  });
  REFUSED_FIELDS[spot] = [];
  return note;
}

// Builds a request with `build`. A Refusal it throws is shown beside its
// field, which takes the focus as focusRefused gives it, or in the spot
// beside the button when it names no field, and answers null, so the caller
// sends nothing; the spot and the fields it marked are cleared otherwise.
function prepare(spot, build) {
  var note = clearRefusals(spot);
  try {
    return build();
  } catch (error) {
    if (!(error instanceof Refusal)) throw error;
    if (!error.input) {
      note.textContent = error.text;
      return null;
    }
    REFUSED_FIELDS[spot].push(error.input);
    refuseField(error.input, error.text, note);
    return null;
  }
}

// The words of an input's label, before the input itself.
function fieldLabel(input) {
  var label = input.closest('label');
  var first = label && label.firstChild;
  return first && first.nodeType === Node.TEXT_NODE ? first.textContent.trim() : input.id;
}

/* ---------- reading numbers ---------- */

// Every number field of the page is read here: digits with at most one
// decimal separator, a point or a comma, and an optional sign. Anything
// else is refused with the field's name, its range and the text as typed;
// nothing is ever read as another number.
var TYPED_NUMBER = /^[+-]?(?:\d+(?:[.,]\d*)?|[.,]\d+)$/;

// Digits grouped in threes by commas, points or blanks ("15,500",
// "1,630.5", "1.000,5", "15 500"): a text that looks like it holds a
// thousands separator.
var GROUPED_NUMBER = /^[+-]?\d{1,3}([,. \u00a0\u202f])\d{3}(?:\1\d{3})*(?:[.,]\d+)?$/;

function isBound(value) {
  return typeof value === 'number' && isFinite(value);
}

// The range of `rule` ({min, max, below}) as refusals write it: "0.5 to 5",
// "at least 0", "0 to less than 10000"; '' when the rule gives none.
function rangeText(rule) {
  var low = isBound(rule.min);
  if (isBound(rule.below)) return (low ? rule.min + ' to ' : '') + 'less than ' + rule.below;
  if (low && isBound(rule.max)) return rule.min + ' to ' + rule.max;
  if (low) return 'at least ' + rule.min;
  if (isBound(rule.max)) return 'at most ' + rule.max;
  return '';
}

function inRange(number, rule) {
  if (isBound(rule.min) && number < rule.min) return false;
  if (isBound(rule.max) && number > rule.max) return false;
  return !(isBound(rule.below) && number >= rule.below);
}

// Digits a 64-bit float keeps: a longer number would be sent as another.
var KEPT_DIGITS = 15;

// The smallest size sent as plain digits; anything smaller would go as an
// exponent the rider did not type.
var SMALLEST = 0.000001;

// One to three digits, one separator, exactly three digits ("1,800",
// "1.800"): a thousands group as much as a decimal.
var THOUSANDS_GROUP = /^([+-]?)(\d{1,3})[.,](\d{3})$/;

// Digits in threes after a first group and nothing else ("15 500",
// "1.000.000"): the digits a whole number holds without its separators.
var GROUPED_WHOLE = /^[+-]?\d{1,3}([,. \u00a0\u202f])\d{3}(?:\1\d{3})*$/;

// The significant digits of a text TYPED_NUMBER took: leading zeros and a
// fraction's trailing zeros do not count.
function significantDigits(text) {
  var parts = text.replace(/^[+-]/, '').split(/[.,]/);
  var whole = parts[0].replace(/^0+/, '');
  var fraction = (parts[1] || '').replace(/0+$/, '');
  if (whole === '') fraction = fraction.replace(/^0+/, '');
  return whole.length + fraction.length;
}

// A text shaped as a thousands group, in a field that takes fractions:
// where both readings are values the field can take the rider is asked
// which is meant; where only one is, it is taken with `plain`, the digits
// to write back into the field (not for a fraction already written with a
// point).
function readGroup(quoted, group, rule, within) {
  var whole = Number(group[1] + group[2] + group[3]);
  var fraction = Number(group[1] + group[2] + '.' + group[3]);
  var wholeIn = inRange(whole, rule);
  var fractionIn = inRange(fraction, rule);
  if (wholeIn && fractionIn) return { refusal: quoted + ': did you mean ' + whole + ' or ' + fraction + '?' };
  if (wholeIn) return { value: whole, plain: String(whole) };
  if (fractionIn) return group[0].indexOf(',') >= 0 ? { value: fraction, plain: String(fraction) } : { value: fraction };
  return { refusal: quoted + ' is out of range' + within };
}

// A whole-number field takes digits alone: a separator is refused, as a
// thousands separator when the text is grouped like one.
function readWhole(quoted, text, rule, within) {
  if (GROUPED_WHOLE.test(text)) {
    var digits = text.replace(/[^0-9+-]/g, '');
    return { refusal: quoted + ': a whole number takes no thousands separator; type ' + digits + within };
  }
  var number = Number(text.replace(',', '.'));
  if (number !== Math.round(number)) return { refusal: quoted + ' is not a whole number' + within };
  if (/[.,]/.test(text)) {
    return { refusal: quoted + ': a whole number takes no point or comma; type ' + String(number) + within };
  }
  if (!inRange(number, rule)) return { refusal: quoted + ' is out of range' + within };
  return { value: number };
}

// The text of a field as its refusals quote it: a long one cut to 20
// characters.
function quotedText(name, text) {
  return name + ': “' + (text.length > 24 ? text.slice(0, 20) + '…' : text) + '”';
}

// The typed text of the number field `name`, read under `rule`: `min`,
// `max` (both included) or `below`, `int` for a whole number, `need` when
// the field may not be empty. Answers { value } (null for an empty field
// that may be empty) or { refusal }, the sentence to show beside the field;
// a value read from a thousands group comes with `plain`, its digits to
// show in the field instead of the text typed.
function readTyped(name, typed, rule) {
  rule = rule || {};
  var text = String(typed === null || typed === undefined ? '' : typed).trim();
  var span = rangeText(rule);
  var within = span ? ' (' + span + ')' : '';
  if (text === '') return rule.need ? { refusal: name + ': enter a number' + within } : { value: null };
  var quoted = quotedText(name, text);
  if (!TYPED_NUMBER.test(text)) {
    if (rule.int && GROUPED_WHOLE.test(text)) return readWhole(quoted, text, rule, within);
    if (GROUPED_NUMBER.test(text)) return { refusal: quoted + ': a number takes no thousands separator' + within };
    return { refusal: quoted + ' is not a number' + within };
  }
  if (significantDigits(text) > KEPT_DIGITS) {
    return { refusal: quoted + ' has more than ' + KEPT_DIGITS + ' digits, more than a number keeps' + within };
  }
  var size = Math.abs(Number(text.replace(',', '.')));
  if (size !== 0 && size < SMALLEST) return { refusal: quoted + ' is too small; write 0 or at least 0.000001' + within };
  if (rule.int) return readWhole(quoted, text, rule, within);
  var group = THOUSANDS_GROUP.exec(text);
  if (group) return readGroup(quoted, group, rule, within);
  var number = Number(text.replace(',', '.'));
  if (!inRange(number, rule)) return { refusal: quoted + ' is out of range' + within };
  return { value: number };
}

// The text a number the engine holds is drawn as, in a field read under
// `rule` ({min, max, int}): one this reader reads back as that very number.
// A number whose plain digits have the shape of a thousands group the
// field could take either way ("0.001", "-1.234") is drawn with a fourth
// decimal ("0.0010"), which reads as itself; a number no text reads back
// as itself (out of the field's range, an exponent, more digits than a
// number keeps) is drawn as it is, and a cell left so carries the engine's
// value without being read (Bike setup's engineCell).
function drawnNumber(value, rule) {
  if (value === null || value === undefined) return '';
  if (!isBound(value)) return String(value);
  var plain = String(value);
  var texts = /^[+-]?\d+\.\d+$/.test(plain) ? [plain, plain + '0'] : [plain];
  for (var i = 0; i < texts.length; i += 1) if (readsBackAs(texts[i], value, rule)) return texts[i];
  return plain;
}

// Whether `text` is read under `rule` as `value` itself.
function readsBackAs(text, value, rule) {
  rule = rule || {};
  var read = readTyped('', text, { min: rule.min, max: rule.max, int: rule.int });
  return 'value' in read && read.value === value;
}

// Shows a value read from a thousands group in `input` as plain digits, so
// the rider sees the number taken; a text the rider typed since stays.
function showPlain(input, read) {
  if (input && read && typeof read.plain === 'string' && !RIDER_TEXTS.has(input)) input.value = read.plain;
}

// A comma with a blank beside it parts values ("2000, 4000", "1 ,2").
var COMMA_PARTING = /\s*,\s+|\s+,\s*/;

// One number written with a decimal comma ("2,615", "-1,5").
var DECIMAL_COMMA = /^[+-]?\d+,\d+$/;

// Digits grouped in threes with both a point and a comma ("1.234,5",
// "1,234.5"): a number written with a thousands separator, never two values.
function mixedGroups(text) {
  return GROUPED_NUMBER.test(text) && text.indexOf('.') >= 0 && text.indexOf(',') >= 0;
}

// The values of a field that holds several (an axis, a list), as texts to
// read one by one. Blanks, tabs and semicolons part values, and so does a
// comma with a blank beside it; a text with none of those is parted by its
// commas. Only values parted by blanks, tabs or semicolons alone may carry
// a decimal comma ("2,615 2,058 1,700"). A comma that parts values between
// two runs of digits ("0,20" where ", " parts the others; "1,5" as a list,
// which may hold one value) could as well be a decimal comma and is
// refused; an axis, which holds several values, reads "2000,4000" as two.
// A comma or semicolon with no value on one side, and a number grouped with
// a thousands separator ("1.234,5"), are refused. `oneValue` says the field
// may hold a single value. Answers { pieces } or { refusal }.
function splitValues(name, typed, oneValue) {
  var text = String(typed).trim();
  if (text === '') return { pieces: [] };
  var missing = function (mark) {
    return { refusal: quotedText(name, text) + ': a value is missing beside a ' + mark };
  };
  // The values of `chunk` parted by its commas; with `unclear`, a comma
  // between two runs of digits is refused.
  var atCommas = function (chunk, unclear) {
    var parts = chunk.split(',');
    if (parts.indexOf('') >= 0) return missing('comma');
    for (var k = 1; unclear && k < parts.length; k += 1) {
      if (/^[+-]?\d+$/.test(parts[k - 1]) && /^\d+$/.test(parts[k])) {
        return {
          refusal: quotedText(name, chunk) + ': the comma could part values or mark decimals; write decimals with a point, or put a blank after each comma that parts values',
        };
      }
    }
    return { pieces: parts };
  };
  var thousands = function (chunk) {
    return { refusal: quotedText(name, chunk) + ': a number takes no thousands separator' };
  };
  if (!/[\s;]/.test(text)) return mixedGroups(text) ? thousands(text) : atCommas(text, oneValue);
  var groups = text.split(COMMA_PARTING);
  var commasPart = groups.length > 1;
  var pieces = [];
  for (var i = 0; i < groups.length; i += 1) {
    if (groups[i] === '') return missing('comma');
    var chunks = groups[i].split(/[\s;]+/);
    for (var j = 0; j < chunks.length; j += 1) {
      var chunk = chunks[j];
      if (chunk === '') return missing('semicolon');
      if (mixedGroups(chunk)) return thousands(chunk);
      if (chunk.indexOf(',') < 0 || (!commasPart && DECIMAL_COMMA.test(chunk))) {
        pieces.push(chunk);
        continue;
      }
      var parted = atCommas(chunk, true);
      if ('refusal' in parted) return parted;
      pieces = pieces.concat(parted.pieces);
    }
  }
  return { pieces: pieces };
}

// A list of numbers as one field holds it (gear ratios, boost by gear),
// parted as splitValues parts it and each value read by readTyped under
// `rule` (with `maxLen`, the most values); `dash` lets "-" stand for a
// member not set (null). Answers { value } or { refusal }; `plain` as
// readTyped gives it when a value was read from a thousands group.
function readTypedList(name, typed, rule, dash) {
  rule = rule || {};
  var split = splitValues(name, typed, true);
  if ('refusal' in split) return split;
  var values = [];
  var regrouped = false;
  for (var j = 0; j < split.pieces.length; j += 1) {
    if (dash && split.pieces[j] === '-') {
      values.push(null);
      continue;
    }
    var read = readTyped(name, split.pieces[j], { min: rule.min, max: rule.max, below: rule.below, int: rule.int });
    if ('refusal' in read) return read;
    if ('plain' in read) regrouped = true;
    values.push(read.value);
  }
  if (isBound(rule.maxLen) && values.length > rule.maxLen) {
    return { refusal: atMostWords(name, rule.maxLen, 'values') };
  }
  if (!regrouped) return { value: values };
  var plain = values.map(function (value) {
    return value === null ? '-' : String(value);
  });
  return { value: values, plain: plain.join(', ') };
}

// The ranges of settings the engine takes without a clamp of its own: what
// the quantity can be on a running engine and its sensors.
var RANGES = {
  coolantC: { min: -40, max: 150 },
  rpm: { min: 0, max: 25000, int: true },
  afr: { min: 0.5, max: 25 },
  load: { min: 0, max: 400 },
  percent: { min: 0, max: 100 },
  tableUnits: { min: 0, max: 10000 },
  degrees: { min: 0, max: 60 },
  knockLevel: { min: 0, max: 100000 },
  offsetS: { min: -86400, max: 86400 },
};

// The number in a field of an analysis or the knock form, read under
// `rule` (readTyped); a field that may not be empty unless `rule` says
// so. A refusal is thrown as a Refusal of the field.
function numberIn(selector, rule) {
  var input = $(selector);
  var read = readTyped(fieldLabel(input), input.value, Object.assign({ need: true }, rule));
  if ('refusal' in read) throw new Refusal(read.refusal, input);
  showPlain(input, read);
  return read.value;
}

// The number of a field that may be left empty: null when it is empty.
function optionalNumberIn(selector, rule) {
  return numberIn(selector, Object.assign({}, rule, { need: false }));
}

// The slot a picker holds; a picker with nothing to choose is refused with
// `sentence`.
function slotIn(selector, sentence) {
  var slot = $(selector).value;
  if (!slot) throw new Refusal(sentence);
  return slot;
}

// One engine operation; GL.engine is looked up at each call because a later
// script may wrap it.
function call(name, args) {
  return GL.engine(name, args || {});
}

function plural(count, word) {
  return count + ' ' + word + (count === 1 ? '' : 's');
}

function grouped(count) {
  return Number(count || 0).toLocaleString();
}

function isNum(value) {
  return typeof value === 'number' && !isNaN(value);
}

function fmt(value, decimals) {
  if (!isNum(value)) return '';
  return value.toFixed(decimals || 0);
}

function minmax(rows) {
  var lo = Infinity;
  var hi = -Infinity;
  (rows || []).forEach(function (row) {
    (row || []).forEach(function (v) {
      if (typeof v === 'number' && isFinite(v)) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
    });
  });
  return lo <= hi ? [lo, hi] : [NaN, NaN];
}

// Low values blue, high values orange-red.
function heat(value, lo, hi) {
  if (!isNum(value)) return 'transparent';
  var t = hi > lo ? (value - lo) / (hi - lo) : 0.5;
  t = Math.min(1, Math.max(0, t));
  var hue = 210 - 190 * t;
  var light = 28 + 10 * t;
  return 'hsla(' + hue.toFixed(1) + ', 70%, ' + light.toFixed(1) + '%, 0.85)';
}

// Orange for positive, blue for negative, stronger towards `span`.
function diverge(value, span) {
  if (!isNum(value) || value === 0) return 'transparent';
  var t = Math.min(1, Math.abs(value) / span);
  var alpha = (0.15 + 0.7 * t).toFixed(3);
  return value > 0 ? 'rgba(255, 90, 10, ' + alpha + ')' : 'rgba(30, 155, 255, ' + alpha + ')';
}

function profileTable(id) {
  if (!PROFILE) return null;
  for (var i = 0; i < PROFILE.tables.length; i++) {
    if (PROFILE.tables[i].id === id) return PROFILE.tables[i];
  }
  return null;
}

function tableName(id) {
  var table = profileTable(id);
  return table ? table.name : id;
}

function groupLabel(group) {
  if (group === 'lower') return 'Lower Injector';
  if (group === 'upper') return 'Upper Injector';
  if (group === 'neutral') return 'Neutral/Clutch';
  return String(group).replace('gear', 'Gear ');
}

function groupsOf(table) {
  if (!table) return null;
  if (table.groups && table.groups.length) return table.groups;
  if (table.instances && table.instances.groups && table.instances.groups.length) {
    return table.instances.groups;
  }
  return null;
}

function slotLabel(slot) {
  var label = tableName(slot.table_id);
  if (slot.instance !== null && slot.instance !== undefined && groupsOf(profileTable(slot.table_id))) {
    label += ' · ' + groupLabel(slot.instance);
  }
  return label;
}

// The label of a slot key: from the state's table, else as a table id.
function slotKeyLabel(key) {
  var tables = (S && S.tables) || {};
  return slotLabel(tables[key] || { table_id: key, instance: null });
}

function stateTables() {
  var tables = (S && S.tables) || {};
  return Object.keys(tables).map(function (key) {
    return tables[key];
  });
}

// Draws one grid as one HTML string. `describe(r, c)` answers {text, bg,
// cls, title}; `axes` may give row and column breakpoints.
function renderGrid(element, rows, cols, describe, axes) {
  var rowAxis = axes && axes.row;
  var colAxis = axes && axes.col;
  var html = ['<table class="grid"><thead><tr><th></th>'];
  for (var c = 0; c < cols; c++) {
    html.push('<th>' + esc(colAxis && c < colAxis.length ? colAxis[c] : c + 1) + '</th>');
  }
  html.push('</tr></thead><tbody>');
  for (var r = 0; r < rows; r++) {
    html.push('<tr><th class="rh">' + esc(rowAxis && r < rowAxis.length ? rowAxis[r] : r + 1) + '</th>');
    for (var k = 0; k < cols; k++) {
      var cell = describe(r, k) || {};
      html.push(
        '<td data-r="' + r + '" data-c="' + k + '"' +
          (cell.cls ? ' class="' + esc(cell.cls) + '"' : '') +
          ' style="background:' + esc(cell.bg || 'transparent') + '"' +
          (cell.title ? ' title="' + esc(cell.title) + '"' : '') +
          '>' + esc(cell.text) + '</td>'
      );
    }
    html.push('</tr>');
  }
  html.push('</tbody></table>');
  element.innerHTML = html.join('');
}

/* ---------- navigation ---------- */

// Shows the screen `view`. A control of the screen left (a "Copy to WRT"
// button in an answer) drops the focus to the page: the screen's first
// control takes it, once drawn. A screen drawn from the engine's answers is
// busy (aria-busy) until its drawing is done.
function show(view) {
  clearSaidBeside();
  if (view === 'approve') view = 'review';
  var lit = view === 'analyze' ? 'tables' : view === 'cell' ? 'review' : view;
  $$('.rail a.nav').forEach(function (link) {
    link.classList.toggle('on', link.getAttribute('data-view') === lit);
  });
  var shown = null;
  $$('section.pane').forEach(function (pane) {
    pane.classList.toggle('on', pane.getAttribute('data-view') === view);
    if (pane.getAttribute('data-view') === view) shown = pane;
  });
  if (view === 'copy') renderCopy();
  var drawing = window.V1 ? V1.onShow(view) : null;
  window.scrollTo(0, 0);
  if (!shown) return;
  regainFocus(tabStops(shown)[0]);
  if (drawing) whileDrawing(shown, drawing);
}

// Marks `pane` (a screen's pane, or a card drawn on its own) busy until the
// promise `drawing` settles, or every drawing of it begun meanwhile; then a
// shown screen's pane gives the focus to its first control if it fell.
function whileDrawing(pane, drawing) {
  pane.drawings = (pane.drawings || 0) + 1;
  pane.setAttribute('aria-busy', 'true');
  var done = function () {
    pane.drawings -= 1;
    if (pane.drawings > 0) return;
    pane.removeAttribute('aria-busy');
    if (pane.classList.contains('on')) regainFocus(tabStops(pane)[0]);
  };
  Promise.resolve(drawing).then(done, done);
}

// Redraws from the state, then shows Review filtered to the set's table and
// kind. The set id itself does not filter.
async function openSet(id) {
  await refresh();
  var entry = ((S && S.approvals) || []).filter(function (set) {
    return set.id === id;
  })[0];
  if (entry && window.V1) V1.filterReview(entry.slot, entry.source);
  show('review');
}

document.addEventListener('click', function (event) {
  var link = event.target.closest('.rail a.nav');
  if (link) {
    event.preventDefault();
    show(link.getAttribute('data-view'));
    return;
  }
  var opener = event.target.closest('[data-open-set]');
  if (opener) {
    event.preventDefault();
    openSet(opener.getAttribute('data-open-set'));
    return;
  }
  var go = event.target.closest('[data-go]');
  if (go) {
    event.preventDefault();
    show(go.getAttribute('data-go'));
  }
});

$('#acctBtn').addEventListener('click', function () {
  show('account');
});

/* ---------- redraw ---------- */

// Pickers rebuilt from the state: element id, table kinds, fixed options.
// Until the rider chooses in a picker it takes its first table whenever one
// is listed, its first option otherwise: a fixed option with the empty value
// only stands in for a missing table. The fuel target's constants are
// choices of their own (`ownChoices`): that picker takes its first option.
var SLOT_PICKERS = [
  { id: 'fuelSlot', kinds: ['fuel'], fixed: [] },
  {
    id: 'fuelTarget',
    kinds: ['target_afr'],
    fixed: [
      ['const:13.2', 'Constant 13.2'],
      ['const:13.0', 'Constant 13.0'],
    ],
    ownChoices: true,
  },
  { id: 'smoothSlot', kinds: ['fuel', 'target_afr', 'etv'], fixed: [] },
  { id: 'ignSlot', kinds: ['ignition'], fixed: [] },
  { id: 'etvSlot', kinds: ['etv'], fixed: [] },
  { id: 'm4IgnSlot', kinds: ['ignition'], fixed: [['', '(none pasted: use logged timing)']] },
  { id: 'm4AfrSlot', kinds: ['target_afr'], fixed: [] },
];

// The most characters a picker's option shows: a longer text (a bike's
// 250-character name) is cut, ending in "…", and kept whole in the option's
// tooltip, so that neither the picker nor its list runs wide.
var OPTION_CHARS = 60;

// `text` cut to at most `most` characters (whole code points), the last
// one "…" when anything was left out.
function cutText(text, most) {
  var chars = Array.from(String(text));
  return chars.length <= most ? chars.join('') : chars.slice(0, most - 1).join('') + '…';
}

// Gives an option its text, cut to OPTION_CHARS, with the whole text as its tooltip.
function setOptionText(option, text) {
  option.textContent = cutText(text, OPTION_CHARS);
  option.title = text;
}

// A picker's tooltip is its chosen option's whole text; the page calls this
// after filling or choosing in a picker that can hold long names, and after
// every choice the rider makes.
function titlePicker(select) {
  var chosen = select.options[select.selectedIndex];
  select.title = chosen ? chosen.title || chosen.textContent : '';
}

// A tag or chip shows its text on one line, cut with an ellipsis where it
// runs out of room: its tooltip holds the whole text.
function titleAsText(element) {
  element.title = element.textContent;
}

document.addEventListener('change', function (event) {
  if (event.target instanceof HTMLSelectElement) titlePicker(event.target);
});

// Replaces a picker's options, keeping its choice while it is still offered.
function fillPicker(select, options) {
  var previous = select.value;
  select.innerHTML = options
    .map(function (option) {
      return '<option value="' + esc(option[0]) + '">' + esc(option[1]) + '</option>';
    })
    .join('');
  var kept = options.some(function (option) {
    return option[0] === previous;
  });
  if (kept) select.value = previous;
  else if (select.options.length) select.selectedIndex = 0;
}

// The slot pickers the rider has chosen in, by element id. A choice made in
// the picker, the empty stand-in included, is kept while it is offered;
// once it is gone the picker takes its first table again.
var pickedByRider = {};

document.addEventListener('change', function (event) {
  var id = event.target.id;
  SLOT_PICKERS.forEach(function (picker) {
    if (picker.id === id) pickedByRider[id] = true;
  });
});

function fillSlotPickers() {
  var tables = stateTables();
  SLOT_PICKERS.forEach(function (picker) {
    var select = document.getElementById(picker.id);
    if (!select) return;
    var options = picker.fixed.slice();
    tables.forEach(function (slot) {
      var table = profileTable(slot.table_id);
      if (!table || picker.kinds.indexOf(table.kind) < 0) return;
      options.push([slot.slot, slotLabel(slot) + (slot.approved ? ' (edited)' : '')]);
    });
    var chosen = select.value;
    var offered = options.some(function (option) {
      return option[0] === chosen;
    });
    // A choice no longer offered is no choice: the picker starts afresh.
    if (!offered) delete pickedByRider[picker.id];
    fillPicker(select, options);
    var firstTable = options[picker.fixed.length];
    if (!pickedByRider[picker.id] && !picker.ownChoices && firstTable) select.value = firstTable[0];
  });
  var knock = document.getElementById('knockLog');
  if (knock) {
    fillPicker(
      knock,
      ((S && S.logs) || []).map(function (log, index) {
        return [String(index), log.name];
      })
    );
  }
}

function drawVariant() {
  var select = $('#variantSel');
  select.value = S.variant;
  var note = '';
  var variants = (PROFILE && PROFILE.ecu_variants) || [];
  variants.forEach(function (variant) {
    if (variant.id !== S.variant) return;
    note = variant.label + (variant.source ? ' — ' + variant.source : '');
  });
  $('#variantNote').textContent = note;
}

function drawPendingBadge() {
  var pending = 0;
  ((S && S.approvals) || []).forEach(function (set) {
    pending += set.pending || 0;
  });
  var badge = $('#pendingBadge');
  badge.textContent = String(pending);
  badge.hidden = pending === 0;
}

async function refresh() {
  var snapshot;
  try {
    snapshot = await call('state', {});
  } catch (error) {
    return; // the previous drawing stays
  }
  S = snapshot;
  followAccount((S.account && S.account.key) || '');
  if (window.V1) V1.chrome();
  if (S.garage) drawBikePicker(S.garage);
  drawVariant();
  fillSlotPickers();
  drawPendingBadge();
  renderSlots();
  renderLogs();
}

/* ---------- profile ---------- */

function axesText(table) {
  var rowAxis = table.row_axis;
  var colAxis = table.col_axis;
  var rowBreaks = rowAxis && rowAxis.breakpoints && rowAxis.breakpoints.length;
  var colBreaks = colAxis && colAxis.breakpoints && colAxis.breakpoints.length;
  if (rowBreaks && colBreaks) {
    var verified = table.verified_for && table.verified_for.length ? table.verified_for.join('/') : 'all';
    return 'in profile (' + verified + ')';
  }
  if (table.axes_from) return 'assumed from ' + tableName(table.axes_from);
  if (rowBreaks) return 'RPM in profile; load header rounded';
  return 'not in profile';
}

function profileRow(table) {
  var name = esc(table.name) + (table.variant_specific ? ' <span class="muted">per ECU, per gear</span>' : '');
  var shape = table.shape
    ? '<span class="' + (table.shape.verified ? 'good' : 'doubt') + '">' +
      esc(table.shape.rows + ' x ' + table.shape.cols + (table.shape.verified ? ' ✓' : '')) + '</span>'
    : '<span class="doubt">from first paste</span>';
  var rowVerified = table.row_axis && table.row_axis.verified;
  var axes = '<span class="' + (rowVerified ? 'good' : 'doubt') + '">' + esc(axesText(table)) + '</span>';
  var unit = esc((table.value && table.value.unit) || 'unknown');
  return '<tr><td>' + name + '</td><td>' + shape + '</td><td>' + axes + '</td><td>' + unit + '</td></tr>';
}

function renderProfile() {
  $('#variantSel').innerHTML = PROFILE.ecu_variants
    .map(function (variant) {
      var text = variant.id === 'unknown' ? 'Not set' : variant.id + (variant.verified ? '' : ' (unverified)');
      return '<option value="' + esc(variant.id) + '">' + esc(text) + '</option>';
    })
    .join('');
  $('#profileVer').textContent = PROFILE.profile_version;
  $('#profileDefs').innerHTML =
    '<thead><tr><th>Table</th><th>Shape</th><th>Axes</th><th>Units</th></tr></thead><tbody>' +
    PROFILE.tables.map(profileRow).join('') +
    '</tbody>';
  $('#tblSel').innerHTML = PROFILE.tables
    .map(function (table) {
      return '<option value="' + esc(table.id) + '">' + esc(table.name) + '</option>';
    })
    .join('');
  chooseTable();
}

/* ---------- Bike and ECU card ---------- */

function trimmedOrNull(selector) {
  var text = $(selector).value.trim();
  return text === '' ? null : text;
}

// The bike an option of the card's Bike picker stands for, read from its
// text ("2022 Honda CBR1000RR-R SP (SC82)", "2020-2022 Honda CBR1000RR-R
// (SC82)"): make, model and its first and last years. Null for the
// engine's bike shown as an option of its own.
var PICKER_BIKE = /^(\d{4})(?:-(\d{4}))? (\S+) (.+?) \(/;

function pickerBike(option) {
  var parts = option && !option.hasAttribute('data-engine-bike') ? PICKER_BIKE.exec(option.value) : null;
  if (!parts) return null;
  return { make: parts[3], model: parts[4], first: Number(parts[1]), last: Number(parts[2] || parts[1]) };
}

function sameText(a, b) {
  return String(a || '').trim().toLowerCase() === String(b || '').trim().toLowerCase();
}

// Whether the option's bike is `bike` ({make, model, year}) of the engine.
function pickerShows(option, bike) {
  var chosen = pickerBike(option);
  return (
    !!chosen && sameText(chosen.make, bike.make) && sameText(chosen.model, bike.model) &&
    bike.year >= chosen.first && bike.year <= chosen.last
  );
}

// The engine's bike as last drawn ({make, model, year}, with "remote_id"
// when the answer tells it): a new Garage list says again whether the
// Garage holds it.
var LAST_BIKE = null;

// Whether the Garage of the account signed in holds the Garage bike the
// engine's bike came from: the bike the answer names, else the bike picked.
function heldByGarage(bike) {
  var id = Object.prototype.hasOwnProperty.call(bike, 'remote_id') ? bike.remote_id : S && S.cg_picked;
  var signedIn = !(S && S.account) || S.account.signed_in === true;
  return !!id && signedIn && !!garageBikeOf(id);
}

// The Bike picker shows the engine's bike: the option of its make, model
// and year, else the bike as an option of its own, which only a bike
// picked from the Garage can be (the picker's own choices are its other
// options), tagged as the Garage's only while the Garage holds it.
function drawBikePicker(bike) {
  LAST_BIKE = bike;
  var select = $('#bikeSel');
  var own = select.querySelector('[data-engine-bike]');
  var match = Array.prototype.filter.call(select.options, function (option) {
    return pickerShows(option, bike);
  })[0];
  if (match) {
    if (own) own.remove();
    select.value = match.value;
  } else {
    if (!own) {
      own = document.createElement('option');
      own.value = '';
      own.setAttribute('data-engine-bike', '');
      select.insertBefore(own, select.firstChild);
    }
    setOptionText(own, engineBikeText(bike));
    own.selected = true;
  }
  titlePicker(select);
}

function engineBikeText(bike) {
  return joinedText([bike.year, bike.make, bike.model]) + (heldByGarage(bike) ? ' (from your Garage)' : '');
}

// A new Garage list says again whether the Garage holds the engine's bike:
// the tag of its own option, the picker's choice left as it is.
function retagBikePicker() {
  var own = $('#bikeSel').querySelector('[data-engine-bike]');
  if (!own || !LAST_BIKE) return;
  setOptionText(own, engineBikeText(LAST_BIKE));
  titlePicker($('#bikeSel'));
}

// Sends a change of the card: its texts as they stand, and the bike only
// when the rider chose one in the Bike picker, so that editing a text never
// changes the bike's year or model. The picker then shows the engine's bike.
function saveGarage(event) {
  var args = {
    ecu_part_number: trimmedOrNull('#ecuPn'),
    wrt_version: trimmedOrNull('#wrtVer'),
    log_box: trimmedOrNull('#logBox'),
  };
  var picker = $('#bikeSel');
  var chosen = event.target === picker ? pickerBike(picker.options[picker.selectedIndex]) : null;
  if (chosen) {
    args.make = chosen.make;
    args.model = chosen.model;
    args.year = chosen.first;
  }
  call('garage.set', args).then(drawBikePicker, function () {});
}

// Fills the card from the engine's current bike record, which the tune
// session's bike is made from. Picking a Garage bike writes its make,
// model, year, ECU part number, WRT version and Log Box name into that
// record; drawn here, they stand where the rider changes them, and where
// the words of a refusal before sending point (a text the rider typed
// meanwhile stays: drawText). "garage.set" without members changes nothing
// and answers the record.
async function drawBikeCard() {
  var bike;
  try {
    bike = await call('garage.set', {});
  } catch (error) {
    return; // the card keeps what it showed
  }
  drawBikePicker(bike);
  drawText($('#ecuPn'), bike.ecu_part_number || '');
  drawText($('#wrtVer'), bike.wrt_version || '');
  drawText($('#logBox'), bike.log_box || '');
  await followPartNumber();
}

async function chooseVariant() {
  try {
    await call('garage.set_variant', { variant: $('#variantSel').value });
  } catch (error) {
    // the redraw below puts the engine's variant back into the picker
  }
  await refresh();
}

// The ECU variant a part number names ("38770-MKR-A31" names A31), or
// null for a number that names none.
function variantNamedBy(text) {
  var found = String(text || '').toUpperCase().match(/A(31|81)\b/);
  return found ? 'A' + found[1] : null;
}

// Typing a part number that names a variant chooses it at once.
function detectVariant() {
  var named = variantNamedBy($('#ecuPn').value);
  if (!named) return;
  $('#variantSel').value = named;
  chooseVariant();
}

// A part number drawn on the card (a pick's, a create's, the one at start)
// chooses its variant as typing does; one that names none, or the variant
// already chosen, leaves the variant.
async function followPartNumber() {
  var named = variantNamedBy($('#ecuPn').value);
  if (!named || (S && S.variant === named)) return;
  $('#variantSel').value = named;
  await chooseVariant();
}

['#bikeSel', '#ecuPn', '#wrtVer', '#logBox'].forEach(function (selector) {
  $(selector).addEventListener('change', saveGarage);
});
$('#ecuPn').addEventListener('input', detectVariant);
$('#variantSel').addEventListener('change', chooseVariant);

/* ---------- Garage card ---------- */

// [width, aspect, rim] of a text that is one tire size and nothing else
// ("200/55-17", "200/55R17", "200 / 55 - 17", and with the speed-rating
// letter Z, V or W before the R as sport tires print it: "200/55ZR17"), or
// null.
function tireOf(text) {
  var found = String(text).match(/^\s*(\d{2,3})\s*\/\s*(\d{2})\s*-?\s*(?:[ZVW]?R)?\s*(\d{2})\s*$/i);
  return found ? [Number(found[1]), Number(found[2]), Number(found[3])] : null;
}

// The engine's garage fields by "ns:key", loaded once: the Garage card
// checks its numbers against the ranges of the Bike setup form's fields.
var GARAGE_RULES = null;

async function garageRules() {
  if (GARAGE_RULES !== null) return GARAGE_RULES;
  var schema = (await call('garage.spec_schema', {})).fields;
  var rules = {};
  ((schema && schema.sections) || []).forEach(function (section) {
    (section.fields || []).forEach(function (field) {
      rules[field.ns + ':' + field.key] = field;
    });
  });
  GARAGE_RULES = rules;
  return rules;
}

/* ---------- text lengths ---------- */

// A text's length as the engine counts it: Unicode characters, blanks at
// either end left out.
function textLength(text) {
  return Array.from(String(text).trim()).length;
}

// The words of a limit on how many `things` (values, rows) the field named
// `label` takes, as the engine words its own.
function atMostWords(label, most, things) {
  return label + ': at most ' + most + ' ' + things;
}

// Why a text is refused for its length, or null: `label` names the field,
// `limit` is the most characters it takes (null for no limit). A text is
// never cut: the rider sees how long it is and shortens it.
function lengthRefusal(label, text, limit) {
  return lengthWords(label, textLength(text), limit);
}

// The words of a text `length` characters long refused for its length, or
// null when `limit` takes it (null for no limit).
function lengthWords(label, length, limit) {
  if (limit === null || limit === undefined || length <= limit) return null;
  return label + ': ' + length + ' characters; at most ' + limit;
}

// A control character (C0, DEL or C1), which the engine refuses in every
// text field of Bike setup.
var CONTROL_CHARACTER = /[\u0000-\u001f\u007f-\u009f]/;

// Why a text is refused for a control character inside it (blanks at
// either end are left out, as they are when it is sent), or null: the rule
// and words of Bike setup's text fields, for the new-bike boxes too.
function controlRefusal(label, text) {
  return CONTROL_CHARACTER.test(String(text).trim()) ? label + ': no control characters' : null;
}

// The counter under a text: its length and limit, marked once the text is
// too long; blank without a limit.
function drawLengthCount(count, text, limit) {
  if (limit === null || limit === undefined) {
    count.textContent = '';
    return;
  }
  var length = textLength(text);
  count.textContent = length + ' of ' + limit + ' characters';
  count.classList.toggle('over', length > limit);
}

// A value the page refuses before sending anything: `text` goes beside
// `input`.
function FieldRefusal(input, text) {
  this.input = input;
  this.text = text;
}

// The note beside an input, under it in its label, made the first time it
// is needed; the empty text clears it. A refusal takes down the toast of an
// earlier success.
function fieldNote(input, text) {
  if (text !== '') dropToast(true);
  var note = document.getElementById(input.id + 'Err');
  if (!note) {
    if (text === '') return;
    note = document.createElement('span');
    note.id = input.id + 'Err';
    note.className = 'bs-err';
    note.setAttribute('role', 'alert');
    input.insertAdjacentElement('afterend', note);
  }
  note.textContent = text;
}

// An input's label without the explanation in brackets after it.
function shortLabel(input) {
  return fieldLabel(input).replace(/\s*\(.*\)\s*$/, '');
}

// The number in a Garage card field, read by readTyped under the range of
// its Bike setup field `rule`: null when the field is empty, a
// FieldRefusal otherwise.
function checkedNumber(selector, rule) {
  var input = $(selector);
  rule = rule || {};
  var read = readTyped(shortLabel(input), input.value, { min: rule.min, max: rule.max, int: rule.int });
  if ('refusal' in read) throw new FieldRefusal(input, read.refusal);
  showPlain(input, read);
  return read.value;
}

// The ratios of a gears field, read by readTypedList under `rule`'s range
// and length; an empty field gives no ratios.
function checkedGears(selector, rule) {
  var input = $(selector);
  rule = rule || {};
  var read = readTypedList(shortLabel(input), input.value, { min: rule.min, max: rule.max, maxLen: rule.maxLen });
  if ('refusal' in read) throw new FieldRefusal(input, read.refusal);
  showPlain(input, read);
  return read.value;
}

// The tire size in a field: null when the field is empty; refused when the
// text is not one tire size or a number of it lies outside `rule`'s range.
function checkedTire(selector, rule) {
  var input = $(selector);
  var text = input.value.trim();
  if (text === '') return null;
  var name = shortLabel(input);
  var tire = tireOf(text);
  if (!tire) throw new FieldRefusal(input, name + ': “' + text + '”: write the size as width/aspect-rim, like 200/55-17');
  rule = rule || {};
  tire.forEach(function (number) {
    var read = readTyped(name, String(number), { min: rule.min, max: rule.max });
    if ('refusal' in read) throw new FieldRefusal(input, read.refusal);
  });
  return tire;
}

// Builds a Garage card request with `build(rules)`. A FieldRefusal it
// throws is shown beside its field and answers null, so the caller sends
// nothing; the notes of `box` from an earlier try are cleared first.
async function checkedRequest(box, build) {
  $$('input', $(box)).forEach(function (input) {
    fieldNote(input, '');
    input.removeAttribute('aria-invalid');
  });
  var rules;
  try {
    rules = await garageRules();
  } catch (error) {
    msg(cgNoteOf($(box)), 'bad', esc(errSentence(error)));
    return null;
  }
  try {
    return build(rules);
  } catch (error) {
    if (!(error instanceof FieldRefusal)) throw error;
    fieldNote(error.input, error.text);
    error.input.setAttribute('aria-invalid', 'true');
    focusRefused(error.input);
    return null;
  }
}

function hasBS() {
  return typeof BS !== 'undefined' && BS && typeof BS.reload === 'function';
}

// The non-empty texts of a list joined by single blanks.
function joinedText(parts) {
  return parts
    .filter(function (part) {
      return part !== null && part !== undefined && String(part) !== '';
    })
    .join(' ');
}

// The bike as the rider knows it: its name, else its make and model.
function garageBikeName(bike) {
  return bike.name || joinedText([bike.make, bike.model]) || String(bike.id);
}

function garageBikeText(bike) {
  var named = bike.name && bike.name !== bike.model;
  var shown = named ? (bike.model ? bike.name + ' (' + bike.model + ')' : bike.name) : bike.model;
  return joinedText([bike.year, bike.make, shown]);
}

// Beside a bike whose removal the last sync sent and the Garage kept.
var KEPT_WORD = ' · kept by your Garage';

// The sentence a sync's note adds when the Garage kept bikes it was told to
// remove; empty when it kept none.
function keptSentence(list) {
  var kept = ((list && list.bikes) || []).filter(function (bike) {
    return bike.kept;
  });
  if (!kept.length) return '';
  var one = kept.length === 1;
  return (
    ' Your Corvantis Garage kept ' + kept.map(garageBikeName).join(', ') +
    (one ? ' instead of removing it, so it is' : ' instead of removing them, so they are') +
    ' back in your list.'
  );
}

// The bikes of the Garage list drawn last, for the header's bike chip.
var CG_BIKES = [];

// The bike of the Garage list drawn last with the id, or null.
function garageBikeOf(id) {
  for (var i = 0; i < CG_BIKES.length; i += 1) if (CG_BIKES[i].id === id) return CG_BIKES[i];
  return null;
}

function garageTagText(list, bikes) {
  if (!list.pulled) return 'not pulled';
  var text = bikes.length + (bikes.length === 1 ? ' bike' : ' bikes');
  if (!list.picked) return text;
  var picked = garageBikeOf(list.picked);
  return text + ' · tuning ' + (picked ? garageBikeName(picked) : list.picked);
}

// The bike the rider chose in the Garage picker (a choice in it, or the
// bike Tune this bike or Create in my Garage acted on), by id; null while
// the picker shows the Garage's own choice.
var CG_CHOICE = null;

function listHolds(bikes, id) {
  return bikes.some(function (bike) {
    return bike.id === id;
  });
}

// Draws a Garage list into the Garage card: the tag, the bike picker and
// the gearing box. The picker keeps the rider's choice while its bike is
// listed; a chosen bike that left the list is said. `fresh` draws the
// Garage of another account, where no choice carries over. The picked
// bike's id stays in the tag's tooltip.
function cgList(list, fresh) {
  if (!list) return;
  var bikes = list.bikes || [];
  var select = document.getElementById('cgSel');
  if (fresh) CG_CHOICE = null;
  var left = CG_CHOICE !== null && !listHolds(bikes, CG_CHOICE);
  var gone = left ? garageBikeOf(CG_CHOICE) || { id: CG_CHOICE } : null;
  if (left) CG_CHOICE = null;
  CG_BIKES = bikes;
  var tag = document.getElementById('cgTag');
  tag.textContent = garageTagText(list, bikes);
  titleAsText(tag);
  if (list.pulled && list.picked) tag.title = tag.textContent + ' (bike id ' + list.picked + ')';
  select.textContent = '';
  var chosen = CG_CHOICE !== null ? CG_CHOICE : list.picked || list.active || null;
  bikes.forEach(function (bike) {
    var option = document.createElement('option');
    option.value = bike.id;
    setOptionText(
      option,
      garageBikeText(bike) + (bike.kept ? KEPT_WORD : '') + (bike.has_gearing === false ? ' · no gearing' : '')
    );
    if (bike.id === chosen) option.selected = true;
    select.appendChild(option);
  });
  titlePicker(select);
  markPickable();
  if (gone) sayChoiceGone(gone);
  if ((select.value || null) !== BOX_FILL.id || BOX_FILL.account !== GARAGE_ACCOUNT) drawGearingBox();
  retagBikePicker();
}

// The words for a bike the rider chose in the Garage picker that a new
// list no longer holds, and what the picker shows now.
function sayChoiceGone(bike) {
  var shown = garageBikeOf(document.getElementById('cgSel').value);
  msg(
    cgNote(),
    'warn',
    esc(
      'The bike you chose, “' + garageBikeName(bike) + '”, is no longer in your Garage' +
        (shown ? ', so the Garage picker shows “' + garageBikeName(shown) + '”.' : '.')
    )
  );
}

// A bike the rider removed is no choice to keep, nor one to say gone.
function dropGarageChoice(id) {
  if (CG_CHOICE === id) CG_CHOICE = null;
}

// The rider's choice in the Garage picker: the box shows that bike.
function chooseGarageBike() {
  CG_CHOICE = document.getElementById('cgSel').value || null;
  markPickable();
  drawGearingBox();
}

// The bike an action of the Garage card acted on becomes the picker's
// choice.
function holdGarageChoice(id) {
  CG_CHOICE = id;
  var select = document.getElementById('cgSel');
  if (listHolds(CG_BIKES, id) && select.value !== id) {
    select.value = id;
    titlePicker(select);
    markPickable();
  }
}

// "Tune this bike" and "Save to my Garage" are off while the Garage picker
// has no bike; the line beside Save says why. For a bike made on this PC
// the button says where it saves.
function markPickable() {
  var none = document.getElementById('cgSel').options.length === 0;
  setCommandOff(document.getElementById('cgPick'), none);
  setCommandOff(document.getElementById('cgSave'), none);
  document.getElementById('cgSaveWhy').hidden = !none;
  document.getElementById('cgSave').textContent = chosenOnThisPc() ? 'Save to this bike on this PC' : 'Save to my Garage';
}

// Whether the Garage picker's bike was made on this PC and is not in the
// Garage yet.
function chosenOnThisPc() {
  var bike = garageBikeOf(document.getElementById('cgSel').value);
  return !!bike && bike.local_only === true;
}

// The rider's words for the engine's internal names of where a Garage
// figure came from.
var SOURCE_WORDS = {
  'ext.loom.octane': 'Octane (R+M)/2 in Bike setup',
  'ext.dovar.fuel.octane': 'fuel octane from another Corvantis app',
  octane: 'octane of your Garage bike',
  'ext.loom.tireCircMm (measured)': 'Measured rear tire circumference',
  'rear tire size (unloaded)': 'from the rear tire size, unloaded',
};

function sourceWords(source) {
  return Object.prototype.hasOwnProperty.call(SOURCE_WORDS, source) ? SOURCE_WORDS[source] : '';
}

// A text of the engine with the internal names in brackets taken out: a
// known one becomes its words, any other "(ext.…)" is dropped. Answers the
// text to show and the names taken out, for a tooltip.
function withoutIds(text) {
  var ids = [];
  var shown = String(text).replace(/ ?\((ext\.[A-Za-z0-9_.]+(?: \(measured\))?)\)/g, function (whole, id) {
    ids.push(id);
    var words = sourceWords(id);
    return words ? ' (' + words + ')' : '';
  });
  return { text: shown, ids: ids };
}

// The element `tag` of the class holding an engine text without its
// internal names; the names go in its tooltip.
function idFreeHtml(tag, className, text) {
  var plain = withoutIds(text);
  var title = plain.ids.length ? ' title="' + esc(plain.ids.join(', ')) + '"' : '';
  return '<' + tag + (className ? ' class="' + className + '"' : '') + title + '>' + esc(plain.text) + '</' + tag + '>';
}

function orDash(value) {
  return value === null || value === undefined || value === '' ? '—' : String(value);
}

function tireText(tire) {
  return Array.isArray(tire) && tire.length === 3 ? tire[0] + '/' + tire[1] + '-' + tire[2] : null;
}

// The rows of the Garage card's table: field, value, use, and the value's
// tooltip (the engine's names of where it came from).
function mappingRows(view, spec) {
  var gears = Array.isArray(spec.gears) ? spec.gears.join(', ') : '';
  var tire = orDash(tireText(spec.tire));
  var circFrom = spec.tire_circ_source || '';
  if (isNum(spec.tire_circ_mm)) {
    var circWords = sourceWords(circFrom);
    tire += ' · ' + fmt(spec.tire_circ_mm, 0) + ' mm' + (circWords ? ' (' + circWords + ')' : '');
  }
  var octaneFrom = spec.octane_source || '';
  var octaneWords = sourceWords(octaneFrom);
  var octane = orDash(spec.octane) + (octaneWords ? ' · ' + octaneWords : '');
  var bike = joinedText([spec.year, spec.make, spec.model]);
  return [
    ['Bike', bike, 'Spark preset match, garage in sessions', ''],
    [
      'Primary × gears × rear/front',
      orDash(spec.primary) + ' × [' + gears + '] × ' + orDash(spec.rear) + '/' + orDash(spec.front),
      'gear labels, torque proxy',
      '',
    ],
    ['Rear tire', tire, 'rpm per km/h per gear', isNum(spec.tire_circ_mm) ? circFrom : ''],
    [
      'Fuel octane',
      octane,
      'Spark knock estimate' + (view.spark_fuel_overridden ? ' (overridden in the Spark tab)' : ''),
      octaneFrom,
    ],
  ];
}

function gearCheckLine(entry) {
  if (entry.error) return '<p class="muted">' + esc(entry.log) + ': ' + esc(entry.error) + '</p>';
  var check = entry.check || {};
  var rows = (check.rows || [])
    .filter(function (row) {
      return isNum(row.measured);
    })
    .map(function (row) {
      return esc(row.gear) + ': ' + fmt(row.measured, 1) + ' vs ' + fmt(row.expected, 1);
    });
  return (
    '<p class="muted"><b>' + esc(entry.log) + '</b>: ' + rows.join(' · ') + '. ' + esc((check.notes || []).join(' ')) + '</p>'
  );
}

/* ---------- the gearing box: the bike the Garage picker shows ---------- */

var MEASURED_CIRC = 'ext.loom.tireCircMm (measured)';

// The box's fields and each one's text of a bike's reading (the spec of
// "garage.bike"): the bike's own value, empty where it has none. The
// circumference is the measured one only, never one worked out from the
// tire size.
var GEARING_TEXTS = [
  ['cgPrimary', function (spec) { return boxText(spec.primary); }],
  ['cgGears', function (spec) { return Array.isArray(spec.gears) ? spec.gears.join(', ') : ''; }],
  ['cgFront', function (spec) { return boxText(spec.front); }],
  ['cgRear', function (spec) { return boxText(spec.rear); }],
  ['cgTire', function (spec) { return tireText(spec.tire) || ''; }],
  ['cgCirc', function (spec) { return spec.tire_circ_source === MEASURED_CIRC ? boxText(spec.tire_circ_mm) : ''; }],
  ['cgOct', function (spec) { return boxText(spec.octane); }],
];

function boxText(value) {
  return value === null || value === undefined ? '' : String(value);
}

// The account the Garage card shows, by the key of "state"'s account facts
// (a hash of its identity; "" while no account is signed in).
var GARAGE_ACCOUNT = '';

// The rider's unsaved texts, the one store of them, by account, bike and
// field (unsavedKey): { account, bike, field, text, drawn }, `drawn` being
// the bike's value the text was typed over. A text stays until a save
// takes it; the field shows it whenever it is drawn for that account and
// bike again, and a redraw fills only the fields without one.
var UNSAVED = new Map();

function unsavedKey(account, bike, field) {
  return JSON.stringify([account, bike, field]);
}

// The unsaved text of `field` (an element id) for the bike `bike` of the
// Garage card's account, or null.
function unsavedOf(bike, field) {
  return UNSAVED.get(unsavedKey(GARAGE_ACCOUNT, bike, field)) || null;
}

// The last fill asked for: the account and bike, and its answer's promise,
// which a save awaits so that it reads the box of the bike the picker
// shows.
var BOX_FILL = { account: '', id: null, done: Promise.resolve() };

// The bike's own values the box was filled with last, by field id: what a
// text the rider types is typed over.
var BOX_DRAWN = {};

function gearingBox() {
  return document.getElementById('cgEditBox');
}

// Fills the box for the bike the Garage picker shows, once its reading is
// in: each field shows the rider's unsaved text for that account and bike,
// else the bike's value now. The texts of the bike before stay in UNSAVED
// for it.
function drawGearingBox() {
  var id = document.getElementById('cgSel').value || null;
  var asked = {
    account: GARAGE_ACCOUNT,
    id: id,
    done: (id ? call('garage.bike', { id: id }) : Promise.resolve(null)).then(
      function (answer) {
        if (BOX_FILL === asked) fillGearingBox(id, answer ? answer.spec : null);
      },
      function () {
        // the box keeps what it showed; a save of it is refused
      }
    ),
  };
  BOX_FILL = asked;
  return asked.done;
}

function fillGearingBox(id, spec) {
  var box = gearingBox();
  var same = box.getAttribute('data-bike') === (id || '') && box.getAttribute('data-account') === GARAGE_ACCOUNT;
  BOX_DRAWN = {};
  GEARING_TEXTS.forEach(function (item) {
    var field = document.getElementById(item[0]);
    var text = spec ? item[1](spec) : '';
    var unsaved = id ? unsavedOf(id, item[0]) : null;
    BOX_DRAWN[item[0]] = text;
    if (!same) RIDER_TEXTS.delete(field);
    if (unsaved) {
      if (field.value !== unsaved.text) field.value = unsaved.text;
    } else if (same) drawText(field, text);
    else field.value = text;
  });
  box.setAttribute('data-bike', id || '');
  box.setAttribute('data-account', GARAGE_ACCOUNT);
}

// What the rider types into a box field is their unsaved text for the
// box's account, bike and field, until it is saved; typed back to the
// bike's value, it is no change.
function noteBoxText(fieldId) {
  var bike = gearingBox().getAttribute('data-bike');
  if (!bike) return;
  var account = gearingBox().getAttribute('data-account') || '';
  var key = unsavedKey(account, bike, fieldId);
  var text = document.getElementById(fieldId).value;
  var entry = UNSAVED.get(key);
  if (!entry) {
    entry = { account: account, bike: bike, field: fieldId, text: text, drawn: BOX_DRAWN[fieldId] || '' };
    UNSAVED.set(key, entry);
  }
  entry.text = text;
  if (entry.text === entry.drawn) UNSAVED.delete(key);
}

// The Garage card follows the signed-in account `key`: the unsaved texts of
// the account before stay under it, for when it signs in again, and the
// box shows the new account's. A text typed while no account was signed in
// belongs to none: it is dropped once one signs in, and said.
function followAccount(key) {
  if (key === GARAGE_ACCOUNT) return;
  var before = GARAGE_ACCOUNT;
  GARAGE_ACCOUNT = key;
  if (before === '') sayUnsavedGone(dropUnsavedOf(''));
  if (gearingBox().getAttribute('data-account') !== key) drawGearingBox();
}

// Drops the unsaved texts of the account `account`; answers them.
function dropUnsavedOf(account) {
  var gone = [];
  UNSAVED.forEach(function (entry, key) {
    if (entry.account !== account) return;
    UNSAVED.delete(key);
    if (entry.text !== entry.drawn) gone.push(entry);
  });
  return gone;
}

// The label of the box's field `fieldId`, for words about it.
function boxFieldLabel(fieldId) {
  var field = document.getElementById(fieldId);
  return field ? shortLabel(field) : fieldId;
}

// Says in the Garage card's note which unsaved texts `gone` were dropped,
// each by its bike and field, quoting the text.
function sayUnsavedGone(gone) {
  if (!gone.length) return;
  var parts = gone.map(function (entry) {
    var bike = garageBikeOf(entry.bike);
    return (
      '“' + entry.text + '” in ' + boxFieldLabel(entry.field) + ' for “' + (bike ? garageBikeName(bike) : entry.bike) + '”'
    );
  });
  msg(
    cgNote(),
    'warn',
    esc('What you typed in the gearing box before signing in was not saved: ' + parts.join('; ') + '.')
  );
}

// The bike whose values the box holds once its last fill is in, or null
// when that fill failed.
async function boxBike() {
  await BOX_FILL.done;
  var id = document.getElementById('cgSel').value;
  return id && gearingBox().getAttribute('data-bike') === id ? id : null;
}

GEARING_TEXTS.forEach(function (item) {
  document.getElementById(item[0]).addEventListener('input', function () {
    noteBoxText(item[0]);
  });
});

// Draws a bike view into the Garage card's output and its edit fields.
function cgMapping(view) {
  var out = document.getElementById('cgOut');
  if (!view || !view.picked) {
    out.innerHTML = '<p class="muted">' + esc(view && view.note ? view.note : '') + '</p>';
    return;
  }
  var spec = view.spec || {};
  var html =
    '<table class="defs"><thead><tr><th>Garage field</th><th>Value</th><th>Used for</th></tr></thead><tbody>' +
    mappingRows(view, spec)
      .map(function (row) {
        var title = row[3] ? ' title="' + esc('Source: ' + row[3]) + '"' : '';
        return (
          '<tr><td>' + esc(row[0]) + '</td><td' + title + '>' + esc(row[1]) + '</td><td>' + esc(row[2]) + '</td></tr>'
        );
      })
      .join('') +
    '</tbody></table>';
  if (Array.isArray(view.expected_rpm_per_kmh)) {
    html +=
      '<p class="muted">Expected rpm per km/h: ' +
      view.expected_rpm_per_kmh
        .map(function (value, i) {
          return i + 1 + ': ' + fmt(value, 1);
        })
        .join(' · ') +
      '</p>';
  }
  (view.gear_check || []).forEach(function (entry) {
    html += gearCheckLine(entry);
  });
  if (Array.isArray(spec.missing) && spec.missing.length) {
    html +=
      '<div class="note warn">This bike is missing ' + esc(spec.missing.join(', ')) +
      '. Add it below so the gear and timing models can use it.</div>';
  }
  out.innerHTML = html;
  // The bike's values may have changed: the box draws the bike it shows
  // again.
  drawGearingBox();
}

// The Garage card's note line: what an action is doing, then how it failed.
function cgNote() {
  return document.getElementById('cgMsg');
}

// The note of the box that holds `element` (the gearing box and the new
// bike box each have one under their button, so the answer stands where
// the rider pressed), else the card's note line.
function cgNoteOf(element) {
  var box = element.closest('details');
  return (box && box.querySelector('.msg')) || cgNote();
}

// Every Garage action starts by taking the earlier action's words away:
// the card's notes and the toast.
function clearCgNote() {
  $$('#cgCard .msg').forEach(function (note) {
    note.textContent = '';
  });
  dropToast();
}

// The line an action shows while it waits; set as text, never as HTML.
function waitLine(text) {
  var line = document.createElement('p');
  line.className = 'muted waiting-line';
  line.setAttribute('role', 'status');
  line.textContent = text;
  return line;
}

// Runs one Garage action of `button` (pressed, so busy with every other
// Garage command off: whenPressed) with the note beside it saying `busy`
// until the answer, whatever it is. A failure is shown in that note as a
// sentence and rejects again, so the handler that called it stops there.
async function cgRun(button, busy, action, okText) {
  var note = cgNoteOf(button);
  note.textContent = '';
  note.appendChild(waitLine(busy));
  showAnswerOf(button, note);
  var result;
  try {
    result = await action();
  } catch (error) {
    var parts = splitFileFailure(errText(error));
    if (parts.file) {
      sayFileFailure(button, note, failureHtml(parts.text), parts.file, 'bad');
    } else {
      msg(note, 'bad', failureHtml(error));
      showAnswerOf(button, note);
    }
    // The header and the Account screen follow what the failure left: a
    // session the server refused is gone, a change not sent still waits.
    refresh();
    throw error;
  }
  note.textContent = '';
  // A command whose garage file could not be written says what it did
  // beside its button instead (sayWritten).
  if (okText && !(result && result.file_error)) toast(okText);
  return result;
}

// Once a Garage card command that writes this PC's garage file is done
// (`reply`, its answer): beside `button`, `done`, the words of what it did,
// and that the file could not be written, when its answer says so; else
// the file is written, and every word that it could not be goes.
function sayWritten(button, reply, doneHtml, look) {
  if (reply && reply.file_error) sayFileFailure(button, cgNoteOf(button), doneHtml, reply.file_error, look);
  else fileWritten();
}

async function pullGarage() {
  clearCgNote();
  var list;
  try {
    list = await cgRun(document.getElementById('cgPull'), 'Pulling your Garage…', function () {
      return GL.garagePull();
    }, 'Garage pulled');
  } catch (error) {
    return;
  }
  cgList(list);
  // The pulled values go into the box's fields the rider did not change.
  drawGearingBox();
  sayWritten(document.getElementById('cgPull'), list, esc('Garage pulled.'));
  refresh();
  if (list && list.picked) {
    try {
      cgMapping(await call('garage.mapping', {}));
    } catch (error) {
      // the card keeps what it showed
    }
  }
  if (!hasBS()) return;
  // A failure is saved again with the next change.
  await writeGarageFile();
  BS.reload(true);
}

async function tuneGarageBike() {
  clearCgNote();
  var id = document.getElementById('cgSel').value;
  if (!id) return;
  holdGarageChoice(id);
  var tuned = chosenOnThisPc() ? 'Tuning against your bike on this PC' : 'Tuning against your Garage bike';
  var view;
  try {
    view = await cgRun(document.getElementById('cgPick'), 'Setting up this bike for tuning…', function () {
      return call('garage.pick', { id: id });
    }, tuned);
  } catch (error) {
    return;
  }
  cgMapping(view);
  await drawBikeCard();
  try {
    cgList(await call('garage.remote_list', {}));
  } catch (error) {
    // the list stays as drawn
  }
  await refresh();
  if (!hasBS()) return;
  document.getElementById('bsSel').value = id;
  titlePicker(document.getElementById('bsSel'));
  BS.reload(true);
}

// The edits of the gearing box, each number checked against its Bike setup
// field (`rules`) in the order the box shows them.
function garageEdits(rules) {
  var primary = checkedNumber('#cgPrimary', rules['bike:primary']);
  var gears = checkedGears('#cgGears', rules['bike:gears']);
  var edits = {
    primary: primary,
    front: checkedNumber('#cgFront', rules['bike:front']),
    rear: checkedNumber('#cgRear', rules['bike:rear']),
    tire: checkedTire('#cgTire', rules['bike:tire']),
    tire_circ_mm: checkedNumber('#cgCirc', rules['loom:tireCircMm']),
    octane: checkedNumber('#cgOct', rules['loom:octane']),
  };
  if (gears.length) edits.gears = gears;
  return edits;
}

// The gearing box's edits as Bike setup's fields: the edit's name, the
// field's namespace and key, and the box's field it is read from.
var GEARING_FIELDS = [
  ['primary', 'bike', 'primary', 'cgPrimary'],
  ['gears', 'bike', 'gears', 'cgGears'],
  ['front', 'bike', 'front', 'cgFront'],
  ['rear', 'bike', 'rear', 'cgRear'],
  ['tire', 'bike', 'tire', 'cgTire'],
  ['tire_circ_mm', 'loom', 'tireCircMm', 'cgCirc'],
  ['octane', 'loom', 'octane', 'cgOct'],
];

// The box's edits as field edits, one per field that holds a value: an
// empty field leaves the bike's value as it is, as a Garage save does.
function fieldEdits(edits) {
  return GEARING_FIELDS.filter(function (field) {
    return edits[field[0]] !== null && edits[field[0]] !== undefined;
  }).map(function (field) {
    return { ns: field[1], key: field[2], value: edits[field[0]] };
  });
}

var SAVED_TO_BIKE_ON_THIS_PC = 'Saved to this bike on this PC. It goes to your Corvantis Garage at the next sync.';

// A bike made on this PC is not in the Garage yet: the box's values go
// into it here, as Bike setup's edits do, and reach the Garage with it at
// the next sync. The garage file is saved before the answer is told.
async function saveToBikeOnThisPc(id, edits, sent) {
  var button = document.getElementById('cgSave');
  var saved;
  try {
    saved = await cgRun(button, 'Saving to this bike on this PC…', async function () {
      await call('garage.spec_set', { id: id, edits: fieldEdits(edits), now_ms: Date.now() });
      var written = await writeGarageFile();
      return written.failure ? { file_error: written.failure } : written;
    }, SAVED_TO_BIKE_ON_THIS_PC);
  } catch (error) {
    return;
  }
  settleBox(sent.account, id, sent.texts);
  sayWritten(button, saved, esc(SAVED_TO_BIKE_ON_THIS_PC));
  try {
    var list = await call('garage.remote_list', {});
    cgList(list);
    // The box draws the bike's values as saved (cgMapping draws it too).
    if (list.picked === id) cgMapping(await call('garage.mapping', {}));
    else drawGearingBox();
  } catch (error) {
    // the card keeps what it showed
  }
  refresh();
  if (hasBS()) BS.reload(true);
}

var BOX_NOT_READY = "The gearing box could not show this bike's values, so nothing was saved. Choose the bike in the Garage picker again.";

// The box's edits of the fields the rider changed for the bike `id` (each
// one's unsaved text differs from the value it was typed over), and the
// texts they were read from by field id: a field the rider did not change
// is never sent back over a newer value. An emptied number goes as null;
// an emptied gear list is left out, as garageEdits leaves it.
function boxChanges(id, edits) {
  var changed = { edits: {}, texts: {} };
  GEARING_FIELDS.forEach(function (item) {
    var fieldId = item[3];
    var unsaved = unsavedOf(id, fieldId);
    if (!unsaved || unsaved.text === unsaved.drawn) return;
    changed.texts[fieldId] = unsaved.text;
    if (edits[item[0]] !== undefined) changed.edits[item[0]] = edits[item[0]];
  });
  return changed;
}

// A save of the bike `id` for `account` took the texts `sent` (by field
// id): each field still holding the text sent is saved; one the rider
// changed while the write ran stays unsaved, for the next save.
function settleBox(account, id, sent) {
  Object.keys(sent).forEach(function (fieldId) {
    var key = unsavedKey(account, id, fieldId);
    var entry = UNSAVED.get(key);
    if (entry && entry.text === sent[fieldId]) UNSAVED.delete(key);
  });
}

async function saveToGarage() {
  clearCgNote();
  var id = document.getElementById('cgSel').value;
  if (!id) {
    msg(cgNoteOf(document.getElementById('cgSave')), 'bad', esc(document.getElementById('cgSaveWhy').textContent));
    return;
  }
  // The box holds the values of the bike the picker shows, or the save
  // writes nothing.
  if ((await boxBike()) !== id || document.getElementById('cgSel').value !== id) {
    msg(cgNoteOf(document.getElementById('cgSave')), 'bad', esc(BOX_NOT_READY));
    return;
  }
  var onThisPc = chosenOnThisPc();
  var account = GARAGE_ACCOUNT;
  var edits = await checkedRequest('#cgEditBox', garageEdits);
  if (!edits) return;
  var changed = boxChanges(id, edits);
  var sent = { account: account, texts: changed.texts };
  if (onThisPc) {
    await saveToBikeOnThisPc(id, changed.edits, sent);
    return;
  }
  var reply;
  try {
    reply = await cgRun(document.getElementById('cgSave'), 'Saving to your Garage…', function () {
      return GL.garageEdit(id, changed.edits);
    }, 'Saved to your Garage');
  } catch (error) {
    return;
  }
  settleBox(account, id, changed.texts);
  cgList(reply.garage);
  if (reply.mapping) cgMapping(reply.mapping);
  else drawGearingBox();
  sayWritten(document.getElementById('cgSave'), reply, esc('Saved to your Garage.'));
  refresh();
  if (hasBS()) BS.reload(true);
}

// The new-bike box's texts and the Bike setup fields whose limits they keep.
var NEW_GARAGE_TEXTS = [
  ['cnName', 'bike:name'],
  ['cnMake', 'bike:make'],
  ['cnModel', 'bike:model'],
];

// A text of the new-bike box, trimmed, refused (a FieldRefusal) when it is
// longer than its Bike setup field `rule` takes or holds a control
// character.
function checkedText(selector, rule) {
  var input = $(selector);
  var label = shortLabel(input);
  var refusal = lengthRefusal(label, input.value, rule ? rule.max : null) || controlRefusal(label, input.value);
  if (refusal !== null) throw new FieldRefusal(input, refusal);
  return input.value.trim();
}

// The counters under the new-bike box's texts, once the limits are known.
async function drawNewGarageCounts() {
  var rules;
  try {
    rules = await garageRules();
  } catch (error) {
    return; // the counts stay blank; Create reports the failure
  }
  NEW_GARAGE_TEXTS.forEach(function (item) {
    var input = document.getElementById(item[0]);
    drawLengthCount(document.getElementById(item[0] + 'Count'), input.value, (rules[item[1]] || {}).max);
  });
}

// The bike of the new-bike box, each text and number checked against its
// Bike setup field (`rules`) in the order the box shows them.
function newGarageBike(rules) {
  var name = checkedText('#cnName', rules['bike:name']);
  return {
    name: name === '' ? null : name,
    make: checkedText('#cnMake', rules['bike:make']),
    model: checkedText('#cnModel', rules['bike:model']),
    year: checkedNumber('#cnYear', rules['bike:year']),
    primary: checkedNumber('#cnPrimary', rules['bike:primary']),
    gears: checkedGears('#cnGears', rules['bike:gears']),
    front: checkedNumber('#cnFront', rules['bike:front']),
    rear: checkedNumber('#cnRear', rules['bike:rear']),
    tire: checkedTire('#cnTire', rules['bike:tire']),
    redline: checkedNumber('#cnRedline', rules['bike:redline']),
    octane: checkedNumber('#cnOct', rules['loom:octane']),
    ecu_part_number: trimmedOrNull('#ecuPn'),
    wrt_version: trimmedOrNull('#wrtVer'),
    log_box: trimmedOrNull('#logBox'),
  };
}

async function createGarageBike() {
  clearCgNote();
  var bike = await checkedRequest('#cgNewBox', newGarageBike);
  if (!bike) return;
  var reply;
  try {
    reply = await cgRun(document.getElementById('cnGo'), 'Creating the bike in your Garage…', function () {
      return GL.garageCreate(bike);
    }, 'Bike created in your Garage');
  } catch (error) {
    return;
  }
  holdGarageChoice(reply.created || null);
  cgList(reply.garage);
  cgMapping(reply.mapping);
  await drawBikeCard();
  // A create that dropped an earlier record of this bike (its id names
  // another bike in the Garage) says so beside the button.
  var button = document.getElementById('cnGo');
  if (reply.note && !reply.file_error) msg(cgNoteOf(button), 'ok', esc(reply.note));
  var done = 'Bike created in your Garage.' + (reply.note ? ' ' + reply.note : '');
  sayWritten(button, reply, esc(done), reply.note ? 'ok' : '');
  await refresh();
  if (hasBS()) BS.reload(true);
}

whenPressed('#cgPull', pullGarage, { group: 'garage' });
whenPressed('#cgPick', tuneGarageBike, { group: 'garage' });
whenPressed('#cgSave', saveToGarage, { group: 'garage' });
document.getElementById('cgSel').addEventListener('change', chooseGarageBike);
whenPressed('#cnGo', createGarageBike, { group: 'garage' });
document.getElementById('cgNewBox').addEventListener('toggle', drawNewGarageCounts);
NEW_GARAGE_TEXTS.forEach(function (item) {
  document.getElementById(item[0]).addEventListener('input', drawNewGarageCounts);
});
markPickable();

/* ---------- Tables ---------- */

function chooseTable() {
  var id = $('#tblSel').value;
  var groups = groupsOf(profileTable(id));
  $('#gearWrap').hidden = !groups;
  $('#gearLabel').textContent = id === 'etv' ? 'Group (WRT)' : 'Injector group';
  $('#gearSel').innerHTML = (groups || [])
    .map(function (group) {
      return '<option value="' + esc(group) + '">' + esc(groupLabel(group)) + '</option>';
    })
    .join('');
}

function openPasteBox() {
  $('#pasteBox').hidden = false;
  $('#pasteBoxRow').hidden = false;
}

function togglePasteBox() {
  var open = $('#pasteBox').hidden;
  $('#pasteBox').hidden = !open;
  $('#pasteBoxRow').hidden = !open;
}

async function pasteFromClipboard() {
  var text;
  try {
    text = await GL.readClipboard();
  } catch (error) {
    openPasteBox();
    var why = errText(error);
    msg(
      $('#pasteMsg'),
      'warn',
      esc(why === '' ? 'Could not read the clipboard here.' : why) +
        '<br>Or paste into the box below and press <b>Use this text</b>.'
    );
    return;
  }
  await pasteText(text);
}

async function pasteText(text) {
  var out = $('#pasteMsg');
  var id = $('#tblSel').value;
  var groups = groupsOf(profileTable(id));
  var reply;
  try {
    reply = await call('table.paste', { table_id: id, instance: groups ? $('#gearSel').value : null, text: text });
  } catch (error) {
    msg(out, 'err', esc(errText(error)));
    return;
  }
  var check = reply.check || {};
  var warnings = (check.warnings || []).map(esc).join('<br>');
  if (!reply.accepted) {
    msg(out, 'err', '<b>Refused.</b> ' + (check.errors || []).map(esc).join('<br>'));
    if (warnings) out.insertAdjacentHTML('beforeend', '<div class="note warn">' + warnings + '</div>');
    return;
  }
  // A paste accepted with warnings is drawn in the warning style.
  var layout = reply.layout && reply.layout.kind === 'Bare' ? 'values only' : 'with axis labels';
  msg(
    out,
    warnings ? 'warn' : 'ok',
    '<b>' + esc(tableName(id)) + '</b> pasted: ' + reply.rows + ' x ' + reply.cols + ', ' + layout + '.' +
      (warnings ? '<br>' + warnings : '')
  );
  currentSlot = reply.slot;
  await refresh();
  await viewSlot(reply.slot);
}

async function loadRecorded() {
  var out = $('#pasteMsg');
  var reply;
  try {
    reply = await call('table.load_recorded', { table_id: 'ignition' });
  } catch (error) {
    msg(out, 'err', esc(errText(error)));
    return;
  }
  msg(
    out,
    'ok',
    '<b>Ignition Map</b> loaded from the WRT recording: ' + reply.rows + ' x ' + reply.cols + ', ' +
      (reply.unreadable || []).length +
      " cells unreadable (shown blank; they can't be changed and are left out of Copy to WRT)." +
      '<br><span class="muted">' + esc(reply.unreadable_note) + '<br>' + esc(reply.offset_note) + '</span>'
  );
  currentSlot = reply.slot;
  await refresh();
  await viewSlot(reply.slot);
}

function renderSlots() {
  var list = $('#slotList');
  var tables = stateTables();
  if (!tables.length) {
    list.innerHTML = '<p class="muted">No tables yet.</p>';
    return;
  }
  list.innerHTML = tables
    .map(function (slot) {
      var meta =
        slot.rows + ' x ' + slot.cols + ' · ' + (slot.layout === 'Bare' ? 'values only' : 'with labels') + ' · ' +
        (slot.has_axes ? 'axes: ' + slot.axes_source : 'no axes') + (slot.approved ? ' · edited' : '');
      return (
        '<div class="tile' + (slot.slot === currentSlot ? ' on' : '') + '" tabindex="0" data-slot="' +
        esc(slot.slot) + '">' +
        '<b class="tile-name">' + esc(slotLabel(slot)) + '</b><span class="tile-meta">' + esc(meta) + '</span></div>'
      );
    })
    .join('');
}

async function viewSlot(slot) {
  currentSlot = slot;
  $$('#slotList .tile').forEach(function (tile) {
    tile.classList.toggle('on', tile.getAttribute('data-slot') === slot);
  });
  var table;
  try {
    table = await call('table.get', { slot: slot });
  } catch (error) {
    msg($('#pasteMsg'), 'err', esc(errText(error)));
    return;
  }
  var values = table.approved || table.values || [];
  var range = minmax(values);
  var rows = values.length;
  var cols = rows ? values[0].length : 0;
  var unit = (table.def && table.def.value && table.def.value.unit) || 'units unknown';
  $('#tblCard').hidden = false;
  $('#tblTitle').textContent = tableName(table.table_id) + (table.approved ? ' (with approved edits)' : '');
  $('#tblMeta').textContent =
    rows + ' x ' + cols + ' · ' + unit + ' · range ' + String(range[0]) + '–' + String(range[1]);
  renderGrid(
    $('#tblGrid'),
    rows,
    cols,
    function (r, c) {
      var v = values[r][c];
      return { text: fmt(v, table.decimals), bg: heat(v, range[0], range[1]) };
    },
    table.axes
  );
  drawAxisInputs(table);
}

// "Row axis (RPM, top to bottom)": what the profile says an axis of the
// table holds, and which way it runs.
function axisLabel(which, axis, direction) {
  var holds = axis && axis.name ? axis.name + ', ' : '';
  return which + ' (' + holds + direction + ')';
}

// The axis inputs of a viewed table, labelled from its definition; the note
// on values-only copies shows only for a paste that carried no labels.
function drawAxisInputs(table) {
  var def = table.def || {};
  var axes = table.axes;
  $('#rowAxisLabel').textContent = axisLabel('Row axis', def.row_axis, 'top to bottom');
  $('#colAxisLabel').textContent = axisLabel('Column axis', def.col_axis, 'left to right');
  AXIS_RULES = { row: axisRule(def.row_axis), col: axisRule(def.col_axis) };
  $('#axesNote').hidden = table.layout !== 'Bare';
  drawText($('#rowAxis'), axes && axes.row ? axes.row.join('\t') : '');
  drawText($('#colAxis'), axes && axes.col ? axes.col.join('\t') : '');
  $('#axesMsg').textContent = axes ? 'Axes source: ' + axes.source : 'No axes yet';
}

// The range of an axis's breakpoints by the unit its profile gives.
var AXIS_RANGES = { rpm: RANGES.rpm, kPa: RANGES.load, '%': RANGES.percent };
var AXIS_RULES = { row: {}, col: {} };

function axisRule(axis) {
  var unit = axis && axis.unit;
  return Object.prototype.hasOwnProperty.call(AXIS_RANGES, unit) ? AXIS_RANGES[unit] : {};
}

// The breakpoints of an axis field as the engine takes them, parted as
// splitValues parts them (values parted by blanks, tabs or semicolons alone
// may have a decimal comma) and each read by readTyped under `rule`. An
// axis must rise. Answers { value }, the text to send ('' for an empty
// field), or { refusal }.
function readAxis(name, typed, rule) {
  var split = splitValues(name, typed, false);
  if ('refusal' in split) return split;
  var pieces = split.pieces;
  if (!pieces.length) return { value: '' };
  var values = [];
  for (var i = 0; i < pieces.length; i += 1) {
    var read = readTyped(name, pieces[i], Object.assign({ need: true }, rule));
    if ('refusal' in read) return read;
    if (values.length && read.value <= values[values.length - 1]) {
      return { refusal: name + ': “' + pieces[i] + '” comes after “' + pieces[i - 1] + '”; an axis must rise' };
    }
    values.push(read.value);
  }
  return { value: values.map(String).join('\t') };
}

// The axis fields' texts to send, or null after showing a refusal beside
// the field that has one.
function axisTexts() {
  var texts = {};
  var fields = [['row', '#rowAxis', 'Row axis'], ['col', '#colAxis', 'Column axis']];
  for (var i = 0; i < fields.length; i += 1) {
    var input = $(fields[i][1]);
    var read = readAxis(fields[i][2], input.value, AXIS_RULES[fields[i][0]]);
    if ('refusal' in read) {
      fieldNote(input, read.refusal);
      input.setAttribute('aria-invalid', 'true');
      focusRefused(input);
      return null;
    }
    texts[fields[i][0]] = read.value;
  }
  return texts;
}

async function saveAxes() {
  var note = $('#axesMsg');
  ['#rowAxis', '#colAxis'].forEach(function (id) {
    fieldNote($(id), '');
    $(id).removeAttribute('aria-invalid');
  });
  note.textContent = '';
  var texts = axisTexts();
  if (!texts) return;
  try {
    await call('table.set_axes', { slot: currentSlot, row: texts.row, col: texts.col, source: 'user' });
  } catch (error) {
    note.textContent = errText(error);
    return;
  }
  refresh();
  await viewSlot(currentSlot);
  note.textContent = 'Saved';
}

$('#tblSel').addEventListener('change', chooseTable);
whenPressed('#pasteBtn', pasteFromClipboard);
$('#boxBtn').addEventListener('click', togglePasteBox);
whenPressed('#useBoxBtn', function () {
  return pasteText($('#pasteBox').value);
});
whenPressed('#recBtn', loadRecorded);
whenPressed('#saveAxes', saveAxes);
$('#slotList').addEventListener('click', function (event) {
  var tile = event.target.closest('.tile');
  if (tile) viewSlot(tile.getAttribute('data-slot'));
});
$('#slotList').addEventListener('keydown', function (event) {
  var tile = event.target.closest('.tile');
  if (tile && event.key === 'Enter') viewSlot(tile.getAttribute('data-slot'));
});

/* ---------- Logs ---------- */

var ROLES = ['rpm', 'iap', 'tps', 'afr', 'coolant', 'gear', 'clutch'];
var BIG_FILE = 5000000;

// The bytes as base64, turned into one binary text in pieces of 32,768.
function base64Of(bytes) {
  var parts = [];
  for (var i = 0; i < bytes.length; i += 0x8000) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
  }
  return btoa(parts.join(''));
}

// A log file is read whole, in one read of its bytes: the read runs off the
// page's thread, so the progress line set before it is drawn meanwhile, and
// one read of a long ride costs far less than many small ones, each awaited.
// The bytes are then decoded as UTF-8 exactly as Blob.text() decodes them (a
// leading byte order mark dropped, bad bytes replaced by U+FFFD), in about
// three quarters of the time Blob.text() takes over a long ride in the
// window. Decoding a long ride holds the page for some 50 ms, so the page
// gets a turn to draw and take input before the text is sent, which holds
// it again.
async function textOf(file) {
  var text = new TextDecoder().decode(await file.arrayBuffer());
  await new Promise(function (resolve) {
    setTimeout(resolve, 0);
  });
  return text;
}

async function base64OfFile(file) {
  return base64Of(new Uint8Array(await file.arrayBuffer()));
}

function megabytes(file) {
  return Math.round(file.size / 1000000) + ' MB';
}

// "Importing big.csv (48 MB), file 2 of 3…"
function progressText(file, index, count) {
  return (
    'Importing ' + file.name + (file.size > BIG_FILE ? ' (' + megabytes(file) + ')' : '') +
    (count > 1 ? ', file ' + (index + 1) + ' of ' + count : '') + '…'
  );
}

// While files are imported the chooser and the drop zone take no more, and
// the progress line stays on the Logs screen. The chooser is busy
// (whenPressed), never disabled: it keeps the focus, and a press on it
// opens nothing.
function setImporting(busy) {
  $('#drop').classList.toggle('busy', busy);
  $('#drop').setAttribute('aria-disabled', busy ? 'true' : 'false');
  $('#importProgress').hidden = !busy;
}

// One result line per file, under the ones before it.
function addImportLine(kind, text) {
  var line = document.createElement('div');
  line.className = 'note ' + (kind === 'err' ? 'bad' : kind);
  line.textContent = text;
  $('#importResults').appendChild(line);
}

async function importFile(file) {
  var args = { name: file.name };
  if (/\.wrl$/i.test(file.name)) args.b64 = await base64OfFile(file);
  else args.text = await textOf(file);
  var reply = await call('log.import', args);
  var text = file.name + ': ' + grouped(reply.samples) + ' samples';
  var doubt = false;
  if (reply.afr_status && reply.afr_status !== 'ok') {
    text += ' (no usable AFR)';
    doubt = true;
  }
  if (reply.wrl && reply.wrl.ecu_matches_profile === false) {
    text += ' (ECU ID does not match the A81 profile)';
    doubt = true;
  }
  addImportLine(doubt ? 'warn' : 'ok', text);
}

// The file's name before the engine's sentence, unless the sentence already
// starts with it.
function namedSentence(name, text) {
  var named = text.indexOf(name) === 0 && /^[\s:]/.test(text.charAt(name.length));
  return named ? text : name + ': ' + text;
}

async function importFiles(files) {
  $('#importResults').textContent = '';
  setImporting(true);
  try {
    for (var i = 0; i < files.length; i++) {
      $('#importProgress').textContent = progressText(files[i], i, files.length);
      try {
        await importFile(files[i]);
      } catch (error) {
        addImportLine('err', namedSentence(files[i].name, errText(error)));
      }
    }
    // The chooser takes files again once the list shows what came in.
    await refresh();
  } finally {
    setImporting(false);
  }
}

function logCard(log, index) {
  var pickers = ROLES.map(function (role) {
    var mapped = log.map ? log.map[role] : null;
    var options = ['<option value="">(none)</option>'].concat(
      (log.headers || []).map(function (header, column) {
        return (
          '<option value="' + column + '"' + (mapped === column ? ' selected' : '') + '>' + esc(header) + '</option>'
        );
      })
    );
    return (
      '<label>' + role.toUpperCase() + '<select data-log="' + index + '" data-role="' + role + '">' +
      options.join('') + '</select></label>'
    );
  });
  return (
    '<div class="card"><div class="row spaced"><h2>' + esc(log.name) + '</h2><span class="muted">' +
    esc(grouped(log.samples)) + ' samples</span></div><div class="filters">' + pickers.join('') + '</div></div>'
  );
}

function renderLogs() {
  $('#logList').innerHTML = ((S && S.logs) || []).map(logCard).join('');
}

async function changeRole(select) {
  var index = Number(select.getAttribute('data-log'));
  var log = S && S.logs[index];
  if (!log) return;
  var map = Object.assign({}, log.map);
  map[select.getAttribute('data-role')] = select.value === '' ? null : Number(select.value);
  try {
    await call('log.set_map', { index: index, map: map });
  } catch (error) {
    toast(errText(error), 'bad');
  }
  await refresh();
}

// The sample filter the fuel analysis sends, read from the inputs now; an
// empty or unreadable input, or one outside its quantity's range, is
// refused (numberIn).
function sampleFilter() {
  return {
    warm_coolant_c: numberIn('#fWarm', RANGES.coolantC),
    idle_rpm: numberIn('#fIdle', RANGES.rpm),
    idle_tps: 2,
    afr_min: numberIn('#fAfrMin', RANGES.afr),
    afr_max: numberIn('#fAfrMax', RANGES.afr),
    decel_tps: 1,
    delay_curve: [
      [1000, 600],
      [4000, 300],
      [8000, 150],
      [14000, 80],
    ],
  };
}

// A busy chooser takes no files, however they came (whenPressed).
whenPressed('#logFile', function (input) {
  var files = Array.prototype.slice.call(input.files || []);
  input.value = '';
  return files.length ? importFiles(files) : undefined;
}, { on: 'change' });
// A file dropped on the busy drop zone is ignored, never opened by the view.
['dragover', 'drop'].forEach(function (type) {
  $('#drop').addEventListener(type, function (event) {
    if (!isBusy($('#logFile'))) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'none';
  });
});
$('#logList').addEventListener('change', function (event) {
  var select = event.target.closest('select[data-role]');
  if (select) changeRole(select);
});

/* ---------- tab lists ---------- */

// A bar of tabs (buttons of the class "tab", the chosen one "on") follows
// the tab pattern: Left and Right move the focus to the tab before or after
// (round from the last to the first), Home and End to the first and last;
// Enter or a click chooses the tab that has the focus. `markTabs` tells
// assistive technology which tab is chosen, after each drawing.
function tabKeys(bar) {
  bar.setAttribute('role', 'tablist');
  bar.addEventListener('keydown', function (event) {
    var tabs = $$('.tab', bar).filter(canFocus);
    var at = tabs.indexOf(document.activeElement);
    if (at < 0) return;
    var moves = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: tabs.length - 1 };
    if (!Object.prototype.hasOwnProperty.call(moves, event.key)) return;
    event.preventDefault();
    tabs[(moves[event.key] + tabs.length) % tabs.length].focus();
  });
}

function markTabs(bar) {
  $$('.tab', bar).forEach(function (tab) {
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-selected', tab.classList.contains('on') ? 'true' : 'false');
  });
}

/* ---------- Analyze ---------- */

// Lights the Analyze tab `id` and shows its panel.
function chooseTab(id) {
  $$('#aTabs .tab').forEach(function (tab) {
    tab.classList.toggle('on', tab.getAttribute('data-tab') === id);
  });
  markTabs($('#aTabs'));
  $$('section[data-view="analyze"] .apanel').forEach(function (panel) {
    panel.classList.toggle('on', panel.getAttribute('data-panel') === id);
  });
}

$('#aTabs').addEventListener('click', function (event) {
  var tab = event.target.closest('.tab');
  if (tab) chooseTab(tab.getAttribute('data-tab'));
});
tabKeys($('#aTabs'));
markTabs($('#aTabs'));

// The button that opens Review on a result's set; none for a set without
// changes.
function reviewButton(approval) {
  var count = approval ? (approval.changes || []).length : 0;
  if (count === 0) return '';
  return (
    '<div class="row"><button class="btn primary" type="button" data-open-set="' + esc(approval.id) + '">Review ' +
    plural(count, 'suggested cell') + '</button></div>'
  );
}

function gridCard(title, id) {
  return '<div class="card"><h2>' + esc(title) + '</h2><div class="gridbox" id="' + id + '"></div></div>';
}

function statChips(entry) {
  var stats = entry.stats || {};
  return (
    '<div class="stats"><b>' + esc(entry.log) + '</b>' +
    Object.keys(stats)
      .map(function (name) {
        return '<span class="stat">' + esc(name.replace(/_/g, ' ')) + ' <b>' + esc(grouped(stats[name])) + '</b></span>';
      })
      .join('') +
    '</div>'
  );
}

function fuelArgs() {
  var target = $('#fuelTarget').value;
  var args = {
    slot: slotIn('#fuelSlot', 'Paste a fuel table first'),
    load: $('#fuelLoad').value,
    filters: sampleFilter(),
    config: { max_pct: 8, min_samples: 20, no_lean_above_load: numberIn('#fuelNoLean', RANGES.load), deadband_pct: 0.5 },
  };
  if (target.indexOf('const:') === 0) args.target_afr = Number(target.slice(6));
  else args.target_slot = target;
  return args;
}

// Engine sentences that answer an analysis with a state of the work rather
// than a refusal: drawn as information, word for word.
var STATE_SENTENCES = [/^Every log's correction is already applied to /];

// A failed analysis in its output area: a state sentence as information,
// anything else in the refused look.
function failureNote(out, error) {
  var text = errText(error);
  var state = STATE_SENTENCES.some(function (pattern) {
    return pattern.test(text);
  });
  msg(out, state ? 'info' : 'err', esc(text));
}

// The engine's notes of a result, each in a warning note.
function warningNotes(notes) {
  return (notes || [])
    .map(function (note) {
      return '<div class="note warn">' + esc(note) + '</div>';
    })
    .join('');
}

// Why no sample was binned: each log's non-zero counts of dropped samples,
// and the samples outside the axes.
function noSampleWarning(reply) {
  var lines = (reply.filter_stats || []).map(function (entry) {
    var stats = entry.stats || {};
    var dropped = Object.keys(stats)
      .filter(function (name) {
        return name !== 'total' && name !== 'kept' && stats[name] > 0;
      })
      .map(function (name) {
        return name.replace(/_/g, ' ') + ' ' + grouped(stats[name]);
      });
    return (
      esc(entry.log) + ': ' + esc(grouped(stats.total)) + ' samples, ' + esc(grouped(stats.kept)) + ' kept' +
      (dropped.length ? '; dropped: ' + esc(dropped.join(', ')) : '') + '.'
    );
  });
  var outside = reply.result.outside_axes;
  if (outside > 0) lines.push(esc(grouped(outside)) + ' kept samples lie outside the axes.');
  return (
    '<div class="note warn"><b>No sample was binned, so there is nothing to suggest.</b> Check the filters on the ' +
    'Logs screen and the axes of the table.<br>' + lines.join('<br>') + '</div>'
  );
}

async function runFuel() {
  var out = $('#fuelOut');
  var args = prepare('#fuelErr', fuelArgs);
  if (!args) return;
  var reply;
  var table;
  try {
    reply = await call('fuel.analyze', args);
    table = await call('table.get', { slot: args.slot });
  } catch (error) {
    failureNote(out, error);
    return;
  }
  var result = reply.result;
  var html = [];
  if (reply.axes_source === 'demo') {
    html.push(
      '<div class="note warn">Using DEMO axes (synthetic, not SC82). Enter your real WRT axes before trusting any number.</div>'
    );
  }
  html.push(warningNotes(reply.notes || result.notes));
  (reply.filter_stats || []).forEach(function (entry) {
    html.push(statChips(entry));
  });
  if (!result.used_samples) {
    html.push(noSampleWarning(reply));
    out.innerHTML = html.join('');
    refresh();
    return;
  }
  html.push(
    '<p class="muted">' + esc(grouped(result.used_samples)) + ' samples binned, ' + esc(grouped(result.outside_axes)) +
      ' outside the axes. Orange = lean (add fuel), blue = rich (remove fuel). Max ±8% per pass.</p>'
  );
  html.push(reviewButton(reply.approval));
  html.push(
    '<div class="heats">' + gridCard('Samples per cell', 'fuelSamples') + gridCard('AFR error %', 'fuelError') +
      gridCard('Suggested change %', 'fuelSuggest') + '</div>'
  );
  out.innerHTML = html.join('');

  var cells = result.cells;
  var most = 0;
  cells.forEach(function (row) {
    row.forEach(function (cell) {
      if (cell.samples > most) most = cell.samples;
    });
  });
  renderGrid($('#fuelSamples'), result.rows, result.cols, function (r, c) {
    var n = cells[r][c].samples;
    if (!n) return { text: '' };
    return { text: String(n), bg: 'rgba(94, 200, 255, ' + (0.1 + 0.8 * Math.sqrt(n / most)).toFixed(3) + ')' };
  }, table.axes);
  renderGrid($('#fuelError'), result.rows, result.cols, function (r, c) {
    var cell = cells[r][c];
    return {
      text: fmt(cell.error_pct, 1),
      bg: diverge(cell.error_pct, 8),
      title: isNum(cell.mean_afr) ? 'AFR ' + fmt(cell.mean_afr, 2) + ' vs ' + cell.target_afr : '',
    };
  }, table.axes);
  renderGrid($('#fuelSuggest'), result.rows, result.cols, function (r, c) {
    var cell = cells[r][c];
    var v = cell.suggest_pct;
    return {
      text: isNum(v) && v !== 0 ? (v > 0 ? '+' : '') + fmt(v, 1) : '',
      bg: diverge(v, 8),
      title: (cell.flags || []).join('; '),
    };
  }, table.axes);
  refresh();
}

// The smoothing passes the page asks for; the engine runs up to 20, so it
// runs every one of these.
var SMOOTH_PASSES = 2;

function smoothArgs() {
  return {
    slot: slotIn('#smoothSlot', 'Paste a fuel, target AFR or ETV table first'),
    config: {
      strength: 0.5,
      passes: SMOOTH_PASSES,
      max_change_abs: numberIn('#smoothAbs', RANGES.tableUnits),
      max_change_pct: numberIn('#smoothPct', RANGES.percent),
      pin_edges: true,
    },
  };
}

async function runSmooth() {
  var out = $('#smoothOut');
  var args = prepare('#smoothErr', smoothArgs);
  if (!args) return;
  var reply;
  try {
    reply = await call('smooth.propose', args);
  } catch (error) {
    msg(out, 'err', esc(errText(error)));
    return;
  }
  var count = reply.approval ? (reply.approval.changes || []).length : 0;
  out.innerHTML =
    '<p class="muted">' + esc(grouped(count)) + ' cell' + (count === 1 ? '' : 's') + ' would change; ' +
    esc(capHeld(reply.clamped, args.config.passes)) + '.</p>' +
    reviewButton(reply.approval);
  refresh();
}

// What the engine's `clamped` counts: the moves the per-cell cap shortened,
// at most one per cell in each pass, so it may pass the table's cells; it
// is told as times over the passes, never as a number of cells.
function capHeld(times, passes) {
  var over = ' over ' + passes + (passes === 1 ? ' pass' : ' passes');
  if (!times) return 'the per-cell cap held no cell back' + over;
  if (times === 1) return 'the per-cell cap held a cell back once' + over;
  return 'the per-cell cap held cells back ' + grouped(times) + ' times' + over + ' (each cell at most once a pass)';
}

// The value grid of a checked table with its flagged cells outlined, on the
// heat scale of `range` (the table's own extremes when none is given).
function flaggedGrid(element, table, flags, range) {
  var values = table.approved || table.values || [];
  var extremes = range || minmax(values);
  var byCell = {};
  flags.forEach(function (flag) {
    byCell[flag.row + ',' + flag.col] = flag.message;
  });
  renderGrid(element, values.length, values.length ? values[0].length : 0, function (r, c) {
    var v = values[r][c];
    var message = byCell[r + ',' + c];
    return {
      text: fmt(v, table.decimals),
      bg: heat(v, extremes[0], extremes[1]),
      cls: message !== undefined ? 'flag' : '',
      title: message,
    };
  }, table.axes);
}

function ignitionArgs() {
  return {
    slot: slotIn('#ignSlot', 'Paste an ignition table first'),
    config: { threshold_deg: numberIn('#ignThr', RANGES.degrees) },
  };
}

async function runIgnition() {
  var out = $('#ignOut');
  var args = prepare('#ignErr', ignitionArgs);
  if (!args) return;
  var reply;
  var table;
  try {
    reply = await call('ignition.check', args);
    table = await call('table.get', { slot: args.slot });
  } catch (error) {
    msg(out, 'err', esc(errText(error)));
    return;
  }
  var flags = reply.flags || [];
  out.innerHTML =
    '<p class="muted">' + plural(flags.length, 'cell') + ' out of step with the table.</p>' +
    reviewButton(reply.approval) +
    '<div class="split73"><div class="gridbox" id="ignGrid"></div><div class="card"><h2>Warnings</h2><ul class="flags">' +
    flags
      .map(function (flag) {
        return '<li><b>Row ' + (flag.row + 1) + ', col ' + (flag.col + 1) + ':</b> ' + esc(flag.message) + '</li>';
      })
      .join('') +
    '</ul></div></div>';
  flaggedGrid($('#ignGrid'), table, flags, null);
  refresh();
}

function etvArgs() {
  return {
    slot: slotIn('#etvSlot', 'Paste an ETV table first'),
    config: { grip_axis: 'rows', jump_threshold: numberIn('#etvJump', RANGES.percent), tolerance: 1e-9 },
  };
}

async function runEtv() {
  var out = $('#etvOut');
  var args = prepare('#etvErr', etvArgs);
  if (!args) return;
  var reply;
  var table;
  try {
    reply = await call('etv.check', args);
    table = await call('table.get', { slot: args.slot });
  } catch (error) {
    msg(out, 'err', esc(errText(error)));
    return;
  }
  var flags = reply.flags || [];
  var line = plural(flags.length, 'issue') + '. Average opening ' + fmt(reply.mean_before, 2) + '%';
  if (reply.mean_after !== null && reply.mean_after !== undefined) {
    line += ' → ' + fmt(reply.mean_after, 2) + '% after the fix (never higher)';
  }
  out.innerHTML =
    '<p class="muted">' + esc(line) + '.</p>' +
    reviewButton(reply.approval) +
    '<div class="split73"><div class="gridbox" id="etvGrid"></div><div class="card"><h2>Issues</h2><ul class="flags">' +
    flags
      .map(function (flag) {
        return (
          '<li><b>' + esc(String(flag.kind).replace('_', ' ')) + '</b> row ' + (flag.row + 1) + ', col ' + (flag.col + 1) +
          ': ' + esc(flag.message) + '</li>'
        );
      })
      .join('') +
    '</ul></div></div>';
  flaggedGrid($('#etvGrid'), table, flags, [0, 100]);
  refresh();
}

whenPressed('#fuelRun', runFuel);
whenPressed('#smoothRun', runSmooth);
whenPressed('#ignRun', runIgnition);
whenPressed('#etvRun', runEtv);

/* ---------- engine-model analyses ---------- */

// The knock and model sources: label and tag look.
var SOURCES = {
  spark_model: ['Spark model', 'spark'],
  logged_knock: ['Logged knock', 'knock'],
  external_knock: ['External knock sensor', 'knock'],
  torque_rollback: ['Torque rollback', 'rollback'],
};
var SOURCE_ORDER = ['spark_model', 'logged_knock', 'external_knock', 'torque_rollback'];
var ACTIONS = ['advance', 'retard', 'blocked', 'hold'];
var ACTION_BG = {
  advance: 'rgba(255, 90, 10, 0.75)',
  retard: 'rgba(30, 155, 255, 0.75)',
  blocked: 'rgba(200, 200, 200, 0.25)',
  hold: 'rgba(120, 200, 120, 0.18)',
};

// True from a press of "It is this map: re-run" until the run it starts
// ends, whether it worked or failed.
var sameTune = false;

function sourceLabel(source) {
  return SOURCES[source] ? SOURCES[source][0] : source;
}

function countOf(counts, key) {
  return (counts && counts[key]) || 0;
}

function timingArgs() {
  var slot = $('#m4IgnSlot').value;
  return slot ? { slot: slot, same_tune: sameTune } : { observed: true };
}

function policyBanner(policy) {
  if (!policy) return '';
  if (policy.allowed) {
    return (
      '<div class="note ok"><b>Spark Trellan result current</b> for your Garage bike. Small advances are allowed up ' +
      'to each cell\'s Spark ceiling, +0.5° per pass and +2° total.</div>'
    );
  }
  return (
    '<div class="note warn"><b>Retard only:</b> ' + esc(policy.reason) +
    '. No advance cells are proposed; retards still are.</div>'
  );
}

function sampleWarning(reply) {
  if (!reply.sample_only) return '';
  var match = reply.tune_match;
  var rerun = match && match.mismatch && match.log_tune !== 'other';
  return (
    '<div class="note warn"><b>Sample result, not changes for this map.</b> ' + esc(reply.warning) + '</div>' +
    (rerun ? '<div class="row"><button class="btn ghost" type="button" data-rerun>It is this map: re-run</button></div>' : '')
  );
}

function timingChips(counts) {
  var chips = ACTIONS.map(function (action) {
    return '<span class="stat">' + action + ' <b>' + countOf(counts, action) + '</b></span>';
  });
  SOURCE_ORDER.forEach(function (source) {
    var up = countOf(counts, 'advance:' + source);
    var down = countOf(counts, 'retard:' + source);
    if (up === 0 && down === 0) return;
    chips.push('<span class="stat">' + esc(sourceLabel(source)) + ' <b>' + up + '↑ ' + down + '↓</b></span>');
  });
  return '<div class="stats">' + chips.join('') + '</div>';
}

function changeLine(decision) {
  var look = SOURCES[decision.source] ? SOURCES[decision.source][1] : '';
  return (
    '<li><span class="tag ' + look + '">' + esc(sourceLabel(decision.source)) + '</span> <b>' + esc(decision.rpm) +
    ' rpm / ' + esc(decision.tps) + '%:</b> ' + esc(fmt(decision.current, 1)) + ' → ' +
    esc(fmt(decision.proposed, 1)) + '. ' + esc(decision.reason) + '</li>'
  );
}

function changeLines(decisions) {
  var lines = decisions
    .filter(function (decision) {
      return decision.action === 'advance' || decision.action === 'retard';
    })
    .map(changeLine);
  return lines.length ? lines.join('') : '<li>No changes.</li>';
}

// The words over a run on the logged timing: the engine's, which say that
// no map is pasted, unless the rider chose the logged timing while the
// picker offers the Ignition Map.
var LOGGED_TIMING_CHOSEN =
  'Using the logged timing as chosen; pick the Ignition Map above to get changes you can apply.';

// Whether the Ignition timing picker offers a pasted table.
function ignitionMapOffered() {
  return $$('#m4IgnSlot option').some(function (option) {
    return option.value !== '';
  });
}

// `chosen`: the run was on the logged timing the rider chose over a map.
function timingHtml(reply, chosen) {
  var result = reply.result || {};
  var html = [policyBanner(reply.advance_policy)];
  if (reply.observed) html.push('<div class="note warn">' + esc(chosen ? LOGGED_TIMING_CHOSEN : reply.note) + '</div>');
  html.push(sampleWarning(reply));
  html.push(warningNotes(reply.notes));
  html.push(
    '<p class="muted">Knock basis: <b>' + esc(result.knock_source) + '</b> · Spark preset: <b>' + esc(result.preset) +
      '</b> · axes: ' + esc(reply.axes_source) + '</p>'
  );
  html.push(timingChips(result.counts));
  html.push(reviewButton(reply.approval));
  html.push(
    '<div class="split73"><div><div class="gridbox" id="m4IgnGrid"></div>' + timingLegend() + '</div>' +
      '<div class="card"><h2>Changes</h2><ul class="flags">' + changeLines(result.decisions || []) + '</ul></div></div>'
  );
  return html.join('');
}

// What the colours of the timing grid stand for.
var LEGEND = [
  ['advance', 'Advance'],
  ['retard', 'Retard'],
  ['hold', 'Held'],
  ['blocked', 'Blocked'],
];

function timingLegend() {
  return (
    '<div class="legend">' +
    LEGEND.map(function (entry) {
      return (
        '<span class="key" data-action="' + entry[0] + '"><i style="background:' + ACTION_BG[entry[0]] + '"></i>' +
        entry[1] + '</span>'
      );
    }).join('') +
    '</div>'
  );
}

// The source's label and the reason; a reason that already starts with the
// label is not prefixed again.
function timingTitle(decision) {
  var label = sourceLabel(decision.source);
  var reason = String(decision.reason === null || decision.reason === undefined ? '' : decision.reason);
  var title = reason.indexOf(label) === 0 ? reason : label + ': ' + reason;
  var blocked = decision.blocked_by || [];
  if (blocked.length) title += ' | blocked: ' + blocked.join('; ');
  var spark = decision.spark;
  if (spark) {
    title +=
      ' | Spark rec ' + fmt(spark.rec, 1) + '°, MBT ' + fmt(spark.mbt, 1) + '°, knock limit ' + fmt(spark.klsa, 1) + '°';
  }
  return title;
}

function timingCell(decision) {
  if (!decision || decision.action === 'no_data') return { text: decision ? fmt(decision.current, 1) : '' };
  var change = isNum(decision.proposed) && isNum(decision.current) ? decision.proposed - decision.current : 0;
  var text = change === 0 ? fmt(decision.current, 1) : (change > 0 ? '+' : '') + fmt(change, 1);
  return { text: text, bg: ACTION_BG[decision.action] || 'transparent', title: timingTitle(decision) };
}

// The decisions on their grid: rows by first-seen rpm, columns by the tps of
// the first row.
function drawTimingGrid(element, decisions) {
  var rows = 0;
  var cols = 0;
  var byCell = {};
  var rpm = [];
  var seen = {};
  var tps = [];
  decisions.forEach(function (decision) {
    rows = Math.max(rows, decision.row + 1);
    cols = Math.max(cols, decision.col + 1);
    byCell[decision.row + ',' + decision.col] = decision;
    if (!seen[decision.rpm]) {
      seen[decision.rpm] = true;
      rpm.push(decision.rpm);
    }
    if (decision.row === 0) tps.push(decision.tps);
  });
  renderGrid(element, rows, cols, function (r, c) {
    return timingCell(byCell[r + ',' + c]);
  }, { row: rpm, col: tps });
  var first = decisions.filter(function (decision) {
    return decision.action === 'advance' || decision.action === 'retard';
  })[0];
  if (first) showCell(element, first.row, first.col);
}

// Brings the cell at (r, c) into view: the grid box scrolls it clear of the
// sticky row and column heads, one row and one column in, when it is not
// showing there already; then the page scrolls as little as it takes to
// show it, and the row after it, above the footer.
function showCell(box, r, c) {
  var cell = $('td[data-r="' + r + '"][data-c="' + c + '"]', box);
  if (!cell) return;
  var head = $('thead', box);
  var side = $('th.rh', box);
  var headHeight = head ? head.offsetHeight : 0;
  var sideWidth = side ? side.offsetWidth : 0;
  var outer = box.getBoundingClientRect();
  var inner = cell.getBoundingClientRect();
  var top = inner.top - outer.top;
  if (top < headHeight || top + inner.height > box.clientHeight) box.scrollTop += top - headHeight - inner.height;
  var left = inner.left - outer.left;
  if (left < sideWidth || left + inner.width > box.clientWidth) box.scrollLeft += left - sideWidth - inner.width;
  var foot = $('.foot');
  var limit = window.innerHeight - (foot ? foot.offsetHeight : 0) - 8;
  var bottom = cell.getBoundingClientRect().bottom;
  if (bottom > limit) window.scrollBy(0, bottom - limit + inner.height);
}

async function runTiming() {
  var out = $('#m4IgnOut');
  var args = timingArgs();
  var chosen = args.observed === true && ignitionMapOffered();
  var reply;
  try {
    reply = await call('ignition.advance', args);
  } catch (error) {
    sameTune = false;
    msg(out, 'err', esc(errText(error)));
    return;
  }
  sameTune = false;
  out.innerHTML = timingHtml(reply, chosen);
  drawTimingGrid($('#m4IgnGrid'), (reply.result && reply.result.decisions) || []);
  refresh();
}

async function repinBase() {
  var slot = $('#m4IgnSlot').value;
  if (!slot) {
    toast(ignitionMapOffered() ? 'Pick the Ignition Map above first' : 'Paste the ignition table first', 'bad');
    return;
  }
  try {
    await call('ignition.reset_base', { slot: slot });
  } catch (error) {
    return;
  }
  toast('Base map re-pinned to the current table: the +2° total cap now counts from here');
}

// The target-AFR settings the page always sends, but for the WOT choice.
var AFR_SETTINGS = {
  wot_default: 13.0,
  wot_min: 12.8,
  wot_max: 13.2,
  wot_hot_rpm: 12000,
  wot_hot_afr: 12.8,
  wot_kpa: 94,
  wot_tps: 90,
  wot_min_rpm: 6000,
  cruise_afr: 14.7,
  cruise_min: 14.2,
  cruise_kpa: 60,
  cruise_rpm: [2500, 7000],
  idle_rpm: 2000,
  no_lean_kpa: 80,
  no_lean_afr: 13.2,
  richest: 12.5,
  step: 0.2,
  smooth: true,
};

// The rider's WOT target: null for the default 13.0 and for an empty field;
// an unreadable field, or one the engine would hold to the WOT range it is
// sent, is refused.
function wotChoice() {
  var value = optionalNumberIn('#m4AfrWot', { min: AFR_SETTINGS.wot_min, max: AFR_SETTINGS.wot_max });
  return value === null || value === 13.0 ? null : value;
}

function afrArgs() {
  var slot = slotIn('#m4AfrSlot', 'Paste a Target AFR table first');
  return { slot: slot, config: Object.assign({}, AFR_SETTINGS, { wot_choice: wotChoice() }) };
}

// The engine moves a cell in hundredths of an AFR, while Review offers each
// change at the table's decimals, rounded toward the current value: a move
// smaller than one unit of the last decimal rounds back and is not offered.
// Says so when the two counts differ.
function roundedBackText(result, approval) {
  var offered = approval ? (approval.changes || []).length : 0;
  var moved = result.cells_changed || 0;
  if (!approval || moved <= offered) return '';
  var decimals = approval.decimals || 0;
  return (
    'Review offers ' + offered + ' of the ' + moved + ': a move under ' + fmt(Math.pow(10, -decimals), decimals) +
    " (the table's last decimal) rounds back to the current value. "
  );
}

async function runAfrTargets() {
  var out = $('#m4AfrOut');
  var args = prepare('#m4AfrErr', afrArgs);
  if (!args) return;
  var reply;
  try {
    reply = await call('afr_target.suggest', args);
  } catch (error) {
    msg(out, 'err', esc(errText(error)));
    return;
  }
  var result = reply.result || {};
  out.innerHTML =
    '<p class="muted">WOT target ' + esc(result.wot_target) + ' (' + esc(result.wot_source) + '). ' +
    esc(result.cells_changed) + ' cells move this pass, ' + esc(result.cells_step_limited) + ' limited by ±0.2. ' +
    esc(roundedBackText(result, reply.approval)) + esc((result.notes || []).join(' ')) + '</p>' +
    reviewButton(reply.approval);
  refresh();
}

function gearTable(gears) {
  return (
    '<table class="tbl"><thead><tr><th>Gear</th><th>RPM per km/h</th><th>vs 1st</th><th>Rows</th></tr></thead><tbody>' +
    gears
      .map(function (gear) {
        return (
          '<tr><td>' + esc(gear.gear) + '</td><td>' + esc(gear.ratio) + '</td><td>' + esc(gear.rel_to_first) +
          '</td><td>' + esc(grouped(gear.samples)) + '</td></tr>'
        );
      })
      .join('') +
    '</tbody></table>'
  );
}

function torquePoint(point) {
  var ci = isNum(point.ci95) ? '±' + fmt(point.ci95, 0) : '';
  return esc(point.rpm) + ': <b>' + fmt(point.tau_rel, 0) + '</b>' + ci + ' (' + esc(point.pulls) + ')';
}

function torqueHtml(torque) {
  if (!torque || !torque.result) return '';
  var result = torque.result;
  var pulls = (result.pulls || []).length;
  var html = [
    '<p class="muted">' + plural(pulls, 'full-throttle pull') + '. ' +
      esc((result.notes || []).join(' ')) + '</p>',
  ];
  (result.curves || []).forEach(function (curve) {
    html.push(
      '<p><b>Gear ' + esc(curve.gear) + '</b> relative torque by rpm: ' + (curve.points || []).map(torquePoint).join(' · ') +
        '</p>'
    );
  });
  return html.join('');
}

function gearCard(entry, torque) {
  if (entry.error !== undefined && entry.error !== null) {
    return '<div class="note warn">' + esc(entry.log) + ': ' + esc(entry.error) + '</div>';
  }
  var result = entry.result || {};
  return (
    '<div class="card"><h2>' + esc(entry.log) + '</h2><p class="muted">' + esc(result.source) + ' · ' +
    esc(grouped(result.assigned_rows)) + ' of ' + esc(grouped(result.usable_rows)) + ' moving rows assigned. ' +
    esc((result.notes || []).join(' ')) + '</p>' + gearTable(result.gears || []) + torqueHtml(torque) + '</div>'
  );
}

async function runGears() {
  var out = $('#m4GearOut');
  var gears;
  var torque;
  try {
    gears = await call('gears.estimate', {});
    torque = await call('torque.curves', {});
  } catch (error) {
    msg(out, 'err', esc(errText(error)));
    return;
  }
  var logs = gears.logs || [];
  if (!logs.length) {
    out.innerHTML = '<p class="muted">Import a log first.</p>';
    return;
  }
  var curves = torque.logs || [];
  out.innerHTML = logs
    .map(function (entry, index) {
      return gearCard(entry, curves[index]);
    })
    .join('');
}

// Fills the bike picker once at start; a failure leaves it as it is.
async function loadSparkPresets() {
  var reply;
  try {
    reply = await call('spark.presets', {});
  } catch (error) {
    return;
  }
  var presets = reply.presets || [];
  var first = 'Match my bike (no match)';
  if (reply.matched !== null && reply.matched !== undefined) {
    var name = reply.matched;
    presets.forEach(function (preset) {
      if (preset.id === reply.matched) name = preset.name;
    });
    first = 'Match my bike (' + name + ')';
  }
  var select = $('#m4SparkPreset');
  fillPicker(
    select,
    [['auto', first]].concat(
      presets.map(function (preset) {
        return [preset.id, preset.name];
      })
    )
  );
  if (reply.selected !== null && reply.selected !== undefined) select.value = reply.selected;
}

function sparkLine(chosen) {
  var input = chosen.input || {};
  var idle =
    input.idle_deg !== null && input.idle_deg !== undefined
      ? ', idle ' + esc(input.idle_deg) + '° @ ' + esc(input.idle_rpm) + ' rpm'
      : '';
  return (
    '<p class="muted"><b>' + esc(chosen.name) + '</b> · bore ' + esc(input.bore) + ' × stroke ' + esc(input.stroke) +
    ' mm, CR ' + esc(input.cr) + ', redline ' + esc(input.redline) + idle + '. ' + esc(chosen.src_note) + '</p>'
  );
}

function drawSparkGrid(element, table) {
  var grid = table.grid || [];
  var recs = grid.map(function (row) {
    return row.map(function (cell) {
      return cell.rec;
    });
  });
  var range = minmax(recs);
  renderGrid(element, (table.rpm || []).length, (table.tps || []).length, function (r, c) {
    var cell = (grid[r] || [])[c] || {};
    return {
      text: fmt(cell.rec, 1),
      bg: heat(cell.rec, range[0], range[1]),
      title: 'MBT ' + cell.mbt + '°, knock limit ' + cell.klsa + '°',
    };
  }, { row: table.rpm, col: table.tps });
}

// The engine holds a safety retard to 0 to 10 degrees.
var SPARK_SAFETY = { min: 0, max: 10 };

function sparkArgs() {
  return {
    preset: $('#m4SparkPreset').value,
    fuel: $('#m4SparkFuel').value,
    safety: numberIn('#m4SparkSafety', SPARK_SAFETY),
  };
}

async function runSpark() {
  var out = $('#m4SparkOut');
  var args = prepare('#m4SparkErr', sparkArgs);
  if (!args) return;
  var chosen;
  var table;
  try {
    chosen = await call('spark.select', args);
    table = await call('spark.table', {});
  } catch (error) {
    msg(out, 'err', esc(errText(error)));
    return;
  }
  out.innerHTML =
    sparkLine(chosen) +
    '<p class="muted">Recommended timing (° BTDC) by rpm × throttle %. Hover for MBT and the knock limit. ' +
    'Educational estimate: verify with knock monitoring and a wideband.</p><div class="gridbox" id="m4SparkGrid"></div>';
  drawSparkGrid($('#m4SparkGrid'), table);
}

whenPressed('#m4IgnRun', runTiming);
whenPressed('#m4IgnPin', repinBase);
$('#m4IgnOut').addEventListener('click', function (event) {
  if (!event.target.closest('[data-rerun]')) return;
  sameTune = true;
  runTiming();
});
whenPressed('#m4AfrRun', runAfrTargets);
whenPressed('#m4GearRun', runGears);
whenPressed('#m4SparkRun', runSpark);

// A change of the bike or fuel picker is selected in the engine at once, so
// that the pickers always show what Ignition timing and the model use. The
// engine keeps a choice even when it then cannot make the model; that
// sentence is shown in the tab's output.
async function selectSpark(key, value) {
  var args = {};
  args[key] = value;
  try {
    await call('spark.select', args);
  } catch (error) {
    msg($('#m4SparkOut'), 'err', esc(errText(error)));
  }
}

$('#m4SparkPreset').addEventListener('change', function (event) {
  selectSpark('preset', event.target.value);
});
$('#m4SparkFuel').addEventListener('change', function (event) {
  selectSpark('fuel', event.target.value);
});

/* ---------- Copy to WRT ---------- */

function renderCopy() {
  var list = $('#copyList');
  var tables = stateTables();
  if (!tables.length) {
    list.innerHTML = '<p class="muted">Paste a table first.</p>';
    return;
  }
  list.innerHTML = tables
    .map(function (slot) {
      return (
        '<div class="copyrow"><div><b>' + esc(slotLabel(slot)) + '</b><br><span class="muted">' +
        (slot.approved ? 'includes your approved cells' : 'unchanged from what you pasted') +
        '</span></div><span class="spacer"></span><button class="btn' + (slot.approved ? ' primary' : '') +
        '" type="button" data-copy="' + esc(slot.slot) + '">Copy table</button></div>'
      );
    })
    .join('');
}

async function copyTable(button) {
  var reply;
  try {
    reply = await call('table.copy_out', { slot: button.getAttribute('data-copy') });
  } catch (error) {
    toast(errText(error), 'bad');
    return;
  }
  try {
    await GL.writeClipboard(reply.text);
  } catch (error) {
    // Nothing was copied: say so and keep the button as it was, so a stale
    // clipboard is never taken for this table.
    toast("Couldn't put the table on the clipboard (" + errText(error) + '). Nothing was copied.', 'bad');
    return;
  }
  if (reply.partial) toast(reply.instructions);
  else if (reply.byte_identical_to_paste) toast('Copied: identical to what you pasted');
  else toast('Copied with your approved edits');
  button.textContent = 'Copied ✓';
}

async function saveSessionRecord() {
  var note = $('#saveMsg');
  var record;
  var path;
  try {
    record = await call('session.export', { now_unix: Math.floor(Date.now() / 1000) });
    path = await GL.saveSession(JSON.stringify(record, null, 2));
  } catch (error) {
    note.className = 'danger-t';
    note.textContent = "Couldn't save the session record: " + errText(error);
    return;
  }
  note.className = 'muted';
  note.textContent = 'Saved (' + path + '), hash ' + String(record.hash).slice(0, 12) + '…';
}

whenPressed('#copyList [data-copy]', copyTable);
whenPressed('#saveSession', saveSessionRecord);

/* ---------- sign-in dialog ---------- */

// The page never sees a token: the shell's sign-in commands run every flow
// and keep the session; the dialog starts them, waits and reports. After a
// sign-in the page only redraws: the state snapshot carries the account.

var PROVIDER_LABEL = { google: 'Google', microsoft: 'Microsoft' };
var PROVIDERS = ['google', 'microsoft'];
// The provider of the social sign-in under way, for the terms step.
var SOCIAL_PROVIDER = null;
// The e-mail sign-in under way ({cancelled}), or null.
var EMAIL_SIGN_IN = null;
// Whether a social sign-in or its terms step waits on the shell.
var SOCIAL_BUSY = false;
// The providers the options said cannot be used, by id.
var PROVIDER_OFF = {};
// What had the focus when the dialog opened, the id of the control its line
// stands beside (a line that offers a sign-in goes once it is done) and the
// id of the card it stood in (drawn again after a sign-in), for the focus
// to go back to.
var SIGN_IN_OPENER = null;
var SIGN_IN_OPENER_BESIDE = null;
var SIGN_IN_OPENER_CARD = null;
// The control of the dialog that started the sign-in under way: it keeps
// the focus, busy, while the sign-in waits.
var SIGN_IN_FROM = null;

// Our own drawings of the two providers' marks.
var PROVIDER_MARK = {
  google:
    '<svg width="20" height="20" viewBox="0 0 20 20" aria-hidden="true" fill="none" stroke-width="3.4">' +
    '<path d="M15.36 5.5 A7 7 0 0 0 3.94 6.5" stroke="#ea4335"/>' +
    '<path d="M3.94 6.5 A7 7 0 0 0 3.94 13.5" stroke="#fbbc05"/>' +
    '<path d="M3.94 13.5 A7 7 0 0 0 15.36 14.5" stroke="#34a853"/>' +
    '<path d="M15.36 14.5 A7 7 0 0 0 17 10 H10" stroke="#4285f4"/></svg>',
  microsoft:
    '<svg width="20" height="20" viewBox="0 0 20 20" aria-hidden="true">' +
    '<rect x="0" y="0" width="9.5" height="9.5" fill="#f25022"/>' +
    '<rect x="10.5" y="0" width="9.5" height="9.5" fill="#7fba00"/>' +
    '<rect x="0" y="10.5" width="9.5" height="9.5" fill="#00a4ef"/>' +
    '<rect x="10.5" y="10.5" width="9.5" height="9.5" fill="#ffb900"/></svg>',
};

function providerLabel(provider) {
  return PROVIDER_LABEL[provider] || String(provider);
}

function signInMarkup() {
  var buttons = PROVIDERS.map(function (id) {
    return (
      '<button class="' + id + '" type="button" data-provider="' + id + '">' + PROVIDER_MARK[id] +
      '<span>Sign in with ' + PROVIDER_LABEL[id] + '</span></button>'
    );
  }).join('');
  return (
    '<div class="card" role="dialog" aria-modal="true" aria-labelledby="siTitle">' +
    '<h2 id="siTitle">Sign in to Corvantis</h2>' +
    '<p class="muted">Same account as the Trellan, Sendaro and Ravolt apps.</p>' +
    '<div data-panel="start">' +
    '<div class="social">' + buttons + '</div>' +
    '<p id="siProviderNote" class="provider-note"></p>' +
    '<div class="or">or use your email</div>' +
    '<label>Email<input id="siEmail" type="email" autocomplete="username" spellcheck="false"></label>' +
    '<label>Password<input id="siPassword" type="password" autocomplete="current-password"></label>' +
    '<div class="row"><button id="siSubmit" class="btn primary" type="button">Sign in</button>' +
    '<button id="siClose" class="btn ghost" type="button">Cancel</button></div>' +
    '</div>' +
    '<div data-panel="wait" hidden>' +
    '<div class="waiting"><span class="spinner" aria-hidden="true"></span>' +
    '<b id="siWaitTitle">Finish signing in in your browser</b></div>' +
    '<p class="muted">We opened your web browser. Pick your account there, then come back here. ' +
    'Gearloom never sees your password.</p>' +
    '<div class="row"><button id="siWaitCancel" class="btn ghost" type="button">Cancel</button></div>' +
    '</div>' +
    '<div data-panel="terms" hidden>' +
    '<div class="note info"><b>New Corvantis account.</b> ' +
    "<span id=\"siTermsLine\">There's no Corvantis account for this email yet.</span> " +
    "We'll create one so the same sign-in works in Trellan, Sendaro, Community and Ravolt.</div>" +
    '<label class="terms"><input id="siTermsBox" type="checkbox">' +
    "<span>I'm 18 or older and I accept the Corvantis Terms and Privacy Policy (on the Corvantis website).</span>" +
    '</label>' +
    '<div class="row"><button id="siCreate" class="btn primary" type="button" disabled>Create account and sign in</button>' +
    '<button id="siTermsCancel" class="btn ghost" type="button">Cancel</button></div>' +
    '</div>' +
    '<p id="siMsg" class="muted" role="status"></p>' +
    '</div>'
  );
}

// Shows one panel. When the focus stood in the panel that went, it goes to
// the control that started the sign-in, else the new panel's first control.
function signInPanel(name) {
  var shown = null;
  $$('#signin [data-panel]').forEach(function (panel) {
    panel.hidden = panel.getAttribute('data-panel') !== name;
    if (!panel.hidden) shown = panel;
  });
  if (!$('#signin').hidden) regainFocus(SIGN_IN_FROM, tabStops(shown)[0]);
}

function signInMessage(text) {
  $('#siMsg').textContent = text || '';
}

// The sign-in's own rules for its controls: a provider the options say
// cannot be used is off, and "Create account" is off until the terms are
// accepted. While a sign-in waits on the shell every way to start another
// is off and the control that started it keeps the focus, busy
// (whenPressed, the group "signin"); Cancel stays on, one Tab after it. The
// running one's button shows a still ring.
function drawSignInControls() {
  PROVIDERS.forEach(function (id) {
    setCommandOff($('#signin [data-provider="' + id + '"]'), PROVIDER_OFF[id] === true);
  });
  var submit = $('#siSubmit');
  submit.setAttribute('aria-busy', EMAIL_SIGN_IN !== null ? 'true' : 'false');
  submit.innerHTML = (EMAIL_SIGN_IN !== null ? '<span class="spinner" aria-hidden="true"></span>' : '') + 'Sign in';
  var create = $('#siCreate');
  setCommandOff(create, !$('#siTermsBox').checked);
  create.setAttribute('aria-busy', SOCIAL_BUSY ? 'true' : 'false');
}

// Opens the dialog on its start panel with an empty message line and loads
// the provider options.
function openSignIn() {
  var opener = document.activeElement;
  var line = opener && opener.closest ? opener.closest('[data-beside]') : null;
  var card = opener && opener.closest ? opener.closest('.card[id]') : null;
  SIGN_IN_OPENER = opener === document.body ? null : opener;
  SIGN_IN_OPENER_BESIDE = line ? line.getAttribute('data-beside') : null;
  SIGN_IN_OPENER_CARD = card ? card.id : null;
  SIGN_IN_FROM = null;
  signInPanel('start');
  signInMessage('');
  markEmptyFields([]);
  // The controls say what they are from the first frame, not only once the
  // provider options are in.
  drawSignInControls();
  $('#signin').hidden = false;
  var first = canFocus($('#siEmail')) ? $('#siEmail') : tabStops($('#signin'))[0];
  if (first) first.focus();
  return loadSignInOptions();
}

function closeSignIn() {
  $('#signin').hidden = true;
  returnFromSignIn();
}

// The focus goes back to what opened the dialog, signed in or not; when a
// redraw has taken it away, to the control drawn in its place (the same
// id), else the control its line stood beside, else the first one of its
// card.
function returnFromSignIn() {
  if (!$('#signin').hidden) return;
  var opener = SIGN_IN_OPENER;
  var again = opener && opener.id ? document.getElementById(opener.id) : null;
  var beside = SIGN_IN_OPENER_BESIDE ? document.getElementById(SIGN_IN_OPENER_BESIDE) : null;
  var card = SIGN_IN_OPENER_CARD ? document.getElementById(SIGN_IN_OPENER_CARD) : null;
  regainFocus(opener, again, beside, card ? tabStops(card)[0] : null);
}

// The dialog's Cancel, from whichever panel shows (also Escape): whatever
// sign-in runs is ended, then the dialog closes.
async function cancelSignIn() {
  var panel = $('#signin [data-panel]:not([hidden])');
  var name = panel ? panel.getAttribute('data-panel') : 'start';
  closeSignIn();
  if (name === 'wait') await cancelSocialWait();
  else if (name === 'terms') await declineTerms();
  else await cancelEmailSignIn();
}

// The note under the provider buttons when some provider cannot be used.
function unavailableNote(unavailable) {
  var labels = unavailable.map(providerLabel);
  var other = PROVIDERS.filter(function (id) {
    return unavailable.indexOf(id) < 0;
  });
  return (
    labels.join(' and ') + ' sign-in is coming soon for Corvantis accounts. ' +
    (other.length ? 'Use ' + providerLabel(other[0]) + ' or your email for now.' : 'Use your email for now.')
  );
}

// Enables the buttons of the providers that can be used. Options that could
// not be read leave both buttons usable and say why in the note.
async function loadSignInOptions() {
  var note = $('#siProviderNote');
  note.textContent = '';
  var options;
  var known = true;
  try {
    options = await GL.signInOptions();
  } catch (error) {
    known = false;
    note.textContent = errSentence(error);
  }
  var unavailable = [];
  PROVIDER_OFF = {};
  PROVIDERS.forEach(function (id) {
    var entry = known && options && typeof options === 'object' ? options[id] : null;
    var off = known && !(entry && entry.available === true);
    PROVIDER_OFF[id] = off;
    if (off) unavailable.push(id);
  });
  drawSignInControls();
  if (unavailable.length) note.textContent = unavailableNote(unavailable);
}

function showTermsStep(provider) {
  $('#siTermsBox').checked = false;
  setCommandOff($('#siCreate'), true);
  $('#siTermsLine').textContent = "There's no Corvantis account for this " + providerLabel(provider) + ' email yet.';
  signInPanel('terms');
}

// After a social sign-in or the terms step: the terms step again when the
// account still has to be made, else the rider is signed in.
async function takeSocialReply(reply) {
  if (reply && reply.needs_terms === true) {
    showTermsStep(SOCIAL_PROVIDER);
    return;
  }
  closeSignIn();
  signInPanel('start');
  signInMessage('');
  var label = providerLabel((reply && reply.provider) || SOCIAL_PROVIDER);
  toast(reply && reply.account_created === true ? 'Corvantis account created. Signed in with ' + label : 'Signed in with ' + label);
  await signedInRedraw();
}

async function signedInRedraw() {
  dropSignInOffers();
  await refresh();
  await redrawGarageCards();
  if (window.V1) {
    V1.renderAccount();
    if ($('section.pane.on[data-view="halvex"]')) await V1.renderHalvex();
  }
  returnFromSignIn();
}

// The Garage is the signed-in account's from the sign-in on: both Garage
// cards draw it again, so nothing of the account before stays listed.
async function redrawGarageCards() {
  try {
    cgList(await call('garage.remote_list', {}), true);
    cgMapping(await call('garage.mapping', {}));
  } catch (error) {
    // the card keeps what it showed
  }
  if (hasBS()) await BS.reload(true);
}

async function signInSocial(provider) {
  SOCIAL_PROVIDER = provider;
  SIGN_IN_FROM = $('#signin [data-provider="' + provider + '"]');
  signInMessage('');
  $('#siWaitTitle').textContent = 'Finish signing in with ' + providerLabel(provider) + ' in your browser';
  signInPanel('wait');
  SOCIAL_BUSY = true;
  drawSignInControls();
  var reply;
  try {
    reply = await GL.signInSocial(provider);
  } catch (error) {
    SOCIAL_BUSY = false;
    drawSignInControls();
    signInPanel('start');
    signInMessage(errText(error) === 'cancelled' ? '' : signInFailure(error));
    signInFocusBack();
    return;
  }
  SOCIAL_BUSY = false;
  drawSignInControls();
  await takeSocialReply(reply);
}

// After a sign-in that failed or was cancelled, the control that started it
// has the focus again, else the start panel's first. While it waited only
// Cancel was on, and Tab stays in the dialog, so nothing else is taken from
// the rider.
function signInFocusBack() {
  if ($('#signin').hidden) return;
  var panel = $('#signin [data-panel="start"]');
  var target = canFocus(SIGN_IN_FROM) ? SIGN_IN_FROM : tabStops(panel)[0];
  if (target) target.focus();
}

// A login the server refused without words of its own: its status.
var LOGIN_STATUS = /^login http (\d{3})$/;

// A failed sign-in as a sentence. "signed_out" here means the account
// would not be read with the new tokens, not that the rider should sign in.
// A refusal without the server's words names its status, a server in
// trouble as the Garage card says it; the server's own words stand.
function signInFailure(error) {
  var text = errText(error);
  if (text === 'signed_out') return "The Corvantis servers didn't accept this sign-in. Try signing in again.";
  if (text === 'Unexpected sign-in response') {
    return "The Corvantis servers sent a sign-in answer Gearloom couldn't read. Try again later.";
  }
  var login = LOGIN_STATUS.exec(text);
  if (login && Number(login[1]) < 500) return 'The Corvantis servers refused this sign-in (HTTP ' + login[1] + ').';
  return errSentence(error);
}

async function cancelSocialWait() {
  try {
    await GL.signInCancel();
  } catch (error) {
    // the waiting sign-in still ends on its own
  }
  signInPanel('start');
}

async function acceptTerms() {
  if (SOCIAL_BUSY) return;
  SIGN_IN_FROM = $('#siCreate');
  signInMessage('Creating your Corvantis account…');
  // The button keeps the focus, busy, while the account is made, and the
  // terms step's Cancel stays on. The answer changes the panel or closes
  // the dialog, which places the focus itself.
  SOCIAL_BUSY = true;
  drawSignInControls();
  var reply;
  try {
    reply = await GL.signInSocialTerms(true);
  } catch (error) {
    SOCIAL_BUSY = false;
    drawSignInControls();
    signInPanel('start');
    signInMessage(signInFailure(error));
    return;
  }
  SOCIAL_BUSY = false;
  drawSignInControls();
  await takeSocialReply(reply);
}

async function declineTerms() {
  try {
    await GL.signInSocialTerms(false);
  } catch (error) {
    // nothing pending any more: nothing to drop
  }
  signInPanel('start');
  signInMessage('');
}

// Marks the inputs named in `empty` ("email", "password") as refused.
function markEmptyFields(empty) {
  $('#siEmail').setAttribute('aria-invalid', empty.indexOf('email') >= 0 ? 'true' : 'false');
  $('#siPassword').setAttribute('aria-invalid', empty.indexOf('password') >= 0 ? 'true' : 'false');
}

// The sentence refusing an empty e-mail or password, or ''.
function emptyFieldsSentence(empty) {
  return empty.length ? 'Enter your ' + empty.join(' and ') + '.' : '';
}

// The password leaves its input only for this call and is cleared once the
// sign-in succeeded; the e-mail stays. Sent once: the inputs and the button
// stay off until the answer (or Cancel) comes.
async function signInWithEmail() {
  if (EMAIL_SIGN_IN !== null || SOCIAL_BUSY) return;
  var email = $('#siEmail').value;
  var password = $('#siPassword').value;
  var empty = [];
  if (email.trim() === '') empty.push('email');
  if (password === '') empty.push('password');
  markEmptyFields(empty);
  if (empty.length) {
    signInMessage(emptyFieldsSentence(empty));
    focusRefused($(empty[0] === 'email' ? '#siEmail' : '#siPassword'), $('#siMsg'));
    return;
  }
  var running = { cancelled: false, cancel: null };
  SIGN_IN_FROM = document.activeElement === $('#siPassword') ? $('#siPassword') : $('#siSubmit');
  EMAIL_SIGN_IN = running;
  drawSignInControls();
  signInMessage('Signing in…');
  // Cancel ends the sign-in here at once, so every control comes back; the
  // shell drops the pair it may still get, and a session it began just
  // before the cancel reached it ends as soon as it is known: the rider
  // said stop.
  var signing = GL.signIn(email, password);
  var cancelled = new Promise(function (resolve) {
    running.cancel = resolve;
  });
  signing.then(
    function () {
      if (running.cancelled) signOutQuietly();
    },
    function () {}
  );
  try {
    await Promise.race([signing, cancelled]);
  } catch (error) {
    if (running.cancelled) return;  // the shell dropped it: "cancelled"
    EMAIL_SIGN_IN = null;
    drawSignInControls();
    signInMessage(signInFailure(error));
    signInFocusBack();
    return;
  }
  if (running.cancelled) return;
  // The header and the Account screen show the rider before the dialog
  // goes, so a closed dialog never stands over a page still signed out.
  await signedInRedraw();
  if (running.cancelled) {
    await signOutQuietly();
    return;
  }
  EMAIL_SIGN_IN = null;
  drawSignInControls();
  closeSignIn();
  $('#siPassword').value = '';
  signInMessage('');
}

// Cancel of a running e-mail sign-in: the page lets it go at once, and the
// shell drops the pair it may still get.
async function cancelEmailSignIn() {
  var running = EMAIL_SIGN_IN;
  if (running === null) return;
  running.cancelled = true;
  if (running.cancel) running.cancel();
  EMAIL_SIGN_IN = null;
  drawSignInControls();
  signInMessage('');
  try {
    await GL.signInCancel();
  } catch (error) {
    // sign_in_cancel does not fail
  }
}

async function signOutQuietly() {
  try {
    await GL.signOut();
  } catch (error) {
    // sign_out does not fail; the state is drawn as it stands either way
  }
  await signedInRedraw();
}

(function wireSignIn() {
  var dialog = $('#signin');
  dialog.innerHTML = signInMarkup();
  whenPressed('#signin [data-provider]', function (provider) {
    return signInSocial(provider.getAttribute('data-provider'));
  }, { group: 'signin' });
  whenPressed('#siSubmit', signInWithEmail, { group: 'signin' });
  whenPressed('#siPassword', signInWithEmail, { group: 'signin', key: 'Enter' });
  ['#siEmail', '#siPassword'].forEach(function (input) {
    $(input).addEventListener('input', function () {
      $(input).setAttribute('aria-invalid', 'false');
    });
  });
  $('#siClose').addEventListener('click', cancelSignIn);
  $('#siWaitCancel').addEventListener('click', cancelSocialWait);
  $('#siTermsBox').addEventListener('change', drawSignInControls);
  document.addEventListener('keydown', function (event) {
    if (dialog.hidden) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      cancelSignIn();
    } else {
      keepTabIn(dialog, event);
    }
  });
  whenPressed('#siCreate', acceptTerms, { group: 'signin' });
  $('#siTermsCancel').addEventListener('click', declineTerms);
})();

/* ---------- start-up ---------- */

(async function start() {
  try {
    PROFILE = await call('profile.get', {});
  } catch (error) {
    toast(errText(error), 'bad');
    return;
  }
  renderProfile();
  loadSparkPresets();
  await refresh();
})();
