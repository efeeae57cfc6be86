// The Bike setup card of the Garage screen and the start-up of the Garage
// side: the header (bike picker, sync line, save, sync, new bike on this
// PC), the form drawn from the engine's garage field schema, the fuel-mix
// tab and the tuning-impact tab.
//
// The engine checks and keeps every value; the page draws widgets, reads
// them back and shows the engine's verdict beside the field. Every text
// from the schema, a bike, a spec view or the catalogue goes through esc()
// or textContent. Publishes one global, BS, whose only member is reload.
(function () {
  'use strict';

  var CHECK_MS = 100;
  var MAX_CHECKS = 50;
  var MAX_FUELS = 8;

  // The garage fields schema, loaded once per page.
  var SCHEMA = null;
  // The spec view of the bike shown in the card, or null.
  var CUR = null;
  // The open tab.
  var TAB = 'engine';
  // The bike the removal question is about: { id, name }, or null.
  var ASKED = null;
  // The bikes of the last Garage list.
  var BIKES = [];
  // The fuel-mix tab's working mix, for the bike named in its bikeId.
  var MIX = null;
  // The catalogue bike each cam/head widget's options were made for.
  var CAM_BIKE = {};

  function byId(id) {
    return document.getElementById(id);
  }

  function drawGarageList(list) {
    if (typeof cgList === 'function') cgList(list);
  }

  function drawMapping(view) {
    if (typeof cgMapping === 'function') cgMapping(view);
  }

  function redrawPage() {
    return typeof refresh === 'function' ? refresh() : Promise.resolve();
  }

  function isSet(value) {
    return value !== null && value !== undefined;
  }

  function finite(value) {
    return typeof value === 'number' && isFinite(value);
  }

  // One decimal unless said; an en dash for a missing or non-finite figure.
  function fig(value, decimals) {
    return finite(value) ? value.toFixed(decimals === undefined ? 1 : decimals) : '–';
  }

  /* ---------- header ---------- */

  // The most characters of a failure the sync line shows.
  var MOST_SYNC_FAILURE = 160;

  // The text cut to `most` characters, an ellipsis in place of the rest.
  function bounded(text, most) {
    var chars = Array.from(text);
    return chars.length <= most ? text : chars.slice(0, most - 1).join('').trimEnd() + '…';
  }

  // Why the last sync failed, in words: a sync refused for want of a sign-in
  // says so; any other failure is the page's sentence for it. A lone word
  // the page has no sentence for is not shown.
  function syncFailure(error) {
    var text = String(error || '');
    if (text === 'signed_out') return 'nobody was signed in';
    var sentence = serverSentence(text).trim();
    if (!/\s/.test(sentence)) return "it didn't go through";
    return bounded(sentence, MOST_SYNC_FAILURE);
  }

  function syncText(list) {
    var n = list.unsynced || 0;
    var text =
      n > 0
        ? n + (n === 1 ? ' change' : ' changes') + ' not in your Garage yet'
        : list.pulled
          ? 'Everything is in your Garage'
          : 'Garage not pulled: changes stay on this PC';
    var last = list.last_sync;
    if (last) {
      text += ' · last sync ' + new Date(last.at).toLocaleString();
      if (last.ok === false) text += ' failed: ' + syncFailure(last.error);
    }
    waitingWords(list.waiting).forEach(function (words) {
      text += ' · ' + words;
    });
    // Another Gearloom wrote the garage file anew: what this one kept, until
    // a sync has sent it.
    if (list.file_note) text += ' · ' + list.file_note;
    return text;
  }

  function drawSync(list) {
    byId('bsSyncState').textContent = syncText(list);
  }

  function tagText() {
    if (!CUR) return 'no bike';
    if (CUR.local_only) return 'on this PC only';
    var pending = (CUR.pending || []).length;
    return pending > 0 ? pending + ' unsynced' : 'in your Garage';
  }

  // The tag, and the Remove button that only a bike made on this PC has.
  function drawTag() {
    byId('bsTag').textContent = tagText();
    titleAsText(byId('bsTag'));
    var local = Boolean(CUR && CUR.local_only);
    var remove = byId('bsRemove');
    var focused = document.activeElement === remove;
    remove.hidden = !local;
    // Remove goes with the bike it removed: the picker, which shows the
    // bike left, has the focus it had.
    if (focused && !local) byId('bsSel').focus();
    if (!ASKED || !CUR || ASKED.id !== CUR.id) hideRemoveQuestion();
  }

  function bikeText(bike) {
    var text = garageBikeText(bike) + (bike.kept ? KEPT_WORD : '');
    if (bike.local_only) return text + ' · on this PC only';
    if (bike.pending > 0) return text + ' · ' + bike.pending + ' unsynced';
    return text;
  }

  function fillBikePicker() {
    var select = byId('bsSel');
    select.textContent = '';
    if (!BIKES.length) {
      var none = document.createElement('option');
      none.value = '';
      none.textContent = 'No bikes yet: pull your Garage or add one';
      select.appendChild(none);
      return;
    }
    BIKES.forEach(function (bike) {
      var option = document.createElement('option');
      option.value = bike.id;
      setOptionText(option, bikeText(bike));
      select.appendChild(option);
    });
    titlePicker(select);
  }

  function listed(id) {
    return (
      isSet(id) &&
      BIKES.some(function (bike) {
        return bike.id === id;
      })
    );
  }

  function showNoBike() {
    keepLinesAside(unkeptLines(), {});
    CUR = null;
    drawTag();
    byId('bsTabs').textContent = '';
    byId('bsBody').setAttribute('data-bike', '');
    byId('bsBody').innerHTML = '<p class="muted">Pull your Corvantis Garage above, or add a bike on this PC.</p>';
  }

  // Redraws the card from a fresh Garage list. The open tab stays open
  // either way; keepTab is accepted for the callers that say so. What the
  // rider types until the bike is drawn stays (whileRedrawing).
  function reload(keepTab) {
    void keepTab;
    return whileRedrawing(reloadList());
  }

  async function reloadList() {
    var list;
    try {
      if (SCHEMA === null) SCHEMA = (await call('garage.spec_schema', {})).fields;
      list = await call('garage.remote_list', {});
    } catch (error) {
      return; // the card keeps what it showed
    }
    BIKES = list.bikes || [];
    drawSync(list);
    var before = byId('bsSel').value;
    fillBikePicker();
    var id = listed(before) ? before : listed(list.picked) ? list.picked : BIKES.length ? BIKES[0].id : null;
    if (id === null) {
      showNoBike();
      return;
    }
    byId('bsSel').value = id;
    titlePicker(byId('bsSel'));
    var view;
    try {
      view = await call('garage.spec_get', { id: id });
    } catch (error) {
      return;
    }
    CUR = view;
    render();
  }

  // The card is busy from the choice until the chosen bike is drawn.
  async function chooseBike() {
    var id = byId('bsSel').value;
    if (!id) return;
    var view = call('garage.spec_get', { id: id });
    whileDrawing(byId('bsCard'), view);
    try {
      CUR = await view;
    } catch (error) {
      msg(byId('bsMsg'), 'bad', esc(errText(error)));
      return;
    }
    MIX = null;
    render();
  }

  // After every accepted change: the local file, the sync line and Garage
  // card, the page. Answers how the file's write went, as writeGarageFile
  // does: the caller says a failure after what its change did, or
  // `sayFailure` says it as soon as it is known (given its why).
  async function afterChange(sayFailure) {
    var written = await writeGarageFile();
    if (written.failure && sayFailure) sayFailure(written.failure);
    try {
      var list = await call('garage.remote_list', {});
      drawSync(list);
      drawGarageList(list);
    } catch (error) {
      // the sync line stays as drawn
    }
    await redrawPage();
    return written;
  }

  // Runs `work` of `button` (pressed, so busy with the other Garage
  // commands off: whenPressed) with the card's note saying `busy`; the
  // earlier note and toast go first. The focus stays on the button (the
  // bike picker has it when the button went with what it acted on), and
  // the wait line goes unless `work` put a note in its place.
  async function holdWhile(button, busy, work) {
    var note = byId('bsMsg');
    var line = waitLine(busy);
    dropToast();
    note.textContent = '';
    note.appendChild(line);
    try {
      return await work();
    } finally {
      if (line.parentNode === note) note.textContent = '';
      regainFocus(button, byId('bsSel'));
    }
  }

  async function saveOnPc() {
    var note = byId('bsMsg');
    await holdWhile(byId('bsSave'), 'Saving on this PC…', async function () {
      var written = await writeGarageFile();
      if (written.failure) {
        sayFileFailure(byId('bsSave'), note, esc('Gearloom keeps your bikes and changes.'), written.failure);
      } else {
        msg(note, 'ok', 'Saved on this PC (' + esc(written.where) + ').');
      }
    });
  }

  // What a sync sent, in words true to each case: the engine counts the
  // bikes its write carried ("sent") and, among them, the removals
  // ("removed"); a removal the Garage kept is named after them, and so is
  // each bike removed from the Garage elsewhere whose change made here was
  // therefore not sent ("gone").
  function syncedText(reply) {
    var sent = (reply && reply.sent) || 0;
    var gone = goneSentence(reply && reply.gone);
    if (sent === 0) return 'Your Garage is up to date.' + gone;
    var removed = Math.min(reply.removed || 0, sent);
    var bikes = function (n) {
      return n === 1 ? '1 bike' : n + ' bikes';
    };
    var parts = [];
    if (sent > removed) parts.push(bikes(sent - removed));
    if (removed > 0) parts.push((removed === 1 ? 'the removal of ' : 'the removals of ') + bikes(removed));
    return 'Sent ' + parts.join(' and ') + ' to your Corvantis Garage.' + keptSentence(reply.garage) + gone;
  }

  // The sentence for bikes removed from the Garage elsewhere (another PC)
  // whose changes made here were not sent; empty when there are none.
  function goneSentence(gone) {
    if (!gone || !gone.length) return '';
    var one = gone.length === 1;
    return (
      ' ' + gone.map(garageBikeName).join(', ') + (one ? ' was' : ' were') +
      ' removed from your Corvantis Garage elsewhere, so ' +
      (one ? 'the change made to it here was' : 'the changes made to them here were') + ' not sent.'
    );
  }

  // A failed sync's note, as HTML, from its failure's text (without the
  // line on the garage file).
  function syncFailureHtml(text) {
    var after = ' Your changes stay on this PC.';
    if (text === 'signed_out') return offeringSignIn('Sign in with your Corvantis account to sync.') + after;
    return 'Sync failed: ' + esc(asSentence(serverSentence(text))) + after;
  }

  // The sync's note: what it sent, or how it failed, then the garage file
  // it could not write, when it says so.
  function drawSynced(note, reply) {
    var look = reply && reply.gone && reply.gone.length ? 'warn' : 'ok';
    var done = esc(syncedText(reply));
    if (reply && reply.file_error) {
      sayFileFailure(byId('bsSync'), note, done, reply.file_error, look);
      return;
    }
    fileWritten();
    msg(note, look, done);
  }

  function drawSyncFailure(note, error) {
    var parts = splitFileFailure(errText(error));
    if (parts.file) sayFileFailure(byId('bsSync'), note, syncFailureHtml(parts.text), parts.file, 'bad');
    else msg(note, 'bad', syncFailureHtml(parts.text));
  }

  async function syncGarage() {
    var note = byId('bsMsg');
    await holdWhile(byId('bsSync'), 'Syncing with your Corvantis Garage…', async function () {
      try {
        var reply = await GL.garageSync();
        drawSynced(note, reply);
        if (reply && reply.garage) drawGarageList(reply.garage);
      } catch (error) {
        drawSyncFailure(note, error);
      }
      // Not said here: the next change saves again.
      await writeGarageFile();
      await reload(true);
      await redrawPage();
    });
  }

  function hideRemoveQuestion() {
    ASKED = null;
    byId('bsRemoveAsk').hidden = true;
  }

  // "Keep it" or Escape: the focus goes back to the Remove button that
  // asked.
  function keepBike() {
    hideRemoveQuestion();
    regainFocus(byId('bsRemove'), byId('bsSel'));
  }

  // Asks before a bike made on this PC goes. Nothing else holds it, unless
  // a sync whose answer never came took it to the Garage: the engine then
  // sends the removal with the next sync, and the Garage may keep the bike.
  // The page cannot tell the two apart, so the question says both.
  function askRemove() {
    if (!CUR || !CUR.local_only) return;
    var id = CUR.id;
    var bike = BIKES.filter(function (entry) {
      return entry.id === id;
    })[0];
    ASKED = { id: id, name: (bike && garageBikeText(bike)) || id };
    byId('bsMsg').textContent = '';
    byId('bsRemoveText').textContent =
      'Remove “' + ASKED.name + '” from this PC? It cannot be brought back, unless a sync that never finished took it ' +
      'to your Corvantis Garage: then the next sync removes it there too, and your Garage may keep it.';
    byId('bsRemoveAsk').hidden = false;
    byId('bsRemoveNo').focus();
  }

  // Removes the bike the question named, then saves the garage file. The
  // question goes as it is answered: the Remove button that asked takes
  // the focus from it, and keeps it, busy, while the bike goes.
  async function removeBike() {
    var asked = ASKED;
    if (byId('bsRemoveAsk').contains(document.activeElement)) byId('bsRemove').focus({ preventScroll: true });
    hideRemoveQuestion();
    if (!asked) return;
    var note = byId('bsMsg');
    await holdWhile(byId('bsRemove'), 'Removing “' + asked.name + '” from this PC…', async function () {
      try {
        await call('garage.local_delete', { id: asked.id });
      } catch (error) {
        msg(note, 'bad', esc(errSentence(error)));
        return;
      }
      // The Garage card's picker does not hold on to the bike removed.
      if (typeof dropGarageChoice === 'function') dropGarageChoice(asked.id);
      var written = await afterChange();
      await reload();
      // Remove went with the bike it removed, even where the bike left has
      // a Remove of its own: the picker, which shows that bike, has the
      // focus.
      if (document.activeElement === byId('bsRemove')) byId('bsSel').focus();
      try {
        drawMapping(await call('garage.mapping', {}));
      } catch (error) {
        // the Garage card keeps what it showed
      }
      sayChanged(note, 'Removed “' + esc(asked.name) + '” from this PC.', written);
    });
  }

  // The answer of Add bike or Remove, which changed the Garage and saved
  // the file (`written`, as afterChange answers): its words `doneHtml`, and
  // a failed save said after them, beside the bike picker, which has the
  // focus the pressed button had.
  function sayChanged(note, doneHtml, written) {
    if (written.failure) sayFileFailure(byId('bsSel'), note, doneHtml, written.failure, 'ok');
    else msg(note, 'ok', doneHtml);
  }

  function toggleNewBike() {
    var box = byId('bsNew');
    box.hidden = !box.hidden;
    if (!box.hidden) drawTextCounts();
  }

  function chooseInPicker(id) {
    var select = byId('bsSel');
    var known = Array.prototype.some.call(select.options, function (option) {
      return option.value === id;
    });
    if (!known) {
      var option = document.createElement('option');
      option.value = id;
      setOptionText(option, id);
      select.appendChild(option);
    }
    select.value = id;
    titlePicker(select);
  }

  // The new-bike box's texts and the Bike setup fields whose limits they
  // keep: a text is never cut, so its length shows as the rider types.
  var NEW_BIKE_TEXTS = [
    ['bnName', 'bike:name', null],
    ['bnMake', 'bike:make', 'Make: enter the bike\'s make, like Honda'],
    ['bnModel', 'bike:model', 'Model: enter the bike\'s model, like CBR1000RR-R SP'],
  ];

  function textLimit(rule) {
    return rule && finite(rule.max) ? rule.max : null;
  }

  // Why a text of the box is refused, or null: a required one left empty,
  // one longer than its field takes, or one holding a control character.
  function textRefusal(input, rule, missing) {
    if (textLength(input.value) === 0) return missing;
    var label = fieldLabel(input);
    return lengthRefusal(label, input.value, textLimit(rule)) || controlRefusal(label, input.value);
  }

  // The count under each text of the box: its length and limit, marked
  // once the text is too long.
  function drawTextCount(id) {
    var input = byId(id);
    var count = byId(id + 'Count');
    if (!input || !count) return;
    var entry = NEW_BIKE_TEXTS.filter(function (item) {
      return item[0] === id;
    })[0];
    drawLengthCount(count, input.value, GARAGE_RULES ? textLimit(GARAGE_RULES[entry[1]]) : null);
  }

  async function drawTextCounts() {
    try {
      await garageRules();
    } catch (error) {
      return; // the counts stay blank; Add bike reports the failure
    }
    NEW_BIKE_TEXTS.forEach(function (item) {
      drawTextCount(item[0]);
    });
  }

  // The first refusal of the box's fields, shown beside its field, which
  // takes the focus as focusRefused gives it; true when there was one.
  function refuseNewBike(rules) {
    var yearInput = byId('bnYear');
    var yearRule = rules['bike:year'] || {};
    var year = readTyped(fieldLabel(yearInput), yearInput.value, { min: yearRule.min, max: yearRule.max, int: true });
    var refusals = NEW_BIKE_TEXTS.map(function (item) {
      return [byId(item[0]), textRefusal(byId(item[0]), rules[item[1]], item[2])];
    });
    refusals.push([yearInput, 'refusal' in year ? year.refusal : null]);
    for (var i = 0; i < refusals.length; i += 1) {
      if (refusals[i][1] === null) continue;
      fieldNote(refusals[i][0], refusals[i][1]);
      refusals[i][0].setAttribute('aria-invalid', 'true');
      focusRefused(refusals[i][0]);
      return true;
    }
    return false;
  }

  async function addBike() {
    var note = byId('bsMsg');
    // The answer to the bike added before goes with the next try.
    note.textContent = '';
    dropToast();
    ['bnName', 'bnMake', 'bnModel', 'bnYear'].forEach(function (id) {
      fieldNote(byId(id), '');
      byId(id).removeAttribute('aria-invalid');
    });
    var rules;
    try {
      rules = await garageRules();
    } catch (error) {
      msg(note, 'bad', esc(errText(error)));
      return;
    }
    if (refuseNewBike(rules)) return;
    var year = readTyped('', byId('bnYear').value, {}).value;
    await holdWhile(byId('bnGo'), 'Adding the bike on this PC…', async function () {
      var reply;
      try {
        reply = await call('garage.local_new', {
          name: byId('bnName').value,
          make: byId('bnMake').value,
          model: byId('bnModel').value,
          year: year,
          now_ms: Date.now(),
          salt: Math.floor(Math.random() * 1000000000),
        });
      } catch (error) {
        msg(note, 'bad', esc(errSentence(error)));
        return;
      }
      // The box closes under its button: the picker, which shows the bike
      // made, has the focus the button had.
      var focused = byId('bsNew').contains(document.activeElement);
      byId('bsNew').hidden = true;
      chooseInPicker(reply.created);
      if (focused) byId('bsSel').focus();
      TAB = 'engine';
      var written = await afterChange();
      await reload();
      chooseInPicker(reply.created);
      drawMapping(reply.mapping);
      sayChanged(note, 'Bike added on this PC. It goes to your Corvantis Garage on the next sync.', written);
    });
  }

  /* ---------- form ---------- */

  var BADGES = { spark: ['Spark', 'spark'], fuel: ['Fuel', 'fuel'], profile: ['Profile', 'profile'], gear: ['Gears', 'gear'] };
  var WIDE = { nums: true, rows: true, camhead: true };

  function widgetId(field) {
    return 'bsf-' + field.ns + '-' + String(field.key).replace(/\./g, '_');
  }

  function valueOf(field) {
    var values = (CUR && CUR.values) || {};
    var value = values[field.ns + ':' + field.key];
    return value === undefined ? null : value;
  }

  function labelHtml(field, forId) {
    var html = '<label class="bs-label"' + (forId ? ' for="' + esc(forId) + '"' : '') + '>' + esc(field.label);
    if (isSet(field.unit) && field.unit !== '') html += '<span class="unit muted"> (' + esc(field.unit) + ')</span>';
    (field.affects || []).forEach(function (word, i) {
      var badge = BADGES[word] || [word, ''];
      html += (i === 0 ? ' ' : '') + '<span class="fx ' + esc(badge[1]) + '">' + esc(badge[0]) + '</span>';
    });
    return html + '</label>';
  }

  function textOf(value) {
    return isSet(value) ? String(value) : '';
  }

  // A value of the engine's as the text drawn for it under `rule` (a
  // field, or a rows column): a number as one the page's reader reads back
  // as itself (drawnNumber), anything else as it is.
  function cellText(rule, value) {
    return typeof value === 'number' ? drawnNumber(value, rule) : textOf(value);
  }

  function numsText(field, value) {
    if (!Array.isArray(value)) return '';
    if (field.key === 'tire' && value.length === 3) return value[0] + '/' + value[1] + '-' + value[2];
    return value
      .map(function (member) {
        return isSet(member) ? cellText(field, member) : '-';
      })
      .join(', ');
  }

  function numsPlaceholder(field) {
    if (field.key === 'tire') return '200/55-17';
    var text = Array.isArray(field.names) && field.names.length ? field.names.join(', ') : 'comma separated';
    return text + (field.nulls ? ' (- = not set)' : '');
  }

  function option(value, text, chosen) {
    return '<option value="' + esc(value) + '"' + (chosen ? ' selected' : '') + '>' + esc(text) + '</option>';
  }

  // A line of a rows table, its `index` on each of its controls, so a line
  // drawn again is told by it (placeOf).
  function rowLine(field, row, index) {
    var line = ' data-line="' + index + '"';
    var cells = (field.cols || []).map(function (col) {
      var attrs = col.type === 'num' ? ' inputmode="decimal"' : '';
      var value = row && isSet(row[col.k]) ? cellText(col, row[col.k]) : '';
      return (
        '<td><input type="text"' + attrs + ' data-k="' + esc(col.k) + '"' + line + ' aria-label="' + esc(col.label) +
        '" autocomplete="off" spellcheck="false" value="' + esc(value) + '"></td>'
      );
    });
    return (
      '<tr>' + cells.join('') + '<td><button class="btn sm ghost" type="button" data-act="remove"' + line +
      '>Remove</button></td></tr>'
    );
  }

  // The texts of a rows table's lines, each its cells' texts in column order.
  function lineTexts(table) {
    return Array.prototype.map.call(table.tBodies[0].rows, function (line) {
      return Array.prototype.map.call(line.querySelectorAll('input[data-k]'), function (input) {
        return input.value;
      });
    });
  }

  // A line's texts as a row for rowLine.
  function rowOfTexts(field, texts) {
    var row = {};
    (field.cols || []).forEach(function (col, j) {
      row[col.k] = texts[j];
    });
    return row;
  }

  // The open tab's rows tables whose lines the rider added or changed and
  // has not kept, by id: the bike they were drawn for, the lines drawn
  // (the engine's, or the rider's once kept) and the lines shown.
  function unkeptLines() {
    var unkept = {};
    Array.prototype.forEach.call(byId('bsBody').querySelectorAll('table.bs-rows'), function (table) {
      if (!table.drawnLines) return;
      var shown = lineTexts(table);
      if (JSON.stringify(shown) === JSON.stringify(table.drawnLines)) return;
      unkept[table.id] = {
        account: table.account,
        bike: table.bike,
        name: table.bikeName,
        drawn: table.drawnLines,
        shown: shown,
      };
    });
    return unkept;
  }

  // The unkept lines of rows tables no longer drawn (another tab chosen, or
  // another account's Garage drawn), by account, bike and table
  // (unsavedKey): each comes back when its table is drawn again for its
  // bike and account.
  var LINES_ASIDE = new Map();

  // Keeps aside each table of `unkept` that `drawn` (the table ids drawn
  // now) does not hold.
  function keepLinesAside(unkept, drawn) {
    Object.keys(unkept).forEach(function (id) {
      if (drawn[id]) return;
      var was = unkept[id];
      LINES_ASIDE.set(unsavedKey(was.account, was.bike, id), was);
    });
  }

  // The unkept lines kept aside for the table `id` of the bike shown, for
  // the Garage card's account, taken out of LINES_ASIDE; or null.
  function takeLinesAside(id) {
    var key = unsavedKey(GARAGE_ACCOUNT, CUR && CUR.id, id);
    var was = LINES_ASIDE.get(key) || null;
    LINES_ASIDE.delete(key);
    return was;
  }

  // The ids of the rows tables of `section`.
  function rowsTableIds(section) {
    var ids = {};
    ((section && section.fields) || []).forEach(function (field) {
      if (field.type === 'rows') ids[widgetId(field)] = true;
    });
    return ids;
  }

  // Each rows table drawn notes its lines and its bike. One the rider had
  // unkept lines in, drawn again for the same bike, keeps them over the
  // engine's: a cell the rider changed keeps its text, a line the rider
  // added comes after the engine's lines; the cells the rider left alone
  // show the engine's. Lines kept aside for the table (keepLinesAside) come
  // back the same way. Another bike's table shows its own lines; another
  // account's lines are kept aside for that account.
  function keepUnkeptLines(section, unkept) {
    (section.fields || []).forEach(function (field) {
      var table = field.type === 'rows' ? byId(widgetId(field)) : null;
      if (!table) return;
      var fresh = lineTexts(table);
      var was = unkept[table.id];
      table.drawnLines = fresh;
      table.account = GARAGE_ACCOUNT;
      table.bike = CUR && CUR.id;
      table.bikeName = CUR ? bikeName(CUR.id) : '';
      if (was && was.account !== table.account) {
        LINES_ASIDE.set(unsavedKey(was.account, was.bike, table.id), was);
        was = null;
      }
      if (!was || was.bike !== table.bike) {
        var aside = takeLinesAside(table.id);
        if (was) sayLinesLeft(field, was);
        was = aside;
      }
      if (!was) return;
      if (was.bike !== table.bike) {
        sayLinesLeft(field, was);
        return;
      }
      var lines = fresh.map(function (texts, i) {
        var drawn = was.drawn[i];
        var shown = was.shown[i];
        if (!drawn || !shown) return texts;
        return texts.map(function (text, j) {
          return shown[j] !== drawn[j] ? shown[j] : text;
        });
      });
      was.shown.forEach(function (shown, i) {
        var added = i >= was.drawn.length;
        if (added || (i >= fresh.length && JSON.stringify(shown) !== JSON.stringify(was.drawn[i]))) lines.push(shown);
      });
      table.tBodies[0].innerHTML = lines
        .map(function (texts, index) {
          return rowLine(field, rowOfTexts(field, texts), index);
        })
        .join('');
    });
  }

  // The lines the rider added or changed in a table drawn for another
  // bike go into none of this bike's: the card's note quotes them as not
  // saved.
  function sayLinesLeft(field, was) {
    var lines = was.shown.filter(function (shown, i) {
      return JSON.stringify(shown) !== JSON.stringify(was.drawn[i]);
    });
    if (!lines.length) return;
    var text = lines
      .map(function (texts) {
        return texts
          .filter(function (part) {
            return part.trim() !== '';
          })
          .join(', ');
      })
      .filter(function (line) {
        return line !== '';
      })
      .join('; ');
    if (text !== '') sayNotSaved(was.bike, was.name, field.label, text);
  }

  // Numbers the lines of a rows table again, once one went.
  function numberLines(table) {
    Array.prototype.forEach.call(table.tBodies[0].rows, function (line, index) {
      Array.prototype.forEach.call(line.querySelectorAll('[data-line]'), function (control) {
        control.setAttribute('data-line', String(index));
      });
    });
  }

  function rowsWidget(field, id, value) {
    var heads = (field.cols || [])
      .map(function (col) {
        return '<th>' + esc(col.label) + '</th>';
      })
      .join('');
    var lines = (Array.isArray(value) ? value : [])
      .map(function (row, index) {
        return rowLine(field, row, index);
      })
      .join('');
    var limit = 'Up to ' + esc(field.maxRows) + ' rows' + (field.sortBy ? ', sorted by ' + esc(field.sortBy) : '') + '.';
    return (
      '<table class="bs-rows" id="' + esc(id) + '"><thead><tr>' + heads + '<th></th></tr></thead><tbody>' + lines +
      '</tbody></table><div class="row"><button class="btn sm ghost" type="button" data-act="add">Add row</button>' +
      '<button class="btn sm" type="button" data-act="keep">Keep rows</button><span class="muted">' + limit + '</span></div>'
    );
  }

  function camheadWidget(id) {
    var picker = function (part, label, first) {
      return (
        '<label>' + esc(label) + '<select id="' + esc(id + '-' + part) + '">' + option('', first, true) + '</select></label>'
      );
    };
    return (
      '<div class="bs-cam" id="' + esc(id) + '">' +
      picker('grind', 'Cams (catalog)', 'Stock / not from the catalog') +
      picker('cut', 'Head cut', 'No cut') +
      picker('port', 'Porting', 'No porting') +
      '</div>'
    );
  }

  function widgetHtml(field, id, value) {
    switch (field.type) {
      case 'num':
        return (
          '<input type="text" inputmode="decimal" id="' + esc(id) + '" autocomplete="off" spellcheck="false" placeholder="' +
          esc(textOf(field.min) + '–' + textOf(field.max)) + '" value="' + esc(cellText(field, value)) + '">'
        );
      case 'text':
        // No length limit on the input: a longer text is refused, never cut.
        return (
          '<input type="text" id="' + esc(id) + '" autocomplete="off" spellcheck="false" value="' + esc(textOf(value)) + '">' +
          '<span class="field-count muted" id="' + esc(id + '-count') + '" aria-live="polite"></span>'
        );
      case 'enum':
        return (
          '<select id="' + esc(id) + '">' + option('', 'Not set', !isSet(value)) +
          (field.options || [])
            .map(function (pair, i) {
              return option(String(i), pair[1], isSet(value) && String(pair[0]) === String(value));
            })
            .join('') +
          '</select>'
        );
      case 'bool':
        return (
          '<select id="' + esc(id) + '">' + option('', 'Not set', value !== true && value !== false) +
          option('true', 'Yes', value === true) + option('false', 'No', value === false) + '</select>'
        );
      case 'nums':
        return (
          '<input type="text" id="' + esc(id) + '" autocomplete="off" spellcheck="false" placeholder="' +
          esc(numsPlaceholder(field)) + '" value="' + esc(numsText(field, value)) + '">'
        );
      case 'rows':
        return rowsWidget(field, id, value);
      case 'camhead':
        return camheadWidget(id);
      default:
        return null;
    }
  }

  function fieldHtml(field) {
    var id = widgetId(field);
    var widget = widgetHtml(field, id, valueOf(field));
    if (widget === null) return '';
    var forId = field.type === 'rows' || field.type === 'camhead' ? null : id;
    var html = '<div class="bs-field' + (WIDE[field.type] ? ' wide' : '') + '">' + labelHtml(field, forId) + widget;
    if (isSet(field.help) && field.help !== '') html += idFreeHtml('span', 'bs-help muted', field.help);
    if (field.type === 'camhead') html += '<span class="muted" id="' + esc(id + '-cat') + '"></span>';
    return html + '<span class="bs-err" id="' + esc(id + '-err') + '"></span></div>';
  }

  function trellanNote() {
    var pick = ((CUR && CUR.values) || {})['trellan:camHead'];
    if (!isSet(pick)) return '';
    var parts = ['bike', 'grind', 'cut', 'port']
      .map(function (key) {
        return pick && typeof pick === 'object' ? pick[key] : null;
      })
      .filter(function (part) {
        return isSet(part) && part !== '';
      });
    return (
      '<div class="note">Trellan\'s own cam / head pick (set in Trellan, read-only here): ' + esc(parts.join(' · ')) +
      '. Gearloom uses its own pick above when you set one, otherwise this one.</div>'
    );
  }

  function tabs() {
    var list = ((SCHEMA && SCHEMA.sections) || []).map(function (section) {
      return { key: section.id, title: section.title };
    });
    list.push({ key: 'fuelmix', title: 'Fuel mix trellan' });
    list.push({ key: 'impact', title: 'Tuning impact' });
    return list;
  }

  function shownSection() {
    var sections = (SCHEMA && SCHEMA.sections) || [];
    for (var i = 0; i < sections.length; i += 1) if (sections[i].id === TAB) return sections[i];
    return sections[0] || null;
  }

  function drawTabs(onKey) {
    var bar = byId('bsTabs');
    bar.textContent = '';
    tabs().forEach(function (tab) {
      var button = document.createElement('button');
      button.type = 'button';
      button.className = 'tab' + (tab.key === onKey ? ' on' : '');
      button.setAttribute('data-tab', tab.key);
      button.textContent = tab.title;
      bar.appendChild(button);
    });
    markTabs(bar);
  }

  // Redraws the tag, the tab bar and the open tab from SCHEMA, CUR and TAB.
  function render() {
    drawTag();
    if (!CUR || !SCHEMA) return;
    // The fields are drawn for this bike: a text typed for another goes
    // into none of them (keepRiderTexts).
    byId('bsBody').setAttribute('data-bike', CUR.id);
    byId('bsBody').setAttribute('data-bike-name', bikeName(CUR.id));
    LEFT_WORDS = [];
    var unkept = unkeptLines();
    if (TAB === 'fuelmix' || TAB === 'impact') {
      keepLinesAside(unkept, {});
      drawTabs(TAB);
      if (TAB === 'fuelmix') drawFuelMix();
      else drawImpact();
      return;
    }
    var section = shownSection();
    drawTabs(section ? section.id : null);
    var body = byId('bsBody');
    if (!section) {
      body.textContent = '';
      return;
    }
    var html = isSet(section.note) && section.note !== '' ? idFreeHtml('p', 'muted', section.note) : '';
    html += '<div class="bs-grid">' + (section.fields || []).map(fieldHtml).join('') + '</div>';
    if (section.id === 'cams' || section.id === 'head') html += trellanNote();
    keepLinesAside(unkept, rowsTableIds(section));
    body.innerHTML = html;
    keepUnkeptLines(section, unkept);
    wire(section);
  }

  // The name of the bike `id` in the Garage list (garageBikeName), else
  // its id.
  function bikeName(id) {
    var bike = BIKES.filter(function (entry) {
      return entry.id === id;
    })[0];
    return bike ? garageBikeName(bike) : String(id);
  }

  // The words of the texts typed for a bike no longer drawn, since the
  // last drawing of the tab.
  var LEFT_WORDS = [];

  // The label of the field drawn at `place`, or the card's name.
  function labelAt(place) {
    var found = null;
    ((SCHEMA && SCHEMA.sections) || []).forEach(function (section) {
      (section.fields || []).forEach(function (field) {
        if (!found && place === '#' + CSS.escape(widgetId(field))) found = field.label;
      });
    });
    return found === null ? 'Bike setup' : String(found);
  }

  // A text the rider typed for a bike that the card no longer shows was
  // not saved: the card's note says so, after the words of the work that
  // drew it (the toast of a pull stays).
  function sayTextLeft(event) {
    var left = event.detail;
    // A rows table's cell is said with its table's lines (keepUnkeptLines).
    if (left.place && /\[data-line=/.test(left.place)) return;
    sayNotSaved(left.bike, left.name, labelAt(left.place), left.text);
  }

  // Says in the card's note that `text`, typed for the bike `bike` (named
  // `name`) in the field labelled `label`, was not saved, the card showing
  // another bike.
  function sayNotSaved(bike, name, label, text) {
    var typed = '“' + esc(text) + '”';
    var field = esc(label);
    LEFT_WORDS.push(
      listed(bike)
        ? 'Bike setup shows “' + esc(bikeName(CUR ? CUR.id : '')) + '” now, so what you typed for “' + esc(name) +
            '” in ' + field + ', ' + typed + ', was not saved.'
        : '“' + esc(name) + '” left your Garage, so what you typed for it in ' + field + ', ' + typed +
            ', was not saved.'
    );
    byId('bsMsg').innerHTML = '<div class="note warn">' + LEFT_WORDS.join('<br>') + '</div>';
  }

  // The chosen tab keeps the focus: the bar is drawn again around it.
  function chooseTab(event) {
    var button = event.target.closest('[data-tab]');
    if (!button) return;
    TAB = button.getAttribute('data-tab');
    render();
    regainFocus(byId('bsTabs').querySelector('.tab.on'));
  }

  /* ---------- reading widgets back ---------- */

  // A number input's value through the page's number reader (readTyped,
  // app.js) under the field's range: { value } or { refusal }. A value read
  // from a thousands group is shown in the input as plain digits.
  function readNumberWidget(name, input, rule) {
    var read = readTyped(name, input ? input.value : '', { min: rule.min, max: rule.max, int: rule.int });
    showPlain(input, read);
    return read;
  }

  // The engine's value in the cell of column `col` of line `index` of a
  // rows field, as { value }, when the cell still shows the text drawn for
  // it: a cell the rider left alone carries the engine's value as it is,
  // never guessed at by the reader. Null for a cell typed into, and for a
  // line the engine does not hold.
  function engineCell(field, col, index, text) {
    var rows = valueOf(field);
    var row = Array.isArray(rows) ? rows[index] : null;
    if (!row || !isSet(row[col.k]) || text !== cellText(col, row[col.k])) return null;
    return { value: row[col.k] };
  }

  // The rows of a rows field: each cell the rider typed into read, a "num"
  // column's under its range, and each cell left as drawn taken as the
  // engine's value (engineCell). Lines whose members are all empty are
  // dropped, as is the line `left` (one about to go) when given. { value }
  // or { refusal }.
  function readRows(field, table, left) {
    var rows = [];
    var lines = table.tBodies[0].rows;
    for (var i = 0; i < lines.length; i += 1) {
      if (lines[i] === left) continue;
      var row = {};
      var any = false;
      var cols = field.cols || [];
      for (var j = 0; j < cols.length; j += 1) {
        var col = cols[j];
        var input = lines[i].querySelector('input[data-k="' + CSS.escape(col.k) + '"]');
        var text = input ? input.value : '';
        var value;
        var drawn = engineCell(field, col, i, text);
        if (drawn) {
          value = drawn.value;
        } else if (col.type === 'num') {
          var read = readNumberWidget(field.label + ' ' + col.label, input, col);
          if ('refusal' in read) return read;
          value = read.value;
        } else {
          value = text.trim() === '' ? null : text.trim();
        }
        if (value !== null) any = true;
        row[col.k] = value;
      }
      if (any) rows.push(row);
    }
    return { value: rows.length ? rows : null };
  }

  function readCamhead(field, id) {
    var chosen = function (part) {
      var value = byId(id + '-' + part).value;
      return value === '' ? null : value;
    };
    var pick = { bike: CAM_BIKE[id] || null, grind: chosen('grind'), cut: chosen('cut'), port: chosen('port') };
    return pick.grind === null && pick.cut === null && pick.port === null ? null : pick;
  }

  // A widget's value as the engine takes it: { value }, or { refusal } for a
  // number the page cannot read, or one outside the field's range.
  function readField(field) {
    var id = widgetId(field);
    var widget = byId(id);
    switch (field.type) {
      case 'num':
        return readNumberWidget(field.label, widget, field);
      case 'text': {
        var refusal = lengthRefusal(field.label, widget.value, textLimit(field));
        if (refusal !== null) return { refusal: refusal };
        var text = widget.value.trim();
        return { value: text === '' ? null : text };
      }
      case 'enum': {
        if (widget.value === '') return { value: null };
        var pair = (field.options || [])[Number(widget.value)];
        return { value: pair ? pair[0] : null };
      }
      case 'bool':
        return { value: widget.value === '' ? null : widget.value === 'true' };
      case 'nums': {
        var typed = widget.value.trim();
        if (typed === '') return { value: null };
        // The engine reads a tire written width/aspect-rim itself.
        if (field.key === 'tire' && typed.indexOf('/') >= 0) return { value: typed };
        var list = readTypedList(field.label, typed, { min: field.min, max: field.max, maxLen: field.maxLen }, field.nulls);
        if ('refusal' in list) return list;
        showPlain(widget, list);
        return { value: list.value.length ? list.value : null };
      }
      case 'rows':
        return readRows(field, widget);
      case 'camhead':
        return { value: readCamhead(field, id) };
      default:
        return { value: null };
    }
  }

  // Commits a field's value, or shows its refusal under the field and sends
  // nothing. Answers when the commit is done. `control` is the one the
  // rider changed or pressed (the field's widget unless said).
  async function commitRead(field, read, control) {
    var widget = byId(widgetId(field));
    var slot = byId(widgetId(field) + '-err');
    if ('refusal' in read) {
      if (slot) slot.textContent = read.refusal;
      if (widget && widget.tagName === 'INPUT') widget.setAttribute('aria-invalid', 'true');
      return;
    }
    if (widget) widget.removeAttribute('aria-invalid');
    await commit(field, read.value, control || widget);
  }

  // Sends one field's value; the engine's verdict goes under the field,
  // and a garage file that could not be written is said beside `control`
  // after what the change did. Answers whether the engine took the value.
  async function commit(field, value, control) {
    var slot = byId(widgetId(field) + '-err');
    var table = field.type === 'rows' ? byId(widgetId(field)) : null;
    var kept = table ? lineTexts(table) : null;
    var view;
    try {
      view = await call('garage.spec_set', {
        id: CUR.id,
        edits: [{ ns: field.ns, key: field.key, value: value }],
        now_ms: Date.now(),
      });
    } catch (error) {
      if (slot) slot.textContent = errText(error);
      return false;
    }
    CUR = view;
    if (table) table.drawnLines = kept;
    if (slot) slot.textContent = '';
    drawTag();
    await afterChange(function (failure) {
      var shown = control && control.isConnected ? control : byId(widgetId(field));
      var done = 'Gearloom keeps the change to ' + field.label + '.';
      sayFileFailure(shown, byId('bsMsg'), esc(done), failure, '', true);
    });
    return true;
  }

  // The rows field of the open tab whose box holds `control` (a line's
  // Remove, Add row, Keep rows), and its table.
  function rowsOf(control) {
    var table = control.closest('.bs-field').querySelector('table.bs-rows');
    var section = shownSection();
    var field = ((section && section.fields) || []).filter(function (candidate) {
      return widgetId(candidate) === table.id;
    })[0];
    return { field: field, table: table };
  }

  // Says `words` under a rows table, and beside `button`, pressed, while
  // they stand out of the window.
  function sayUnderRows(table, button, words) {
    var slot = byId(table.id + '-err');
    slot.textContent = words;
    if (!wholeInWindow(slot)) sayBeside(button, slot);
  }

  // A line more, up to the field's most rows; a press at the most says the
  // limit, in the words of every other limit.
  function addLine(button) {
    var rows = rowsOf(button);
    var body = rows.table.tBodies[0];
    var most = rows.field.maxRows || 0;
    if (body.rows.length < most) {
      body.insertAdjacentHTML('beforeend', rowLine(rows.field, null, body.rows.length));
      return;
    }
    sayUnderRows(rows.table, button, atMostWords(rows.field.label, most, 'rows'));
  }

  // Takes the line of `button`, its Remove, out of its rows table and keeps
  // the rows left. Its neighbour's Remove (the next line's, else the one
  // before's), else Add row, is busy in its stead with the focus it had,
  // and takes no press in the first moments after (HANDED). The table
  // shows what the engine holds: rows left that cannot be kept leave the
  // line in its place, and the words say it was not removed and why; what
  // the rider typed in the other lines stays.
  async function removeLine(button) {
    var rows = rowsOf(button);
    var line = button.closest('tr');
    var read = readRows(rows.field, rows.table, line);
    if ('refusal' in read) {
      var words = 'Row ' + (line.sectionRowIndex + 1) + ' was not removed: ' + read.refusal + '.';
      sayUnderRows(rows.table, button, words);
      return;
    }
    var neighbour = line.nextElementSibling || line.previousElementSibling;
    var next = neighbour
      ? neighbour.querySelector('[data-act="remove"]')
      : button.closest('.bs-field').querySelector('[data-act="add"]');
    passBusy(button, next);
    var body = rows.table.tBodies[0];
    var after = line.nextElementSibling;
    var number = line.sectionRowIndex + 1;
    line.remove();
    numberLines(rows.table);
    var handed = next;
    try {
      if ((await commit(rows.field, read.value, next)) || !rows.table.isConnected) return;
      // The engine kept the line: it goes back where it stood, and its
      // Remove takes back the focus the rider left there.
      body.insertBefore(line, after && after.parentNode === body ? after : null);
      numberLines(rows.table);
      handed = button;
      if (next && document.activeElement === next) button.focus({ preventScroll: true });
      var slot = byId(rows.table.id + '-err');
      sayUnderRows(rows.table, button, 'Row ' + number + ' was not removed: ' + asSentence(slot.textContent));
    } finally {
      handOver(rows.table, handed);
    }
  }

  // The control a line's Remove handed its place to, by its table, act and
  // line, and when: a second press of a double press from the keyboard
  // lands on it once the first press's work is done, so it takes no press
  // for HANDED_MS, as the second click of a double click starts nothing. A
  // press or a focus elsewhere ends the wait.
  var HANDED = null;
  var HANDED_MS = 500;

  function handOver(table, next) {
    HANDED = null;
    if (!next) return;
    HANDED = { table: table.id, act: next.getAttribute('data-act'), line: next.getAttribute('data-line'), at: performance.now() };
  }

  // Whether `control` is the one handed over (or drawn in its place).
  function isHanded(control) {
    if (!HANDED || !control || !control.closest) return false;
    var field = control.closest('.bs-field');
    var table = field ? field.querySelector('table.bs-rows') : null;
    return (
      !!table && table.id === HANDED.table && control.getAttribute('data-act') === HANDED.act &&
      control.getAttribute('data-line') === HANDED.line
    );
  }

  window.addEventListener(
    'click',
    function (event) {
      var control = event.target && event.target.closest ? event.target.closest('#bsBody [data-act]') : null;
      if (isHanded(control) && performance.now() - HANDED.at < HANDED_MS) {
        event.preventDefault();
        event.stopImmediatePropagation();
        return;
      }
      HANDED = null;
    },
    true
  );
  document.addEventListener('focusin', function (event) {
    if (!isHanded(event.target)) HANDED = null;
  });

  function keepLines(button) {
    var rows = rowsOf(button);
    return commitRead(rows.field, readRows(rows.field, rows.table), button);
  }

  // A text field's counter follows the text as it is typed.
  function wireTextCount(field, widget) {
    var count = byId(widgetId(field) + '-count');
    var draw = function () {
      drawLengthCount(count, widget.value, textLimit(field));
    };
    draw();
    widget.addEventListener('input', draw);
  }

  function wire(section) {
    var camhead = null;
    (section.fields || []).forEach(function (field) {
      var id = widgetId(field);
      var widget = byId(id);
      // A rows field's buttons are wired once, through whenPressed.
      if (!widget || field.type === 'rows') return;
      if (field.type === 'camhead') {
        if (camhead === null) camhead = field;
        widget.addEventListener('change', function () {
          commitRead(field, readField(field));
        });
      } else {
        widget.addEventListener('change', function () {
          commitRead(field, readField(field));
        });
        if (field.type === 'text') wireTextCount(field, widget);
      }
    });
    if (camhead !== null) loadCamhead(camhead);
  }

  // Option texts of one catalogue list; a label shown before in the same
  // list gets the entry's id after it, so grinds of one vendor differ.
  function camOptions(entries) {
    var seen = {};
    return (entries || [])
      .map(function (entry) {
        var text = String(entry.label);
        if (seen[text]) text += ' (' + entry.id + ')';
        seen[String(entry.label)] = true;
        return option(entry.id, text, false);
      })
      .join('');
  }

  async function loadCamhead(field) {
    var id = widgetId(field);
    var bikeId = CUR.id;
    var answer;
    try {
      answer = await call('garage.camhead_options', { id: bikeId });
    } catch (error) {
      return; // the pickers keep their fixed first options
    }
    var line = byId(id + '-cat');
    if (!line || !CUR || CUR.id !== bikeId) return;
    var pickers = ['grind', 'cut', 'port'].map(function (part) {
      return byId(id + '-' + part);
    });
    if (!isSet(answer.bike)) {
      line.textContent = answer.note || '';
      pickers.forEach(function (picker) {
        picker.disabled = true;
      });
      return;
    }
    CAM_BIKE[id] = answer.bike;
    var lists = [answer.grinds, answer.cuts, answer.porting];
    pickers.forEach(function (picker, i) {
      picker.insertAdjacentHTML('beforeend', camOptions(lists[i]));
    });
    var pick = valueOf(field);
    if (pick && typeof pick === 'object' && pick.bike === answer.bike) {
      ['grind', 'cut', 'port'].forEach(function (part, i) {
        if (isSet(pick[part])) pickers[i].value = pick[part];
      });
    }
    var hidden = (answer.hidden || []).length;
    line.textContent =
      'Catalog: ' + (answer.name || '') +
      (isSet(answer.stock_cr) ? ' · stock CR ' + answer.stock_cr : '') +
      (hidden > 0 ? ' · ' + hidden + ' grind(s) hidden for your model year' : '') +
      '. Vendor numbers; cams and a head cut can only pull timing.';
  }

  /* ---------- fuel mix ---------- */

  var GALLON_L = 3.785411784;
  var OUNCE_L = 0.0295735296;
  var UNITS = [
    ['gal', 'US gallons'],
    ['L', 'Litres'],
    ['oz', 'US fl oz'],
  ];
  var MIX_INPUTS = [
    ['tempF', 'Fuel temperature', '(°F)'],
    ['pumpAki', 'Pump gas AKI', ''],
    ['pumpEthPct', 'Pump gas ethanol', '(%)'],
    ['boosterOz', 'Octane booster', '(oz per gal, BOOSTane chart)'],
    ['lambdaToday', 'Lambda the map runs today', ''],
    ['lambdaNew', 'Lambda on the new fuel', ''],
  ];
  var MIX_DEFAULTS = { tempF: 68, boosterOz: 0, pumpAki: 93, pumpEthPct: 10, lambdaToday: 0.85, lambdaNew: 0.85 };
  // The ranges the engine keeps a saved mix's inputs in, both ends included.
  var MIX_RANGES = {
    tempF: [-40, 160],
    boosterOz: [0, 20],
    pumpAki: [80, 100],
    pumpEthPct: [0, 15],
    lambdaToday: [0.6, 1.2],
    lambdaNew: [0.6, 1.2],
  };
  // The engine keeps a fuel's amount only below this.
  var AMOUNT_BELOW = 10000;
  // The inputs the fuel library is made from.
  var LIBRARY_INPUTS = { pumpAki: true, pumpEthPct: true };

  var libraryCache = { key: null, list: null };

  // A typed number of the tab, read by the page's number reader under its
  // range `rule`: a number, null for an empty field, or the text as typed
  // when it is no number. A thousands group is read as the one reading in
  // range; on leaving the field (`settled`) its digits replace the text.
  function readDecimal(input, rule, settled) {
    var read = readTyped('', input.value, rule);
    if (!('refusal' in read)) {
      if (settled) showPlain(input, read);
      return read.value;
    }
    var loose = readTyped('', input.value, {});
    return 'refusal' in loose ? String(input.value).trim() : loose.value;
  }

  var AMOUNT_RULE = { min: 0, below: AMOUNT_BELOW };

  // The text of a mix input as the rider typed it, else as the value reads.
  function typedInput(key) {
    return MIX.typed && Object.prototype.hasOwnProperty.call(MIX.typed, key) ? MIX.typed[key] : textOf(MIX[key]);
  }

  function typedAmount(row) {
    return row.typed !== undefined ? row.typed : textOf(row.amount);
  }

  // Why an input of the working mix cannot be used, or ''.
  function inputRefusal(key, label) {
    var range = MIX_RANGES[key];
    var read = readTyped(label, typedInput(key), { min: range[0], max: range[1], need: true });
    return 'refusal' in read ? read.refusal : '';
  }

  // Why a row's amount cannot be used, or ''. An empty amount leaves the
  // row out of the blend, as 0 does.
  function amountRefusal(row) {
    var read = readTyped('Amount', typedAmount(row), AMOUNT_RULE);
    return 'refusal' in read ? read.refusal : '';
  }

  // Every refused field of the working mix: its error slot, what the rider
  // calls it, the sentence and whether it is a row's amount.
  // The most characters a mix's name takes; a longer one is refused, never cut.
  var MIX_LABEL_LIMIT = 80;

  function mixRefusals(lib) {
    var list = [];
    var long = lengthRefusal('Name for this mix', MIX.label || '', MIX_LABEL_LIMIT);
    if (long) list.push({ slot: 'fm-label-err', name: 'Name for this mix', text: long, amount: false });
    MIX_INPUTS.forEach(function (input) {
      var text = inputRefusal(input[0], input[1]);
      if (text) list.push({ slot: 'fm-' + input[0] + '-err', name: input[1], text: text, amount: false });
    });
    MIX.rows.forEach(function (row, i) {
      var text = amountRefusal(row);
      if (!text) return;
      var fuel = fuelById(lib, row.id);
      var name = (fuel ? fuel.name : textOf(row.id)) + ' (row ' + (i + 1) + ')';
      list.push({ slot: 'fm-row-' + i + '-err', name: name, text: text, amount: true });
    });
    return list;
  }

  // The value of an input the engine would keep, else its default.
  function acceptedInput(key) {
    return inputRefusal(key, '') ? MIX_DEFAULTS[key] : MIX[key];
  }

  function nameOf(item) {
    return item.name;
  }

  // "a", "a and b", "a, b and c".
  function namesText(names) {
    if (names.length < 2) return names.join('');
    return names.slice(0, -1).join(', ') + ' and ' + names[names.length - 1];
  }

  // The sentences that hold the figures (or a save) back: no fuel with an
  // amount, naming the refused amounts when they are why, and the refused
  // fields after `leads` (its first for one field, its second for more).
  // Empty when the mix can be blended.
  function holdBacks(refused, rows, leads) {
    var lines = [];
    var amounts = refused.filter(function (item) {
      return item.amount;
    });
    var rest = refused;
    if (!rows.length) {
      var why = '.';
      if (amounts.length) {
        var many = amounts.length > 1;
        why = (many ? ': the amounts of ' : ': the amount of ') + namesText(amounts.map(nameOf)) + (many ? ' were' : ' was') + ' refused.';
        rest = refused.filter(function (item) {
          return !item.amount;
        });
      }
      lines.push('Add at least one fuel with an amount' + why);
    }
    if (rest.length) {
      var named = rest.map(function (item) {
        return item.amount ? 'the amount of ' + item.name : item.name;
      });
      lines.push(leads[rest.length > 1 ? 1 : 0] + namesText(named) + '.');
    }
    return lines;
  }

  // Each refusal beside its field; the other fields' slots emptied.
  function showRefusals(refused) {
    var tab = byId('fmTab');
    if (!tab) return;
    Array.prototype.forEach.call(tab.querySelectorAll('.bs-err'), function (slot) {
      slot.textContent = '';
    });
    Array.prototype.forEach.call(tab.querySelectorAll('[aria-invalid]'), function (field) {
      field.removeAttribute('aria-invalid');
    });
    refused.forEach(function (item) {
      var slot = byId(item.slot);
      if (!slot) return;
      slot.textContent = item.text;
      var field = slot.parentNode.querySelector('input');
      if (field) field.setAttribute('aria-invalid', 'true');
    });
  }

  function savedMix() {
    var saved = ((CUR && CUR.values) || {})['loom:fuelMix'];
    return saved && typeof saved === 'object' ? saved : null;
  }

  function workingMix() {
    if (MIX && MIX.bikeId === CUR.id) return MIX;
    var saved = savedMix();
    var inputs = (saved && saved.inputs) || {};
    MIX = { bikeId: CUR.id, unit: (saved && saved.unit) || 'gal', label: (saved && saved.label) || '', typed: {} };
    Object.keys(MIX_DEFAULTS).forEach(function (key) {
      MIX[key] = inputs[key] !== undefined ? inputs[key] : MIX_DEFAULTS[key];
    });
    MIX.rows = saved
      ? (saved.components || []).map(function (part) {
          return { id: part.id, amount: part.amount };
        })
      : [
          { id: 'pump', amount: 4 },
          { id: 'e85', amount: 1 },
        ];
    return MIX;
  }

  function fuelLibrary() {
    var aki = acceptedInput('pumpAki');
    var eth = acceptedInput('pumpEthPct') / 100;
    var key = aki + '/' + eth;
    if (libraryCache.key !== key) {
      libraryCache = { key: key, list: CorvantisFuelMix.library({ pumpAki: aki, pumpEth: eth }) };
    }
    return libraryCache.list;
  }

  function fuelById(lib, id) {
    for (var i = 0; i < lib.length; i += 1) if (lib[i].id === id) return lib[i];
    return null;
  }

  function litres(amount, unit) {
    if (unit === 'oz') return amount * OUNCE_L;
    if (unit === 'gal') return amount * GALLON_L;
    return amount;
  }

  function baseEthPct() {
    var value = ((CUR && CUR.values) || {})['loom:baseFuel.ethPct'];
    return finite(value) ? value : 10;
  }

  // The rows that go into the blend: a fuel of the library and an accepted
  // amount above 0, with its volume in litres.
  function blendRows(lib) {
    var rows = [];
    MIX.rows.forEach(function (row) {
      var fuel = fuelById(lib, row.id);
      if (!fuel || amountRefusal(row) || !(row.amount > 0)) return;
      rows.push({ fuel: fuel, vol: litres(row.amount, MIX.unit) });
    });
    return rows;
  }

  // The blend of the working mix, the reference pump gas and their
  // comparison, from the rows of blendRows; only for a mix without a refused
  // field, so every number is the one its field shows.
  function compute(lib, rows) {
    var base = baseEthPct();
    var blend = CorvantisFuelMix.blend(rows, { tempC: ((MIX.tempF - 32) * 5) / 9, boostaneOzPerGal: MIX.boosterOz });
    var ref = CorvantisFuelMix.blend([{ fuel: CorvantisFuelMix.makePump(MIX.pumpAki, base / 100), vol: 1 }], { tempC: 20 });
    var cmp = CorvantisFuelMix.compare(blend, ref, MIX.lambdaNew, MIX.lambdaToday);
    return { lib: lib, blend: blend, cmp: cmp, base: base };
  }

  function fuelPicker(lib, row, index) {
    return '<select data-row="' + index + '" data-part="id" aria-label="Fuel">' + fuelOptions(lib, row) + '</select>';
  }

  // The options of a row's fuel picker: the library by group.
  function fuelOptions(lib, row) {
    var groups = [];
    var byGroup = {};
    lib.forEach(function (fuel) {
      if (!byGroup[fuel.group]) {
        byGroup[fuel.group] = [];
        groups.push(fuel.group);
      }
      byGroup[fuel.group].push(fuel);
    });
    var html = '';
    if (!fuelById(lib, row.id)) html += option(textOf(row.id), textOf(row.id) + ' (not in this fuel list)', true);
    groups.forEach(function (group) {
      html +=
        '<optgroup label="' + esc(group) + '">' +
        byGroup[group]
          .map(function (fuel) {
            return option(fuel.id, fuel.name, fuel.id === row.id);
          })
          .join('') +
        '</optgroup>';
    });
    return html;
  }

  // The fuel pickers follow a new library in place, so the field the rider
  // is on keeps the focus and a click that left the pump gas lands.
  function redrawFuelPickers(tab) {
    var lib = fuelLibrary();
    Array.prototype.forEach.call(tab.querySelectorAll('select[data-part="id"]'), function (picker) {
      var row = MIX.rows[Number(picker.getAttribute('data-row'))];
      if (row) picker.innerHTML = fuelOptions(lib, row);
    });
  }

  // The control of the tab at `selector`, when there is one.
  function mixControl(selector) {
    var tab = byId('fmTab');
    return tab ? tab.querySelector(selector) : null;
  }

  function mixInput(key, label, unit) {
    return (
      '<div class="bs-field"><label class="bs-label" for="fm-' + key + '">' + esc(label) +
      (unit ? '<span class="unit muted"> ' + esc(unit) + '</span>' : '') + '</label><input type="text" inputmode="decimal" id="fm-' +
      key + '" data-mix="' + key + '" autocomplete="off" spellcheck="false" value="' + esc(typedInput(key)) +
      '"><span class="bs-err" id="fm-' + key + '-err"></span></div>'
    );
  }

  function drawFuelMix() {
    var body = byId('bsBody');
    if (typeof CorvantisFuelMix === 'undefined') {
      body.textContent = 'Fuel mix math did not load.';
      return;
    }
    workingMix();
    var lib = fuelLibrary();
    var html =
      '<p class="muted">Blend pump gas, E85, race fuels, methanol or nitro and see the ethanol content, octane, stoich AFR, energy and how much more fuel the injectors must flow. Same fuel data and math as Trellan\'s Fuel Mix page. Saving the mix sets this bike\'s fuel for the Spark model and fuel guidance.</p>';
    html +=
      '<div class="bs-grid"><div class="bs-field"><label class="bs-label" for="fm-unit">Amounts in</label><select id="fm-unit" data-mix="unit">' +
      UNITS.map(function (unit) {
        return option(unit[0], unit[1], MIX.unit === unit[0]);
      }).join('') +
      '</select></div>' +
      MIX_INPUTS.map(function (input) {
        return mixInput(input[0], input[1], input[2]);
      }).join('') +
      '<div class="bs-field"><label class="bs-label" for="fm-label">Name for this mix</label><input type="text" id="fm-label" data-mix="label" placeholder="Race day 50/50" autocomplete="off" spellcheck="false" value="' +
      esc(MIX.label) +
      '"><span class="field-count muted" id="fm-label-count" aria-live="polite"></span><span class="bs-err" id="fm-label-err"></span></div></div>';
    html +=
      '<table class="bs-rows fm-rows" id="fmRows"><thead><tr><th>Fuel</th><th>Amount</th><th></th></tr></thead><tbody>' +
      MIX.rows
        .map(function (row, i) {
          return (
            '<tr><td>' + fuelPicker(lib, row, i) + '</td><td><input type="text" inputmode="decimal" aria-label="Amount" data-row="' + i +
            '" data-part="amount" autocomplete="off" spellcheck="false" value="' + esc(typedAmount(row)) +
            '"><span class="bs-err" id="fm-row-' + i + '-err"></span></td>' +
            '<td><button class="btn sm ghost" type="button" data-fm="remove" data-row="' + i + '">Remove</button></td></tr>'
          );
        })
        .join('') +
      '</tbody></table>';
    html +=
      '<div class="row"><button class="btn ghost" type="button" data-fm="add"' + (MIX.rows.length >= MAX_FUELS ? ' disabled' : '') +
      '>Add fuel</button><span class="spacer"></span>' +
      (savedMix() ? '<button class="btn ghost" type="button" data-fm="unsave">Remove saved mix</button>' : '') +
      '<button class="btn primary" type="button" data-fm="save">Save mix to this bike</button></div>';
    html += '<div id="fmMsg" class="msg"></div><div id="fmOut"></div>';
    // A fresh holder each time, so its listeners never pile up.
    var tab = document.createElement('div');
    tab.id = 'fmTab';
    tab.innerHTML = html;
    body.textContent = '';
    body.appendChild(tab);
    wireFuelMix(tab);
    drawLengthCount(byId('fm-label-count'), MIX.label || '', MIX_LABEL_LIMIT);
    drawMixOutput();
  }

  function readMixInput(element, settled) {
    var key = element.getAttribute('data-mix');
    if (key === 'unit' || key === 'label') return element.value;
    var range = MIX_RANGES[key];
    return readDecimal(element, range ? { min: range[0], max: range[1] } : {}, settled);
  }

  function wireFuelMix(body) {
    var onInput = function (event) {
      var element = event.target;
      if (element.hasAttribute('data-mix')) {
        var key = element.getAttribute('data-mix');
        MIX[key] = readMixInput(element, event.type === 'change');
        if (key !== 'unit' && key !== 'label') MIX.typed[key] = element.value;
        if (key === 'label') drawLengthCount(byId('fm-label-count'), element.value, MIX_LABEL_LIMIT);
        // The fuel pickers follow the pump gas on leaving the field; the
        // figures follow every keystroke.
        if (LIBRARY_INPUTS[key] && event.type === 'change') redrawFuelPickers(body);
        drawMixOutput();
        return;
      }
      if (element.hasAttribute('data-row')) {
        var row = MIX.rows[Number(element.getAttribute('data-row'))];
        if (!row) return;
        if (element.getAttribute('data-part') === 'id') row.id = element.value;
        else {
          row.amount = readDecimal(element, AMOUNT_RULE, event.type === 'change');
          row.typed = element.value;
        }
        drawMixOutput();
      }
    };
    body.addEventListener('input', onInput);
    body.addEventListener('change', onInput);
    body.addEventListener('click', function (event) {
      var button = event.target.closest('[data-fm]');
      if (!button || button.disabled) return;
      var act = button.getAttribute('data-fm');
      if (act === 'add') {
        if (MIX.rows.length < MAX_FUELS) MIX.rows.push({ id: 'pump', amount: 1 });
        drawFuelMix();
        // At the last row allowed, Add fuel is off: the new row's amount.
        regainFocus(mixControl('[data-fm="add"]'), mixControl('tr:last-child input[data-part="amount"]'));
      } else if (act === 'remove') {
        var at = Number(button.getAttribute('data-row'));
        MIX.rows.splice(at, 1);
        drawFuelMix();
        // The row that took its place, else the one before, else Add fuel.
        regainFocus(
          mixControl('[data-fm="remove"][data-row="' + at + '"]'),
          mixControl('[data-fm="remove"][data-row="' + (at - 1) + '"]'),
          mixControl('[data-fm="add"]')
        );
      }
    });
  }

  function figure(label, value) {
    return '<span class="stat">' + esc(label) + ' <b>' + esc(value) + '</b></span>';
  }

  function figuresHtml(b) {
    var html = figure('Ethanol', fig(b.ethVolPct) + '%');
    if (b.meohVolPct > 0) html += figure('Methanol', fig(b.meohVolPct) + '%');
    if (b.nitroVolPct > 0) html += figure('Nitromethane', fig(b.nitroVolPct) + '%');
    html += figure('AKI', finite(b.aki) ? fig(b.aki) : 'not defined');
    html += figure('RON / MON', fig(b.ron) + ' / ' + fig(b.mon));
    html += figure('Stoich AFR', fig(b.afr, 2) + ':1');
    html += figure('Density', fig(b.rho, 3) + ' kg/L');
    html += figure('Energy', fig(b.mjL) + ' MJ/L');
    html += figure('Total', fig(b.volGal, 2) + ' gal / ' + fig(b.volL) + ' L');
    return '<div class="stats">' + html + '</div>';
  }

  function dutyText(ratio) {
    var values = (CUR && CUR.values) || {};
    var today = values['loom:injectors.dutyTodayPct'];
    if (!finite(today)) return ' Enter your injector numbers under Injectors &amp; base fuel for a duty check.';
    var limit = values['loom:injectors.maxDutyPct'];
    if (!finite(limit) || limit === 0) limit = 85;
    var duty = today * ratio;
    return (
      ' Injector peak duty for the fuel change alone would be about <b>' + fig(duty, 0) + '%</b> (your limit ' + fig(limit, 0) +
      '%; boost and airflow mods are added under Tuning impact)' +
      (duty > limit ? ': <b>over the limit</b>. Bigger injectors, more pressure or the upper injectors first.' : '.')
    );
  }

  function flowHtml(c) {
    var ratio = c.cmp.flowVol;
    var change = (ratio - 1) * 100;
    return (
      '<p>Fuel flow vs the E' + fig(c.base, 0) + ' pump gas the map was tuned on, at lambda ' + MIX.lambdaNew + ' vs ' + MIX.lambdaToday +
      ': <b>' + fig(ratio, 3) + '×</b> (' + (ratio >= 1 ? '+' : '') + fig(change) +
      '% fuel volume).' + dutyText(ratio) + '</p>'
    );
  }

  function lambdaHtml(b) {
    return (
      '<table class="defs"><thead><tr><th>Lambda</th><th>AFR on this fuel</th><th>Wideband on gasoline scale</th></tr></thead><tbody>' +
      CorvantisFuelMix.lambdaTable(b.afr)
        .map(function (row) {
          return '<tr><td>' + fig(row.lambda, 2) + '</td><td>' + fig(row.afr, 2) + '</td><td>' + fig(row.wideband147, 2) + '</td></tr>';
        })
        .join('') +
      '</tbody></table>'
    );
  }

  function leftOutHtml(lib) {
    return MIX.rows
      .filter(function (row) {
        return !fuelById(lib, row.id);
      })
      .map(function (row) {
        return '<p class="muted">' + esc(textOf(row.id)) + ' is not in this fuel list, so its row is left out of the blend.</p>';
      })
      .join('');
  }

  function drawMixOutput() {
    var out = byId('fmOut');
    if (!out) return;
    var lib = fuelLibrary();
    var refused = mixRefusals(lib);
    var rows = blendRows(lib);
    showRefusals(refused);
    var html = leftOutHtml(lib);
    var held = holdBacks(refused, rows, ['The figures wait for the refused field: ', 'The figures wait for the refused fields: ']);
    if (held.length) {
      out.innerHTML =
        html +
        held
          .map(function (line) {
            return '<p class="muted">' + esc(line) + '</p>';
          })
          .join('');
      return;
    }
    var c = compute(lib, rows);
    html += figuresHtml(c.blend) + flowHtml(c) + lambdaHtml(c.blend);
    if (c.blend.flags.length) {
      html +=
        '<ul class="flags">' +
        c.blend.flags
          .map(function (flag) {
            return '<li>' + esc(flag) + '</li>';
          })
          .join('') +
        '</ul>';
    }
    out.innerHTML = html;
  }

  function savedResult(c) {
    var b = c.blend;
    var result = {
      afr: b.afr,
      aki: b.aki,
      ron: b.ron,
      mon: b.mon,
      ethVolPct: b.ethVolPct,
      meohVolPct: b.meohVolPct,
      nitroVolPct: b.nitroVolPct,
      rho: b.rho,
      mjL: b.mjL,
      lhvMJkg: b.lhvMJkg,
      flowVsBase: c.cmp.flowVol,
      baseEthPct: c.base,
    };
    Object.keys(result).forEach(function (key) {
      if (!finite(result[key])) delete result[key];
    });
    return result;
  }

  // The mix's name as the counter counts it: blanks and a byte order mark
  // at either end left out, so the engine keeps every character counted.
  function mixLabel() {
    return String(MIX.label || '').trim();
  }

  function mixToSave(c) {
    var inputs = {};
    Object.keys(MIX_DEFAULTS).forEach(function (key) {
      inputs[key] = MIX[key];
    });
    return {
      unit: MIX.unit,
      label: mixLabel(),
      components: MIX.rows
        .filter(function (row) {
          return finite(row.amount) && row.amount > 0;
        })
        .map(function (row) {
          var fuel = fuelById(c.lib, row.id);
          return { id: row.id, name: fuel ? fuel.name : row.id, amount: row.amount };
        }),
      inputs: inputs,
      result: savedResult(c),
    };
  }

  async function saveMix() {
    var out = byId('fmOut');
    var lib = fuelLibrary();
    var rows = blendRows(lib);
    var held = holdBacks(mixRefusals(lib), rows, ['Nothing saved while a field is refused: ', 'Nothing saved while fields are refused: ']);
    if (held.length) {
      msg(out, 'bad', esc(held.join(' ')));
      return;
    }
    var c = compute(lib, rows);
    var view;
    try {
      view = await call('garage.fuelmix_save', { id: CUR.id, mix: mixToSave(c), now_ms: Date.now() });
    } catch (error) {
      msg(out, 'bad', esc(errText(error)));
      return;
    }
    CUR = view;
    // The field shows the name as the bike keeps it.
    MIX.label = mixLabel();
    var written = await afterChange();
    drawTag();
    if (!written.failure) toast('Fuel mix saved to this bike');
    render();
    regainFocus(mixControl('[data-fm="save"]'));
    sayMixWritten('Fuel mix saved to this bike.', written);
  }

  async function removeMix() {
    var view;
    try {
      view = await call('garage.fuelmix_save', { id: CUR.id, mix: null, now_ms: Date.now() });
    } catch (error) {
      msg(byId('fmOut'), 'bad', esc(errText(error)));
      return;
    }
    CUR = view;
    var written = await afterChange();
    MIX = null;
    render();
    regainFocus(mixControl('[data-fm="save"]'));
    if (!written.failure) toast('Fuel mix removed from this bike');
    sayMixWritten('Fuel mix removed from this bike.', written);
  }

  // Under the fuel mix's buttons, after `done`, the words of what the
  // press did: the garage file that could not be written, when it could
  // not.
  function sayMixWritten(done, written) {
    if (written.failure) sayFileFailure(mixControl('[data-fm="save"]'), byId('fmMsg'), esc(done), written.failure);
  }

  /* ---------- tuning impact ---------- */

  function listHtml(items) {
    if (!items.length) return '';
    return (
      '<ul class="flags">' +
      items
        .map(function (item) {
          return idFreeHtml('li', '', item);
        })
        .join('') +
      '</ul>'
    );
  }

  function texts(list) {
    return Array.isArray(list) ? list : [];
  }

  function modelRows(e) {
    var airflow = finite(e.ve_mul) && e.ve_mul !== 0 && e.ve_mul !== 1 ? '+' + fig((e.ve_mul - 1) * 100) + '%' : '–';
    var parts = texts(e.ve_parts);
    if (parts.length) {
      airflow +=
        ' (' +
        parts
          .map(function (part) {
            return part.what + ' +' + fig(part.pct);
          })
          .join(', ') +
        ')';
    }
    var bore = finite(e.bore) ? fig(e.bore) + ' × ' + fig(e.stroke) + ' mm' : '–';
    if (finite(e.cyl)) bore += ' · ' + fig(e.cyl, 0) + ' cyl';
    var cr = finite(e.cr) ? fig(e.cr) + ':1' : '–';
    if (finite(e.cr_reference) && e.cr_reference !== e.cr) cr += ' (timing held at ' + fig(e.cr_reference) + ':1 or less)';
    var fuel = e.fuel
      ? (e.fuel.label || '') + ' · octane ' + fig(e.fuel.octane) + ' · stoich ' + fig(e.fuel.stoich, 2)
      : 'pump gas default';
    var nitrous = e.nitrous ? fig(e.nitrous.shot_hp, 0) + ' hp from ' + fig(e.nitrous.activation_rpm, 0) + ' rpm' : 'none';
    return [
      ['Airflow (VE) change', airflow],
      ['Cam timing margin', finite(e.cam_retard) && e.cam_retard !== 0 ? '−' + fig(e.cam_retard) + '°' : '–'],
      ['Bore × stroke', bore],
      ['Compression', cr],
      ['Redline', finite(e.redline) ? fig(e.redline, 0) + ' rpm' : '–'],
      ['Fuel', fuel],
      ['Boost', finite(e.peak_boost_psi) ? fig(e.peak_boost_psi) + ' psi peak' : 'none'],
      ['Nitrous', nitrous],
    ];
  }

  function sparkHtml(preview) {
    if (!preview) return '<p class="muted">No Spark model preset for this bike, so there is no timing preview.</p>';
    var lines = texts(preview.rows)
      .map(function (row) {
        return (
          '<tr><td>' + fig(row.rpm, 0) + '</td><td>' + fig(row.without_mods) + '°</td><td>' + fig(row.with_mods) + '°' +
          (row.held ? ' (held at stock)' : '') + '</td><td>' +
          (finite(row.mods_retard) && row.mods_retard !== 0 ? '−' + fig(row.mods_retard) + '°' : '–') + '</td></tr>'
        );
      })
      .join('');
    return (
      '<h3>Spark model, wide open throttle (' + esc(preview.preset_name) + ')</h3>' +
      '<table class="defs" id="bsSpark"><thead><tr><th>rpm</th><th>Without the mods</th><th>With your mods</th><th>Pulled for mods</th></tr></thead><tbody>' +
      lines + '</tbody></table>' +
      (isSet(preview.note) ? idFreeHtml('p', 'muted', preview.note) : '')
    );
  }

  function drawImpact() {
    var e = (CUR && CUR.effects) || {};
    var guidance = texts(((CUR && CUR.fuel_guidance) || {}).lines);
    var profile = (CUR && CUR.profile) || {};
    var html =
      '<div class="note"><b>Mods only ever pull timing and add fuel.</b> Ignition advance stays capped at +0.5° per pass and +2° total, and Gearloom never flashes your ECU.</div>';
    html +=
      '<div class="two"><div><h3>Profile match</h3><p class="muted">' +
      (profile.matched ? 'Matches the SC82 profile (' + esc(profile.profile) + ').' : 'No Gearloom table profile for this bike yet.') +
      '</p>' + listHtml(texts(profile.notes).concat(texts(profile.warnings))) +
      '<h3>Fuel guidance</h3>' + listHtml(guidance.length ? guidance : ['No fuel changes from these specs.']) + '</div>';
    html +=
      '<div><h3>Engine model inputs</h3><table class="defs" id="bsModel"><tbody>' +
      modelRows(e)
        .map(function (row) {
          return '<tr><th>' + esc(row[0]) + '</th><td>' + esc(row[1]) + '</td></tr>';
        })
        .join('') +
      '</tbody></table></div></div>';
    html += sparkHtml(CUR && CUR.spark_preview);
    html += listHtml(texts(e.warnings).concat(texts(e.notes)));
    byId('bsBody').innerHTML = html;
  }

  /* ---------- wiring and start-up ---------- */

  byId('bsTabs').addEventListener('click', chooseTab);
  byId('bsBody').addEventListener('ridertextleft', sayTextLeft);
  tabKeys(byId('bsTabs'));
  byId('bsSel').addEventListener('change', chooseBike);
  whenPressed('#bsSave', saveOnPc, { group: 'garage' });
  whenPressed('#bsSync', syncGarage, { group: 'garage' });
  byId('bsNewToggle').addEventListener('click', toggleNewBike);
  NEW_BIKE_TEXTS.forEach(function (item) {
    byId(item[0]).addEventListener('input', function () {
      drawTextCount(item[0]);
    });
  });
  whenPressed('#bnGo', addBike, { group: 'garage' });
  byId('bsRemove').addEventListener('click', askRemove);
  whenPressed('#bsRemoveYes', removeBike, { group: 'garage', shows: '#bsRemove' });
  byId('bsRemoveNo').addEventListener('click', keepBike);
  // A rows table's buttons and the fuel mix's save and removal count among
  // the Garage commands.
  whenPressed('#bsBody [data-act="add"]', addLine, { group: 'garage' });
  whenPressed('#bsBody [data-act="remove"]', removeLine, { group: 'garage' });
  whenPressed('#bsBody [data-act="keep"]', keepLines, { group: 'garage' });
  whenPressed('#fmTab [data-fm="save"]', saveMix, { group: 'garage' });
  whenPressed('#fmTab [data-fm="unsave"]', removeMix, { group: 'garage' });
  byId('bsRemoveAsk').addEventListener('keydown', function (event) {
    if (event.key === 'Escape') keepBike();
    else keepTabIn(byId('bsRemoveAsk'), event);
  });

  window.BS = { reload: reload };

  var checks = 0;

  // Waits for app.js's ECU profile (every 100 ms, at most 50 times) and then
  // redraws the page once.
  function waitForProfile() {
    if (typeof PROFILE !== 'undefined' && PROFILE) {
      redrawPage();
      return;
    }
    checks += 1;
    if (checks < MAX_CHECKS) setTimeout(waitForProfile, CHECK_MS);
  }

  // The local garage file first; a file the shell refused (damaged or
  // foreign, kept aside under the name its sentence gives) is shown with
  // the shell's sentence after a lead that says what was not loaded. The
  // card is busy until both cards are drawn.
  async function start() {
    var drawing = drawBothCards();
    whileDrawing(byId('bsCard'), drawing);
    await drawing;
    setTimeout(waitForProfile, CHECK_MS);
  }

  async function drawBothCards() {
    var loaded = null;
    try {
      loaded = await GL.garageLocalLoad();
      // Parts of the file the load could not use: what, and where the file
      // as it was is kept.
      if (loaded && loaded.note) msg(byId('bsMsg'), 'warn', esc(loaded.note));
    } catch (error) {
      msg(byId('bsMsg'), 'bad', esc('Your bikes saved on this PC could not be loaded: ' + errText(error)));
    }
    await reload();
    if (loaded) await drawGarageCard();
  }

  // Draws the Garage card from the Garage as it stands now, never from the
  // load's answer: a pull or a change made while the file loaded is in it,
  // and drawing the older list would take it off the card.
  async function drawGarageCard() {
    try {
      var list = await call('garage.remote_list', {});
      drawGarageList(list);
      if (!list.picked) return;
      drawMapping(await call('garage.mapping', {}));
      // The bike picked before is the current bike again, its ECU texts
      // with it.
      await drawBikeCard();
    } catch (error) {
      // the card keeps its muted start
    }
  }

  start();
})();
