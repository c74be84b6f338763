#pragma once

class Box;
class OutputFile;

// What the AC-3 and E-AC-3 configuration boxes share: the registration of
// their sample entry for the stream preprocessing of demultiplexing, and the
// preprocessing itself.

// Files the sample entry that holds `configBox` under the track_ID of its
// track in FileProperties::m_StreamPreprocessEntries. Nothing is filed for a
// box outside a track, or whose parent is no sample entry.
void RegisterStreamPreprocessEntry(const Box* configBox);

// A demultiplexed AC-3 or E-AC-3 track file holds the stream as 16-bit
// little-endian words (its first bytes read 77 0B); the stream parsers read
// the standards' big-endian order. Exchanges the two bytes of every complete
// word in place; a file that does not start with 77 0B, or is shorter than
// 3 bytes, stays as it is. A failed read says "Failure to read output file ",
// a failed write or seek "Failure to write output file ", each with the
// file's name and the reason; each ends the run with status -1, as a
// half-converted file cannot be verified.
void ConvertStreamToBigEndian(OutputFile& file);
