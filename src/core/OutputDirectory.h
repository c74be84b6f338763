#pragma once

#include <cstddef>
#include <string>

// The directories that a run makes for its outputs: the data directory, and
// below it the folders of metadata documents and images, of subtitle
// samples, of a package's presentations, of an MPD's Representations and
// links, and a data directory per media file of a package or an MPD. A run
// that ends with a failure removes its outputs; the directories it made for
// them would stay behind empty (55 of them for an MPD of ten segments), so
// they go too: each that the run made and that is empty by then, the last
// made first. A directory that was there before the run, one that holds
// anything (an output the run keeps, whatever another process put there),
// and one that stands where the run made one but is not that one, stay.
class OutputDirectory {
public:
    // Makes the directory `path` as mkdir(2) does, with all permissions the
    // umask leaves. True when it was made now; false with errno set
    // otherwise (EEXIST where something of that name is there already,
    // which the run did not make and never removes).
    static bool Make(const std::string& path);

    // Removes every directory made by Make that is empty now, the last made
    // first, so that a directory emptied by the removal of the ones below it
    // goes too. Async-signal-safe, without a lock or memory: the ending
    // signals' handler calls it once the files being written are gone.
    static void RemoveEmpty();

    // The directories made so far, for the tests.
    static size_t MadeCount();
};
