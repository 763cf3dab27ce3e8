/*
 * Turns the bytes of a MIDI file into a MidiSong and maps ticks to seconds. ReadMidiFile loads the
 * file and hands it to ParseMidi, which checks the header and gives each track chunk to a new
 * TrackReader; the readers all append to the same song. Tracks are read one after another, each
 * counting from tick 0, so the notes and tempos are put in time order only after the last track.
 * SecondsAtTick relies on that sorted tempo list.
 */
#include "tools/zelqmidi/picture/midi_reader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>

#include "midi/midi_bytes.h"

namespace {

// Bytes that files of ours never hold but other MIDI files may.
constexpr std::uint8_t kStatusBit = 0x80;          // set in status bytes, clear in data bytes
constexpr std::uint8_t kMessageBits = 0xF0;        // the kind of a channel message
constexpr std::uint8_t kSystemMessage = 0xF0;      // and above: not a channel message
constexpr std::uint8_t kSystemExclusive = 0xF0;    // a length, then the data
constexpr std::uint8_t kSysExContinuation = 0xF7;  // a length, then the data
constexpr std::uint8_t kChannelPressure = 0xD0;    // one data byte, as a program change
constexpr int kChannels = kChannelBits + 1;
constexpr std::uint8_t kQuantityMoreBit = 0x80;   // a variable-length quantity goes on
constexpr std::uint32_t kSmpteDivision = 0x8000;  // the division counts frames, not ticks

constexpr double kBendUnitsPerCent = 16384.0 / 400.0;  // a bend of 8192 units is 200 cents
constexpr int kBendCentre = 8192;
constexpr std::uint64_t kLargestMidiFile = 64u << 20;  // bytes; real files are far smaller

class ByteCursor {
 public:
  ByteCursor(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

  bool AtEnd() const { return m_pos >= m_size; }
  std::size_t Left() const { return m_size - m_pos; }

  bool Byte(std::uint8_t& value) {
    if (AtEnd()) return false;
    value = m_data[m_pos++];
    return true;
  }

  bool Number(int width, std::uint32_t& value) {
    // Numbers are stored most significant byte first: the two bytes 0x01 0xE0 give 480. The size
    // is checked before anything is read, so a failure leaves both the value and the position
    // unchanged.
    if (Left() < static_cast<std::size_t>(width)) return false;
    value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | m_data[m_pos++];
    return true;
  }

  // A variable-length quantity: at most four bytes, 28 bits.
  bool Quantity(std::uint32_t& value) {
    // Each byte adds seven bits, the high ones first: 0x81 0x48 gives 1 * 128 + 72 = 200. A fourth
    // byte that still has the more bit set is a failure.
    value = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t byte = 0;
      if (!Byte(byte)) return false;
      value = (value << 7) | (byte & kMaxDataByte);
      if ((byte & kQuantityMoreBit) == 0) return true;
    }
    return false;
  }

  // The next four bytes are this chunk type; they are passed over when they are.
  bool ChunkType(const std::uint8_t (&type)[4]) {
    if (Left() < 4 || std::memcmp(m_data + m_pos, type, 4) != 0) return false;
    m_pos += 4;
    return true;
  }

  bool Skip(std::size_t count) {
    // Comparing with what is left, instead of adding to the position first, keeps a huge count
    // from overflowing it.
    if (Left() < count) return false;
    m_pos += count;
    return true;
  }

  const std::uint8_t* Here() const { return m_data + m_pos; }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

struct ChannelState {
  // Set by a pitch bend, even one back to the centre, and cleared by the next note-on of the
  // channel.
  bool bendSinceNoteOn = false;
  // Outlives the notes, so a later note-on without a new bend still gets these cents, but is not
  // marked as bent.
  int lastBend = kBendCentre;
};

struct TrackReader {
  TrackReader(int trackIndex, MidiSong& target) : track(trackIndex), song(target) {}

  int track;
  MidiSong& song;
  std::uint64_t tick = 0;
  // Indices, not pointers: song.notes may reallocate as it grows. They hold because the notes are
  // sorted only after every track is read.
  std::map<std::pair<int, int>, std::size_t> sounding;  // (channel, note) -> index in song.notes
  ChannelState channels[kChannels];
  // The largest value lets the first signature pass the comparison in MetaEvent; as ticks do not
  // fall within a track, its later ones are ignored.
  std::uint64_t firstTimeSignatureTick = UINT64_MAX;
  std::uint64_t firstKeySignatureTick = UINT64_MAX;

  void EndNote(int channel, int note) {
    auto found = sounding.find({channel, note});
    // A note-off for a key that is not sounding has no effect.
    if (found == sounding.end()) return;
    song.notes[found->second].endTick = tick;
    sounding.erase(found);
  }

  void StartNote(int channel, int note, int velocity) {
    // A second note-on of a sounding key ends the first one there.
    EndNote(channel, note);
    MidiNote started;
    started.track = track;
    started.channel = channel;
    started.note = note;
    started.velocity = velocity;
    started.startTick = tick;
    // A provisional end; EndNote or EndAllNotes moves it on.
    started.endTick = tick;
    ChannelState& state = channels[channel];
    started.bent = state.bendSinceNoteOn;
    double cents = (state.lastBend - kBendCentre) / kBendUnitsPerCent;
    // Rounds to the nearest cent, halves away from zero, since the cast alone would cut towards
    // zero. A bend of 9216 gives 1024 / 40.96 = 25 cents.
    started.bendCents = static_cast<int>(cents < 0 ? cents - 0.5 : cents + 0.5);
    state.bendSinceNoteOn = false;
    sounding[{channel, note}] = song.notes.size();
    song.notes.push_back(started);
  }

  void EndAllNotes() {
    for (const auto& [key, index] : sounding) song.notes[index].endTick = tick;
    sounding.clear();
  }

  void ChannelEvent(std::uint8_t status, std::uint8_t first, std::uint8_t second) {
    int channel = status & kChannelBits;
    switch (status & kMessageBits) {
      case kNoteOff:
        EndNote(channel, first);
        break;
      case kNoteOn:
        // By the MIDI convention a note-on with velocity 0 is a note-off.
        if (second == 0) {
          EndNote(channel, first);
        } else {
          StartNote(channel, first, second);
        }
        break;
      case kProgramChange:
        if (song.program < 0) song.program = first;
        break;
      case kPitchBend:
        channels[channel].bendSinceNoteOn = true;
        // The low seven bits come first: data bytes 0 and 64 give 64 * 128 = 8192, the centre.
        channels[channel].lastBend = first | (second << 7);
        break;
      default:
        break;
    }
  }

  void MetaEvent(std::uint8_t type, const std::uint8_t* data, std::uint32_t length) {
    if (type == kMetaTempo && length >= 3) {
      std::uint32_t us = (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
      // A tempo of 0 is dropped, because the tempo in beats per minute is found by dividing by
      // this value.
      if (us > 0) song.tempos.push_back({tick, us});
    } else if (type == kMetaTimeSignature && length >= 2 && tick < firstTimeSignatureTick) {
      firstTimeSignatureTick = tick;
      song.hasTimeSignature = true;
      song.beatsPerBar = data[0];
      song.beatUnitPower = data[1];
    } else if (type == kMetaKeySignature && length >= 2 && tick < firstKeySignatureTick) {
      firstKeySignatureTick = tick;
      song.hasKeySignature = true;
      // The byte 0xFD gives 253 - 256 = -3, three flats.
      song.sharpsFlats = data[0] >= 0x80 ? data[0] - 0x100 : data[0];  // a signed byte: flats below 0
      song.minor = data[1] != 0;
    }
  }

  // Reads one track's events up to its end-of-track event or the end of its chunk. The cursor
  // covers just that chunk, so a bad length cannot run into the next one.
  bool Read(ByteCursor events, std::string& error) {
    std::uint8_t runningStatus = 0;
    while (!events.AtEnd()) {
      std::uint32_t delta = 0;
      std::uint8_t status = 0;
      if (!events.Quantity(delta) || !events.Byte(status)) return CutShort(error);
      tick += delta;
      if (status == kMetaEvent) {
        std::uint8_t type = 0;
        std::uint32_t length = 0;
        if (!events.Byte(type) || !events.Quantity(length) || events.Left() < length) return CutShort(error);
        const std::uint8_t* data = events.Here();
        events.Skip(length);
        // The delta time of this event is already in tick, so notes still sounding last up to it.
        // A track without the event ends with its last event instead.
        if (type == kMetaEndOfTrack) break;
        MetaEvent(type, data, length);
        continue;
      }
      // Has to come before the next check, which would refuse both of these as system messages.
      if (status == kSystemExclusive || status == kSysExContinuation) {
        std::uint32_t length = 0;
        if (!events.Quantity(length) || !events.Skip(length)) return CutShort(error);
        continue;
      }
      if (status >= kSystemMessage) {
        error = "track " + std::to_string(track + 1) + " holds a system message that a MIDI file cannot hold";
        return false;
      }
      std::uint8_t first = 0;
      if (status & kStatusBit) {
        runningStatus = status;
        if (!events.Byte(first)) return CutShort(error);
      } else if (runningStatus == 0) {
        error = "track " + std::to_string(track + 1) + " has a data byte without a status byte";
        return false;
      } else {
        // Under running status the byte just read is already the first data byte: after 0x90 0x3C
        // 0x64, a delta and 0x3E 0x64 start another note.
        first = status;
        status = runningStatus;
      }
      std::uint8_t second = 0;
      bool twoDataBytes = (status & kMessageBits) != kProgramChange && (status & kMessageBits) != kChannelPressure;
      if (twoDataBytes && !events.Byte(second)) return CutShort(error);
      // The masks clear the top bit of both data bytes, which keeps note numbers within the range
      // of a data byte even in a damaged file.
      ChannelEvent(status, first & kMaxDataByte, second & kMaxDataByte);
    }
    EndAllNotes();
    // The song is as long as its longest track.
    song.endTick = std::max(song.endTick, tick);
    return true;
  }

  bool CutShort(std::string& error) const {
    error = "track " + std::to_string(track + 1) + " is cut short";
    return false;
  }
};

}  // namespace

bool ParseMidi(const std::vector<std::uint8_t>& bytes, MidiSong& song, std::string& error) {
  // Clears what an earlier read left. After a failure the song may hold the tracks read so far.
  song = MidiSong{};
  ByteCursor file(bytes.data(), bytes.size());
  std::uint32_t headerLength = 0, format = 0, trackCount = 0, division = 0;
  // The order of these tests matters: a length below 6 has to fail before 6 is subtracted, as the
  // unsigned difference would wrap around. The format is read but not checked.
  if (!file.ChunkType(kHeaderChunkType) || !file.Number(4, headerLength) || headerLength < 6 ||
      !file.Number(2, format) || !file.Number(2, trackCount) || !file.Number(2, division) ||
      !file.Skip(headerLength - 6)) {
    error = "not a Standard MIDI File (no complete \"MThd\" header)";
    return false;
  }
  if (division & kSmpteDivision) {
    error = "the MIDI file counts time in SMPTE frames, which the piano roll does not read";
    return false;
  }
  if (division == 0) {
    error = "the MIDI file has 0 ticks per quarter note";
    return false;
  }
  song.ticksPerQuarter = static_cast<int>(division);

  if (trackCount == 0) {
    error = "the MIDI file holds no track";
    return false;
  }
  // Whatever follows the tracks the header counts is not read.
  int track = 0;
  // Only track chunks count here. The loop still ends with other chunks in between, since each
  // pass uses up at least eight bytes or fails.
  while (static_cast<std::uint32_t>(track) < trackCount) {
    const bool isTrack = file.ChunkType(kTrackChunkType);
    std::uint32_t length = 0;
    if ((!isTrack && !file.Skip(4)) || !file.Number(4, length) || file.Left() < length) {
      error = "track " + std::to_string(track + 1) + " of " + std::to_string(trackCount) + " is missing or cut short";
      return false;
    }
    ByteCursor chunk(file.Here(), length);
    file.Skip(length);
    if (!isTrack) continue;  // unknown chunks are skipped, as the format asks
    TrackReader reader(track, song);
    if (!reader.Read(chunk, error)) return false;
    ++track;
  }
  // Stable, so of several changes at one tick the last read takes effect: SecondsAtTick gives the
  // earlier ones segments of no length.
  std::stable_sort(song.tempos.begin(), song.tempos.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  // Done after the sort, when the front is the earliest change. SecondsAtTick counts no time
  // before the first entry, so there has to be one at tick 0.
  if (song.tempos.empty() || song.tempos.front().tick > 0) {
    song.tempos.insert(song.tempos.begin(), TempoChange{0, kDefaultUsPerQuarter});
  }
  std::stable_sort(song.notes.begin(), song.notes.end(), [](const MidiNote& a, const MidiNote& b) {
    return a.startTick != b.startTick ? a.startTick < b.startTick : a.track < b.track;
  });
  return true;
}

bool ReadMidiFile(const std::string& path, MidiSong& song, std::string& error, const std::string& name) {
  const std::string& shown = name.empty() ? path : name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open the MIDI file " + shown;
    return false;
  }
  std::vector<std::uint8_t> bytes;
  char buffer[65536];
  // The last read usually fills only part of the buffer and fails; gcount still tells how many
  // bytes it brought.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    // Checked after each block, so an oversized file is given up early and not loaded whole.
    if (bytes.size() > kLargestMidiFile) {
      error = "the MIDI file " + shown + " is too large for a piano roll";
      return false;
    }
  }
  if (in.bad()) {
    error = "cannot read the MIDI file " + shown;
    return false;
  }
  if (!ParseMidi(bytes, song, error)) {
    error = shown + ": " + error;
    return false;
  }
  return true;
}

double SecondsAtTick(const MidiSong& song, std::uint64_t tick) {
  double seconds = 0;
  // Adds up one segment per tempo that starts before the tick. With 480 ticks per quarter, 500000
  // us from tick 0 and 250000 us from tick 960, tick 1440 is at 1.0 + 0.25 = 1.25 seconds.
  for (std::size_t i = 0; i < song.tempos.size() && song.tempos[i].tick < tick; ++i) {
    std::uint64_t segmentEnd = i + 1 < song.tempos.size() ? std::min(song.tempos[i + 1].tick, tick) : tick;
    double ticks = static_cast<double>(segmentEnd - song.tempos[i].tick);
    seconds += ticks * song.tempos[i].usPerQuarter / 1e6 / song.ticksPerQuarter;
  }
  return seconds;
}
