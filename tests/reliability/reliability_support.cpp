/*
 * Builds pitch-tracker log text for the tests, checks that the MIDI file made from a long log
 * repeats itself minute by minute, and runs test bodies in forked processes. MelodyLine and
 * LogHeader make a log whose content depends only on the time within the minute, and
 * CheckMinutesRepeat relies on that when it compares minutes of the note track. StartChild and
 * FinishChild are the two ends of one pipe: the child writes its result, captured messages and
 * directory listing, and the parent must read them in that same order. Each StartChild is to be
 * followed by one FinishChild, which closes the pipe and reaps the process.
 */
#include "reliability_support.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "support/midi_checker.h"
#include "support/recorder_test.h"

namespace {

// Indexed by second % 12. As 60 is a multiple of 12, second 0 of each minute starts at C4 again,
// which keeps the minutes alike.
const char* const kMelodyNotes[12] = {"C4", "D4", "E4", "F4", "G4", "A4", "B4", "C5", "A3", "G3", "F4#", "C4#"};

// Writes no terminator and keeps only the last two digits: 123 gives "23".
void PutTwoDigits(unsigned value, char* out) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
}

bool WriteFully(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// A read of 0 means the writer closed the pipe before sending everything, so a child that died
// early shows up as false.
bool ReadFully(int fd, void* data, std::size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// The length goes first, in the machine's own byte order, which is enough between a process and
// its fork. An empty text is just the length 0.
bool WriteText(int fd, const std::string& text) {
  const std::uint32_t size = static_cast<std::uint32_t>(text.size());
  return WriteFully(fd, &size, sizeof size) && WriteFully(fd, text.data(), text.size());
}

bool ReadText(int fd, std::string& text) {
  std::uint32_t size = 0;
  if (!ReadFully(fd, &size, sizeof size)) return false;
  text.resize(size);
  return ReadFully(fd, text.data(), size);
}

}  // namespace

// Needs 12 bytes at out. 8639999 gives 23:59:59:99, the last stamp of a day; 100 hours would wrap
// to 00.
void FormatTimeStamp(int centiseconds, char* out) {
  const unsigned cs = static_cast<unsigned>(centiseconds);
  PutTwoDigits(cs / 360000, out);
  out[2] = ':';
  PutTwoDigits(cs / 6000 % 60, out + 3);
  out[5] = ':';
  PutTwoDigits(cs / 100 % 60, out + 6);
  out[8] = ':';
  PutTwoDigits(cs % 100, out + 9);
  out[11] = '\0';
}

// The frequency is fixed whatever the note: (20, "C5", 0, -20) gives "00:00:00:20 | 440.00 Hz | C5
// | 0 | -20".
std::string NoteLine(int centiseconds, const char* note, int cents, int db) {
  char stamp[12];
  FormatTimeStamp(centiseconds, stamp);
  char line[128];
  std::snprintf(line, sizeof line, "%s | 440.00 Hz | %s | %d | %d", stamp, note, cents, db);
  return line;
}

std::string InfoLine(int centiseconds, const char* text) {
  char stamp[12];
  FormatTimeStamp(centiseconds, stamp);
  return std::string(stamp) + " |  INFO> " + text;
}

// Writes into the caller's buffer without allocating and returns the length without the final
// zero. The longest line has 40 characters, so out needs 41 bytes. No newline is added.
std::size_t MelodyLine(int centiseconds, char* out) {
  const int inMinute = centiseconds % kCsPerMinute;
  const int second = inMinute / 100;
  FormatTimeStamp(centiseconds, out);
  char* at = out + 11;
  // Seconds 9, 19, 29 and so on are rests, which break up the melody. The copy includes the
  // terminator, hence the - 1 in the returned length.
  if (second % 10 == 9) {
    static constexpr char kNoSignal[] = " |  INFO> no input signal";
    std::memcpy(at, kNoSignal, sizeof kNoSignal);
    return static_cast<std::size_t>(at - out) + sizeof kNoSignal - 1;
  }
  static constexpr char kFrequency[] = " | 261.63 Hz | ";
  std::memcpy(at, kFrequency, sizeof kFrequency - 1);
  at += sizeof kFrequency - 1;
  const char* note = kMelodyNotes[second % 12];
  const std::size_t noteLength = std::strlen(note);
  std::memcpy(at, note, noteLength);
  at += noteLength;
  // A few cents either way, well inside the tolerance: the same note goes on.
  const int cents = (inMinute % 100) / 10 - 5;
  *at++ = ' ';
  *at++ = '|';
  *at++ = ' ';
  // cents runs from -5 to 4, so a sign and a single digit are enough.
  if (cents < 0) *at++ = '-';
  *at++ = static_cast<char>('0' + (cents < 0 ? -cents : cents));
  static constexpr char kLevel[] = " | -2";
  std::memcpy(at, kLevel, sizeof kLevel - 1);
  at += sizeof kLevel - 1;
  *at++ = static_cast<char>('0' + second % 5);  // -20 to -24 dB
  *at = '\0';
  return static_cast<std::size_t>(at - out);
}

std::string LogHeader() {
  return "pitch tracker log\nsource: microphone\nsample rate: 44100\nwindow: 2048\nhop: 441\n"
         "------------------------------\n00:00:00:00 |  INFO> start of logfile\n";
}

namespace {

// The notes of the note track in one pass, with a table of the notes
// sounding (a day holds some 86000 notes). Empty when the file does not have
// the two-chunk layout; CheckMidiFile judges the rest.
std::vector<NoteSpan> ReadNoteSpans(const std::vector<std::uint8_t>& midi) {
  // Reads four bytes unchecked, so the caller must know that at + 3 is inside the file.
  auto bigEndian = [&](std::size_t at) {
    return static_cast<std::size_t>(midi[at]) << 24 | static_cast<std::size_t>(midi[at + 1]) << 16 |
           static_cast<std::size_t>(midi[at + 2]) << 8 | midi[at + 3];
  };
  std::vector<NoteSpan> notes;
  // 30 bytes are the 14-byte file header and the 8-byte headers of two tracks. The first track's
  // length sits at offset 18 and its data starts at 22.
  if (midi.size() < 30) return notes;
  const std::size_t noteChunk = 22 + bigEndian(18);
  if (noteChunk + 8 > midi.size()) return notes;
  std::size_t at = noteChunk + 8;
  const std::size_t end = at + bigEndian(noteChunk + 4);
  if (end > midi.size()) return notes;
  // Holds indices into notes rather than pointers, because notes reallocates as it grows.
  std::vector<std::size_t> sounding[128];
  long long tick = 0;
  // Seven bits per byte, high bit set on all but the last: 81 10 gives 1 * 128 + 16 = 144. False
  // when the track ends first or four bytes bring no last one.
  auto readVariableLength = [&](std::size_t& value) {
    value = 0;
    for (int count = 0; count < 4 && at < end; ++count) {
      const std::uint8_t byte = midi[at++];
      value = value << 7 | (byte & 0x7Fu);
      if ((byte & 0x80u) == 0) return true;
    }
    return false;
  };
  while (at < end) {
    std::size_t delta = 0;
    if (!readVariableLength(delta) || at >= end) return {};
    tick += static_cast<long long>(delta);
    const std::uint8_t status = midi[at++];
    if (status == 0xFF) {
      std::size_t length = 0;
      if (at >= end || !readVariableLength(length)) return {};
      at += 1 + length;
      continue;
    }
    const std::size_t dataBytes = (status & 0xF0) == 0xC0 ? 1 : 2;
    if (at + dataBytes > end) return {};
    const int note = midi[at] & 0x7F;
    const int velocity = dataBytes == 2 ? midi[at + 1] : 0;
    at += dataBytes;
    // A note-on with velocity 0 falls through to the next branch and counts as a note-off. The end
    // tick stays -1 for a note that is never ended.
    if ((status & 0xF0) == 0x90 && velocity > 0) {
      sounding[note].push_back(notes.size());
      notes.push_back({note, tick, -1, velocity});
    } else if ((status & 0xF0) == 0x80 || (status & 0xF0) == 0x90) {
      // Ends every sounding note of this pitch. A note-off with nothing sounding, such as the one
      // for note 0 written by a leading rest, changes nothing.
      for (std::size_t index : sounding[note]) notes[index].m_nEndTick = tick;
      sounding[note].clear();
    }
  }
  return notes;
}

}  // namespace

// Returns an empty text on success, otherwise the first difference. minutes receives the number of
// minutes in which at least one note starts.
std::string CheckMinutesRepeat(const std::vector<std::uint8_t>& midi, long long ticksPerMinute, int& minutes) {
  const std::vector<NoteSpan> notes = ReadNoteSpans(midi);
  minutes = 0;
  if (notes.empty()) return "the file holds no notes";
  std::map<long long, std::vector<NoteSpan>> byMinute;
  for (const NoteSpan& note : notes) {
    NoteSpan relative = note;
    const long long minute = note.m_nStartTick / ticksPerMinute;
    // Makes ticks relative to the minute: with 19200 ticks per minute, a start at 38448 becomes 48
    // in minute 2. A note belongs to the minute it starts in, so its end may lie beyond
    // ticksPerMinute.
    relative.m_nStartTick -= minute * ticksPerMinute;
    if (relative.m_nEndTick >= 0) relative.m_nEndTick -= minute * ticksPerMinute;
    byMinute[minute].push_back(relative);
  }
  minutes = static_cast<int>(byMinute.size());
  const long long last = byMinute.rbegin()->first;
  if (!byMinute.contains(1)) return "minute 1 holds no notes";
  const std::vector<NoteSpan>& reference = byMinute[1];
  // Minute 0 starts the recording and the last minute ends it; every minute
  // between must be minute 1 again.
  for (long long minute = 2; minute < last; ++minute) {
    // A minute without notes gets an empty entry here and is reported as holding 0 notes.
    // Inserting into a std::map leaves reference valid.
    const std::vector<NoteSpan>& spans = byMinute[minute];
    if (spans.size() != reference.size()) {
      return "minute " + std::to_string(minute) + " holds " + std::to_string(spans.size()) + " notes, minute 1 " +
             std::to_string(reference.size());
    }
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const NoteSpan& a = spans[i];
      const NoteSpan& b = reference[i];
      if (a.m_nNote != b.m_nNote || a.m_nStartTick != b.m_nStartTick || a.m_nEndTick != b.m_nEndTick ||
          a.m_nVelocity != b.m_nVelocity) {
        return "note " + std::to_string(i) + " of minute " + std::to_string(minute) + " (note " +
               std::to_string(a.m_nNote) + " at " + std::to_string(a.m_nStartTick) + " to " +
               std::to_string(a.m_nEndTick) + ") differs from minute 1 (note " + std::to_string(b.m_nNote) + " at " +
               std::to_string(b.m_nStartTick) + " to " + std::to_string(b.m_nEndTick) + ")";
      }
    }
  }
  return "";
}

RunningChild StartChild(const std::function<int()>& body) {
  RunningChild running;
  int channel[2];
  if (::pipe(channel) != 0) return running;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return running;
  }
  // The child never returns to the caller. It leaves through _exit, which skips the exit handlers
  // and the flushing of stdio buffers copied from the parent.
  if (child == 0) {
    ::close(channel[0]);
    // The fork copied the messages captured so far; only those of body belong in the report.
    CapturedMessages().clear();
    const int result = body();
    bool sent = WriteFully(channel[1], &result, sizeof result);
    const std::vector<std::string>& messages = CapturedMessages();
    const std::uint32_t count = static_cast<std::uint32_t>(messages.size());
    sent = sent && WriteFully(channel[1], &count, sizeof count);
    for (const std::string& message : messages) sent = sent && WriteText(channel[1], message);
    // Listed after body has run, so it shows which files body left behind.
    const std::vector<std::string> entries = ListWorkingDirectory();
    const std::uint32_t entryCount = static_cast<std::uint32_t>(entries.size());
    sent = sent && WriteFully(channel[1], &entryCount, sizeof entryCount);
    for (const std::string& entry : entries) sent = sent && WriteText(channel[1], entry);
    ::_exit(sent ? 0 : 3);
  }
  ::close(channel[1]);
  // With the parent's write end closed, the child holds the one that matters, and its death ends
  // the parent's read instead of blocking it.
  running.m_nPid = child;
  running.m_nReport = channel[0];
  return running;
}

// Without a child the default outcome is returned.
ChildOutcome FinishChild(RunningChild child) {
  ChildOutcome outcome;
  if (child.m_nPid < 0) return outcome;
  const int report = child.m_nReport;
  // The report is read before waitpid: a child with more to send than the pipe holds would block
  // in write and never exit.
  bool received = ReadFully(report, &outcome.m_nResult, sizeof outcome.m_nResult);
  std::uint32_t count = 0;
  received = received && ReadFully(report, &count, sizeof count);
  for (std::uint32_t i = 0; received && i < count; ++i) {
    std::string message;
    received = ReadText(report, message);
    outcome.m_messages.push_back(message);
  }
  std::uint32_t entryCount = 0;
  received = received && ReadFully(report, &entryCount, sizeof entryCount);
  for (std::uint32_t i = 0; received && i < entryCount; ++i) {
    std::string entry;
    received = ReadText(report, entry);
    outcome.m_entriesLeft.push_back(entry);
  }
  ::close(report);
  int status = 0;
  ::waitpid(child.m_nPid, &status, 0);
  // True only for a complete report and exit status 0; a crash, or the status 3 of a failed send,
  // gives false.
  outcome.m_bExited = received && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

std::vector<std::string> ListWorkingDirectory() {
  std::vector<std::string> names;
  DIR* directory = ::opendir(".");
  if (directory == nullptr) return names;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(directory);
  // readdir promises no order, so sorting makes listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// Returns -1 when the listing cannot be opened. Comparing counts taken before and after some work
// shows descriptors left open.
int CountOpenDescriptors() {
  int count = 0;
  DIR* directory = ::opendir("/proc/self/fd");
  if (directory == nullptr) return -1;
  while (const dirent* entry = ::readdir(directory)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(directory);
  return count - 1;  // the descriptor of the listing itself
}
