// A look at the garage file before an act on the Garage is stamped: the
// latest stamp the file holds as it stands now, so that the act comes after
// every act another program saved there, whatever the two programs' clocks
// say. Saves replace the file whole, so its bytes read without its locks
// are one program's whole write; the look takes no lock of the file and
// never waits for one, changes nothing in the Garage, and only raises
// GarageFile::file_stamp, which every act's stamp then passes
// (garage_clock.h).
//
// Cost: one read of the file (at most its 80 MiB limit) and the parse of
// its members that hold edits; a file that is not there, is no regular
// file, or does not read adds nothing.
#pragma once

#include "shell/platform/app.h"

namespace gearloom {

void look_at_garage_file_stamps(AppHandle& app);

}  // namespace gearloom
