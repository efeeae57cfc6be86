// Taking another program's garage file into this program's Garage: a
// three-way merge of Garages, account by account. `base` is the Garage of
// the document this program last read from the file or wrote to it, `mine`
// its Garage now, `theirs` the Garage of the file as another program left
// it (both read as a load reads them, local_garage.h).
//
// `base` is empty when there is none: the file was written anew after the
// one this program last read was lost, so everything either side holds is
// its change. The merged Garage's act (its clock_us, the stamp of the
// edits it makes) comes after every stamp of the three Garages.
//
// Whose changes: each Garage's held changes (pending edits, bikes made
// here, the records of bikes on their way, the unsettled creates, the last
// push) count as its held account's, as a sign-in would set them aside
// (garage_account.h); each waiting entry as its account's. A Garage that is
// nobody's counts as the merged one's, and its bikes made while nobody was
// signed in stay with the merged Garage, as the first account's answer
// would take them. Each
// account's changes are merged with the same account's of the other two
// Garages, field by field: per bike id the edits of each field (namespace
// and key), per id a bike made here member by member (down "ext", each
// namespace and the objects on the way to a field's dotted key; a field
// whose value is an object, such as a cam pick or the fuel mix, is one
// value), per id a record of a bike on its way whole (the copy sent),
// each id an unsettled create was sent under, and the last push. What one
// side changed since `base` is taken, what both changed alike is kept once,
// an edit of a field both changed differently keeps the rider's later act
// (the later stamp; this program's at equal stamps), any other member both
// changed differently keeps this program's, and a removal gives way to a
// change, so neither side's change is lost and a removal is not
// undone: two programs' changes to different fields of one bike are both
// kept. An object one side emptied (a clear takes away the objects it
// empties) and the other changed is merged as an empty object on the side
// that emptied it, so the clear stays; one both emptied goes. A bike made
// here that both changed has its derived members (the wet weight) derived
// again from the merged fields, unless they stand as one of the three
// copies holds them. A record of a bike on its way (the copy its write
// sent) is one value: the three-way rule keeps it whole. Before the merge,
// each side's bikes made here that the merged server Garage holds (a
// program carried them there) become their changes as pending edits, as
// that side's answer would make them: since the copy sent when the side
// keeps the write's record, else since the base's copy (a removal as its
// removal: a record whose bike is gone here, or a bike the base holds that
// the side removed, inferred only from a side's own server Garage of the
// held account); so their changes merge field by field as a server bike's
// do, and the records settle. A bike the base lacks that no record covers
// stays for the side's own answer. The merged Garage is this program's
// account's: that account's changes are its held ones, and every other
// account's go to its waiting entry (an entry left with no change is
// dropped, as a sign-in drops it). So no change ever passes from one
// account to another.
//
// The server's part (bikes, active id, pulled) is one answer, kept whole:
// theirs only when their Garage is the same account's (or nobody's), it
// changed since `base`, and mine did not; else mine. The pick follows the
// rule of the changes when the Garage is the same account's, else it is
// mine. What is never written to the file (the count of writes on their
// way) is mine.
//
// A member of an account's changes joins the merge in merge_changes (and,
// when it is a change of its own, in the split of a Garage by account and
// in same_local_garage).
//
// Cost: each account's lists are indexed once by id and each edit list by
// field (n log n); a bike made here that both sides changed is walked once
// per level of its fields' paths; the server bikes are compared only when
// the caller cannot tell, and never copied.
#pragma once

#include "engine/garage/garage.h"
#include "engine/garage/local_garage.h"

namespace gearloom {

// Whether each side's server bikes changed since `base`, when the caller
// knows it without comparing them (the save tells it from the list it last
// wrote and from the file's bytes).
struct ServerBikesChanged {
  bool mine = true;
  bool theirs = true;
};

// The merged Garage. The field merge's check of the result is the caller's
// (check_merged_garage).
GarageState merge_local_garage(GarageState base, const GarageState& mine, GarageState theirs,
                               ServerBikesChanged changed);

// The same, telling whether the server bikes changed by their identity,
// then by value.
GarageState merge_local_garage(GarageState base, const GarageState& mine, GarageState theirs);

// The field merge's check of a merged Garage, as a load checks it
// (drop_refused_changes), but for the edit lists it kept from `mine` onto a
// server bike whose extension data is the same: the check's answer for an
// edit depends on that data alone, and this program's edits were checked
// on it when they were made or loaded. What it drops is added to `dropped`.
void check_merged_garage(GarageState& merged, const GarageState& mine, DroppedEdits& dropped);

// Whether the two Garages write the same document and have the same writes
// on their way, their server bikes told by identity: the Garage did not
// change since its copy was taken. Linear in this PC's changes.
bool same_local_garage(const GarageState& a, const GarageState& b);

}  // namespace gearloom
