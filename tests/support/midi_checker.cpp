/*
 * Reads a MIDI file strictly by the one layout the library writes, then judges it, lists it or
 * pulls out its notes. CheckMidiFile, DumpMidiFile and ReadNotes all begin with ParseFile, which
 * runs ParseTrack on each chunk and stops at the first problem but keeps the events read up to
 * there. Only a file without a structural problem goes on to CheckConductor and CheckNoteTrack,
 * which index event bytes on the strength of the lengths already checked. The dump and the note
 * list work on whatever was parsed, so they also serve for a broken file. Nothing is kept between
 * calls, and an empty problem text means that none was found.
 */
#include "support/midi_checker.h"

#include <cstddef>
#include <cstdio>
#include <optional>

namespace {

constexpr std::size_t kHeaderBytes = 14;
constexpr std::size_t kChunkHeaderBytes = 8;
// Also the size of the arrays indexed by track number, so the two have to change together.
constexpr int kExpectedTracks = 2;

// One event as it stands in the file. m_bytes begins with the status byte and is never empty once
// stored; in a meta event the type is at 1, the length at 2 and the data from 3 on.
struct Event {
  int m_nTrack;
  std::size_t m_nOffset;  // of the delta's first byte in the file
  std::uint32_t m_nDelta;
  // The sum of the deltas of this track so far, counted from 0 for each track.
  long long m_nTick;
  std::vector<std::uint8_t> m_bytes;  // the event without its delta
  // How many bytes the delta took, 2 for 81 10, so that the dump can show them again from the
  // file.
  std::size_t m_nDeltaBytes;
};

// The result of a parse, whole or broken off. With a problem set, m_events still holds the
// complete events in front of it.
struct ParsedFile {
  std::vector<Event> m_events;
  std::string m_problem;  // the first structural problem, "" when none
  // As stated in the chunk header, without the header's own 8 bytes.
  std::size_t m_chunkLength[kExpectedTracks] = {0, 0};
  bool m_bHeaderRead = false;
};

std::string Hex(std::uint8_t byte) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

std::string At(std::size_t offset) { return " (at byte " + std::to_string(offset) + ")"; }

// The sharp goes behind the octave: 58 = 4 * 12 + 10 gives "A4#". The two tables are read with the
// same index, so C and C# share a letter and differ in the flag.
std::string NoteName(int note) {
  static const char* const kClasses[12] = {"C", "C", "D", "D", "E", "F", "F", "G", "G", "A", "A", "B"};
  static const bool kSharp[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
  if (note < 0 || note > 127) return "?";
  std::string name = kClasses[note % 12];
  name += std::to_string(note / 12);
  if (kSharp[note % 12]) name += '#';
  return name;
}

// The caller makes sure that offset + width lies within the bytes; nothing is checked here. Four
// bytes fill the result: 00 00 01 2C gives 300.
std::uint32_t ReadBigEndian(const std::vector<std::uint8_t>& bytes, std::size_t offset, int width) {
  std::uint32_t value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | bytes[offset + static_cast<std::size_t>(i)];
  return value;
}

// Reads a variable-length quantity of at most four bytes ending before `end`.
std::optional<std::uint32_t> ReadVariableLength(const std::vector<std::uint8_t>& bytes, std::size_t& offset,
                                                std::size_t end, std::string& problem) {
  // Seven bits come from each byte, the highest group first: 81 10 is (1 << 7) | 16 = 144. A byte
  // with its top bit clear ends the quantity.
  std::uint32_t value = 0;
  for (int count = 0; count < 4; ++count) {
    if (offset >= end) {
      problem = "a variable-length quantity runs past the end of its chunk" + At(offset);
      return std::nullopt;
    }
    // The caller's offset moves along, so after a success it stands on the first byte of the
    // event.
    const std::uint8_t byte = bytes[offset++];
    if (count == 0 && byte == 0x80u) {
      // A leading group of zero bits: the writer uses as few groups as the value needs.
      problem = "a variable-length quantity longer than its value needs" + At(offset - 1);
      return std::nullopt;
    }
    value = (value << 7) | (byte & 0x7Fu);
    if ((byte & 0x80u) == 0) return value;
  }
  // Four bytes have been consumed here, so going back by 4 names the first of them.
  problem = "a variable-length quantity longer than 4 bytes" + At(offset - 4);
  return std::nullopt;
}

// The data length of the channel events this library writes on the note
// track, or -1 for any other status byte.
int ChannelDataBytes(std::uint8_t status) {
  // The full status byte is compared, channel included: 0x90, a note-on of another channel, gives
  // -1 like any stranger.
  switch (status) {
    case 0xC1:
      return 1;
    case 0x91:
    case 0x81:
    case 0xE1:
      return 2;
    default:
      return -1;
  }
}

// The fixed data length of the meta events the library writes, or -1 for any other type: tempo 3,
// key signature 2, time signature 4, end of track 0.
int MetaLength(std::uint8_t type) {
  switch (type) {
    case 0x51:
      return 3;
    case 0x59:
      return 2;
    case 0x58:
      return 4;
    case 0x2F:
      return 0;
    default:
      return -1;
  }
}

// Reads one track chunk's events; false with the problem set when it breaks.
bool ParseTrack(const std::vector<std::uint8_t>& bytes, int track, std::size_t begin, std::size_t end,
                ParsedFile& parsed) {
  std::size_t offset = begin;
  long long tick = 0;
  bool ended = false;
  while (offset < end) {
    // Looked at before the next event is read, so anything behind the end-of-track is reported
    // with its size instead of being parsed.
    if (ended) {
      parsed.m_problem = "track " + std::to_string(track) + ": " + std::to_string(end - offset) +
                         " bytes behind the end-of-track" + At(offset);
      return false;
    }
    Event event{track, offset, 0, 0, {}, 0};
    const std::optional<std::uint32_t> delta = ReadVariableLength(bytes, offset, end, parsed.m_problem);
    if (!delta) {
      // ReadVariableLength knows nothing of tracks, so the number is put in front here.
      parsed.m_problem = "track " + std::to_string(track) + ": " + parsed.m_problem;
      return false;
    }
    event.m_nDelta = *delta;
    event.m_nDeltaBytes = offset - event.m_nOffset;
    tick += *delta;
    event.m_nTick = tick;
    if (offset >= end) {
      parsed.m_problem = "track " + std::to_string(track) + ": a delta with no event behind it" + At(event.m_nOffset);
      return false;
    }
    const std::uint8_t status = bytes[offset];
    // Running status is legal MIDI, but it is refused here because each event is expected to carry
    // its own status byte.
    if (status < 0x80) {
      parsed.m_problem = "track " + std::to_string(track) + ": data byte " + Hex(status) +
                         " where a status byte belongs (running status?)" + At(offset);
      return false;
    }
    std::size_t length = 0;
    if (status == 0xFF) {
      // Status, type and length byte have to be there before two of them are read; the data behind
      // them is checked further down.
      if (offset + 3 > end) {
        parsed.m_problem = "track " + std::to_string(track) + ": a meta event runs past its chunk" + At(offset);
        return false;
      }
      const std::uint8_t type = bytes[offset + 1];
      const int expected = MetaLength(type);
      // Track 0 may hold the four known types, the note track only its end.
      if (expected < 0 || (type != 0x2F && track != 0)) {
        parsed.m_problem = "track " + std::to_string(track) + ": meta event FF " + Hex(type) +
                           " is not one this library writes there" + At(offset);
        return false;
      }
      // The length is compared as a single byte, so a longer spelling of the same number is
      // refused as well.
      if (bytes[offset + 2] != expected) {
        parsed.m_problem = "track " + std::to_string(track) + ": meta event FF " + Hex(type) + " with length " +
                           std::to_string(bytes[offset + 2]) + ", not " + std::to_string(expected) + At(offset);
        return false;
      }
      length = 3 + static_cast<std::size_t>(expected);
      if (type == 0x2F) ended = true;
    } else {
      // Channel events belong to the note track alone; on track 0 the -1 sends them to the refusal
      // below.
      const int data = track == 1 ? ChannelDataBytes(status) : -1;
      if (data < 0) {
        parsed.m_problem = "track " + std::to_string(track) + ": event " + Hex(status) +
                           " is not one this library writes there" + At(offset);
        return false;
      }
      length = 1 + static_cast<std::size_t>(data);
    }
    if (offset + length > end) {
      parsed.m_problem = "track " + std::to_string(track) + ": event " + Hex(status) + " runs past its chunk" +
                         At(offset);
      return false;
    }
    event.m_bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                         bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
    // Meta data may use all eight bits, as the C0 in the tempo 09 27 C0 does. In a channel event a
    // byte above 7F would be a status byte.
    if (status != 0xFF) {
      for (std::size_t i = 1; i < length; ++i) {
        if (event.m_bytes[i] > 0x7F) {
          parsed.m_problem = "track " + std::to_string(track) + ": data byte " + Hex(event.m_bytes[i]) +
                             " above 7F in event " + Hex(status) + At(offset + i);
          return false;
        }
      }
    }
    offset += length;
    // Stored only after the checks above, so a reader of m_events can rely on complete events with
    // the lengths from the two tables.
    parsed.m_events.push_back(std::move(event));
  }
  // An empty chunk ends up here too, as the loop never runs.
  if (!ended) {
    parsed.m_problem = "track " + std::to_string(track) + " has no end-of-track event" + At(end);
    return false;
  }
  return true;
}

// The layout: header, two chunks whose lengths match exactly, the event
// kinds of this library with their lengths, nothing behind the last chunk.
ParsedFile ParseFile(const std::vector<std::uint8_t>& bytes) {
  ParsedFile parsed;
  // The last two bytes, 00 C0, are the 192 ticks per quarter.
  static const std::uint8_t kHeader[kHeaderBytes] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 0xC0};
  if (bytes.size() < kHeaderBytes) {
    parsed.m_problem = "the file has " + std::to_string(bytes.size()) + " bytes, fewer than its 14-byte header";
    return parsed;
  }
  // clang-format off
  static const char* const kHeaderParts[] = {"MThd", "MThd", "MThd", "MThd", "header length 6",
                                             "header length 6", "header length 6", "header length 6",
                                             "format 1", "format 1", "2 tracks", "2 tracks",
                                             "division 192", "division 192"};
  // clang-format on
  for (std::size_t i = 0; i < kHeaderBytes; ++i) {
    // Byte by byte, so that the message can name the field. kHeaderParts has one entry for each
    // header byte and is read with the same index.
    if (bytes[i] != kHeader[i]) {
      parsed.m_problem = std::string("header: byte ") + Hex(bytes[i]) + " where " + kHeaderParts[i] + " needs " +
                         Hex(kHeader[i]) + At(i);
      return parsed;
    }
  }
  // From here on the header is known to be the expected one, so the dump may print its fixed line.
  parsed.m_bHeaderRead = true;
  std::size_t offset = kHeaderBytes;
  for (int track = 0; track < kExpectedTracks; ++track) {
    // The subtraction cannot wrap: offset starts at a size already checked and then moves only by
    // chunk lengths that fit the file.
    if (bytes.size() - offset < kChunkHeaderBytes) {
      parsed.m_problem = "track " + std::to_string(track) + ": the file ends inside its chunk header" + At(offset);
      return parsed;
    }
    if (bytes[offset] != 'M' || bytes[offset + 1] != 'T' || bytes[offset + 2] != 'r' || bytes[offset + 3] != 'k') {
      parsed.m_problem = "track " + std::to_string(track) + ": chunk does not begin with MTrk" + At(offset);
      return parsed;
    }
    const std::size_t length = ReadBigEndian(bytes, offset + 4, 4);
    parsed.m_chunkLength[track] = length;
    const std::size_t begin = offset + kChunkHeaderBytes;
    // Compared with the bytes left, so a huge stated length is caught before it serves as a
    // position.
    if (length > bytes.size() - begin) {
      parsed.m_problem = "track " + std::to_string(track) + ": chunk length " + std::to_string(length) +
                         " runs past the end of the file, which leaves " + std::to_string(bytes.size() - begin) +
                         At(offset + 4);
      return parsed;
    }
    if (!ParseTrack(bytes, track, begin, begin + length, parsed)) return parsed;
    offset = begin + length;
  }
  if (offset != bytes.size()) {
    parsed.m_problem = std::to_string(bytes.size() - offset) + " bytes behind the second track chunk" + At(offset);
  }
  return parsed;
}

// Turns one stored event into words. It reads the data bytes without checking the size, which
// holds for events that came through ParseTrack.
std::string Describe(const Event& event) {
  const std::vector<std::uint8_t>& b = event.m_bytes;
  char text[96];
  switch (b[0]) {
    case 0xFF:
      switch (b[1]) {
        case 0x51: {
          // Three bytes, highest first: 09 27 C0 gives 600000.
          const std::uint32_t us = (std::uint32_t{b[3]} << 16) | (std::uint32_t{b[4]} << 8) | b[5];
          std::snprintf(text, sizeof text, "tempo %u us per quarter", us);
          return text;
        }
        case 0x59:
          // The count of sharps is a signed byte, flats being negative: FE reads as -2.
          std::snprintf(text, sizeof text, "key signature sf %d, %s", static_cast<int>(static_cast<std::int8_t>(b[3])),
                        b[4] == 0   ? "major"
                        : b[4] == 1 ? "minor"
                                    : "mode ?");
          return text;
        case 0x58:
          std::snprintf(text, sizeof text, "time signature %d / 2^%d, %d clocks, %d 32nds", b[3], b[4], b[5], b[6]);
          return text;
        case 0x2F:
          return "end of track";
        default:
          return "meta ?";
      }
    case 0xC1:
      std::snprintf(text, sizeof text, "program change %d", b[1]);
      return text;
    case 0x91:
      std::snprintf(text, sizeof text, "note-on %d (%s) velocity %d", b[1], NoteName(b[1]).c_str(), b[2]);
      return text;
    case 0x81:
      std::snprintf(text, sizeof text, "note-off %d (%s) velocity %d", b[1], NoteName(b[1]).c_str(), b[2]);
      return text;
    case 0xE1: {
      // The low seven bits come first: 7F 47 is 127 + 71 * 128 = 9215, or +1023 from the centre.
      const int value = b[1] | (b[2] << 7);
      std::snprintf(text, sizeof text, "pitch bend %d (%+d from the centre)", value, value - 8192);
      return text;
    }
    default:
      return "?";
  }
}

bool IsStatus(const Event& event, std::uint8_t status) { return event.m_bytes[0] == status; }

std::string Where(const Event& event) {
  return "track " + std::to_string(event.m_nTrack) + ", tick " + std::to_string(event.m_nTick) + At(event.m_nOffset);
}

// Track 0: tempo, key signature, time signature, end of track, all at tick 0.
std::string CheckConductor(const std::vector<const Event*>& events) {
  static const std::uint8_t kOrder[] = {0x51, 0x59, 0x58, 0x2F};
  // Checked before the loop, which uses the same index for kOrder, and before the tempo is taken
  // from the first event.
  if (events.size() != 4) {
    return "track 0 has " + std::to_string(events.size()) + " events, not tempo, key, time signature and end";
  }
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event& event = *events[i];
    // Byte 1 is the meta type, since ParseTrack lets no other kind of event onto track 0.
    if (event.m_bytes[1] != kOrder[i])
      return "track 0: meta event FF " + Hex(event.m_bytes[1]) + " out of order" + At(event.m_nOffset);
    if (event.m_nDelta != 0)
      return "track 0: delta " + std::to_string(event.m_nDelta) + " (all at tick 0)" + At(event.m_nOffset);
  }
  const std::vector<std::uint8_t>& tempo = events[0]->m_bytes;
  if (tempo[3] == 0 && tempo[4] == 0 && tempo[5] == 0) return "track 0: tempo 0" + At(events[0]->m_nOffset);
  return "";
}

// Track 1: the program change at tick 0, note changes on the grid, one note
// sounding at a time, every note ended before the end of the track.
std::string CheckNoteTrack(const std::vector<const Event*>& events, int quantum) {
  if (events.empty() || !IsStatus(*events[0], 0xC1)) return "track 1 does not begin with its program change";
  if (events[0]->m_nDelta != 0) return "track 1: the program change is not at tick 0" + At(events[0]->m_nOffset);
  // The one note that may sound at this time, or -1 for silence.
  int sounding = -1;
  for (std::size_t i = 1; i < events.size(); ++i) {
    const Event& event = *events[i];
    const Event& previous = *events[i - 1];
    const std::uint8_t status = event.m_bytes[0];
    // Looks back from the event behind the bend. The test stands ahead of the end-of-track branch,
    // so a bend directly before the end is caught too.
    if (IsStatus(previous, 0xE1) && !(status == 0x91 && event.m_nDelta == 0)) {
      return "a pitch bend without its note-on at the same tick, " + Where(previous);
    }
    // Handled apart from the rest, since the bytes of the end-of-track are no note and velocity.
    if (status == 0xFF) {
      if (event.m_nDelta != 0)
        return "the end-of-track has delta " + std::to_string(event.m_nDelta) + ", not 0, " + Where(event);
      if (sounding >= 0)
        return "note " + std::to_string(sounding) + " (" + NoteName(sounding) +
               ") still sounds at the end of the track";
      continue;
    }
    if (status == 0xC1) return "a second program change, " + Where(event);
    // At one tick only a note change is allowed: note-off, then perhaps a bend, then note-on.
    // Other events have to move time on, and so does the first one behind the program change.
    if (event.m_nDelta == 0) {
      const bool continuesChange = (status == 0xE1 && IsStatus(previous, 0x81)) ||
                                   (status == 0x91 && (IsStatus(previous, 0x81) || IsStatus(previous, 0xE1)));
      if (!continuesChange || i == 1)
        return "event " + Hex(status) + " at the tick of the event before it, " + Where(event);
    } else if (quantum > 0 && event.m_nDelta % static_cast<std::uint32_t>(quantum) != 0) {
      // As each delta is a multiple, the ticks lie on the grid too: with a grid of 48 a delta of
      // 96 passes and 100 does not. A quantum of 0 or less turns the test off.
      return "delta " + std::to_string(event.m_nDelta) + " is not a multiple of the grid " + std::to_string(quantum) +
             ", " + Where(event);
    }
    // For a bend these two are the halves of its value; they are used only in the note branches
    // below.
    const int note = event.m_bytes[1];
    const int velocity = event.m_bytes[2];
    if (status == 0x91) {
      if (velocity == 0)
        return "note-on " + std::to_string(note) + " with velocity 0 (a note-off to every reader), " + Where(event);
      if (sounding >= 0) {
        return "note-on " + std::to_string(note) + " while " + std::to_string(sounding) + " (" + NoteName(sounding) +
               ") still sounds, " + Where(event);
      }
      sounding = note;
    } else if (status == 0x81) {
      if (velocity != 0) return "note-off with velocity " + std::to_string(velocity) + ", not 0, " + Where(event);
      // A note-off during silence passes; only one for a different note than the sounding one is
      // an error.
      if (sounding >= 0 && note != sounding) {
        return "note-off " + std::to_string(note) + " while " + std::to_string(sounding) + " sounds, " + Where(event);
      }
      if (note == sounding) sounding = -1;
    }
  }
  return "";
}

}  // namespace

// The structure comes first, then track 0, then track 1, and the first problem found is returned;
// "" means the file passed. The pointers in tracks point into parsed, whose event list no longer
// changes.
std::string CheckMidiFile(const std::vector<std::uint8_t>& bytes, int quantum) {
  const ParsedFile parsed = ParseFile(bytes);
  if (!parsed.m_problem.empty()) return parsed.m_problem;
  std::vector<const Event*> tracks[kExpectedTracks];
  for (const Event& event : parsed.m_events) tracks[event.m_nTrack].push_back(&event);
  std::string problem = CheckConductor(tracks[0]);
  if (problem.empty()) problem = CheckNoteTrack(tracks[1], quantum);
  return problem;
}

// Lists the events under a line for their track, with the bytes as they stand in the file: the
// delta, a bar, then the event.
std::string DumpMidiFile(const std::vector<std::uint8_t>& bytes) {
  const ParsedFile parsed = ParseFile(bytes);
  std::string dump;
  if (parsed.m_bHeaderRead) dump += "MThd format 1, 2 tracks, 192 ticks per quarter\n";
  // No track has this number, so the first event brings its own MTrk line. A track without stored
  // events gets none.
  int track = -1;
  for (const Event& event : parsed.m_events) {
    if (event.m_nTrack != track) {
      track = event.m_nTrack;
      dump += "MTrk " + std::to_string(track) + ", " + std::to_string(parsed.m_chunkLength[track]) + " bytes\n";
    }
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "  tick %6lld  delta %5u  ", event.m_nTick, event.m_nDelta);
    std::string line = prefix;
    std::string hex;
    // The delta is fetched from the file, since m_bytes leaves it out.
    for (std::size_t i = 0; i < event.m_nDeltaBytes; ++i) hex += Hex(bytes[event.m_nOffset + i]) + " ";
    hex += "|";
    for (std::uint8_t byte : event.m_bytes) hex += " " + Hex(byte);
    // Pads short events to 24 columns so that the descriptions line up; a longer one keeps its
    // full length.
    hex.resize(hex.size() < 24 ? 24 : hex.size(), ' ');
    dump += line + hex + "  " + Describe(event) + "\n";
  }
  // Last, right behind the final event that could still be read, which shows where the parse
  // stopped.
  if (!parsed.m_problem.empty()) dump += "!! " + parsed.m_problem + "\n";
  return dump;
}

// Lists the notes of track 1 in the order of their note-ons. It does no checking of its own: notes
// may overlap, and one without a note-off keeps the end tick -1.
std::vector<NoteSpan> ReadNotes(const std::vector<std::uint8_t>& bytes) {
  const ParsedFile parsed = ParseFile(bytes);
  std::vector<NoteSpan> notes;
  // The notes of each number still sounding, by their place in `notes`, so
  // that a note-off ends them in one step however long the file.
  std::vector<std::vector<std::size_t>> sounding(128);
  for (const Event& event : parsed.m_events) {
    if (event.m_nTrack != 1) continue;
    if (IsStatus(event, 0x91)) {
      // The index is noted before the push, when the size is still the place the new note will
      // take.
      sounding[event.m_bytes[1] & 0x7F].push_back(notes.size());
      notes.push_back({event.m_bytes[1], event.m_nTick, -1, event.m_bytes[2]});
    } else if (IsStatus(event, 0x81)) {
      for (std::size_t index : sounding[event.m_bytes[1] & 0x7F]) notes[index].m_nEndTick = event.m_nTick;
      // Emptied so that a later note-off of the same number cannot move an end that is already
      // set.
      sounding[event.m_bytes[1] & 0x7F].clear();
    }
  }
  return notes;
}
