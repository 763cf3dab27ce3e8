/*
 * Turns a BeatClock into a time map, as lines of text or as the bytes of a MIDI file. Both writers
 * ask LastBeat how far to go and convert each beat's host time to audio time. The MIDI writer
 * stores the gaps between beats as tempo changes, and builds its track before the headers because
 * they carry the track's size.
 */
#include "tools/zelqmidi/listen/time_map_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr double kCsPerMinute = 6000.0;
constexpr int kTicksPerQuarter = 192;
constexpr std::uint32_t kMicrosecondsPerCs = 10000;
// A MIDI tempo holds 24 bits of microseconds a quarter note; at least one.
constexpr std::uint32_t kLongestQuarterUs = 0xFFFFFF;
constexpr unsigned char kMetaEvent = 0xFF;
constexpr unsigned char kMetaTempo = 0x51;
constexpr unsigned char kMetaEndOfTrack = 0x2F;

// The beats of the take: every one from 0 to the first after its end.
std::int64_t LastBeat(const BeatClock& clock, int tempo, double endAudioCs) {
  // At tempo 120 a beat lasts 50 cs, so an end at host time 120 cs gives ceil(2.4) = 3.
  const double beatCs = kCsPerMinute / tempo;
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(clock.HostOf(endAudioCs) / beatCs)));
}

void AppendBigEndian(std::string& bytes, std::uint32_t value, int width) {
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void AppendVariableLength(std::string& bytes, std::uint32_t value) {
  // Five groups of 7 bits hold any 32-bit value. They are gathered lowest first and written
  // highest first, the top bit set on all but the last: 192 becomes 0x81 0x40.
  unsigned char groups[5];
  int count = 0;
  do {
    groups[count++] = static_cast<unsigned char>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) bytes.push_back(static_cast<char>(groups[--count] | 0x80));
  bytes.push_back(static_cast<char>(groups[0]));
}

}  // namespace

bool IsMidiTimeMapName(const std::string& name) {
  // A shorter name would wrap the unsigned subtraction below and make substr throw.
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".mid";
}

std::string TimeMapText(const BeatClock& clock, int tempo, double endAudioCs) {
  std::string text = "# zelqmidi listen: the audio second of each beat of the MIDI file (tempo " +
                     std::to_string(tempo) + ")\n# quarter note from the MIDI file's time 0, audio second\n";
  char line[64];
  for (std::int64_t quarter = 0, last = LastBeat(clock, tempo, endAudioCs); quarter <= last; ++quarter) {
    std::snprintf(line, sizeof line, "%lld %.6f\n", static_cast<long long>(quarter),
                  clock.AudioOf(static_cast<double>(quarter) * kCsPerMinute / tempo) / 100.0);
    text += line;
  }
  return text;
}

std::string TimeMapMidi(const BeatClock& clock, int tempo, double endAudioCs) {
  std::string track;
  const double beatCs = kCsPerMinute / tempo;
  double previousCs = std::max(0.0, clock.AudioOf(0.0));
  for (std::int64_t quarter = 1, last = LastBeat(clock, tempo, endAudioCs); quarter <= last; ++quarter) {
    const double atCs = clock.AudioOf(static_cast<double>(quarter) * beatCs);
    const double microseconds = std::round((atCs - previousCs) * kMicrosecondsPerCs);
    previousCs = atCs;
    // The clamp comes before the cast because a negative double has no defined unsigned value. A
    // gap of 50 cs gives 500000, written as 07 A1 20.
    const auto length = static_cast<std::uint32_t>(std::clamp(microseconds, 1.0, double{kLongestQuarterUs}));
    // A tempo governs the ticks after it, so the length of beat 1 goes in at tick 0.
    AppendVariableLength(track, quarter == 1 ? 0 : kTicksPerQuarter);
    track.push_back(static_cast<char>(kMetaEvent));
    track.push_back(static_cast<char>(kMetaTempo));
    track.push_back(3);
    AppendBigEndian(track, length, 3);
  }
  // One more quarter gives the last tempo its full beat.
  AppendVariableLength(track, kTicksPerQuarter);
  track.push_back(static_cast<char>(kMetaEvent));
  track.push_back(static_cast<char>(kMetaEndOfTrack));
  track.push_back(0);
  std::string file = "MThd";
  AppendBigEndian(file, 6, 4);
  AppendBigEndian(file, 0, 2);  // one track
  AppendBigEndian(file, 1, 2);
  AppendBigEndian(file, kTicksPerQuarter, 2);
  file += "MTrk";
  AppendBigEndian(file, static_cast<std::uint32_t>(track.size()), 4);
  return file + track;
}
